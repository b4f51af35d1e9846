#include "platform/NewtonView.h"

namespace kestrelbay {
namespace {

constexpr int whiteGray = 255;
constexpr int grayStep = 17; // level 15 is black

} // namespace

QImage newtonViewImage(const ByteBuffer& packedBitmap, BitmapSize size) {
    if (size.width <= 0 || size.height <= 0 || packedBitmap.size() != size.packedLength())
        return {};
    QImage image(size.width, size.height, QImage::Format_Grayscale8);
    if (image.isNull())
        return {};
    for (int y = 0; y < size.height; ++y) {
        const std::uint8_t* row = packedBitmap.data() + std::size_t(y) * size.rowBytes();
        uchar* line = image.scanLine(y);
        for (int x = 0; x < size.width; ++x) {
            const int shift = x % 2 == 0 ? 4 : 0; // a 4-bit pixel map: even column, high nibble
            const int level = (row[x / 2] >> shift) & 0x0F;
            line[x] = static_cast<uchar>(whiteGray - grayStep * level);
        }
    }
    return image;
}

const std::optional<std::vector<std::uint8_t>>& NewtonViewRenderer::canvas(const Picture& picture,
                                                                           const CanvasKey& key) {
    if (canvasKey_ == key)
        return canvas_;
    canvasKey_ = key;
    viewOptions_.reset();
    try {
        canvas_ = NewtonImageEncoder::drawGrayCanvas(picture, key.width, key.height, key.placement);
    } catch (const DomainError&) {
        canvas_.reset();
    }
    return canvas_;
}

std::optional<QImage> NewtonViewRenderer::render(const Picture& picture, BitmapSize size,
                                                 const CropPlacement& placement,
                                                 const BitmapOptions& options) {
    const auto& drawn =
        canvas(picture, {picture.decoded().cacheKey(), size.width, size.height, placement});
    if (!drawn)
        return std::nullopt;
    if (viewOptions_ == options)
        return view_;
    std::vector<std::uint8_t> toned = *drawn;
    applyTone(toned, options.tone);
    const ByteBuffer packed = NewtonImageEncoder::packGrayCanvas(
        toned, size.width, size.height, options.invert, options.swapNibbles, options.dither);
    viewOptions_ = options;
    view_ = newtonViewImage(packed, size);
    return view_;
}

} // namespace kestrelbay
