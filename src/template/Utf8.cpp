/*
 * Converts between UTF-8 and UTF-16 one code point at a time, putting U+FFFD where the input is
 * malformed instead of failing. Decoding moves an offset owned by the caller, and an empty result
 * marks a malformed piece. Stepping backwards finds a possible start and lets the forward decoder
 * confirm it, so both directions share one set of validity rules.
 */
#include "template/Utf8.h"

#include <cstdint>

namespace kestrelbay::unicode {
namespace {

constexpr char32_t replacementCharacter = 0xFFFD;

// Where char is signed, bytes from 0x80 up would otherwise compare as negative numbers.
std::uint8_t byteAt(std::string_view text, std::size_t offset) {
    return static_cast<std::uint8_t>(text[offset]);
}

bool isContinuation(std::uint8_t byte) {
    return (byte & 0xC0) == 0x80;
}

void appendUtf16(std::u16string& out, char32_t c) {
    if (c < 0x10000) {
        out.push_back(static_cast<char16_t>(c));
        return;
    }
    // U+1F600 leaves 0xF600, whose upper and lower ten bits give D83D and DE00.
    c -= 0x10000;
    out.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
    out.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
}

// Expects no surrogates; toUtf8 replaces unpaired ones before calling. U+20AC takes the three-byte
// branch and becomes E2 82 AC.
void appendUtf8(std::string& out, char32_t c) {
    const auto put = [&out](char32_t byte) { out.push_back(static_cast<char>(byte)); };
    if (c < 0x80) {
        put(c);
    } else if (c < 0x800) {
        put(0xC0 | (c >> 6));
        put(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        put(0xE0 | (c >> 12));
        put(0x80 | ((c >> 6) & 0x3F));
        put(0x80 | (c & 0x3F));
    } else {
        put(0xF0 | (c >> 18));
        put(0x80 | ((c >> 12) & 0x3F));
        put(0x80 | ((c >> 6) & 0x3F));
        put(0x80 | (c & 0x3F));
    }
}

} // namespace

// The lead byte says how many continuation bytes follow; the first of them has a narrower
// range for E0, ED, F0 and F4, which rules out overlong forms, surrogates and values above
// U+10FFFF. A byte that breaks the sequence is not consumed: it starts the next one.
std::optional<char32_t> nextCodePoint(std::string_view text, std::size_t& offset) {
    // The offset must lie inside the text. The lead byte is consumed even when the result is none,
    // so a loop over the text moves on with each call.
    const std::uint8_t lead = byteAt(text, offset++);
    if (lead < 0x80) {
        return lead;
    }
    int needed = 0;
    char32_t c = 0;
    std::uint8_t lower = 0x80;
    std::uint8_t upper = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        needed = 1;
        c = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        needed = 2;
        c = lead & 0x0F;
        lower = lead == 0xE0 ? 0xA0 : 0x80;
        upper = lead == 0xED ? 0x9F : 0xBF;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        needed = 3;
        c = lead & 0x07;
        lower = lead == 0xF0 ? 0x90 : 0x80;
        upper = lead == 0xF4 ? 0x8F : 0xBF;
    } else {
        // Stray continuation bytes, C0, C1 and F5 to FF cannot start a sequence.
        return std::nullopt;
    }
    for (; needed > 0; --needed) {
        if (offset >= text.size()) {
            return std::nullopt;
        }
        const std::uint8_t byte = byteAt(text, offset);
        if (byte < lower || byte > upper) {
            // In E2 82 41 the first two bytes are consumed as one malformed piece, and the next
            // call reads 41 as "A".
            return std::nullopt;
        }
        c = (c << 6) | (byte & 0x3F);
        // The narrowed range holds for the first continuation byte only.
        lower = 0x80;
        upper = 0xBF;
        ++offset;
    }
    return c;
}

// The nearest byte before `offset` that is no continuation byte starts the only sequence that
// can end there.
std::optional<char32_t> previousCodePoint(std::string_view text, std::size_t begin,
                                          std::size_t& offset) {
    constexpr std::size_t maxContinuations = 3;
    // The offset must be greater than `begin`, or this would step in front of the range.
    std::size_t start = offset - 1;
    while (start > begin && offset - start <= maxContinuations &&
           isContinuation(byteAt(text, start))) {
        --start;
    }
    std::size_t end = start;
    const std::optional<char32_t> c = nextCodePoint(text, end);
    // The sequence must end exactly at the offset. For 41 80 read from offset 2, the candidate "A"
    // ends at 1, so only the 80 is stepped over, as malformed.
    if (!c || end != offset) {
        offset -= 1;
        return std::nullopt;
    }
    offset = start;
    return c;
}

std::u16string fromUtf8(std::string_view text) {
    std::u16string out;
    // Enough for any input, since no sequence yields more UTF-16 units than it has bytes.
    out.reserve(text.size());
    for (std::size_t offset = 0; offset < text.size();) {
        appendUtf16(out, nextCodePoint(text, offset).value_or(replacementCharacter));
    }
    return out;
}

std::string toUtf8(std::u16string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char16_t unit = text[i];
        const bool high = unit >= 0xD800 && unit <= 0xDBFF;
        const bool paired =
            high && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF;
        if (paired) {
            // The increment consumes the low surrogate as well. D83D DE00 gives 0x10000 + 0xF400 +
            // 0x200, which is U+1F600.
            appendUtf8(out, 0x10000 + ((char32_t(unit) - 0xD800) << 10) + (text[++i] - 0xDC00));
        } else if (unit >= 0xD800 && unit <= 0xDFFF) {
            // A surrogate without its partner has no valid UTF-8 form.
            appendUtf8(out, replacementCharacter);
        } else {
            appendUtf8(out, unit);
        }
    }
    return out;
}

} // namespace kestrelbay::unicode
