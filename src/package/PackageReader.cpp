/*
 * Turns the bytes of a package into a Directory and, for a NOS part, into a Part whose objects can
 * be looked up by ref. readDirectory checks the container and yields the part entries; readPart
 * takes one of them, lists its objects in file order, then checks refs and symbols, and after
 * those the frame maps and strings that depend on them. The lookups read slots straight from the
 * package bytes, of which a Part holds only a view, so the bytes must outlive it. A failed check
 * ends in fail, with the file offset concerned.
 */
#include "package/PackageReader.h"

#include <algorithm>
#include <cstdio>
#include <unordered_set>

namespace kestrelbay::PackageReader {
namespace {

// Package directory (all big-endian).
constexpr std::size_t directoryHeaderSize = 0x34;
constexpr std::size_t partEntrySize = 0x20;
constexpr std::size_t flagsAt = 0x0C;
constexpr std::size_t versionAt = 0x10;
constexpr std::size_t copyrightAt = 0x14;
constexpr std::size_t nameAt = 0x18;
constexpr std::size_t sizeAt = 0x1C;
constexpr std::size_t creationDateAt = 0x20;
constexpr std::size_t directorySizeAt = 0x2C;
constexpr std::size_t numPartsAt = 0x30;
constexpr std::uint32_t kRelocationFlag = 0x04000000;

// Relocation area: reserved, relocationSize (header included), pageSize, numEntries, baseAddress.
constexpr std::size_t relocationSizeAt = 4;
constexpr std::size_t relocationHeaderSize = 20;

// Part entry fields, from the entry's start.
constexpr std::size_t entrySize2At = 0x08;
constexpr std::size_t entryTypeAt = 0x0C;
constexpr std::size_t entryFlagsAt = 0x14;
constexpr std::size_t entryInfoAt = 0x18;

// Objects.
constexpr std::size_t objectHeaderSize = 8;                 // size/flags word, gc word
constexpr std::size_t minObjectSize = objectHeaderSize + 4; // a class, map or first slot
// 16 bytes from the object's start: 8 of header, 4 of class, 4 of hash.
constexpr std::size_t symbolNameAt = objectHeaderSize + 8;  // after the class and hash
constexpr std::uint8_t kObjSlotted = 0x01;
constexpr std::uint8_t kObjFrame = 0x02;
constexpr std::uint8_t kObjReadOnly = 0x40;
// Its low two bits are 2, so it is neither a pointer nor an integer, and checkPointer lets it
// stand as a class word.
constexpr Ref kSymbolClass = 0x00055552;
constexpr std::uint32_t symbolHashFactor = 0x9E3779B9;
constexpr std::uint32_t kFourByteAlignment = 0x1; // bit 0 of the root array's gc word
constexpr std::size_t rootSize = 16;              // a one-slot array of class NIL

constexpr std::uint32_t tagMask = 0x3;
constexpr std::uint32_t pointerTag = 0x1;
constexpr std::uint32_t integerTag = 0x0;

// Comparing at with the size first keeps the subtraction from wrapping: at 5 in a 4-byte file
// would otherwise seem to leave a huge remainder.
std::uint16_t u16(Bytes bytes, std::size_t at) {
    if (at > bytes.size() || bytes.size() - at < 2) {
        fail(at, "the file ends inside a 16-bit field");
    }
    return static_cast<std::uint16_t>(bytes[at] << 8 | bytes[at + 1]);
}

// Each half is checked on its own, so a field cut in the middle is reported at its second half, at
// + 2.
std::uint32_t u32(Bytes bytes, std::size_t at) {
    return std::uint32_t{u16(bytes, at)} << 16 | u16(bytes, at + 2);
}

bool isPointer(Ref ref) {
    return (ref & tagMask) == pointerTag;
}

// An InfoRef: a 16-bit offset into the directory's data area and a 16-bit length.
struct Span {
    // Counted from the start of the file, not of the data area.
    std::size_t start;
    std::size_t length;
};

// With one part the data area starts at 0x34 + 0x20 = 0x54, so an InfoRef of offset 4 and length
// 10 starts at 0x58. In a directory of 0x60 bytes it is refused, as the last start that leaves
// room for 10 bytes is 0x56.
Span infoRef(Bytes package, std::size_t at, std::size_t dataArea, std::size_t directorySize,
             std::string_view what) {
    const Span span{dataArea + u16(package, at), u16(package, at + 2)};
    // The length is tested first so that the subtraction cannot wrap.
    if (span.length > directorySize || span.start > directorySize - span.length) {
        fail(at, std::string(what) + " lies outside the directory's data area");
    }
    return span;
}

// UTF-16BE units whose last unit is a NUL; the text is what comes before the first NUL.
std::optional<std::u16string> terminatedText(Bytes units) {
    if (units.size() < 2 || units.size() % 2 != 0 || units[units.size() - 2] != 0 ||
        units.back() != 0) {
        return std::nullopt;
    }
    std::u16string text;
    // Needs no bounds test: the last unit is known to be a NUL, so the loop stops there at the
    // latest. The bytes 00 41 00 00 give "A".
    for (std::size_t i = 0; units[i] != 0 || units[i + 1] != 0; i += 2) {
        text.push_back(static_cast<char16_t>(units[i] << 8 | units[i + 1]));
    }
    return text;
}

std::u16string packageName(Bytes package, std::size_t dataArea, std::size_t directorySize) {
    const Span name = infoRef(package, nameAt, dataArea, directorySize, "the package name");
    if (name.length == 0) {
        fail(nameAt, "the package has no name");
    }
    const auto text = terminatedText(package.subspan(name.start, name.length));
    if (!text || text->empty()) {
        fail(name.start, "the package name is not a UTF-16 text ending in a NUL");
    }
    return *text;
}

// Optional, and only shown: its UTF-16 units up to a NUL or its end.
std::u16string copyright(Bytes package, std::size_t dataArea, std::size_t directorySize) {
    const Span span = infoRef(package, copyrightAt, dataArea, directorySize, "the copyright");
    std::u16string text;
    // Testing i + 1 leaves out an odd last byte: a length of 5 gives at most two units.
    for (std::size_t i = span.start; i + 1 < span.start + span.length; i += 2) {
        const auto unit = static_cast<char16_t>(package[i] << 8 | package[i + 1]);
        if (unit == 0) {
            break;
        }
        text.push_back(unit);
    }
    return text;
}

// Only a package1 may carry one; the parts follow it.
std::size_t relocationSize(Bytes package, const std::string& signature, std::uint32_t flags,
                           std::size_t directorySize) {
    if ((flags & kRelocationFlag) == 0) {
        return 0;
    }
    if (signature != "package1") {
        fail(flagsAt, "a package0 has a relocation area, which only a package1 may have");
    }
    // readDirectory has already made sure that directorySize is within the file, so this
    // difference cannot wrap.
    if (package.size() - directorySize < relocationHeaderSize) {
        fail(directorySize, "the file ends inside the relocation area's header");
    }
    const std::uint32_t size = u32(package, directorySize + relocationSizeAt);
    // The size counts its own header, hence the lower limit. Being a multiple of 4, like the
    // directory size and the part offsets, it keeps the parts behind it aligned to 4.
    if (size < relocationHeaderSize || size % 4 != 0 || size > package.size() - directorySize) {
        fail(directorySize + relocationSizeAt,
             "the relocation area of " + std::to_string(size) + " bytes does not fit the file");
    }
    return size;
}

// The offset in an entry counts from partsStart, while the PartEntry returned holds file offsets.
// With a directory of 0x80 bytes, no relocation area and an offset of 0x10, the part starts at
// 0x90.
PartEntry partEntry(Bytes package, std::size_t at, std::size_t dataArea, std::size_t directorySize,
                    std::size_t partsStart) {
    const std::uint32_t offset = u32(package, at);
    const std::uint32_t size = u32(package, at + 4);
    if (offset % 4 != 0) {
        fail(at, "the part's offset " + hex(offset) + " is not a multiple of 4");
    }
    if (u32(package, at + entrySize2At) != size) {
        fail(at + entrySize2At, "the part's two size fields differ");
    }
    const std::size_t start = partsStart + offset;
    // The start is tested before it is subtracted, so a start beyond the end cannot wrap into a
    // large remainder.
    if (start > package.size() || package.size() - start < size) {
        fail(at, "the part (" + hex(start) + ", " + std::to_string(size) +
                     " bytes) runs past the end of the file");
    }
    // Called for its bounds check alone; the span is not kept.
    infoRef(package, at + entryInfoAt, dataArea, directorySize, "the part's info");
    const auto type = package.subspan(at + entryTypeAt, 4);
    return PartEntry{start, size, std::string(type.begin(), type.end()),
                     u32(package, at + entryFlagsAt), at};
}

// Folds only ASCII letters, just as symbolHash does, so names that match here also have equal
// hashes. Names of different lengths never match.
bool sameSymbol(std::string_view a, std::string_view b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        const auto fold = [](char c) { return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c; };
        return fold(x) == fold(y);
    });
}

