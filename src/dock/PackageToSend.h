#pragma once

#include "core/Types.h"

#include <string>
#include <string_view>

// A package file on its way to a Newton: read whole and checked to be a Newton package before
// any connection is made. What its parts hold is the Newton's business.
namespace kestrelbay::dock {

inline constexpr std::string_view packageDomain = "Package";

struct PackageToSend {
    std::string fileName; // as the messages name it
    ByteBuffer bytes;
};

// Checks bytes already read, such as a file dropped on a web page: a DomainError("Package", 1,
// "<path> is not a valid Newton package: <fault>.") when they are not a package.
PackageToSend packageToSend(const std::string& path, ByteBuffer bytes);

// Reads the file and checks it: a DomainError("File", ..., "<path> cannot be read: <reason>.")
// or the error of packageToSend.
PackageToSend readPackageToSend(const std::string& path);
// The same, the messages naming the file `shownPath`: a readable form of a name that may hold
// bytes that are not UTF-8 or control characters.
PackageToSend readPackageToSend(const std::string& path, const std::string& shownPath);

} // namespace kestrelbay::dock
