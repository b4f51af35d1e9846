#pragma once

#include "core/Types.h"

#include <QString>
#include <cstdint>
#include <span>
#include <string_view>

// Reading a package whole, and writing the files the user asked for whole or not at all.
namespace kestrelbay::PackageGeneration {

inline constexpr std::string_view fileDomain = "File";

// One file to write: where it goes, all of its bytes, and whether its errors name it.
struct OutputFile {
    QString path;
    std::span<const std::uint8_t> bytes;
    bool namedInErrors = false;
};

// What becomes of a file already at a destination.
enum class ExistingFile {
    replace, // a symbolic link is followed and its target replaced
    keep,    // the write fails, also for a file that appears while it runs
};

// No Newton package comes near this; larger files are never read whole.
inline constexpr qint64 maxPackageBytes = qint64{64} << 20;

// Reads the whole file, or its first maxPackageBytes + 1 bytes when it is larger; a failure is a
// DomainError("File", ...) with the platform's message.
ByteBuffer readPackageFile(const QString& path);

// Reads a template whole and refuses one that is not a whole Newton package (cut short, with
// bytes appended, larger than any package, or with a field the package reader refuses): it
// could still patch cleanly, and be saved as a broken package. Throws the DomainErrors of
// requireWholeTemplate.
ByteBuffer readTemplatePackage(const QString& path);

// Writes each file into a temporary file in its destination's folder, checks and syncs it, and
// only once every file is complete puts them all in place, so each destination holds either
// its whole new file or exactly what it held before. A failure is a DomainError("File", errno,
// the platform's message), prefixed by the path and ": " for a file named in errors; a kept
// destination fails with EEXIST and the message "<path> already exists.", and a device, pipe or
// socket at a destination with EINVAL and "<path> is not a regular file.". No temporary file
// remains either way.
void writeFilesAtomically(std::span<const OutputFile> files, ExistingFile existing);

// The single package, replacing what is at `path`.
void writePackageAtomically(const QString& path, const ByteBuffer& package);

} // namespace kestrelbay::PackageGeneration
