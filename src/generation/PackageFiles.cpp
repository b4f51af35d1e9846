#include "generation/PackageFiles.h"

#include "generation/BackdropAssembly.h"
#include "generation/NativePath.h"

#include <QFile>
#include <QRandomGenerator>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <set>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace kestrelbay::PackageGeneration {
namespace {

// The errno of a failed call, or 0.
using Failure = int;
// A device, a pipe or a socket where the file would go: replacing it with a file would break
// whatever uses it (think of /dev/null), so it is refused.
constexpr Failure notARegularFile = -1;

constexpr int maxLinkDepth = 40;           // as the kernel follows them
constexpr std::size_t maxStemBytes = 100;  // of the destination's name in a temporary name
constexpr int temporaryNameAttempts = 100; // before giving up on finding a free name
constexpr mode_t newFileMode = 0666;       // narrowed by the umask, as any new file
constexpr std::string_view notRegularText = "not a regular file";

std::string platformMessage(int error) {
    char buffer[256];
    return strerror_r(error, buffer, sizeof buffer); // the GNU form returns the text
}

[[noreturn]] void throwFileError(const QFileDevice& file) {
    throw DomainError(std::string(fileDomain), static_cast<int>(file.error()),
                      file.errorString().toStdString());
}

// A file on its way: first complete under a temporary name beside its destination, then put in
// place. A replaced destination's earlier file (exchanged with the new one, or linked aside)
// waits under the temporary name until every file is in place, so that a later failure can
// put it back.
struct PendingFile {
    enum class Placed { no, created, exchanged, linkedAside, replaced };

    QString shownPath; // as the caller named it, readable
    ExistingFile existing;
    std::string destination;
    std::string temporary; // empty once nothing of ours is left under that name
    Placed placed = Placed::no;
    bool creatingTemporary = false;
};

std::string folderOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

[[noreturn]] void failWith(int code, const QString& path, const std::string& reason) {
    throw DomainError(std::string(fileDomain), code, path.toStdString() + ": " + reason);
}

// Errors name what they concern: the file, or the folder it was to be created in.
[[noreturn]] void fail(const PendingFile& file, Failure failure, bool inFolder = false) {
    const std::string shown = file.shownPath.toStdString();
    if (failure == notARegularFile)
        throw DomainError(std::string(fileDomain), EINVAL, shown + " is not a regular file.");
    if (failure == EEXIST && file.existing == ExistingFile::keep)
        throw DomainError(std::string(fileDomain), failure, shown + " already exists.");
    std::string folder = folderOf(file.destination);
    std::error_code error;
    if (folder == ".")
        folder = std::filesystem::current_path(error).string();
    const QString shownFolder = NativePath::readable(NativePath::fromNative(folder));
    failWith(failure, inFolder && failure != ENOENT ? shownFolder : file.shownPath,
             platformMessage(failure));
}

bool flagsUnsupported(int error) {
    return error == EINVAL || error == ENOSYS; // by the file system, or by an older kernel
}

// A replaced symbolic link keeps pointing where it did: its target is what gets replaced.
std::string finalPath(const QString& path, ExistingFile existing) {
    namespace fs = std::filesystem;
    fs::path file = NativePath::toNative(path);
    std::error_code error;
    for (int depth = 0; existing == ExistingFile::replace && fs::is_symlink(file, error); ++depth) {
        if (depth == maxLinkDepth)
            return NativePath::toNative(path);
        const fs::path target = fs::read_symlink(file, error);
        if (error)
            break;
        file = target.is_absolute() ? target : file.parent_path() / target;
    }
    return file.string();
}

// ".name.XXXXXX" beside the destination; the name is cut at a character boundary so that the
// temporary name stays within the file system's limit however long the destination's is.
std::string temporaryPath(const std::string& destination) {
    static constexpr char alphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    const std::size_t slash = destination.rfind('/');
    const std::size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
    std::size_t stemEnd = std::min(destination.size(), nameStart + maxStemBytes);
    while (stemEnd > nameStart && stemEnd < destination.size() &&
           (static_cast<unsigned char>(destination[stemEnd]) & 0xC0) == 0x80)
        --stemEnd; // a UTF-8 continuation byte: the character began earlier
    std::string path = destination.substr(0, nameStart) + '.' +
                       destination.substr(nameStart, stemEnd - nameStart) + '.';
    for (int i = 0; i < 6; ++i)
        path += alphabet[QRandomGenerator::global()->bounded(int(sizeof alphabet - 1))];
    return path;
}

// Creates a fresh temporary file for `file`; its descriptor, or -1 with errno set.
int createTemporary(PendingFile& file) {
    for (int attempt = 0; attempt < temporaryNameAttempts; ++attempt) {
        const std::string path = temporaryPath(file.destination);
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, newFileMode);
        if (fd >= 0) {
            file.temporary = path;
            return fd;
        }
        if (errno != EEXIST)
            return -1;
    }
    return -1;
}

