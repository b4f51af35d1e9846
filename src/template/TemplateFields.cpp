#include "template/TemplateFields.h"

#include "template/TextTools.h"

#include <algorithm>
#include <climits>

namespace kestrelbay::NewtonPkgPatcher {

namespace {

constexpr std::size_t installerStartMarkerLength = 10; // "drds" in UTF-16BE + NUL
constexpr std::size_t minimumWritableInstallerArea = 4;

// A field of `length` bytes holds floor(length / 2) - 1 UTF-16 units besides its NUL.
int unitsBesideNul(std::size_t length) {
    return static_cast<int>(std::min<std::size_t>(length / 2 - 1, INT_MAX));
}

// The title field runs from the placeholder to the first UTF-16 NUL at an even distance,
// then over the 0xBA run behind it. None when no such NUL precedes the end of the package.
std::optional<std::size_t> titleFieldEnd(const ByteBuffer& package, std::size_t start) {
    std::size_t i = start;
    for (;; i += 2) {
        if (i + 1 >= package.size()) {
            return std::nullopt;
        }
        if (package[i] == 0x00 && package[i + 1] == 0x00) {
            break;
        }
    }
    std::size_t end = i + 2;
    while (end < package.size() && package[end] == titleFill) {
        ++end;
    }
    return end;
}

// The bytes between the first start marker and the first end marker, each found on its own.
std::optional<ByteRange> installerNameArea(const ByteBuffer& package) {
    const auto endMarker = firstOccurrence(package, asciiBytes(installerEndText));
    if (!endMarker) {
        return std::nullopt;
    }
    const auto startMarker = firstOccurrence(package, utf16BETerminated(installerStartText));
    if (!startMarker) {
        return std::nullopt;
    }
    const std::size_t areaStart = startMarker->start + installerStartMarkerLength;
    if (areaStart >= endMarker->start) {
        return std::nullopt;
    }
    return ByteRange{areaStart, endMarker->start};
}

std::string padWithSpaces(std::string text, std::size_t characters) {
    const std::size_t present = characterCount(text);
    if (present < characters) {
        text.append(characters - present, ' ');
    }
    return text;
}

} // namespace

std::optional<int> installerCapacity(const ByteBuffer& package) {
    const auto area = installerNameArea(package);
    if (!area || area->end - area->start < 2) {
        return std::nullopt;
    }
    return unitsBesideNul(area->end - area->start);
}

std::optional<int> titleCapacity(const ByteBuffer& package, std::string_view placeholder) {
    const auto field = firstOccurrence(package, utf16BEBytes(placeholder));
    if (!field) {
        return std::nullopt;
    }
    const auto end = titleFieldEnd(package, field->start);
    if (!end) {
        return std::nullopt;
    }
    return unitsBesideNul(*end - field->start);
}

int patchTitle(ByteBuffer& package, std::string_view placeholder, std::string_view title) {
    const ByteBuffer text = utf16BETerminated(title);
    int written = 0;
    for (const std::size_t start : allOccurrences(package, utf16BEBytes(placeholder))) {
        // Measured on the package as it is now: an earlier write may have reached this field.
        const auto end = titleFieldEnd(package, start);
        if (!end) {
            continue;
        }
        replaceRange(package, start, fitToField(text, *end - start, titleFill));
        ++written;
    }
    return written;
}

bool patchInstallerName(ByteBuffer& package, std::string_view installerText) {
    const auto area = installerNameArea(package);
    if (!area || area->end - area->start < minimumWritableInstallerArea) {
        return false;
    }
    const std::size_t length = area->end - area->start;
    const std::size_t characters = length / 2 - 1;
    const std::string name = padWithSpaces(textPrefix(installerText, characters), characters);
    replaceRange(package, area->start, fitToField(utf16BETerminated(name), length, installerFill));
    return true;
}

int patchIdentifier(ByteBuffer& package, std::string_view identifier) {
    const ByteBuffer field =
        fitToField(utf16BETerminated(identifier), identifierFieldLength, identifierFill);
    int written = 0;
    for (const std::size_t start : allOccurrences(package, utf16BEBytes(identifierPrefix))) {
        if (package.size() - start < identifierFieldLength) {
            continue;
        }
        replaceRange(package, start, field);
        ++written;
    }
    return written;
}

} // namespace kestrelbay::NewtonPkgPatcher
