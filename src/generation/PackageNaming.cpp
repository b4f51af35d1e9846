#include "generation/PackageNaming.h"

#include "template/Graphemes.h"
#include "template/TextTools.h"
#include "template/Utf8.h"

namespace kestrelbay::PackageNaming {
namespace {

// White_Space plus the line breaks, U+000A...U+000D, U+0085, U+2028 and U+2029.
bool isWhitespaceOrNewline(std::optional<char32_t> c) {
    return c && (unicode::isWhiteSpace(*c) || (*c >= 0x0A && *c <= 0x0D) || *c == 0x85 ||
                 *c == 0x2028 || *c == 0x2029);
}

std::string_view trimmedWhitespaceAndNewlines(std::string_view text) {
    std::size_t begin = 0;
    while (begin < text.size()) {
        std::size_t next = begin;
        if (!isWhitespaceOrNewline(unicode::nextCodePoint(text, next)))
            break;
        begin = next;
    }
    std::size_t end = text.size();
    while (end > begin) {
        std::size_t previous = end;
        if (!isWhitespaceOrNewline(unicode::previousCodePoint(text, begin, previous)))
            break;
        end = previous;
    }
    return text.substr(begin, end - begin);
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

std::string proposedFileName(std::string_view internalName) {
    return sanitizedFileName(internalName) + std::string(packageFileExtension);
}

} // namespace kestrelbay::PackageNaming