// For arrays and frames: the word after the header is the class or map, not a slot, so an object
// of 20 bytes has (20 - 8 - 4) / 4 = 2 slots. objectsInOrder refuses sizes below 12, which would
// make this wrap.
std::size_t slotCount(const Object& object) {
    return (object.size - objectHeaderSize - 4) / 4;
}

// Word 2 of an object: the class of a binary or an array, the map of a frame.
Ref classWord(const Part& part, const Object& object) {
    return u32(part.package, object.offset + objectHeaderSize);
}

// Slot 0 lies 12 bytes into the object. The caller keeps index below slotCount: u32 notices only
// the end of the file, not the end of the object.
Ref slotWord(const Part& part, const Object& object, std::size_t index) {
    return u32(part.package, object.offset + objectHeaderSize + 4 + 4 * index);
}

// Objects follow one another from the part's start, each padded to the part's alignment.
std::vector<Object> objectsInOrder(Bytes package, const PartEntry& entry, std::size_t alignment) {
    std::vector<Object> objects;
    const std::size_t end = entry.start + entry.size;
    for (std::size_t at = entry.start; at < end;) {
        if (end - at < objectHeaderSize) {
            fail(at, "the part ends inside an object header");
        }
        // The size is in the upper 24 bits and the flags in the low 8: 0x00001041 is an object of
        // 16 bytes with flags 0x41, a read-only array.
        const std::uint32_t word0 = u32(package, at);
        const std::size_t size = word0 >> 8;
        const auto flags = static_cast<std::uint8_t>(word0);
        // The lower limit also guarantees that the loop moves on, and that every listed object has
        // a class or map word to read.
        if (size < minObjectSize || size > end - at) {
            fail(at, "an object of " + std::to_string(size) + " bytes does not fit the part");
        }
        // A frame must carry the slotted bit too; the frame bit alone is refused, as is any bit
        // beyond the three known ones.
        if ((flags & ~(kObjReadOnly | kObjSlotted | kObjFrame)) != 0 ||
            (flags & (kObjSlotted | kObjFrame)) == kObjFrame) {
            fail(at, "object flags " + hex(flags) + " are not those of a package object");
        }
        const ObjectKind kind = (flags & kObjFrame) != 0     ? ObjectKind::frame
                                : (flags & kObjSlotted) != 0 ? ObjectKind::array
                                                             : ObjectKind::binary;
        if (kind != ObjectKind::binary && (size - objectHeaderSize) % 4 != 0) {
            fail(at, "a slotted object of " + std::to_string(size) + " bytes has a partial slot");
        }
        objects.push_back({at, size, kind});
        // Padding is measured from the part's start, not the file's: with an alignment of 8, a
        // first object of 20 bytes puts the next one at 24. Padding after the last object may
        // reach past the end, which simply ends the loop.
        const std::size_t padded =
            (at - entry.start + size + alignment - 1) / alignment * alignment;
        at = entry.start + padded;
    }
    return objects;
}

