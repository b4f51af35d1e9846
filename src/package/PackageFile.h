#pragma once

#include "core/Types.h"

#include <string>
#include <string_view>

// Reading a package file whole, as check, inspect and send do before anything else.
namespace kestrelbay::PackageReader {

inline constexpr std::string_view packageFileDomain = "File";
// No Newton package comes near this; larger files are never read.
inline constexpr std::uintmax_t maxPackageBytes = std::uintmax_t{64} << 20;
inline constexpr std::string_view tooLargeReason =
    "is larger than 64 MiB, more than any Newton package";

// The whole regular file. A failure is a DomainError("File", the errno or 0, the reason) whose
// message does not name the file: "is a directory", "is not a regular file", "is larger than
// 64 MiB, more than any Newton package" or the system's own reason.
ByteBuffer readPackageBytes(const std::string& path);

} // namespace kestrelbay::PackageReader
