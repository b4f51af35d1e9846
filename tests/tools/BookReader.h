#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

// Reads the objects of a package's first part by following refs from its root; every read is
// bounds-checked and a malformed object throws std::runtime_error.
namespace kestrelbay::BookReader {

using Bytes = std::span<const std::uint8_t>;
using Ref = std::uint32_t;

struct Object {
    std::size_t offset; // file offset of the header
    std::size_t size;   // header included, padding excluded
    std::uint8_t flags;
};

Object objectAt(Bytes package, Ref ref);
Ref partFrame(Bytes package);                             // slot 0 of the part's root array
Ref slot(Bytes package, Ref frame, std::string_view tag); // by tag, case-insensitive
Ref element(Bytes package, Ref array, std::size_t index);
std::size_t length(Bytes package, Ref array);
std::string symbolName(Bytes package, Ref symbol);
std::string className(Bytes package, Ref binaryOrArray); // the class symbol's name
Bytes binaryData(Bytes package, Ref binary);             // the bytes after the class
std::string asciiText(Bytes package, Ref string);        // UTF-16BE up to the NUL, ASCII only

} // namespace kestrelbay::BookReader
