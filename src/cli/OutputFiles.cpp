#include "cli/OutputFiles.h"

#include "cli/Commands.h"

#include <QBuffer>
#include <QImageWriter>
#include <cerrno>

namespace kestrelbay::CommandLine {

QByteArray pngBytes(const QImage& image, const QString& path) {
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "png");
    if (!writer.write(image))
        throw DomainError(std::string(PackageGeneration::fileDomain), 1,
                          QStringLiteral("%1: %2").arg(path, writer.errorString()).toStdString());
    return png;
}

std::span<const std::uint8_t> bytesOf(const QByteArray& bytes) {
    return {reinterpret_cast<const std::uint8_t*>(bytes.constData()),
            static_cast<std::size_t>(bytes.size())};
}

void writeOutputFiles(std::span<const PackageGeneration::OutputFile> files, bool force) {
    using namespace PackageGeneration;
    try {
        writeFilesAtomically(files, force ? ExistingFile::replace : ExistingFile::keep);
    } catch (const DomainError& error) {
        if (error.domain() != fileDomain || error.code() != EEXIST || force)
            throw;
        throw DomainError(std::string(cliDomain), 1,
                          error.message() + " Use --force to replace it.");
    }
}

} // namespace kestrelbay::CommandLine
