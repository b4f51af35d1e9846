#include "generation/PackageGeneration.h"

#include <QFile>
#include <QSaveFile>

namespace kestrelbay::PackageGeneration {
namespace {

[[noreturn]] void throwFileError(const QFileDevice& file) {
    throw DomainError(std::string(fileDomain), static_cast<int>(file.error()),
                      file.errorString().toStdString());
}

} // namespace

ByteBuffer readPackageFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throwFileError(file);
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        throwFileError(file);
    return ByteBuffer(bytes.begin(), bytes.end());
}

void writePackageAtomically(const QString& path, const ByteBuffer& package) {
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        throwFileError(file);
    // A short write says nothing of its cause; writing on until a call fails lets the system
    // say why (a full disk, a file too large). The unfinished temporary file goes with `file`.
    const auto* bytes = reinterpret_cast<const char*>(package.data());
    const auto size = static_cast<qint64>(package.size());
    for (qint64 written = 0; written < size;) {
        const qint64 n = file.write(bytes + written, size - written);
        if (n <= 0)
            throwFileError(file);
        written += n;
    }
    if (!file.commit())
        throwFileError(file);
}

} // namespace kestrelbay::PackageGeneration
