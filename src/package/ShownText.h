#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

// Texts a package or a Newton gives, as UTF-8 fit to be shown on a terminal or a status line.
namespace kestrelbay::PackageReader {

// Up to the first NUL: a lone surrogate and a control character (C0, DEL, C1), which could move
// a terminal's cursor or start an escape sequence, become U+FFFD.
std::string shownText(std::u16string_view text);
// The same of UTF-16BE bytes; an odd last byte is left out.
std::string shownText(std::span<const std::uint8_t> utf16BE);

} // namespace kestrelbay::PackageReader