// Refs that are not pointers pass. The fault is reported at the place that holds the ref, not at
// its target.
void checkPointer(const Part& part, Ref ref, std::size_t at) {
    if (isPointer(ref) && !objectAt(part, ref)) {
        fail(at, "the ref " + hex(ref) + " does not point at an object of the part");
    }
}

// The class or map word is checked for every kind of object, but the data of a binary is not made
// of refs and is left alone.
void checkRefs(const Part& part, const Object& object) {
    checkPointer(part, classWord(part, object), object.offset + objectHeaderSize);
    if (object.kind == ObjectKind::binary) {
        return;
    }
    for (std::size_t i = 0; i < slotCount(object); ++i) {
        checkPointer(part, slotWord(part, object, i), object.offset + objectHeaderSize + 4 + 4 * i);
    }
}

void checkSymbol(const Part& part, const Object& object) {
    const auto name = part.package.subspan(object.offset + symbolNameAt,
                                           object.size - std::min(object.size, symbolNameAt));
    // The first NUL must be the last byte. symbolName reads up to the first NUL, so it later
    // returns the very text whose hash is checked here.
    if (object.size <= symbolNameAt || name.back() != 0 ||
        std::find(name.begin(), name.end(), 0) != name.end() - 1) {
        fail(object.offset, "a symbol's name does not end in its only NUL");
    }
    const std::string text(name.begin(), name.end() - 1);
    if (u32(part.package, object.offset + objectHeaderSize + 4) != symbolHash(text)) {
        fail(object.offset + objectHeaderSize + 4, "the symbol '" + text + " has a wrong hash");
    }
}

