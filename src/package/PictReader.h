#pragma once

#include "core/Types.h"
#include "package/Fault.h"

#include <span>

// Decodes a version 2 QuickDraw picture (without a 512-byte file header) holding one 4-bit
// PackBitsRect over the standard 16-level gray table, the form of a backdrop picture, with
// PackBits unpacked by Apple's TN1023 rules. Anything else is a PackageFault.
namespace kestrelbay::PictReader {

// Pictures larger than this on a side are refused before any pixel is unpacked.
inline constexpr int maxSide = 1024;

struct GrayPicture {
    BitmapSize size;
    // rowBytes() bytes per row, the even column in the high nibble; level 0 is white.
    ByteBuffer packed;
};

// `fileOffset` is where the picture starts in the file, so that faults name file offsets.
GrayPicture decodePict(std::span<const std::uint8_t> picture, std::size_t fileOffset);

} // namespace kestrelbay::PictReader
