#include "template/TextTools.h"

#include <algorithm>
#include <climits>
#include <memory>
#include <stdexcept>
#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

namespace kestrelbay::NewtonPkgPatcher {

namespace {

// ICU decodes strictly: every ill-formed subsequence becomes one U+FFFD.
icu::UnicodeString decodeUtf8(std::string_view text) {
    if (text.size() > static_cast<std::size_t>(INT32_MAX)) {
        throw std::length_error("text too long");
    }
    return icu::UnicodeString::fromUTF8(
        icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
}

std::string encodeUtf8(const icu::UnicodeString& text) {
    std::string out;
    text.toUTF8String(out);
    return out;
}

std::unique_ptr<icu::BreakIterator> graphemeIterator(const icu::UnicodeString& text) {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> iterator(
        icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    if (U_FAILURE(status) || !iterator) {
        throw std::runtime_error("grapheme segmentation unavailable");
    }
    iterator->setText(text);
    return iterator;
}

// Code-unit offset just behind the first `count` grapheme clusters (or the end of the text).
int32_t graphemePrefixEnd(const icu::UnicodeString& text, std::size_t count) {
    if (count == 0 || text.isEmpty()) {
        return 0;
    }
    auto iterator = graphemeIterator(text);
    int32_t end = iterator->first();
    for (std::size_t taken = 0; taken < count; ++taken) {
        const int32_t next = iterator->next();
        if (next == icu::BreakIterator::DONE) {
            break;
        }
        end = next;
    }
    return end;
}

std::optional<std::size_t> findFrom(Bytes buffer, Bytes pattern, std::size_t from) {
    if (pattern.empty() || from > buffer.size() || buffer.size() - from < pattern.size()) {
        return std::nullopt;
    }
    const auto found = std::search(buffer.begin() + static_cast<std::ptrdiff_t>(from), buffer.end(),
                                   pattern.begin(), pattern.end());
    if (found == buffer.end()) {
        return std::nullopt;
    }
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
    for (auto start = findFrom(buffer, pattern, 0); start;
         start = findFrom(buffer, pattern, *start + 1)) {
        starts.push_back(*start);
    }
    return starts;
}

ByteBuffer utf16BEBytes(std::string_view text) {
    const icu::UnicodeString units = decodeUtf8(text);
    ByteBuffer bytes;
    bytes.reserve(static_cast<std::size_t>(units.length()) * 2);
    for (int32_t i = 0; i < units.length(); ++i) {
        const char16_t unit = units.charAt(i);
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
    const std::string utf8 = encodeUtf8(decodeUtf8(text));
    return ByteBuffer(utf8.begin(), utf8.end());
}

std::string textPrefix(std::string_view text, std::size_t count) {
    const icu::UnicodeString units = decodeUtf8(text);
    return encodeUtf8(units.tempSubString(0, graphemePrefixEnd(units, count)));
}

std::size_t characterCount(std::string_view text) {
    const icu::UnicodeString units = decodeUtf8(text);
    if (units.isEmpty()) {
        return 0;
    }
    auto iterator = graphemeIterator(units);
    std::size_t count = 0;
    for (iterator->first(); iterator->next() != icu::BreakIterator::DONE;) {
        ++count;
    }
    return count;
}

ByteBuffer fitToField(ByteBuffer replacement, std::size_t fieldLength, std::uint8_t fill) {
    if (fieldLength < 2) {
        throw std::out_of_range("field length below 2");
    }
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
    if (start > buffer.size() || replacement.size() > buffer.size() - start) {
        throw std::out_of_range("replacement reaches past the end of the buffer");
    }
    std::copy(replacement.begin(), replacement.end(),
              buffer.begin() + static_cast<std::ptrdiff_t>(start));
}

} // namespace kestrelbay::NewtonPkgPatcher
