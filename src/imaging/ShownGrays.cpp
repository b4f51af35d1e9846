/*
 * Unpacks a 4-bit bitmap into gray bytes, row by row, and returns nothing at all for a size or
 * length that does not fit.
 */
#include "imaging/ShownGrays.h"

namespace kestrelbay {
namespace {

constexpr int whiteGray = 255;
constexpr int grayStep = 17; // level 15 is black

} // namespace

std::vector<std::uint8_t> shownGrays(const ByteBuffer& packedBitmap, BitmapSize size) {
    // The loops below index without checks and rely on this test.
    if (size.width <= 0 || size.height <= 0 || packedBitmap.size() != size.packedLength())
        return {};
    std::vector<std::uint8_t> grays(std::size_t(size.width) * std::size_t(size.height));
    for (int y = 0; y < size.height; ++y) {
        const std::uint8_t* row = packedBitmap.data() + std::size_t(y) * size.rowBytes();
        std::uint8_t* line = grays.data() + std::size_t(y) * std::size_t(size.width);
        for (int x = 0; x < size.width; ++x) {
            const int shift = x % 2 == 0 ? 4 : 0; // a 4-bit pixel map: even column, high nibble
            const int level = (row[x / 2] >> shift) & 0x0F;
            // Byte 0x3F gives 255 - 17 * 3 = 204, then 255 - 17 * 15 = 0.
            line[x] = static_cast<std::uint8_t>(whiteGray - grayStep * level);
        }
    }
    return grays;
}

} // namespace kestrelbay
