/*
 * Answers the Unicode questions through ICU: a root-locale iterator walks the text's cluster
 * boundaries, and a single property lookup classifies a code point.
 */
#include "template/Graphemes.h"

#include <climits>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

namespace kestrelbay::unicode {

std::vector<std::size_t> graphemeEnds(std::u16string_view text) {
    std::vector<std::size_t> ends;
    if (text.empty()) {
        return ends;
    }
    // ICU counts offsets in signed 32 bits, so a longer text would not survive the cast below.
    if (text.size() > static_cast<std::size_t>(INT32_MAX)) {
        throw std::length_error("text too long");
    }
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> iterator(
        icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    if (U_FAILURE(status) || !iterator) {
        throw std::runtime_error("grapheme segmentation unavailable");
    }
    // The false flag says the text has no closing NUL; ICU reads the caller's characters in place,
    // so they must outlive the loop.
    const icu::UnicodeString units(false, text.data(), static_cast<std::int32_t>(text.size()));
    iterator->setText(units);
    iterator->first();
    // Offset 0 is skipped: "e", U+0301, "x" gives 2 and 3.
    for (std::int32_t end = iterator->next(); end != icu::BreakIterator::DONE;
         end = iterator->next()) {
        ends.push_back(static_cast<std::size_t>(end));
    }
    return ends;
}

bool isWhiteSpace(char32_t c) {
    return u_isUWhiteSpace(static_cast<UChar32>(c));
}

} // namespace kestrelbay::unicode
