/*
 * Finds where each user-perceived character of a UTF-16 text ends, and tests code points for white
 * space against a fixed table. For the first, graphemeEnds allocates the result buffer and
 * JavaScript reads the text and writes the offsets directly in module memory.
 */
#include "template/Graphemes.h"

#include <algorithm>
#include <emscripten.h>
#include <iterator>

// The browser counts user-perceived characters itself, through Intl.Segmenter.
EM_JS(int, kbGraphemeEnds, (const char16_t* text, int length, int* ends), {
    const units = HEAPU16.subarray(text >> 1, (text >> 1) + length);
    let string = "";
    for (let i = 0; i < units.length; i += 4096)
        string += String.fromCharCode.apply(null, units.subarray(i, i + 4096));
    const segmenter = new Intl.Segmenter(undefined, {granularity : "grapheme"});
    let count = 0;
    for (const segment of segmenter.segment(string))
        HEAP32[(ends >> 2) + count++] = segment.index + segment.segment.length;
    return count;
});

namespace kestrelbay::unicode {

// Offsets count UTF-16 units and point just past each character: "e", U+0301, "a" gives 2 and 3.
std::vector<std::size_t> graphemeEnds(std::u16string_view text) {
    if (text.empty()) {
        return {};
    }
    // A character takes at least one unit, so one slot per unit is enough; only the first count
    // slots are returned.
    std::vector<int> ends(text.size());
    const int count = kbGraphemeEnds(text.data(), int(text.size()), ends.data());
    return std::vector<std::size_t>(ends.begin(), ends.begin() + count);
}

// The White_Space property, which has not changed since Unicode 6.3.
bool isWhiteSpace(char32_t c) {
    // U+200B, the zero width space, is absent because it lacks the property.
    constexpr char32_t whiteSpace[] = {0x0009, 0x000A, 0x000B, 0x000C, 0x000D, 0x0020, 0x0085,
                                       0x00A0, 0x1680, 0x2000, 0x2001, 0x2002, 0x2003, 0x2004,
                                       0x2005, 0x2006, 0x2007, 0x2008, 0x2009, 0x200A, 0x2028,
                                       0x2029, 0x202F, 0x205F, 0x3000};
    return std::find(std::begin(whiteSpace), std::end(whiteSpace), c) != std::end(whiteSpace);
}

} // namespace kestrelbay::unicode
