/*
 * Reads objects out of a package by following refs, so that tests can look at its contents. A ref
 * goes through objectAt, which checks the tag bits and the size, and then through a helper that
 * checks the kind of object, before its contents are read. Callers start at partFrame and go on
 * through slot and element to symbols, binaries and strings. Nothing is cached; each call reads
 * the package bytes anew.
 */
#include "BookReader.h"

#include <algorithm>
#include <cctype>
#include <stdexcept>

namespace kestrelbay::BookReader {
namespace {

// Four bytes of size and flags and four more that are not read here. The class or map ref follows,
// so contents start at offset 12.
constexpr std::size_t headerSize = 8;
constexpr std::size_t directorySizeOffset = 0x2C;
constexpr std::size_t firstPartOffset = 0x34; // the first part entry's offset field
constexpr Ref symbolClass = 0x00055552;
constexpr std::uint8_t kObjSlotted = 0x01;
constexpr std::uint8_t kObjFrame = 0x02;

std::uint32_t u32(Bytes package, std::size_t at) {
    // The first test keeps the subtraction in the second from wrapping; adding 4 to `at` could
    // itself overflow.
    if (at > package.size() || package.size() - at < 4) {
        throw std::runtime_error("read past the end of the package");
    }
    return std::uint32_t{package[at]} << 24 | std::uint32_t{package[at + 1]} << 16 |
           std::uint32_t{package[at + 2]} << 8 | package[at + 3];
}

// Arrays and frames both have the slotted bit; the frame bit tells them apart.
Object slotted(Bytes package, Ref ref, bool wantFrame) {
    const Object object = objectAt(package, ref);
    const bool isFrame = (object.flags & kObjFrame) != 0;
    if ((object.flags & kObjSlotted) == 0 || isFrame != wantFrame) {
        throw std::runtime_error(wantFrame ? "not a frame" : "not an array");
    }
    return object;
}

Object binaryObject(Bytes package, Ref ref) {
    const Object object = objectAt(package, ref);
    if ((object.flags & kObjSlotted) != 0) {
        throw std::runtime_error("not a binary object");
    }
    return object;
}

std::string lowered(std::string text) {
    // std::tolower is undefined for negative values other than EOF, hence the unsigned char.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

} // namespace

// A pointer ref is the file offset plus 1, so ref 0x101 names the object at 0x100. The first word
// has the size in its upper 24 bits and the flags in the lowest 8: 0x00001843 is 24 bytes with
// flags 0x43, a frame.
Object objectAt(Bytes package, Ref ref) {
    if ((ref & 3) != 1) {
        throw std::runtime_error("not a pointer ref");
    }
    const std::size_t offset = ref - 1;
    const std::uint32_t word0 = u32(package, offset);
    const Object object{offset, word0 >> 8, static_cast<std::uint8_t>(word0)};
    // u32 has already shown that `offset` lies inside the package, so the subtraction can't wrap.
    if (object.size < headerSize + 4 || object.size > package.size() - offset) {
        throw std::runtime_error("object size outside the package");
    }
    return object;
}

Ref partFrame(Bytes package) {
    // The part's position counts from the end of the directory, so both fields are added to get
    // the root array.
    const std::size_t root =
        std::size_t{u32(package, directorySizeOffset)} + u32(package, firstPartOffset);
    return u32(package, root + headerSize + 4);
}

// An object of 24 bytes has 24 - 12 = 12 bytes of contents, so three elements.
std::size_t length(Bytes package, Ref array) {
    return (slotted(package, array, false).size - headerSize - 4) / 4;
}

Ref element(Bytes package, Ref array, std::size_t index) {
    if (index >= length(package, array)) {
        throw std::runtime_error("array index out of range");
    }
    return u32(package, array - 1 + headerSize + 4 + 4 * index);
}

Ref slot(Bytes package, Ref frame, std::string_view tag) {
    const Object object = slotted(package, frame, true);
    // A frame keeps its map ref where an array keeps its class.
    const Ref map = u32(package, object.offset + headerSize);
    const std::size_t slots = (object.size - headerSize - 4) / 4;
    // A map: flags, supermap, then the tags; the frame's slots follow the tags' order.
    for (std::size_t i = 0; i < slots && i + 1 < length(package, map); ++i) {
        // Element 0 of the map is the supermap, so the tag for slot i is element i + 1. Only tags
        // in this map are compared.
        if (lowered(symbolName(package, element(package, map, i + 1))) ==
            lowered(std::string(tag))) {
            return u32(package, object.offset + headerSize + 4 + 4 * i);
        }
    }
    throw std::runtime_error("frame has no slot " + std::string(tag));
}

std::string symbolName(Bytes package, Ref symbol) {
    const Object object = binaryObject(package, symbol);
    // The name starts at byte 16, so 17 is the smallest size that leaves room for its NUL.
    if (u32(package, object.offset + headerSize) != symbolClass || object.size < 17) {
        throw std::runtime_error("not a symbol");
    }
    const auto name = package.subspan(object.offset + 16, object.size - 16);
    const auto nul = std::find(name.begin(), name.end(), std::uint8_t{0});
    if (nul == name.end()) {
        throw std::runtime_error("symbol name without NUL");
    }
    return std::string(name.begin(), nul);
}

std::string className(Bytes package, Ref binaryOrArray) {
    const Object object = objectAt(package, binaryOrArray);
    if ((object.flags & kObjFrame) != 0) {
        throw std::runtime_error("a frame has no class slot");
    }
    return symbolName(package, u32(package, object.offset + headerSize));
}

// The result is a view into `package` and is valid only as long as those bytes are.
Bytes binaryData(Bytes package, Ref binary) {
    const Object object = binaryObject(package, binary);
    return package.subspan(object.offset + headerSize + 4, object.size - headerSize - 4);
}

std::string asciiText(Bytes package, Ref string) {
    const Bytes units = binaryData(package, string);
    std::string text;
    // Steps through whole units; a single byte left at the end is ignored, and text without a NUL
    // ends in the throw below.
    for (std::size_t i = 0; i + 1 < units.size(); i += 2) {
        if (units[i] == 0 && units[i + 1] == 0) {
            return text;
        }
        if (units[i] != 0 || units[i + 1] > 0x7F) {
            throw std::runtime_error("string is not ASCII");
        }
        text.push_back(static_cast<char>(units[i + 1]));
    }
    throw std::runtime_error("string without NUL");
}

} // namespace kestrelbay::BookReader
