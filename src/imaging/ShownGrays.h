#pragma once

#include "core/Types.h"

#include <vector>

namespace kestrelbay {

// A packed 4-bit bitmap as the Newton shows it, one gray byte per pixel, row 0 at the top: a
// stored level k is the gray 255 - 17k (0 is white), and the even column is read from the high
// nibble whatever order it was packed in, so swapped nibbles show as swapped columns. Empty
// when the bitmap does not have the size's packed length.
std::vector<std::uint8_t> shownGrays(const ByteBuffer& packedBitmap, BitmapSize size);

} // namespace kestrelbay
