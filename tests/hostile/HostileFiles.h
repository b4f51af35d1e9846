#pragma once

#include "ChildProcess.h"
#include "core/Types.h"

#include <QByteArray>
#include <QImage>
#include <QString>
#include <QStringList>
#include <ostream>

// Text in failure messages rather than UTF-16 code units.
inline void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}

// Files for the hostile-input tests: bytes in and out, folder listings, the command-line
// program and its package check.
namespace kestrelbay::hostile {

QByteArray readFile(const QString& path);
void writeFile(const QString& path, const QByteArray& bytes);
// Extends the file, or creates it, to `size` bytes; the new bytes are zeros that take no disk
// space.
void writeSparseFile(const QString& path, qint64 size);

// Every entry of the folder, hidden ones included, sorted.
QStringList entries(const QString& folder);

QByteArray bundledTemplate(BackdropOrientation orientation);

// kestrelbay-cli run under `limits` in `workingDirectory`.
ChildRun runCli(const QStringList& arguments, const QString& workingDirectory,
                const Limits& limits = {});

// Exit status of `kestrelbay-cli check`, with its report on failure.
struct CheckResult {
    int exitCode = -1;
    QString report;
};
CheckResult packageCheck(const QString& path);

// A picture whose neighbouring pixels differ, so that it compresses poorly and every
// truncation point falls inside real pixel data.
QImage noisyPicture(int width, int height);

// The picture encoded by Qt's writer for `format` ("png", "jpeg", "tiff").
QByteArray encoded(const QImage& image, const char* format);

} // namespace kestrelbay::hostile
