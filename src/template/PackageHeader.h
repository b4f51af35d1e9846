#pragma once

#include <cstdint>
#include <span>

// The few facts of a Newton package's header that tell whether a file is a whole package.
namespace kestrelbay::NewtonPackage {

inline constexpr std::size_t headerLength = 0x34; // the fixed header before the part entries

inline constexpr std::size_t signatureLength = 8;

// True when the bytes start with the signature "package0" or "package1".
bool hasSignature(std::span<const std::uint8_t> bytes);

// True when the bytes start with the signature "package0" or "package1" and their length is
// the total size the header records at 0x1C, so nothing was cut off or appended.
bool isComplete(std::span<const std::uint8_t> package);

} // namespace kestrelbay::NewtonPackage
