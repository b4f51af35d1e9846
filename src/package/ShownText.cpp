/*
 * Converts UTF-16 to UTF-8 for display, replacing what must not be shown. The byte overload only
 * assembles code units and passes them to the other, which joins surrogate pairs, filters each
 * code point and has appendUtf8 encode it.
 */
#include "package/ShownText.h"

namespace kestrelbay::PackageReader {
namespace {

// Does not check for surrogates; the caller has to replace them first. U+00E9 becomes 0xC3 0xA9.
void appendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | c >> 6);
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | c >> 12);
        out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | c >> 18);
        out += static_cast<char>(0x80 | (c >> 12 & 0x3F));
        out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// Tab and line breaks count too, so the result stays on one line.
bool isControl(char32_t c) {
    return c < 0x20 || (c >= 0x7F && c < 0xA0);
}

bool isHigh(char32_t c) {
    return c >= 0xD800 && c < 0xDC00;
}

bool isLow(char32_t c) {
    return c >= 0xDC00 && c < 0xE000;
}

} // namespace

std::string shownText(std::u16string_view text) {
    std::string out;
    for (std::size_t at = 0; at < text.size() && text[at] != 0; ++at) {
        char32_t unit = text[at];
        // The ++at consumes the low half as well: 0xD83D 0xDE00 gives 0x10000 + 0xF400 + 0x200 =
        // U+1F600.
        if (isHigh(unit) && at + 1 < text.size() && isLow(text[at + 1]))
            unit = 0x10000 + ((unit - 0xD800) << 10) + (text[++at] - 0xDC00);
        const bool lone = unit >= 0xD800 && unit < 0xE000;
        appendUtf8(out, lone || isControl(unit) ? U'\uFFFD' : unit);
    }
    return out;
}

std::string shownText(std::span<const std::uint8_t> utf16BE) {
    std::u16string units;
    for (std::size_t at = 0; at + 1 < utf16BE.size(); at += 2)
        units.push_back(static_cast<char16_t>(utf16BE[at] << 8 | utf16BE[at + 1]));
    return shownText(units);
}

} // namespace kestrelbay::PackageReader
