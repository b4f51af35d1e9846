#pragma once

#include "SyntheticTemplate.h"
#include "core/Types.h"

#include <QImage>
#include <QString>
#include <QStringList>
#include <ostream>

namespace kestrelbay::clitest {

struct CliRun {
    int exitCode = -1;
    QString out;
    QString err;
};

// Runs kestrelbay-cli in `workingDirectory` with no display in its environment.
CliRun runCli(const QStringList& arguments, const QString& workingDirectory);

// The same with standard error on a pseudo-terminal: `err` holds what the terminal received.
CliRun runCliOnTerminal(const QStringList& arguments, const QString& workingDirectory,
                        unsigned short columns = 80);

// The lines a terminal shows after `received`: a carriage return goes back to the start of the
// line, and trailing spaces are not seen.
QStringList shownLines(const QString& received);

// Exit status of `kestrelbay-cli check` on `path`.
int packageCheck(const QString& path);

using fixtures::contains;
using fixtures::readFile;
using fixtures::utf16;
using fixtures::writeFile;
ByteBuffer bundledTemplate(BackdropOrientation orientation);

// Overwrites every occurrence of `from` with `to`, which has the same length.
void replaceAll(ByteBuffer& bytes, const ByteBuffer& from, const ByteBuffer& to);

// A gray picture whose neighbouring pixels all differ, so that every level and both nibbles of
// each byte are exercised.
QImage busyPicture(int width, int height);

QStringList fileNames(const QString& directory);

} // namespace kestrelbay::clitest

// Readable failure messages for Qt's text types.
inline void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}
inline void PrintTo(const QStringList& list, std::ostream* out) {
    *out << '{' << list.join(QStringLiteral(", ")).toStdString() << '}';
}