Failure writeAll(int fd, std::span<const std::uint8_t> bytes) {
    // A short write says nothing of its cause; writing on until a call fails lets the system
    // say why (a full disk, a file too large).
    for (std::size_t done = 0; done < bytes.size();) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return errno;
        if (n == 0)
            return EIO;
        done += static_cast<std::size_t>(n);
    }
    return 0;
}

// EINVAL: the file system offers no syncing (some FUSE and special file systems).
Failure sync(int fd) {
    return ::fsync(fd) == 0 || errno == EINVAL ? 0 : errno;
}

// All bytes on the device, and exactly as many as were given.
Failure syncAndMeasure(int fd, std::size_t expectedSize) {
    if (const Failure failure = sync(fd))
        return failure;
    struct stat written {};
    if (::fstat(fd, &written) != 0)
        return errno;
    return static_cast<std::size_t>(written.st_size) == expectedSize ? 0 : EIO;
}

// A replacement keeps the permissions of the file it replaces.
void keepPermissions(int fd, const struct stat& destination) {
    // A file system without permissions (FAT) refuses; the file then has its default mode.
    (void)::fchmod(fd, destination.st_mode & 07777);
}

Failure writeTemporary(PendingFile& file, std::span<const std::uint8_t> bytes) {
    struct stat destination {};
    const bool exists = ::stat(file.destination.c_str(), &destination) == 0;
    if (exists && file.existing == ExistingFile::keep)
        return EEXIST;
    if (exists && S_ISDIR(destination.st_mode))
        return EISDIR;
    if (exists && !S_ISREG(destination.st_mode))
        return notARegularFile;
    file.creatingTemporary = true; // a failure now concerns the folder
    const int fd = createTemporary(file);
    if (fd < 0)
        return errno;
    file.creatingTemporary = false;
    if (exists)
        keepPermissions(fd, destination);
    Failure failure = writeAll(fd, bytes);
    if (failure == 0)
        failure = syncAndMeasure(fd, bytes.size());
    // Some file systems (NFS) report a failed write only when the file is closed.
    if (::close(fd) != 0 && failure == 0)
        failure = errno;
    return failure;
}

int renameWithFlags(const PendingFile& file, unsigned int flags) {
    return ::renameat2(AT_FDCWD, file.temporary.c_str(), AT_FDCWD, file.destination.c_str(), flags);
}

// Never replaces: the existence check and the creation are one step, so a file that appeared
// since the destination was chosen is kept.
Failure placeNew(PendingFile& file) {
    if (renameWithFlags(file, RENAME_NOREPLACE) == 0) {
        file.temporary.clear();
        file.placed = PendingFile::Placed::created;
        return 0;
    }
    if (!flagsUnsupported(errno))
        return errno;
    // Without the flag (NFS), a hard link is the step that never replaces.
    if (::link(file.temporary.c_str(), file.destination.c_str()) != 0)
        return errno;
    ::unlink(file.temporary.c_str());
    file.temporary.clear();
    file.placed = PendingFile::Placed::created;
    return 0;
}

// Without exchange (NFS), a hard link keeps the earlier file until every file is in place.
// Where even that is missing (FAT), the earlier file is gone at once and cannot be put back.
Failure placeReplacingWithoutExchange(PendingFile& file, bool destinationExists) {
    std::string earlier = destinationExists ? temporaryPath(file.destination) : std::string();
    if (!earlier.empty() && ::link(file.destination.c_str(), earlier.c_str()) != 0)
        earlier.clear();
    if (::rename(file.temporary.c_str(), file.destination.c_str()) != 0) {
        const int error = errno;
        if (!earlier.empty())
            ::unlink(earlier.c_str());
        return error;
    }
    using Placed = PendingFile::Placed;
    file.placed = !destinationExists ? Placed::created
                  : earlier.empty()  ? Placed::replaced
                                     : Placed::linkedAside;
    file.temporary = std::move(earlier);
    return 0;
}

Failure placeReplacing(PendingFile& file) {
    if (renameWithFlags(file, RENAME_EXCHANGE) == 0) {
        file.placed = PendingFile::Placed::exchanged;
        return 0;
    }
    const int exchangeError = errno;
    if (exchangeError != ENOENT && !flagsUnsupported(exchangeError))
        return exchangeError;
    return placeReplacingWithoutExchange(file, exchangeError != ENOENT);
}

// The new names themselves on the device, not only the files' contents.
Failure syncFolder(const std::string& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return errno;
    const Failure failure = sync(fd);
    ::close(fd);
    return failure;
}

void syncFolders(const std::vector<PendingFile>& files) {
    std::set<std::string> synced;
    for (const PendingFile& file : files) {
        const std::string folder = folderOf(file.destination);
        if (!synced.insert(folder).second)
            continue;
        if (const Failure failure = syncFolder(folder))
            fail(file, failure, true);
    }
}

