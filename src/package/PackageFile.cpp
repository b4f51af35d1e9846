/*
 * Loads a regular file whole into memory and turns down anything else, or anything over the size
 * limit, with a DomainError. Kind and size are checked on the path before it is opened, and the
 * size once more on the bytes read, since the file may have grown meanwhile.
 */
#include "package/PackageFile.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace kestrelbay::PackageReader {
namespace {

[[noreturn]] void cannotRead(int code, const std::string& reason) {
    throw DomainError(std::string(packageFileDomain), code, reason);
}

} // namespace

ByteBuffer readPackageBytes(const std::string& path) {
    std::error_code error;
    const auto status = std::filesystem::status(path, error);
    if (error)
        cannotRead(error.value(), std::strerror(error.value()));
    if (std::filesystem::is_directory(status))
        cannotRead(EISDIR, "is a directory");
    // A pipe or a device could keep the reader waiting for ever.
    if (!std::filesystem::is_regular_file(status))
        cannotRead(EINVAL, "is not a regular file");
    // On failure file_size returns the largest uintmax_t, which would pass for a huge file;
    // testing error afterwards leaves the report to the opening below.
    if (std::filesystem::file_size(path, error) > maxPackageBytes && !error)
        cannotRead(EFBIG, std::string(tooLargeReason));
    errno = 0;
    std::ifstream in(path, std::ios::binary);
    if (!in)
        cannotRead(errno, std::strerror(errno != 0 ? errno : EIO));
    ByteBuffer bytes(std::istreambuf_iterator<char>(in), {});
    if (in.bad())
        cannotRead(EIO, std::strerror(EIO));
    if (bytes.size() > maxPackageBytes)
        cannotRead(EFBIG, std::string(tooLargeReason));
    return bytes;
}

} // namespace kestrelbay::PackageReader
