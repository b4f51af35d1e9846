/*
 * Turns a picture into packed 4-bit gray in four steps: draw it over its crop on an 8-bit canvas,
 * apply the tone controls, reduce each gray to one of 16 levels, and pack two levels to a byte.
 * encodePacked4bpp runs the whole chain, while drawGrayCanvas and packGrayCanvas can be called
 * alone for either end of it. Dithering works on levels before inversion and nibble order, which
 * packLevels applies last. Canvases and levels hold one byte per pixel with no row padding.
 */
#include "imaging/NewtonImageEncoder.h"

#include <algorithm>
#include <stdexcept>
#include <vector>

namespace kestrelbay {

namespace NewtonImageEncoder {
namespace {

constexpr int levelCount = 16;
constexpr int maxLevel = levelCount - 1;
constexpr int maxGray = 255;

// The nearest of the 16 levels, rounding halves down: 0-8 -> 0, 9-25 -> 1, ... 247-255 -> 15.
constexpr int quantise(int gray) {
    // Adding 127 before the division rounds to the nearest level: gray 8 gives 247 / 255 = 0, gray
    // 9 gives 262 / 255 = 1.
    return (maxLevel * gray + maxGray / 2) / maxGray;
}

constexpr float levelGray(int level) {
    // 255 / 15 is exactly 17, so the integer division loses nothing: level 6 is gray 102.
    return static_cast<float>(level * maxGray / maxLevel);
}

// The four shares sum to one, so away from the edges the whole error is passed on.
constexpr float weightRight = 7.0f / 16.0f;
constexpr float weightLowerLeft = 3.0f / 16.0f;
constexpr float weightBelow = 5.0f / 16.0f;
constexpr float weightLowerRight = 1.0f / 16.0f;

std::vector<std::uint8_t> quantisePlain(std::span<const std::uint8_t> canvas) {
    std::vector<std::uint8_t> levels(canvas.size());
    std::transform(canvas.begin(), canvas.end(), levels.begin(),
                   [](std::uint8_t gray) { return static_cast<std::uint8_t>(quantise(gray)); });
    return levels;
}

// Floyd-Steinberg, every row left to right, on single-precision working values.
std::vector<std::uint8_t> quantiseFloyd(std::span<const std::uint8_t> canvas, int width,
                                        int height) {
    std::vector<float> work(canvas.begin(), canvas.end());
    std::vector<std::uint8_t> levels(canvas.size());
    for (int y = 0; y < height; ++y) {
        const bool hasRowBelow = y + 1 < height;
        for (int x = 0; x < width; ++x) {
            const std::size_t i = static_cast<std::size_t>(y) * width + x;
            const float clamped = std::clamp(work[i], 0.0f, static_cast<float>(maxGray));
            // The cast drops the fraction before the level is chosen, so 8.9 counts as 8 and gives
            // level 0.
            const int level = quantise(static_cast<int>(clamped));
            const float reached = levelGray(level);
            work[i] = reached;
            // The error comes from the clamped value: excess beyond 0...255 is dropped.
            const float error = clamped - reached;
            // Gray 100 becomes level 6, gray 102, so the error is -2: the right neighbour gets
            // -0.875 and the pixel below -0.625. Shares that would fall outside the canvas are
            // lost, not spread over the others.
            const bool hasRight = x + 1 < width;
            if (hasRight) {
                work[i + 1] += error * weightRight;
            }
            if (hasRowBelow) {
                const std::size_t below = i + width;
                if (x > 0) {
                    work[below - 1] += error * weightLowerLeft;
                }
                work[below] += error * weightBelow;
                if (hasRight) {
                    work[below + 1] += error * weightLowerRight;
                }
            }
            levels[i] = static_cast<std::uint8_t>(level);
        }
    }
    return levels;
}

// Two pixels to a byte: the even column in the high nibble, or in the low one when swapped.
// An odd width leaves the other nibble of each row's last byte 0.
ByteBuffer packLevels(std::span<const std::uint8_t> levels, int width, int height, bool invert,
                      bool swapNibbles) {
    const BitmapSize size{width, height};
    ByteBuffer packed(size.packedLength(), 0);
    const int evenShift = swapNibbles ? 0 : 4;
    const int oddShift = 4 - evenShift;
    for (int y = 0; y < height; ++y) {
        const std::size_t rowStart = static_cast<std::size_t>(y) * width;
        const std::size_t outStart = static_cast<std::size_t>(y) * size.rowBytes();
        for (int x = 0; x < width; ++x) {
            const int level = levels[rowStart + x];
            const int stored = invert ? maxLevel - level : level;
            // Levels 3 and 10 make 0x3A, or 0xA3 when swapped. The OR relies on the buffer
            // starting at zero.
            packed[outStart + x / 2] |=
                static_cast<std::uint8_t>(stored << (x % 2 == 0 ? evenShift : oddShift));
        }
    }
    return packed;
}

} // namespace

ByteBuffer packGrayCanvas(std::span<const std::uint8_t> canvas, int width, int height, bool invert,
                          bool swapNibbles, DitherMode dither) {
    // The sign is tested first, since a negative side cast to size_t would be huge. quantiseFloyd
    // and packLevels index by width and height and rely on this check.
    if (width <= 0 || height <= 0 ||
        canvas.size() != static_cast<std::size_t>(width) * static_cast<std::size_t>(height)) {
        throw std::invalid_argument("gray canvas does not match its width and height");
    }
    const std::vector<std::uint8_t> levels =
        dither == DitherMode::floyd ? quantiseFloyd(canvas, width, height) : quantisePlain(canvas);
    return packLevels(levels, width, height, invert, swapNibbles);
}

std::vector<std::uint8_t> drawGrayCanvas(const GrayRasterSource& picture, int width, int height,
                                         const CropPlacement& placement) {
    const std::optional<PixelSize> pixelSize = picture.bitmapPixelSize();
    // finalCropRect divides by both picture sides, so neither may be zero.
    if (!pixelSize || pixelSize->width <= 0 || pixelSize->height <= 0) {
        throw DomainError(std::string(errorDomain), 1, "Could not convert image to CGImage.");
    }
    std::vector<std::uint8_t> canvas(static_cast<std::size_t>(width) * height, 0);
    const CropRect rect =
        finalCropRect(width, height, pixelSize->width, pixelSize->height, placement);
    if (!picture.drawGray(canvas, width, height, rect)) {
        throw DomainError(std::string(errorDomain), 2, "Could not create grayscale context.");
    }
    return canvas;
}

ByteBuffer encodePacked4bpp(const GrayRasterSource& picture, int width, int height, bool invert,
                            bool swapNibbles, DitherMode dither, const ToneSettings& tone,
                            const CropPlacement& placement) {
    std::vector<std::uint8_t> canvas = drawGrayCanvas(picture, width, height, placement);
    // Tone comes before quantising, while the canvas still has 256 grays, so dithering spreads the
    // error of the adjusted picture.
    applyTone(canvas, tone);
    return packGrayCanvas(canvas, width, height, invert, swapNibbles, dither);
}

} // namespace NewtonImageEncoder
} // namespace kestrelbay
