#pragma once

#include "core/Types.h"

#include <optional>
#include <string_view>

// The template's three text fields: where they lie, how much they hold, and writing them in
// place without changing the package's length.
namespace kestrelbay::NewtonPkgPatcher {

inline constexpr std::string_view installerStartText = "drds";                      // + UTF-16 NUL
inline constexpr std::string_view installerEndText = "bookBuilt with Newton Press"; // ASCII
inline constexpr std::string_view identifierPrefix = "A!:";
inline constexpr std::size_t identifierFieldLength = 32;
inline constexpr std::uint8_t titleFill = 0xBA;
inline constexpr std::uint8_t installerFill = 0x00;
inline constexpr std::uint8_t identifierFill = 0xBA;

std::optional<int> installerCapacity(const ByteBuffer& package);
std::optional<int> titleCapacity(const ByteBuffer& package, std::string_view placeholder);

int patchTitle(ByteBuffer& package, std::string_view placeholder, std::string_view title);
bool patchInstallerName(ByteBuffer& package, std::string_view installerText);
int patchIdentifier(ByteBuffer& package, std::string_view identifier);

} // namespace kestrelbay::NewtonPkgPatcher
