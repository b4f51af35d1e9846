#pragma once

#include "package/Fault.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

// Reads a Newton package: the directory with its part entries, and every object of a NOS part.
// Each offset and length is checked before it is used; a damaged package is a PackageFault
// naming what is wrong and the file offset where it was found.
namespace kestrelbay::PackageReader {

using Bytes = std::span<const std::uint8_t>;
using Ref = std::uint32_t;

inline constexpr Ref nilRef = 0x00000002;
inline constexpr std::uint32_t kPartTypeMask = 0x3;
inline constexpr std::uint32_t kNOSPart = 0x1;

struct PartEntry {
    std::size_t start; // file offset of the part's data
    std::size_t size;
    std::string type; // four characters, such as "book"
    std::uint32_t flags;
    std::size_t entryOffset; // file offset of the part entry itself
};

struct Directory {
    std::string signature;
    std::uint32_t flags;
    std::uint32_t version;
    std::uint32_t creationDate; // seconds since 1904-01-01 00:00, the Newton's local time
    std::size_t directorySize;
    std::size_t relocationSize; // 0 without a relocation area
    std::u16string name;
    std::u16string copyright; // empty when there is none
    std::vector<PartEntry> parts;
};

// The package as a container: its signature, header, relocation area and part directory, every
// offset and size inside the file. What the parts hold is not looked at: that is all a desktop
// needs to be sure of before it sends the package to a Newton.
Directory readDirectory(Bytes package);

enum class ObjectKind { binary, array, frame };

struct Object {
    std::size_t offset; // file offset of the header
    std::size_t size;   // header included, padding excluded
    ObjectKind kind;
};

// A NOS part whose objects have all been read and checked: sizes, alignment, refs that point at
// object starts, symbols and their hashes, strings and their NULs, frame maps and their chains.
// A frame map with its supermaps: how many tags they hold together, and the nearest map at or
// above it that holds tags of its own (NIL when none does), so that a lookup skips empty maps.
struct MapSummary {
    std::size_t tags;
    Ref nearestWithTags;
};

struct Part {
    Bytes package;
    PartEntry entry;
    std::vector<Object> objects;                      // in file order
    Ref partFrame;                                    // slot 0 of the root array
    std::unordered_map<std::size_t, MapSummary> maps; // by the map's file offset
};

Part readPart(Bytes package, const PartEntry& entry);

// Reads the directory and every object of each NOS part, so the package is whole and well
// formed whatever it holds. Throws PackageFault.
void readEveryPart(Bytes package);

// Lookups over a part that has been read. A ref of another kind gives nothing.
const Object* objectAt(const Part& part, Ref ref);
std::optional<std::int32_t> integerValue(Ref ref);
// Case-insensitive; costs no more than the frame's number of slots, however deep its map chain.
std::optional<Ref> slot(const Part& part, Ref frame, std::string_view tag);
std::optional<std::vector<Ref>> elements(const Part& part, Ref array);
std::optional<std::string> symbolName(const Part& part, Ref symbol);
std::optional<std::string> className(const Part& part, Ref binaryOrArray);
std::optional<Bytes> binaryData(const Part& part, Ref binary);    // the bytes after the class
std::optional<std::u16string> text(const Part& part, Ref string); // a 'string, without its NUL
bool hasClass(const Part& part, Ref binaryOrArray, std::string_view symbol); // case-insensitive

// The symbol hash the Newton keeps with every symbol: the sum of the name's bytes folded to upper
// case, times 0x9E3779B9, in 32 bits.
std::uint32_t symbolHash(std::string_view name);

// The file offset a ref points at, for faults; 0 when it is not a pointer.
std::size_t offsetOf(Ref ref);

} // namespace kestrelbay::PackageReader
