#pragma once

#include "core/Types.h"

#include <cstdint>
#include <initializer_list>
#include <map>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

// Writes the objects of a NOS package part: 8-aligned objects whose pointer refs are offsets
// from the start of the package file, plus one. Text is 7-bit ASCII, stored as UTF-16BE.
namespace kestrelbay::NewtonObjects {

using Ref = std::uint32_t;

inline constexpr Ref nilRef = 0x00000002;         // immediate, special 0
inline constexpr Ref trueRef = 0x0000001A;        // immediate, boolean 1
inline constexpr Ref symbolClassRef = 0x00055552; // immediate, special 0x5555

inline constexpr std::uint8_t kObjSlotted = 0x01;
inline constexpr std::uint8_t kObjFrame = 0x02;
inline constexpr std::uint8_t kObjReadOnly = 0x40;
inline constexpr std::uint8_t binaryFlags = kObjReadOnly;
inline constexpr std::uint8_t arrayFlags = kObjReadOnly | kObjSlotted;
inline constexpr std::uint8_t frameFlags = kObjReadOnly | kObjSlotted | kObjFrame;

inline constexpr std::size_t objectAlignment = 8;
inline constexpr std::uint32_t maxObjectSize = 0xFFFFFF; // 24-bit size field

inline constexpr std::int32_t minInteger = -(1 << 29);
inline constexpr std::int32_t maxInteger = (1 << 29) - 1;

// Integer ref: the 30-bit value shifted over the 00 tag.
constexpr Ref integerRef(std::int32_t value) {
    if (value < minInteger || value > maxInteger) {
        throw std::out_of_range("integer does not fit in a 30-bit ref");
    }
    return static_cast<Ref>(value) << 2;
}

inline constexpr Ref kMapShared = integerRef(2);

// The UTF-16BE units of an ASCII text followed by the NUL unit.
ByteBuffer utf16Terminated(std::string_view ascii);

struct Slot {
    std::string_view tag;
    Ref value;
};

struct PartWriter {
    std::uint32_t fileOffset; // where the part starts in the package file (a multiple of 8)
    std::uint8_t fill;        // alignment padding after each object
    ByteBuffer bytes;
    std::map<std::string, Ref, std::less<>> symbols;
    std::map<std::vector<std::string>, Ref> maps;
};

// Starts a part with its root: a one-slot array of class NIL whose slot is set later.
PartWriter beginPart(std::uint32_t fileOffset, std::uint8_t fill);
void setPartFrame(PartWriter& part, Ref partFrame);

// Each symbol is written once; later requests share the first object.
Ref symbol(PartWriter& part, std::string_view name);
Ref binary(PartWriter& part, Ref objectClass, std::span<const std::uint8_t> data);
Ref string(PartWriter& part, std::string_view ascii);
// A string whose alignment padding uses its own byte instead of the part's fill.
Ref string(PartWriter& part, std::string_view ascii, std::uint8_t padding);
Ref array(PartWriter& part, Ref objectClass, std::initializer_list<Ref> slots);
Ref plainArray(PartWriter& part, std::initializer_list<Ref> slots); // class 'array
// Frames with the same tags in the same order share one map, marked shared.
Ref frame(PartWriter& part, std::initializer_list<Slot> slots);

} // namespace kestrelbay::NewtonObjects
