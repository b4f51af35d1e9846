/*
 * Serialises Newton objects into one growing byte buffer, where a ref is the object's byte
 * position in the whole file with the low bit set. beginPart lays down a root array whose slot is
 * still nil, the object builders append behind it, and setPartFrame finally fills that slot. An
 * object's header, payload and padding are written in one run, so whatever it refers to, such as
 * its class symbol or frame map, must be appended before its header. PartWriter carries the shared
 * state: the bytes, the fill byte, and the symbols and maps already written, which are reused.
 */
#include "template-builder/NewtonObjects.h"

#include "package/PackageReader.h"

#include <algorithm>

namespace kestrelbay::NewtonObjects {
namespace {

constexpr std::size_t headerSize = 8;      // size/flags word, gc word
constexpr std::size_t rootSlotOffset = 12; // header, class, then slot 0

void putU32(ByteBuffer& out, std::uint32_t value) {
    out.push_back(static_cast<std::uint8_t>(value >> 24));
    out.push_back(static_cast<std::uint8_t>(value >> 16));
    out.push_back(static_cast<std::uint8_t>(value >> 8));
    out.push_back(static_cast<std::uint8_t>(value));
}

// Overwrites four bytes already in the buffer, high byte first, and never grows it.
void setU32(ByteBuffer& out, std::size_t at, std::uint32_t value) {
    if (at + 4 > out.size()) {
        throw std::out_of_range("ref slot outside the part");
    }
    for (std::size_t i = 0; i < 4; ++i) {
        out[at + i] = static_cast<std::uint8_t>(value >> (24 - 8 * i));
    }
}

// Header word 0 is (size << 8) | flags, the size counting the header but not the padding;
// word 1 is the gc word, 0 in a package. Returns the object's pointer ref.
Ref beginObject(PartWriter& part, std::size_t size, std::uint8_t flags) {
    if (size > maxObjectSize) {
        throw std::length_error("object larger than the 24-bit size field");
    }
    const std::size_t at = part.bytes.size();
    // The limit stops 16 bytes short of 2^32, so the padding that follows cannot push the next
    // position past 32 bits.
    if (part.fileOffset + at + size > 0xFFFFFFF0u) {
        throw std::length_error("part larger than a 32-bit file offset");
    }
    putU32(part.bytes, static_cast<std::uint32_t>(size << 8) | flags);
    putU32(part.bytes, 0);
    // The position is 8-aligned, so its low bits are clear and setting bit 0 loses nothing: an
    // object at 0x88 gets ref 0x89.
    return static_cast<Ref>(part.fileOffset + at) | 1;
}

// Keeps the next object's start aligned, which its ref depends on. The size in the header was
// fixed earlier and leaves these bytes out.
void endObject(PartWriter& part, std::uint8_t padding) {
    while (part.bytes.size() % objectAlignment != 0) {
        part.bytes.push_back(padding);
    }
}

// The word after the header is the class for an array and the map for a frame. Two slots make 8 +
// 4 * 3 = 20 bytes, padded to 24.
Ref slotted(PartWriter& part, std::uint8_t flags, Ref first, std::span<const Ref> slots) {
    const Ref ref = beginObject(part, headerSize + 4 * (1 + slots.size()), flags);
    putU32(part.bytes, first);
    for (const Ref slot : slots) {
        putU32(part.bytes, slot);
    }
    endObject(part, part.fill);
    return ref;
}

// A frame map: the map flags in the class slot, then the supermap, then the tags.
Ref frameMap(PartWriter& part, std::span<const Slot> slots) {
    std::vector<std::string> tags;
    for (const Slot& slot : slots) {
        tags.emplace_back(slot.tag);
    }
    // The key is the tag list in order, because a frame's values are matched to its map by
    // position.
    if (const auto found = part.maps.find(tags); found != part.maps.end()) {
        return found->second;
    }
    // The first entry is the supermap, nil here, so tag i sits at entry i + 1.
    std::vector<Ref> entries{nilRef};
    for (const Slot& slot : slots) {
        entries.push_back(symbol(part, slot.tag));
    }
    const Ref map = slotted(part, arrayFlags, kMapShared, entries);
    part.maps.emplace(std::move(tags), map);
    return map;
}

} // namespace

ByteBuffer utf16Terminated(std::string_view ascii) {
    ByteBuffer out;
    out.reserve(2 * ascii.size() + 2);
    for (const char c : ascii) {
        // The cast matters where char is signed: a byte such as 0xE9 would be negative there and
        // pass the comparison.
        if (static_cast<std::uint8_t>(c) > 0x7F) {
            throw std::invalid_argument("text is not 7-bit ASCII");
        }
        out.push_back(0x00);
        out.push_back(static_cast<std::uint8_t>(c));
    }
    out.push_back(0x00);
    out.push_back(0x00);
    return out;
}

PartWriter beginPart(std::uint32_t fileOffset, std::uint8_t fill) {
    if (fileOffset % objectAlignment != 0) {
        throw std::invalid_argument("a part must start 8-aligned in the file");
    }
    PartWriter part{fileOffset, fill, {}, {}, {}};
    // This must be the first object, since setPartFrame patches a fixed offset.
    array(part, nilRef, {nilRef});
    return part;
}

void setPartFrame(PartWriter& part, Ref partFrame) {
    setU32(part.bytes, rootSlotOffset, partFrame);
}

Ref symbol(PartWriter& part, std::string_view name) {
    if (const auto found = part.symbols.find(name); found != part.symbols.end()) {
        return found->second;
    }
    if (name.empty() || std::any_of(name.begin(), name.end(), [](char c) {
            return c == '\0' || static_cast<std::uint8_t>(c) > 0x7F;
        })) {
        throw std::invalid_argument("symbol name is not 7-bit ASCII");
    }
    // header, kSymbolClass, hash, the ASCII name and its NUL
    const Ref ref = beginObject(part, headerSize + 8 + name.size() + 1, binaryFlags);
    // "book" takes 8 + 8 + 4 + 1 = 21 bytes, then three fill bytes.
    putU32(part.bytes, symbolClassRef);
    putU32(part.bytes, PackageReader::symbolHash(name));
    part.bytes.insert(part.bytes.end(), name.begin(), name.end());
    part.bytes.push_back(0x00);
    endObject(part, part.fill);
    part.symbols.emplace(name, ref);
    return ref;
}

Ref binary(PartWriter& part, Ref objectClass, std::span<const std::uint8_t> data) {
    const Ref ref = beginObject(part, headerSize + 4 + data.size(), binaryFlags);
    putU32(part.bytes, objectClass);
    part.bytes.insert(part.bytes.end(), data.begin(), data.end());
    endObject(part, part.fill);
    return ref;
}

Ref string(PartWriter& part, std::string_view ascii) {
    return string(part, ascii, part.fill);
}

Ref string(PartWriter& part, std::string_view ascii, std::uint8_t padding) {
    // Fetched before beginObject, because a new symbol is itself appended to the part and would
    // otherwise land inside this string.
    const Ref stringClass = symbol(part, "string");
    const ByteBuffer units = utf16Terminated(ascii);
    const Ref ref = beginObject(part, headerSize + 4 + units.size(), binaryFlags);
    putU32(part.bytes, stringClass);
    part.bytes.insert(part.bytes.end(), units.begin(), units.end());
    // "Contents" is 18 bytes with its terminator, 30 with header and class, so two padding bytes
    // follow.
    endObject(part, padding);
    return ref;
}

Ref array(PartWriter& part, Ref objectClass, std::initializer_list<Ref> slots) {
    return slotted(part, arrayFlags, objectClass, std::span(slots.begin(), slots.size()));
}

Ref plainArray(PartWriter& part, std::initializer_list<Ref> slots) {
    return array(part, symbol(part, "array"), slots);
}

Ref frame(PartWriter& part, std::initializer_list<Slot> slots) {
    const Ref map = frameMap(part, std::span(slots.begin(), slots.size()));
    std::vector<Ref> values;
    for (const Slot& slot : slots) {
        values.push_back(slot.value);
    }
    return slotted(part, frameFlags, map, values);
}

} // namespace kestrelbay::NewtonObjects