// The text starts after the class word, 12 bytes into the object. A string without any data fails
// as well, since even an empty one needs its NUL.
void checkString(const Part& part, const Object& object) {
    if (!terminatedText(
            part.package.subspan(object.offset + minObjectSize, object.size - minObjectSize))) {
        fail(object.offset, "a string is not UTF-16 ending in a NUL");
    }
}

// The reverse of offsetOf: an object at 0x120 has the ref 0x121. Objects start at multiples of 4,
// so the tag bits are free to be set.
Ref refTo(const Object& object) {
    return static_cast<Ref>(object.offset) | pointerTag;
}

// Summarises each frame map, its supermaps' included, into the part. Each map is followed once;
// a map met again on its own chain is a loop.
class MapCounter {
public:
    explicit MapCounter(Part& part) : part_(part) {}

    // The number of tags of the map and its supermaps.
    std::size_t tags(Ref mapRef, std::size_t usedAt) {
        // Holds the maps not summarised yet, from the frame's own map upwards; they are summarised
        // afterwards in the opposite order.
        std::vector<const Object*> chain;
        std::unordered_set<std::size_t> onChain;
        // The summary of whatever lies above the maps in chain: nothing at first, or that of a
        // known map where the walk stops.
        MapSummary above{0, nilRef};
        if (!isPointer(mapRef)) {
            fail(usedAt, "a frame has no map");
        }
        for (Ref ref = mapRef; ref != nilRef;) {
            const Object* map = objectAt(part_, ref);
            // The class word holds the map flags, slot 0 the supermap, the other slots the tags.
            if (!map || map->kind != ObjectKind::array || slotCount(*map) == 0) {
                fail(usedAt, "the frame map " + hex(ref) +
                                 " is not an array of map flags, "
                                 "supermap and tags");
            }
            // A known summary already covers the supermaps, so the walk can end here. This keeps
            // the work to one visit per map, however many frames share it.
            if (const auto known = part_.maps.find(map->offset); known != part_.maps.end()) {
                above = known->second;
                break;
            }
            // Maps enter part_.maps only after their whole chain has been walked, so the search
            // above cannot hide a loop; without this test the walk would never end.
            if (!onChain.insert(map->offset).second) {
                fail(map->offset, "the frame map's supermaps form a loop");
            }
            checkMap(*map);
            chain.push_back(map);
            ref = slotWord(part_, *map, 0);
            if (ref != nilRef && !isPointer(ref)) {
                fail(map->offset, "a frame map's supermap is neither NIL nor a map");
            }
        }
        // From the topmost map down, so that the totals above are ready. If a supermap has 3 tags
        // of its own and the map below it 2, their summaries hold 3 and 5.
        for (auto map = chain.rbegin(); map != chain.rend(); ++map) {
            // Slot 0 is the supermap and no tag. A map with no tags of its own passes on the
            // nearest map above that has some.
            const std::size_t own = slotCount(**map) - 1;
            above = {above.tags + own, own > 0 ? refTo(**map) : above.nearestWithTags};
            part_.maps.emplace((*map)->offset, above);
        }
        return above.tags;
    }

private:
    // Once this has passed, slot can count on every tag having a name.
    void checkMap(const Object& map) {
        if ((classWord(part_, map) & tagMask) != integerTag) {
            fail(map.offset, "a frame map's flags are not an integer");
        }
        for (std::size_t i = 1; i < slotCount(map); ++i) {
            if (!symbolName(part_, slotWord(part_, map, i))) {
                fail(map.offset, "tag " + std::to_string(i) + " of a frame map is not a symbol");
            }
        }
    }

