/*
 * Finds byte patterns in a buffer, encodes text for its fields and overwrites ranges without
 * changing the buffer's length. Text is decoded from UTF-8 to UTF-16 units first; the encoders
 * write those as bytes, while the prefix and count functions split them into grapheme clusters. To
 * fill a field, a caller encodes the text, brings it to the field's length with fitToField and
 * stores it with replaceRange.
 */
#include "template/TextTools.h"

#include "template/Graphemes.h"
#include "template/Utf8.h"

#include <algorithm>
#include <stdexcept>

namespace kestrelbay::NewtonPkgPatcher {

namespace {

// Code-unit offset just behind the first `count` grapheme clusters (or the end of the text).
std::size_t graphemePrefixEnd(std::u16string_view text, std::size_t count) {
    // A count of 0 must leave here, since the index below subtracts 1.
    if (count == 0 || text.empty()) {
        return 0;
    }
    const std::vector<std::size_t> ends = unicode::graphemeEnds(text);
    // A count beyond the last cluster selects the whole text: with ends 1, 3, 4, a count of 2
    // gives 3 and a count of 9 gives 4.
    return ends.empty() ? 0 : ends[std::min(count, ends.size()) - 1];
}

std::optional<std::size_t> findFrom(Bytes buffer, Bytes pattern, std::size_t from) {
    // An empty pattern is never found. Testing `from` before subtracting keeps the unsigned
    // difference from wrapping.
    if (pattern.empty() || from > buffer.size() || buffer.size() - from < pattern.size()) {
        return std::nullopt;
    }
    const auto found = std::search(buffer.begin() + static_cast<std::ptrdiff_t>(from), buffer.end(),
                                   pattern.begin(), pattern.end());
    if (found == buffer.end()) {
        return std::nullopt;
    }
    // Counted from the start of the buffer, not from `from`.
    return static_cast<std::size_t>(found - buffer.begin());
}

} // namespace

std::optional<ByteRange> firstOccurrence(Bytes buffer, Bytes pattern) {
    const auto start = findFrom(buffer, pattern, 0);
    if (!start) {
        return std::nullopt;
    }
    return ByteRange{*start, *start + pattern.size()};
}

// Each search restarts one byte after the previous match, so overlapping matches are all found.
std::vector<std::size_t> allOccurrences(Bytes buffer, Bytes pattern) {
    std::vector<std::size_t> starts;
    // Searching AA in AAAA gives 0, 1 and 2.
    for (auto start = findFrom(buffer, pattern, 0); start;
         start = findFrom(buffer, pattern, *start + 1)) {
        starts.push_back(*start);
    }
    return starts;
}

ByteBuffer utf16BEBytes(std::string_view text) {
    const std::u16string units = unicode::fromUtf8(text);
    ByteBuffer bytes;
    bytes.reserve(units.size() * 2);
    // High byte first, so "A" becomes 00 41; a character outside the BMP takes four bytes, its
    // high surrogate leading.
    for (const char16_t unit : units) {
        bytes.push_back(static_cast<std::uint8_t>(unit >> 8));
        bytes.push_back(static_cast<std::uint8_t>(unit & 0xFF));
    }
    return bytes;
}

ByteBuffer utf16BETerminated(std::string_view text) {
    ByteBuffer bytes = utf16BEBytes(text);
    bytes.push_back(0x00);
    bytes.push_back(0x00);
    return bytes;
}

ByteBuffer asciiBytes(std::string_view text) {
    // The round trip leaves valid UTF-8 as it is and turns malformed bytes into the encoding of
    // U+FFFD.
    const std::string utf8 = unicode::toUtf8(unicode::fromUtf8(text));
    return ByteBuffer(utf8.begin(), utf8.end());
}

std::string textPrefix(std::string_view text, std::size_t count) {
    const std::u16string units = unicode::fromUtf8(text);
    // The cut falls on a cluster's end, so neither a surrogate pair nor a letter and its combining
    // mark are split.
    return unicode::toUtf8(std::u16string_view(units).substr(0, graphemePrefixEnd(units, count)));
}

std::size_t characterCount(std::string_view text) {
    return unicode::graphemeEnds(unicode::fromUtf8(text)).size();
}

ByteBuffer fitToField(ByteBuffer replacement, std::size_t fieldLength, std::uint8_t fill) {
    if (fieldLength < 2) {
        throw std::out_of_range("field length below 2");
    }
    // Ten bytes for a field of 8 keep their first 6 and end in 00 00; six bytes get two fill
    // bytes; an exact fit stays untouched.
    if (replacement.size() > fieldLength) {
        // Cut at a byte position and close the field with a UTF-16 NUL.
        replacement.resize(fieldLength);
        replacement[fieldLength - 2] = 0x00;
        replacement[fieldLength - 1] = 0x00;
    } else {
        replacement.resize(fieldLength, fill);
    }
    return replacement;
}

void replaceRange(ByteBuffer& buffer, std::size_t start, Bytes replacement) {
    // Compared with the room left rather than by adding to `start`, so a huge size cannot overflow
    // past the check.
    if (start > buffer.size() || replacement.size() > buffer.size() - start) {
        throw std::out_of_range("replacement reaches past the end of the buffer");
    }
    std::copy(replacement.begin(), replacement.end(),
              buffer.begin() + static_cast<std::ptrdiff_t>(start));
}

} // namespace kestrelbay::NewtonPkgPatcher
