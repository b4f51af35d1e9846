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

// C0 and C1 controls and DEL: a line break in a name would split a listing or a message line.
bool isControl(std::int32_t c) {
    return (c >= 0 && c < 0x20) || (c >= 0x7F && c < 0xA0);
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
    const std::string_view stem = trimmedWhitespaceAndNewlines(internalName);
    if (stem.empty())
        return std::string(defaultFileStem);
    std::string sanitized;
    sanitized.reserve(stem.size());
    forEachCharacter(stem, [&](std::int32_t c, std::string_view bytes) {
        const bool forbidden =
            c < 0x80 && forbiddenFileNameChars.find(char(c)) != std::string_view::npos;
        if (forbidden || isControl(c))
            sanitized += fileNameReplacement;
        else
            sanitized += bytes;
    });
    return sanitized;
}

void forEachCharacter(std::string_view text, const CharacterVisitor& visit) {
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t start = at;
        const std::optional<char32_t> c = unicode::nextCodePoint(text, at);
        if (!c)
            at = start + 1;
        visit(c ? static_cast<std::int32_t>(*c) : -1, text.substr(start, at - start));
    }
}

std::string readableText(std::string_view bytes) {
    std::string text;
    text.reserve(bytes.size());
    forEachCharacter(bytes, [&](std::int32_t c, std::string_view character) {
        if (c < 0) // not UTF-8: the byte as its Latin-1 character, as older systems named files
            c = static_cast<unsigned char>(character.front());
        if (isControl(c)) {
            text += fileNameReplacement;
            return;
        }
        if (c < 0x80 || character.size() > 1) {
            text += character;
            return;
        }
        text += static_cast<char>(0xC0 | (c >> 6));
        text += static_cast<char>(0x80 | (c & 0x3F));
    });
    return text;
}

std::string proposedFileName(std::string_view internalName) {
    return sanitizedFileName(internalName) + std::string(packageFileExtension);
}

} // namespace kestrelbay::PackageNaming
