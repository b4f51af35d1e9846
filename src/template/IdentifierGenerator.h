#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace kestrelbay {

using IdentifierBytes = std::array<std::uint8_t, 6>;

// Seams for the two sources of an identifier: the random source (none when it fails) and the
// clock in seconds since 1970, read only when the random source fails.
struct IdentifierSources {
    std::function<std::optional<IdentifierBytes>()> randomBytes;
    std::function<double()> secondsSince1970;
};

IdentifierSources systemIdentifierSources(); // getrandom(2) and the system clock

// 12 lowercase hexadecimal digits, two per source byte, high nibble first.
std::string identifierSuffixFromBytes(const IdentifierBytes& bytes);
std::string randomIdentifierSuffix(const IdentifierSources& sources);
std::string randomIdentifierSuffix();

} // namespace kestrelbay
