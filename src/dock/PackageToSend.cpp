/*
 * Lets package bytes through only when their directory can be read, and turns a reader's complaint
 * into a DomainError whose text names the file. Both reading overloads end in packageToSend, so
 * bytes from disk and bytes handed in meet the same check.
 */
#include "dock/PackageToSend.h"

#include "package/PackageFile.h"
#include "package/PackageReader.h"

#include <filesystem>

namespace kestrelbay::dock {

PackageToSend packageToSend(const std::string& path, ByteBuffer bytes) {
    try {
        // The result is dropped: this call matters only for the fault it may throw.
        PackageReader::readDirectory(bytes);
    } catch (const PackageReader::PackageFault& fault) {
        throw DomainError(std::string(packageDomain), 1,
                          path + " is not a valid Newton package: " + fault.what() + ".");
    }
    return {std::filesystem::path(path).filename().string(), std::move(bytes)};
}

PackageToSend readPackageToSend(const std::string& path, const std::string& shownPath) {
    ByteBuffer bytes;
    try {
        bytes = PackageReader::readPackageBytes(path);
    } catch (const DomainError& error) {
        // Domain and code pass through unchanged; only the text gains the shown path.
        throw DomainError(error.domain(), error.code(),
                          shownPath + " cannot be read: " + error.message() + ".");
    }
    return packageToSend(shownPath, std::move(bytes));
}

PackageToSend readPackageToSend(const std::string& path) {
    return readPackageToSend(path, path);
}

} // namespace kestrelbay::dock
