#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

// The two Unicode properties the text tools and the naming rules take from the platform: the
// native programs from ICU (GraphemesIcu.cpp), the web page from the browser
// (web/GraphemesBrowser.cpp).
namespace kestrelbay::unicode {

// The code-unit offset just behind each extended grapheme cluster, in order; the last one is
// the text's length. Empty for an empty text.
std::vector<std::size_t> graphemeEnds(std::u16string_view text);

// The White_Space property.
bool isWhiteSpace(char32_t c);

} // namespace kestrelbay::unicode
