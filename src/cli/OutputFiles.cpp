#include "cli/OutputFiles.h"

#include "cli/Commands.h"
#include "decoder/PngWriter.h"
#include "imaging/ShownGrays.h"

#include <cerrno>

namespace kestrelbay::CommandLine {

QByteArray pngBytes(const ByteBuffer& packedBitmap, BitmapSize size, const QString& path) {
    const std::vector<std::uint8_t> grays = shownGrays(packedBitmap, size);
    try {
        const std::vector<std::uint8_t> png =
            PictureDecoder::encodeGrayPng(grays, size.width, size.height);
        return QByteArray(reinterpret_cast<const char*>(png.data()), qsizetype(png.size()));
    } catch (const std::exception& error) {
        throw DomainError(
            std::string(PackageGeneration::fileDomain), 1,
            QStringLiteral("%1: %2").arg(path, QString::fromUtf8(error.what())).toStdString());
    }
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
