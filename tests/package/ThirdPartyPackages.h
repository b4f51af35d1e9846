#pragma once

#include "core/Types.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

// A small package writer for tests, and packages shaped like those other Newton tools make: a
// help book, a driver with native code, an auto part, a package with relocation data. Their
// parts hold what a desktop has no business judging, such as frame maps whose flags are not an
// integer.
namespace kestrelbay::testpackages {

using Ref = std::uint32_t;
inline constexpr Ref nil = 0x2;
inline constexpr std::size_t directorySize = 0x100; // every package written here has this one

constexpr Ref integer(std::int32_t value) {
    return static_cast<Ref>(value) << 2;
}

// The objects of a NOS part, laid out from the part's file offset with 8-byte alignment.
class NosPart {
public:
    explicit NosPart(std::size_t fileOffset);

    Ref symbol(const std::string& name);
    Ref string(const std::u16string& text);
    Ref binary(Ref klass, const ByteBuffer& data);
    Ref array(Ref klass, const std::vector<Ref>& slots);
    // A frame over a map of its own; `mapFlags` goes into the map's class word as it is.
    Ref frame(const std::vector<std::pair<std::string, Ref>>& slots, Ref mapFlags = integer(0));
    // The map flags and tags exactly as given, for maps a strict reader refuses.
    Ref frameWithMap(Ref mapFlags, const std::vector<Ref>& tags, const std::vector<Ref>& values);

    // The part, its root array pointing at `partFrame`.
    ByteBuffer bytes(Ref partFrame) const;
    std::size_t nextOffset() const { return start_ + bytes_.size(); }

private:
    Ref add(std::uint8_t flags, Ref klass, const ByteBuffer& body);

    std::size_t start_;
    ByteBuffer bytes_;
};

struct PartSpec {
    std::string type;    // four characters
    std::uint32_t flags; // the kind in the low two bits
    ByteBuffer data;
};

struct PackageSpec {
    std::string signature = "package0";
    std::u16string name{};
    std::u16string copyright{};
    std::uint32_t version = 1;
    std::uint32_t creationDate = 0xE179A180; // 2023-11-14 22:13:20
    std::uint32_t flags = 0;
    ByteBuffer relocation{}; // the whole relocation area, header included; empty: none
    std::vector<PartSpec> parts{};
};

inline constexpr std::uint32_t relocationFlag = 0x04000000;

ByteBuffer writePackage(const PackageSpec& spec);

// Where the first part of a package with this relocation area starts.
std::size_t firstPartOffset(std::size_t relocationBytes = 0);

struct ThirdPartyPackage {
    const char* name; // also the file's stem
    ByteBuffer bytes;
};

// A help book, a network driver (a protocol part and an auto part whose frame map's flags are
// not an integer), an auto part with a tag that is not a symbol, and a package1 with
// relocation data before its form part.
std::vector<ThirdPartyPackage> thirdPartyPackages();

} // namespace kestrelbay::testpackages