    // Written as well as read: tags adds the summaries to its maps.
    Part& part_;
};

// Every map a frame uses was summarised when the part was read.
MapSummary summaryOf(const Part& part, Ref map) {
    return map == nilRef ? MapSummary{0, nilRef} : part.maps.at(offsetOf(map));
}

// Null both for a ref that points at no object and for an object of another kind.
const Object* objectOfKind(const Part& part, Ref ref, ObjectKind kind) {
    const Object* object = objectAt(part, ref);
    return object && object->kind == kind ? object : nullptr;
}

} // namespace

// Upper and lower case give the same hash: "aB" and "AB" both sum to 0x41 + 0x42 = 0x83, and the
// product keeps its low 32 bits, 0xF66349AB. Going through uint8_t keeps bytes above 0x7F from
// being added as negative numbers.
std::uint32_t symbolHash(std::string_view name) {
    std::uint32_t sum = 0;
    for (const char c : name) {
        const auto byte = static_cast<std::uint8_t>(c);
        sum += (byte >= 'a' && byte <= 'z') ? byte - ('a' - 'A') : byte;
    }
    return sum * symbolHashFactor;
}

std::string hex(std::size_t value) {
    char text[24];
    std::snprintf(text, sizeof text, "0x%zX", value);
    return text;
}

std::string describe(const Fault& fault) {
    return fault.what + " (at offset " + hex(fault.offset) + ")";
}

Directory readDirectory(Bytes package) {
    // The signature first, as far as the file goes: a short text file is no package at all.
    const std::size_t signatureLength = std::min<std::size_t>(8, package.size());
    const std::string signature(package.begin(), package.begin() + signatureLength);
    // Compares only as many characters as the file has: "hello" fails here, while "packa" or an
    // empty file goes on to be reported as too short.
    if (std::string_view("package0").substr(0, signatureLength) != signature &&
        std::string_view("package1").substr(0, signatureLength) != signature) {
        fail(0, "the file does not begin with \"package0\" or \"package1\"");
    }
    if (package.size() < directoryHeaderSize) {
        fail(0, "the file is " + std::to_string(package.size()) +
                    " bytes, too short for a package directory");
    }
    const std::uint32_t size = u32(package, sizeAt);
    // The sizes must be equal, so bytes after the end of the package are refused too.
    if (size != package.size()) {
        fail(sizeAt, "the package says it is " + std::to_string(size) + " bytes but the file has " +
                         std::to_string(package.size()) +
                         (size > package.size() ? ": it is cut short" : ""));
    }
    const std::uint32_t flags = u32(package, flagsAt);
    const std::uint32_t numParts = u32(package, numPartsAt);
    const std::size_t directorySize = u32(package, directorySizeAt);
    // Dividing avoids a product that could overflow and limits the count to what the file can
    // hold: 0x94 bytes leave room for (0x94 - 0x34) / 0x20 = 3 entries.
    if (numParts == 0 || numParts > (package.size() - directoryHeaderSize) / partEntrySize) {
        fail(numPartsAt, "the package says it has " + std::to_string(numParts) + " parts");
    }
    const std::size_t dataArea = directoryHeaderSize + partEntrySize * numParts;
    // Has to come before the helpers below, which subtract from directorySize or subtract it from
    // the file's size without testing it again.
    if (directorySize < dataArea || directorySize > package.size() || directorySize % 4 != 0) {
        fail(directorySizeAt, "the directory size " + hex(directorySize) +
                                  " does not hold the part entries inside the file");
    }
    Directory directory{signature,
                        flags,
                        u32(package, versionAt),
                        u32(package, creationDateAt),
                        directorySize,
                        relocationSize(package, signature, flags, directorySize),
                        packageName(package, dataArea, directorySize),
                        copyright(package, dataArea, directorySize),
                        {}};
    // The relocation area, if there is one, lies between the directory and the parts, so part
    // offsets count from its end.
    for (std::size_t i = 0; i < numParts; ++i) {
        directory.parts.push_back(partEntry(package, directoryHeaderSize + partEntrySize * i,
                                            dataArea, directorySize,
                                            directorySize + directory.relocationSize));
    }
    return directory;
}

