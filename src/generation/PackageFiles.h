#pragma once

#include "core/Types.h"

#include <QFile>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <sys/types.h>
#include <vector>

// Reading a package whole, and writing the files the user asked for whole or not at all.
namespace kestrelbay::PackageGeneration {

inline constexpr std::string_view fileDomain = "File";

// One file to write: where it goes and all of its bytes.
struct OutputFile {
    QString path;
    std::span<const std::uint8_t> bytes;
};

// What becomes of a file already at a destination.
enum class ExistingFile {
    replace, // a symbolic link is followed and its target replaced
    keep,    // the write fails, also for a file that appears while it runs
};

// No Newton package comes near this; larger files are never read whole.
inline constexpr qint64 maxPackageBytes = qint64{64} << 20;

// Reads the whole file, or its first maxPackageBytes + 1 bytes when it is larger; a pipe is read
// as it comes, but opening one never waits for a writer. A failure is a DomainError("File",
// errno, the platform's message).
ByteBuffer readPackageFile(const QString& path);

// Makes sure the file can be opened for reading, and refuses it with DomainError("File",
// EINVAL, "<path>: not a regular file") when it is a pipe, a device or a socket, without
// opening it: opening a pipe would wait for a writer for ever. Other failures are
// DomainError("File", errno, "<path>: " and the platform's message), such as "photo.jpg:
// Permission denied".
void requireRegularFile(const QString& path);

// The files a command reads, by device and inode: an output that is one of them, through any
// name or link, would destroy it.
class InputFiles {
public:
    explicit InputFiles(const QStringList& paths); // files that do not exist are left out
    // Throws DomainError("File", EEXIST, "<output> is the same file as the input <input>, which
    // is never replaced.").
    void refuseAsOutput(const QString& output) const;

private:
    struct Identity {
        dev_t device;
        ino_t inode;
        QString path;
    };
    std::vector<Identity> files_;
};

// Reads a template whole and refuses one that is not a whole Newton package (cut short, with
// bytes appended, larger than any package, or with a field the package reader refuses): it
// could still patch cleanly, and be saved as a broken package. Throws the DomainErrors of
// requireWholeTemplate, and those of readPackageFile with "<path>: " before the message.
ByteBuffer readTemplatePackage(const QString& path);

// Writes each file into a temporary file in its destination's folder, checks and syncs it, and
// only once every file is complete puts them all in place, so each destination holds either
// its whole new file or exactly what it held before. A failure is a DomainError("File", errno,
// the platform's message) prefixed by what it concerns and ": ": the file, or the folder a
// temporary file could not be created or synced in; a kept destination fails with EEXIST and the
// message "<path> already exists.", and a device, pipe or socket at a destination with EINVAL and
// "<path> is not a regular file.". No temporary file remains either way.
void writeFilesAtomically(std::span<const OutputFile> files, ExistingFile existing);

// The single package, replacing what is at `path`.
void writePackageAtomically(const QString& path, const ByteBuffer& package);

} // namespace kestrelbay::PackageGeneration
