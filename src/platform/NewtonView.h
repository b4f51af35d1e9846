#pragma once

#include "core/Types.h"

#include <QImage>

namespace kestrelbay {

// A packed 4-bit bitmap as the Newton shows it: a stored level k is the gray 255 - 17k (0 is
// white), and the even column is read from the high nibble whatever order it was packed in, so
// swapped nibbles show as swapped columns. Format_Grayscale8; null when the bitmap does not
// have the size's packed length.
QImage newtonViewImage(const ByteBuffer& packedBitmap, BitmapSize size);

} // namespace kestrelbay