Part readPart(Bytes package, const PartEntry& entry) {
    if ((entry.flags & kPartTypeMask) != kNOSPart) {
        fail(entry.entryOffset + entryFlagsAt, "the part does not hold NewtonScript objects");
    }
    if (entry.size < rootSize || entry.start % 4 != 0) {
        fail(entry.start, "the part is too small for its root array");
    }
    // Has to be known before the objects are listed, because the padding between them depends on
    // it.
    const std::size_t alignment = (u32(package, entry.start + 4) & kFourByteAlignment) ? 4 : 8;
    // partFrame stays 0 until the checks are done, and maps is filled by MapCounter. The list of
    // objects no longer changes after this, so pointers from objectAt stay valid while the maps
    // are followed.
    Part part{package, entry, objectsInOrder(package, entry, alignment), 0, {}};
    const Object& root = part.objects.front();
    if (root.kind != ObjectKind::array || root.size != rootSize ||
        classWord(part, root) != nilRef) {
        fail(root.offset, "the part does not begin with a one-slot array of class NIL");
    }
    // This pass finishes before the next one begins: following maps and testing classes reads
    // symbols anywhere in the part, later ones included.
    for (const Object& object : part.objects) {
        checkRefs(part, object);
        if (object.kind == ObjectKind::binary && classWord(part, object) == kSymbolClass) {
            checkSymbol(part, object);
        }
    }
    MapCounter maps(part);
    // A frame must have exactly as many slots as its map chain has tags: 2 in the map and 3 in its
    // supermap call for 5 slots, an object of 8 + 4 + 20 = 32 bytes.
    for (const Object& object : part.objects) {
        if (object.kind == ObjectKind::frame &&
            maps.tags(classWord(part, object), object.offset) != slotCount(object)) {
            fail(object.offset, "a frame's slots do not match the tags of its map");
        }
        if (object.kind == ObjectKind::binary && hasClass(part, refTo(object), "string")) {
            checkString(part, object);
        }
    }
    part.partFrame = slotWord(part, root, 0);
    return part;
}

// The binary search relies on the objects being sorted by offset, as objectsInOrder leaves them.
// It finds the first object at or after the offset, so the last comparison turns a ref into the
// middle of an object into null. The pointer returned is into part.objects.
const Object* objectAt(const Part& part, Ref ref) {
    if (!isPointer(ref)) {
        return nullptr;
    }
    const std::size_t offset = ref - 1;
    const auto found =
        std::lower_bound(part.objects.begin(), part.objects.end(), offset,
                         [](const Object& object, std::size_t at) { return object.offset < at; });
    return found != part.objects.end() && found->offset == offset ? &*found : nullptr;
}

