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
    const auto size = static_cast<qint64>(package.size());
    if (file.write(reinterpret_cast<const char*>(package.data()), size) != size)
        throwFileError(file); // the unfinished temporary file goes with `file`
    if (!file.commit())
        throwFileError(file);
}

} // namespace kestrelbay::PackageGeneration
