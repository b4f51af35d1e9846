#pragma once

#include "core/Types.h"
#include "imaging/Crop.h"
#include "imaging/ToneCurve.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace kestrelbay {

struct PixelSize {
    int width;
    int height;
    friend bool operator==(const PixelSize&, const PixelSize&) = default;
};

// What the encoder needs of a picture; the platform layer rasterises it.
class GrayRasterSource {
public:
    virtual ~GrayRasterSource() = default;
    // The picture's bitmap size in pixels, the size the crop is computed from; none when the
    // picture yields no bitmap.
    virtual std::optional<PixelSize> bitmapPixelSize() const = 0;
    // Draws the picture into `rect` on the zeroed 8-bit gray canvas (bytes per row = width,
    // row 0 at the top) with high-quality resampling, blending transparency over black.
    // False when no drawing context can be made over the canvas.
    virtual bool drawGray(std::span<std::uint8_t> canvas, int width, int height,
                          const CropRect& rect) const = 0;
};

namespace NewtonImageEncoder {

inline constexpr std::string_view errorDomain = "NewtonImageEncoder";

// The gray canvas quantised to 16 levels (plainly or by Floyd-Steinberg), optionally
// inverted, and packed two pixels to a byte. The canvas holds exactly width x height bytes,
// row 0 at the top; anything else throws std::invalid_argument.
ByteBuffer packGrayCanvas(std::span<const std::uint8_t> canvas, int width, int height, bool invert,
                          bool swapNibbles, DitherMode dither);

// The picture drawn over its final crop on a black canvas of width x height. Throws
// DomainError 1 when the picture has no bitmap, 2 when it cannot be drawn.
std::vector<std::uint8_t> drawGrayCanvas(const GrayRasterSource& picture, int width, int height,
                                         const CropPlacement& placement = {});

// The gray canvas drawn, passed through the tone controls, and packed as above.
ByteBuffer encodePacked4bpp(const GrayRasterSource& picture, int width, int height, bool invert,
                            bool swapNibbles, DitherMode dither, const ToneSettings& tone = {},
                            const CropPlacement& placement = {});

} // namespace NewtonImageEncoder
} // namespace kestrelbay