// The value is in the upper 30 bits, and the signed shift keeps its sign: 0x14 is 5 and 0xFFFFFFFC
// is -1.
std::optional<std::int32_t> integerValue(Ref ref) {
    if ((ref & tagMask) != integerTag) {
        return std::nullopt;
    }
    return static_cast<std::int32_t>(ref) >> 2;
}

std::optional<Ref> slot(const Part& part, Ref frame, std::string_view tag) {
    const Object* object = objectOfKind(part, frame, ObjectKind::frame);
    if (!object) {
        return std::nullopt;
    }
    // The supermaps' tags name the first slots, so the tag of the outermost map that has it wins.
    std::optional<Ref> found;
    // Goes from the frame's own map outwards without stopping at a hit, so that a later hit
    // further out replaces it.
    for (Ref ref = summaryOf(part, classWord(part, *object)).nearestWithTags; ref != nilRef;) {
        const Object& map = *objectAt(part, ref);
        const MapSummary above = summaryOf(part, slotWord(part, map, 0));
        for (std::size_t i = 1; i < slotCount(map); ++i) {
            if (sameSymbol(symbolName(part, slotWord(part, map, i)).value_or(""), tag)) {
                // The tags of the supermaps take the first above.tags slots, and i counts from 1.
                // With 3 tags above, the tag in slot 2 of this map names slot 3 + 2 - 1 = 4 of the
                // frame.
                found = slotWord(part, *object, above.tags + i - 1);
                break;
            }
        }
        ref = above.nearestWithTags;
    }
    return found;
}

std::optional<std::vector<Ref>> elements(const Part& part, Ref array) {
    const Object* object = objectOfKind(part, array, ObjectKind::array);
    if (!object) {
        return std::nullopt;
    }
    std::vector<Ref> refs;
    for (std::size_t i = 0; i < slotCount(*object); ++i) {
        refs.push_back(slotWord(part, *object, i));
    }
    return refs;
}

std::optional<std::string> symbolName(const Part& part, Ref symbol) {
    const Object* object = objectOfKind(part, symbol, ObjectKind::binary);
    if (!object || object->size <= symbolNameAt || classWord(part, *object) != kSymbolClass) {
        return std::nullopt;
    }
    // Leaves out the last byte, the NUL; the size test above keeps this length from wrapping.
    const auto name =
        part.package.subspan(object->offset + symbolNameAt, object->size - symbolNameAt - 1);
    return std::string(name.begin(), std::find(name.begin(), name.end(), 0));
}

// A frame gives nothing because its second word is a map, not a class. So does an object whose
// class is no symbol, such as NIL.
std::optional<std::string> className(const Part& part, Ref binaryOrArray) {
    const Object* object = objectAt(part, binaryOrArray);
    if (!object || object->kind == ObjectKind::frame) {
        return std::nullopt;
    }
    return symbolName(part, classWord(part, *object));
}

// A view into the package bytes, not a copy.
std::optional<Bytes> binaryData(const Part& part, Ref binary) {
    const Object* object = objectOfKind(part, binary, ObjectKind::binary);
    if (!object) {
        return std::nullopt;
    }
    return part.package.subspan(object->offset + minObjectSize, object->size - minObjectSize);
}

std::optional<std::u16string> text(const Part& part, Ref string) {
    const auto data = binaryData(part, string);
    if (!data || !hasClass(part, string, "string")) {
        return std::nullopt;
    }
    return terminatedText(*data);
}

bool hasClass(const Part& part, Ref binaryOrArray, std::string_view symbol) {
    const auto name = className(part, binaryOrArray);
    return name && sameSymbol(*name, symbol);
}

std::size_t offsetOf(Ref ref) {
    return isPointer(ref) ? ref - 1 : 0;
}

void readEveryPart(Bytes package) {
    // The loop keeps the temporary Directory alive through its parts. Parts of other kinds have
    // had only their entries checked.
    for (const PartEntry& part : readDirectory(package).parts)
        if ((part.flags & kPartTypeMask) == kNOSPart)
            readPart(package, part);
}

} // namespace kestrelbay::PackageReader
