#include "dock/PackageToSend.h"

#include "package/PackageFile.h"
#include "package/PackageReader.h"

#include <filesystem>

namespace kestrelbay::dock {

PackageToSend packageToSend(const std::string& path, ByteBuffer bytes) {
    try {
        PackageReader::readDirectory(bytes);
    } catch (const PackageReader::PackageFault& fault) {
        throw DomainError(std::string(packageDomain), 1,
                          path + " is not a valid Newton package: " + fault.what() + ".");
    }
    return {std::filesystem::path(path).filename().string(), std::move(bytes)};
}

PackageToSend readPackageToSend(const std::string& path) {
    ByteBuffer bytes;
    try {
        bytes = PackageReader::readPackageBytes(path);
    } catch (const DomainError& error) {
        throw DomainError(error.domain(), error.code(),
                          path + " cannot be read: " + error.message() + ".");
    }
    return packageToSend(path, std::move(bytes));
}

} // namespace kestrelbay::dock
