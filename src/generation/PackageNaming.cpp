#include "generation/PackageNaming.h"

#include "template/TextTools.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

namespace kestrelbay::PackageNaming {
namespace {

// White_Space plus the line breaks, U+000A...U+000D, U+0085, U+2028 and U+2029.
bool isWhitespaceOrNewline(UChar32 c) {
    return u_isUWhiteSpace(c) || (c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 ||
           c == 0x2029;
}

std::string_view trimmedWhitespaceAndNewlines(std::string_view text) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    const auto length = static_cast<std::int32_t>(text.size());
    std::int32_t begin = 0;
    while (begin < length) {
        std::int32_t next = begin;
        UChar32 c;
        U8_NEXT(bytes, next, length, c);
        if (!isWhitespaceOrNewline(c))
            break;
        begin = next;
    }
    std::int32_t end = length;
    while (end > begin) {
        std::int32_t previous = end;
        UChar32 c;
        U8_PREV(bytes, begin, previous, c);
        if (!isWhitespaceOrNewline(c))
            break;
        end = previous;
    }
    return text.substr(static_cast<std::size_t>(begin), static_cast<std::size_t>(end - begin));
}

} // namespace

std::string internalPackageName(std::string_view displayNameStored) {
    constexpr auto maxChars = static_cast<std::size_t>(displayNameMaxChars);
    std::string name = NewtonPkgPatcher::textPrefix(displayNameStored, maxChars);
    // A space joins the character of a prepending mark (U+0600...) in front of it, so the
    // count is taken again after filling.
    for (std::size_t count = NewtonPkgPatcher::characterCount(name); count < maxChars;
         count = NewtonPkgPatcher::characterCount(name))
        name.append(maxChars - count, ' ');
    return name;
}

bool isUsableName(std::string_view displayNameStored) {
    return !trimmedWhitespaceAndNewlines(internalPackageName(displayNameStored)).empty();
}

std::string sanitizedFileName(std::string_view internalName) {
    std::string stem(trimmedWhitespaceAndNewlines(internalName));
    if (stem.empty())
        return std::string(defaultFileStem);
    // The forbidden characters are ASCII, so no byte of a multi-byte sequence can match one.
    for (char& c : stem) {
        if (forbiddenFileNameChars.find(c) != std::string_view::npos)
            c = fileNameReplacement;
    }
    return stem;
}

} // namespace kestrelbay::PackageNaming