// Takes back whatever of a failed write is in place, last file first.
void undo(std::vector<PendingFile>& files) {
    for (auto file = files.rbegin(); file != files.rend(); ++file) {
        // Should putting it back fail, the earlier file stays under the temporary name rather
        // than being lost.
        if (file->placed == PendingFile::Placed::exchanged &&
            renameWithFlags(*file, RENAME_EXCHANGE) != 0)
            continue;
        if (file->placed == PendingFile::Placed::linkedAside) {
            ::rename(file->temporary.c_str(), file->destination.c_str());
            continue;
        }
        if (file->placed == PendingFile::Placed::created)
            ::unlink(file->destination.c_str());
        if (!file->temporary.empty())
            ::unlink(file->temporary.c_str());
    }
}

[[noreturn]] void failReading(int code, std::string_view reason) {
    throw DomainError(std::string(fileDomain), code, std::string(reason));
}

// Opening a pipe for reading waits for a writer, and a device may act on being opened: with
// `regularOnly` neither is opened at all, and the descriptor is checked again once open.
std::unique_ptr<QFile> openForReading(const QString& path, bool regularOnly) {
    auto file = std::make_unique<QFile>(path);
    if (path.startsWith(u':')) { // a resource compiled into the program
        if (!file->open(QIODevice::ReadOnly))
            throwFileError(*file);
        return file;
    }
    const std::string native = NativePath::toNative(path);
    struct stat found {};
    if (regularOnly && ::stat(native.c_str(), &found) == 0 && !S_ISREG(found.st_mode))
        failReading(EINVAL, notRegularText);
    const int fd = ::open(native.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        failReading(errno, platformMessage(errno));
    const bool measured = ::fstat(fd, &found) == 0;
    const int error = measured ? EINVAL : errno;
    if (!measured || (regularOnly && !S_ISREG(found.st_mode))) {
        ::close(fd);
        failReading(error, measured ? std::string(notRegularText) : platformMessage(error));
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK); // a pipe is read as it comes
    if (!file->open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        throwFileError(*file);
    }
    return file;
}

} // namespace

ByteBuffer readPackageFile(const QString& path) {
    const std::unique_ptr<QFile> file = openForReading(path, false);
    const QByteArray bytes = file->read(maxPackageBytes + 1);
    if (file->error() != QFileDevice::NoError)
        throwFileError(*file);
    return ByteBuffer(bytes.begin(), bytes.end());
}

void requireRegularFile(const QString& path) {
    try {
        openForReading(path, true);
    } catch (const DomainError& error) {
        failWith(error.code(), NativePath::readable(path), error.message());
    }
}

InputFiles::InputFiles(const QStringList& paths) {
    for (const QString& path : paths) {
        struct stat found {};
        if (::stat(NativePath::toNative(path).c_str(), &found) == 0)
            files_.push_back({found.st_dev, found.st_ino, path});
    }
}

void InputFiles::refuseAsOutput(const QString& output) const {
    struct stat found {};
    if (::stat(NativePath::toNative(output).c_str(), &found) != 0)
        return; // a new file replaces nothing
    for (const Identity& input : files_) {
        if (input.device == found.st_dev && input.inode == found.st_ino)
            throw DomainError(
                std::string(fileDomain), EEXIST,
                QStringLiteral("%1 is the same file as the input %2, which is never "
                               "replaced.")
                    .arg(NativePath::readable(output), NativePath::readable(input.path))
                    .toStdString());
    }
}

ByteBuffer readTemplatePackage(const QString& path) {
    ByteBuffer package;
    try {
        package = readPackageFile(path);
    } catch (const DomainError& error) {
        failWith(error.code(), NativePath::readable(path), error.message());
    }
    requireWholeTemplate(package);
    return package;
}

void writeFilesAtomically(std::span<const OutputFile> files, ExistingFile existing) {
    std::vector<PendingFile> pending;
    pending.reserve(files.size());
    try {
        for (const OutputFile& file : files) {
            pending.push_back({NativePath::readable(file.path),
                               existing,
                               finalPath(file.path, existing),
                               {},
                               PendingFile::Placed::no});
            if (const Failure failure = writeTemporary(pending.back(), file.bytes))
                fail(pending.back(), failure, pending.back().creatingTemporary);
        }
        for (PendingFile& file : pending) {
            const Failure failure =
                existing == ExistingFile::keep ? placeNew(file) : placeReplacing(file);
            if (failure)
                fail(file, failure);
        }
        syncFolders(pending);
    } catch (...) {
        undo(pending);
        throw;
    }
    for (const PendingFile& file : pending) {
        if (!file.temporary.empty())
            ::unlink(file.temporary.c_str()); // the earlier file, set aside
    }
}

void writePackageAtomically(const QString& path, const ByteBuffer& package) {
    const OutputFile file{path, package};
    writeFilesAtomically({&file, 1}, ExistingFile::replace);
}

} // namespace kestrelbay::PackageGeneration
