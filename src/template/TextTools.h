#pragma once

#include "core/Types.h"

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// Byte search and text encoding over a whole package held in memory. Text arrives as UTF-8;
// invalid UTF-8 decodes to U+FFFD. "Characters" are extended grapheme clusters.
namespace kestrelbay::NewtonPkgPatcher {

using Bytes = std::span<const std::uint8_t>;

struct ByteRange {
    std::size_t start;
    std::size_t end; // exclusive
    friend bool operator==(const ByteRange&, const ByteRange&) = default;
};

std::optional<ByteRange> firstOccurrence(Bytes buffer, Bytes pattern);
std::vector<std::size_t> allOccurrences(Bytes buffer, Bytes pattern);

ByteBuffer utf16BEBytes(std::string_view text);
ByteBuffer utf16BETerminated(std::string_view text);
ByteBuffer asciiBytes(std::string_view text);

// The first `count` characters, as valid UTF-8 of the decoded text.
std::string textPrefix(std::string_view text, std::size_t count);
std::size_t characterCount(std::string_view text);

// Exactly `fieldLength` bytes: cut and closed with 0x00 0x00, or filled with `fill`.
// Throws std::out_of_range for a field shorter than 2 bytes.
ByteBuffer fitToField(ByteBuffer replacement, std::size_t fieldLength, std::uint8_t fill);
// Overwrites [start, start + replacement.size()); throws std::out_of_range (leaving the buffer
// unchanged) when that range does not lie inside the buffer.
void replaceRange(ByteBuffer& buffer, std::size_t start, Bytes replacement);

} // namespace kestrelbay::NewtonPkgPatcher
