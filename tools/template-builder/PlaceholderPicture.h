#pragma once

#include "core/Types.h"

// The template's picture: a version 2 PICT (no 512-byte file header) with one 4-bit
// PackBitsRect over the standard 16-level gray table, index 0 white.
namespace kestrelbay::TemplateBuilder {

// Every row of the placeholder is a run of small byte values with no two neighbours equal,
// so it packs to its worst case and each row slot can hold any row of the orientation.
ByteBuffer placeholderPicture(BitmapSize size);

// The offset of the first row record's count byte from the start of the picture.
inline constexpr std::size_t pixDataOffset = 0x100;

} // namespace kestrelbay::TemplateBuilder
