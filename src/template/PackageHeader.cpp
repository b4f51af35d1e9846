/*
 * Checks a byte span against the package signature and the total size recorded in its header.
 */
#include "template/PackageHeader.h"

#include <algorithm>
#include <string_view>

namespace kestrelbay::NewtonPackage {
namespace {

constexpr std::string_view signaturePrefix = "package"; // followed by '0' or '1'
constexpr std::size_t versionOffset = 7;
constexpr std::size_t sizeOffset = 0x1C; // total package size, big-endian

// The caller must make sure that four bytes lie at the offset. The bytes 00 00 12 34 give 0x1234,
// or 4660.
std::uint32_t bigEndian32(std::span<const std::uint8_t> bytes, std::size_t offset) {
    return std::uint32_t{bytes[offset]} << 24 | std::uint32_t{bytes[offset + 1]} << 16 |
           std::uint32_t{bytes[offset + 2]} << 8 | std::uint32_t{bytes[offset + 3]};
}

} // namespace

bool hasSignature(std::span<const std::uint8_t> bytes) {
    // The length comes first, so the comparisons behind it cannot read past a short span.
    return bytes.size() >= signatureLength &&
           std::equal(signaturePrefix.begin(), signaturePrefix.end(), bytes.begin()) &&
           (bytes[versionOffset] == '0' || bytes[versionOffset] == '1');
}

bool isComplete(std::span<const std::uint8_t> package) {
    // The header length covers the size field at 0x1C to 0x1F, so it must be tested before that
    // field is read.
    return package.size() >= headerLength && hasSignature(package) &&
           bigEndian32(package, sizeOffset) == package.size();
}

} // namespace kestrelbay::NewtonPackage
