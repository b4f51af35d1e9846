/*
 * Draws a picture as the device would show it, in two cached stages. render first asks canvas for
 * the gray pixels, which depend on picture, size and placement, then tones, packs and converts
 * them according to the options.
 */
#include "platform/NewtonView.h"

#include "imaging/ShownGrays.h"

#include <algorithm>

namespace kestrelbay {

QImage newtonViewImage(const ByteBuffer& packedBitmap, BitmapSize size) {
    const std::vector<std::uint8_t> grays = shownGrays(packedBitmap, size);
    if (grays.empty())
        return {};
    QImage image(size.width, size.height, QImage::Format_Grayscale8);
    if (image.isNull())
        return {};
    // Copied row by row because QImage pads its lines to 4 bytes: a width of 6 has lines of 8.
    for (int y = 0; y < size.height; ++y)
        std::copy_n(grays.data() + std::size_t(y) * std::size_t(size.width), size.width,
                    image.scanLine(y));
    return image;
}

const std::optional<std::vector<std::uint8_t>>& NewtonViewRenderer::canvas(const Picture& picture,
                                                                           const CanvasKey& key) {
    // A failed drawing is remembered as well, so the same key returns none without another try.
    if (canvasKey_ == key)
        return canvas_;
    canvasKey_ = key;
    // Without this, unchanged options would bring back the view of the previous canvas.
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
    // Comparing the options is enough only because canvas() ran first and cleared them if its key
    // changed.
    if (viewOptions_ == options)
        return view_;
    // Toned on a copy, so the kept canvas stays untoned for the next options.
    std::vector<std::uint8_t> toned = *drawn;
    applyTone(toned, options.tone);
    const ByteBuffer packed = NewtonImageEncoder::packGrayCanvas(
        toned, size.width, size.height, options.invert, options.swapNibbles, options.dither);
    viewOptions_ = options;
    view_ = newtonViewImage(packed, size);
    return view_;
}

} // namespace kestrelbay
