#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

// UTF-8 to UTF-16 and back, the way the Unicode standard recommends for ill-formed input.
namespace kestrelbay::unicode {

// Every maximal subpart of an ill-formed sequence becomes one U+FFFD.
std::u16string fromUtf8(std::string_view text);
// An unpaired surrogate becomes U+FFFD.
std::string toUtf8(std::u16string_view text);

// The code point that starts at `offset`, which moves past it; none when the bytes there are
// ill-formed, and the offset then moves past their maximal subpart.
std::optional<char32_t> nextCodePoint(std::string_view text, std::size_t& offset);
// The code point that ends at `offset`, which moves back to its start, never before `begin`;
// none when the bytes there are ill-formed.
std::optional<char32_t> previousCodePoint(std::string_view text, std::size_t begin,
                                          std::size_t& offset);

} // namespace kestrelbay::unicode
