/*
 * Checks the path from a picture to packed 4-bit grayscale: crop rectangle, drawing as 8-bit gray,
 * tone, reduction to 16 levels with or without dithering, and packing two pixels to a byte. Some
 * tests call packGrayCanvas on a handful of pixels to pin down one rule; others run
 * encodePacked4bpp from end to end. The latter draw from a fake source that yields a flat gray and
 * records the rectangle it was given, so geometry and pixel values can be checked apart.
 */
#include "imaging/NewtonImageEncoder.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <set>
#include <vector>

namespace kestrelbay {
namespace {

using NewtonImageEncoder::encodePacked4bpp;
using NewtonImageEncoder::packGrayCanvas;

// Fills the canvas with one gray value and remembers the rectangle it was asked to draw into.
class UniformSource final : public GrayRasterSource {
public:
    UniformSource(std::optional<PixelSize> size, std::uint8_t gray, bool drawable = true)
        : size_(size), gray_(gray), drawable_(drawable) {}

    std::optional<PixelSize> bitmapPixelSize() const override { return size_; }
    // The canvas is filled even when the source is set up to fail, so only the returned flag tells
    // the encoder that drawing did not work.
    bool drawGray(std::span<std::uint8_t> canvas, int, int, const CropRect& rect) const override {
        lastRect = rect;
        std::fill(canvas.begin(), canvas.end(), gray_);
        return drawable_;
    }

    // Mutable because drawGray is const. It stays empty until the first draw, so comparing it with
    // a rectangle also proves that drawing took place.
    mutable std::optional<CropRect> lastRect;

private:
    std::optional<PixelSize> size_;
    std::uint8_t gray_;
    bool drawable_;
};

// Unpacks the level of every pixel, undoing the nibble order.
std::vector<int> unpackLevels(const ByteBuffer& packed, int width, int height, bool swapNibbles) {
    // Rows start on a byte boundary, so an odd width rounds up: 3 pixels take 2 bytes, and the
    // spare nibble is never read as a pixel here.
    const int rowBytes = (width + 1) / 2;
    std::vector<int> levels;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const std::uint8_t byte = packed[static_cast<std::size_t>(y) * rowBytes + x / 2];
            // Even columns sit in the high nibble in normal order and in the low nibble when
            // swapped; odd columns are the other way round.
            const bool high = (x % 2 == 0) != swapNibbles;
            levels.push_back(high ? byte >> 4 : byte & 0x0F);
        }
    }
    return levels;
}

TEST(FinalCropRect, CoversTheCanvasCentred) {
    struct Case {
        double canvasW, canvasH, pictureW, pictureH;
        CropRect expected;
    };
    const Case cases[] = {
        {435, 250, 870, 500, {0, 0, 435, 250}},       // same aspect: scale 0.5, no crop
        {435, 250, 1000, 1000, {0, -92.5, 435, 435}}, // taller: cut top and bottom
        {320, 365, 320, 365, {0, 0, 320, 365}},       // already the target size
        {435, 250, 100, 50, {-32.5, 0, 500, 250}},    // smaller and wider: enlarged by 5
        {320, 365, 640, 100, {-1008, 0, 2336, 365}},  // a wide strip
    };
    // No placement is passed, so the default centred one applies. For the wide strip the height
    // decides: scale 365 / 100 = 3.65, width 640 * 3.65 = 2336, and half of the 2016 columns too
    // many gives x = -1008.
    for (const Case& c : cases) {
        const CropRect r = finalCropRect(c.canvasW, c.canvasH, c.pictureW, c.pictureH);
        EXPECT_DOUBLE_EQ(r.x, c.expected.x) << c.pictureW << "x" << c.pictureH;
        EXPECT_DOUBLE_EQ(r.y, c.expected.y) << c.pictureW << "x" << c.pictureH;
        EXPECT_DOUBLE_EQ(r.width, c.expected.width) << c.pictureW << "x" << c.pictureH;
        EXPECT_DOUBLE_EQ(r.height, c.expected.height) << c.pictureW << "x" << c.pictureH;
    }
}

TEST(PlainQuantisation, EachLevelStartsAtItsFirstGrayValue) {
    // First gray value of each level under (15 * gray + 127) div 255. Gray 8 gives 247 div 255 = 0
    // and gray 9 gives 262 div 255 = 1, so level 1 starts at 9.
    const int firstGray[16] = {0,   9,   26,  43,  60,  77,  94,  111,
                               128, 145, 162, 179, 196, 213, 230, 247};
    for (int level = 0; level < 16; ++level) {
        const int last = level == 15 ? 255 : firstGray[level + 1] - 1;
        // Testing both ends of a level's range is enough to catch a boundary that is off by one in
        // either direction.
        for (int gray : {firstGray[level], last}) {
            const std::uint8_t canvas[] = {static_cast<std::uint8_t>(gray)};
            // A single pixel fills the high nibble and leaves the low one as zero padding, hence
            // the shift by 4.
            EXPECT_EQ(packGrayCanvas(canvas, 1, 1, false, false, DitherMode::off)[0], level << 4)
                << "gray " << gray;
        }
    }
}

TEST(NibblePacking, NibbleOrderAndOddWidth) {
    const std::uint8_t canvas[] = {17, 34, 51}; // levels 1, 2, 3
    struct Case {
        bool invert, swap;
        ByteBuffer expected;
    };
    // Inverting turns levels 1, 2, 3 into 14, 13, 12, but the padding nibble after the third pixel
    // stays 0: the last byte is 0xC0, not 0xCF. Swapping moves that padding to the high half,
    // giving 0x0C.
    const Case cases[] = {
        {false, false, {0x12, 0x30}},
        {false, true, {0x21, 0x03}},
        {true, false, {0xED, 0xC0}},
        {true, true, {0xDE, 0x0C}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(packGrayCanvas(canvas, 3, 1, c.invert, c.swap, DitherMode::off), c.expected)
            << "invert " << c.invert << " swap " << c.swap;
    }
}

TEST(NibblePacking, RejectsACanvasOfTheWrongSize) {
    // A 3 x 2 canvas needs 6 bytes, so 5 is one short.
    const std::uint8_t canvas[5] = {};
    EXPECT_THROW(packGrayCanvas(canvas, 3, 2, false, false, DitherMode::off),
                 std::invalid_argument);
}

// White (255) and transparent (drawn as black, 0) pictures at both target sizes.
TEST(EncodePacked4bpp, UniformPicturesAtBothTargets) {
    struct Case {
        std::uint8_t gray;
        BackdropOrientation orientation;
        bool invert, swap;
        // The last byte of a row has its own value because a width of 435 leaves one nibble of
        // padding there. At width 320 the last byte is full and equals the rest.
        std::uint8_t body, lastOfRow;
    };
    using enum BackdropOrientation;
    const Case cases[] = {
        {255, horizontal, false, false, 0xFF, 0xF0}, {255, horizontal, false, true, 0xFF, 0x0F},
        {255, horizontal, true, false, 0x00, 0x00},  {255, horizontal, true, true, 0x00, 0x00},
        {0, horizontal, false, false, 0x00, 0x00},   {0, horizontal, false, true, 0x00, 0x00},
        {0, horizontal, true, false, 0xFF, 0xF0},    {0, horizontal, true, true, 0xFF, 0x0F},
        {255, vertical, false, false, 0xFF, 0xFF},   {255, vertical, true, true, 0x00, 0x00},
        {0, vertical, true, false, 0xFF, 0xFF},      {0, vertical, false, true, 0x00, 0x00},
    };
    for (const Case& c : cases) {
        const BitmapSize size = targetBitmapSize(c.orientation);
        // Black and white fall exactly on levels 0 and 15, so there is no rounding error to spread
        // and the expected bytes are the same for all modes.
        for (DitherMode dither : allDitherModes) {
            SCOPED_TRACE(testing::Message()
                         << "gray " << int(c.gray) << " width " << size.width << " invert "
                         << c.invert << " swap " << c.swap << " dither " << rawValue(dither));
            const UniformSource source(PixelSize{1000, 700}, c.gray);
            const ByteBuffer packed =
                encodePacked4bpp(source, size.width, size.height, c.invert, c.swap, dither);
            // Stops here on a wrong length, since the loop below takes its row ends from this
            // layout.
            ASSERT_EQ(packed.size(), size.packedLength());
            for (std::size_t i = 0; i < packed.size(); ++i) {
                const bool last = (i + 1) % size.rowBytes() == 0;
                ASSERT_EQ(packed[i], last ? c.lastOfRow : c.body) << "byte " << i;
            }
        }
    }
}

TEST(EncodePacked4bpp, OutputLengths) {
    // 218 bytes * 250 rows, where 218 is 435 / 2 rounded up; the vertical size below is 160 * 365.
    EXPECT_EQ(targetBitmapSize(BackdropOrientation::horizontal).packedLength(), 54'500u);
    EXPECT_EQ(targetBitmapSize(BackdropOrientation::vertical).packedLength(), 58'400u);
}

TEST(EncodePacked4bpp, DrawsIntoTheFinalCrop) {
    const UniformSource square(PixelSize{1000, 1000}, 128);
    encodePacked4bpp(square, 435, 250, false, false, DitherMode::off);
    // The picture is scaled by 435 / 1000 to cover the width, which leaves 435 - 250 = 185 rows
    // over, half of them above the canvas.
    EXPECT_EQ(square.lastRect, (CropRect{0, -92.5, 435, 435}));

    const UniformSource sameAspect(PixelSize{870, 500}, 128);
    encodePacked4bpp(sameAspect, 435, 250, false, false, DitherMode::off);
    EXPECT_EQ(sameAspect.lastRect, (CropRect{0, 0, 435, 250}));
}

TEST(EncodePacked4bpp, DrawsIntoThePlacedCropThenAppliesTheTone) {
    // Gray 100 lifted by 20 % of white is 151, level (15 * 151 + 127) div 255 = 9.
    const UniformSource square(PixelSize{1000, 1000}, 100);
    // The last two arguments are the tone and the placement. Zoom 2 makes the square 870 x 870,
    // and focus 1 in y puts its bottom edge on the canvas's: 250 - 870 = -620.
    const ByteBuffer packed = encodePacked4bpp(square, 435, 250, false, false, DitherMode::off,
                                               {20, 0, 1.0, false}, {0.5, 1, 2});
    EXPECT_EQ(square.lastRect, (CropRect{-217.5, -620, 870, 870}));
    EXPECT_EQ(packed[0], 0x99);
    // Byte 217 ends the first row of 218 bytes, so it holds pixel 434 and a padding nibble that
    // the tone must not touch.
    EXPECT_EQ(packed[217], 0x90);
}

TEST(EncodePacked4bpp, Failures) {
    const UniformSource noBitmap(std::nullopt, 0);
    const UniformSource emptyBitmap(PixelSize{0, 10}, 0);
    const UniformSource noContext(PixelSize{10, 10}, 0, false);
    struct Case {
        const GrayRasterSource* source;
        int code;
        std::string message;
    };
    // A missing bitmap and one with a zero side share code 1, which is decided from the size. Code
    // 2 needs a usable size and a draw that returns false.
    const Case cases[] = {
        {&noBitmap, 1, "Could not convert image to CGImage."},
        {&emptyBitmap, 1, "Could not convert image to CGImage."},
        {&noContext, 2, "Could not create grayscale context."},
    };
    for (const Case& c : cases) {
        try {
            encodePacked4bpp(*c.source, 435, 250, false, false, DitherMode::floyd);
            // Reached only when nothing was thrown; without it a call that wrongly succeeds would
            // pass unnoticed.
            ADD_FAILURE() << "no error for code " << c.code;
        } catch (const DomainError& error) {
            EXPECT_EQ(error.domain(), "NewtonImageEncoder");
            EXPECT_EQ(error.code(), c.code);
            EXPECT_EQ(error.message(), c.message);
        }
    }
}

// Small canvases worked through by hand, each aimed at one rule of the diffusion.
TEST(FloydSteinberg, HandCheckedCases) {
    struct Case {
        const char* rule;
        int width, height;
        std::vector<std::uint8_t> gray;
        std::vector<int> levels;
    };
    // The error e is the value minus 17 * level. 7/16 of it goes right, 3/16 below left, 5/16
    // below and 1/16 below right. In the first case the second pixel gets 128 - 8 * 7/16 = 124.5,
    // and its own error is 124.5 - 7 * 17 = 5.5.
    const Case cases[] = {
        // 128 -> 8 (e = -8); 124.5 -> 7 (e = 5.5); 126.53125 -> 7; 132.513671875 -> 8
        {"all four neighbours", 2, 2, {128, 128, 128, 128}, {8, 7, 7, 8}},
        // 8 -> 0 leaves e = 8; below gets 23 + 2.5 = 25.5, truncated to 25 -> level 1, not 2
        {"truncation", 1, 2, {8, 23}, {0, 1}},
        // 246 -> 14 (e = 8); 258.5 is clamped, so its error is 0 and 8 stays level 0
        {"clamped above", 3, 1, {246, 255, 8}, {14, 15, 0}},
        // 9 -> 1 (e = -8); -3.5 is clamped, so its error is 0 and 9 stays level 1
        {"clamped below", 3, 1, {9, 0, 9}, {1, 0, 1}},
        // 8 -> 0 (e = 8) at a row end: nothing wraps to the next row, whose 23 + 1.5 stays
        // level 1
        {"row ends", 2, 2, {0, 8, 23, 0}, {0, 0, 1, 0}},
        // 8 -> 0 (e = 8) at a row start has no lower-left share; its right gets 25.5 -> level 1
        {"row starts", 2, 2, {8, 22, 0, 0}, {0, 1, 0, 0}},
    };
    // The row cases are chosen so that a share crossing the edge would show. At a row end, 3.5
    // wrapping to the next row would lift 24.5 to 28, level 2. At a row start, a lower-left share
    // written one index back would lift 25.5 to 27, also level 2.
    for (const Case& c : cases) {
        const ByteBuffer packed =
            packGrayCanvas(c.gray, c.width, c.height, false, false, DitherMode::floyd);
        EXPECT_EQ(unpackLevels(packed, c.width, c.height, false), c.levels) << c.rule;
    }
}

// Gray 128 lies between level 7 (119) and level 8 (136). Plain rounding picks 8 everywhere, while
// diffusion has to alternate to keep the average.
TEST(FloydSteinberg, UniformMidGrayMixesNeighbouringLevels) {
    const BitmapSize size = targetBitmapSize(BackdropOrientation::horizontal);
    const UniformSource source(PixelSize{435, 250}, 128);
    const ByteBuffer plain =
        encodePacked4bpp(source, size.width, size.height, false, false, DitherMode::off);
    const std::vector<int> plainLevels = unpackLevels(plain, size.width, size.height, false);
    EXPECT_TRUE(std::all_of(plainLevels.begin(), plainLevels.end(), [](int l) { return l == 8; }));

    const ByteBuffer dithered =
        encodePacked4bpp(source, size.width, size.height, false, false, DitherMode::floyd);
    const std::vector<int> levels = unpackLevels(dithered, size.width, size.height, false);
    // The first pixel has received no error yet, so it rounds just as it does without dithering.
    EXPECT_EQ(levels[0], 8);
    EXPECT_EQ(std::set<int>(levels.begin(), levels.end()), (std::set<int>{7, 8}));
}

TEST(FloydSteinberg, InvertChangesOnlyTheFinalMapping) {
    // An odd width puts a padding nibble at the end of the rows, so the comparison also covers
    // that layout.
    const int width = 37;
    const int height = 23;
    std::vector<std::uint8_t> gradient;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // The remainder makes the gradient jump from near white to near black, so large steps
            // are dithered as well as smooth ones.
            gradient.push_back(static_cast<std::uint8_t>((x * 7 + y * 11) % 256));
        }
    }
    for (bool swap : {false, true}) {
        const std::vector<int> normal =
            unpackLevels(packGrayCanvas(gradient, width, height, false, swap, DitherMode::floyd),
                         width, height, swap);
        const std::vector<int> inverted =
            unpackLevels(packGrayCanvas(gradient, width, height, true, swap, DitherMode::floyd),
                         width, height, swap);
        ASSERT_EQ(normal.size(), inverted.size());
        for (std::size_t i = 0; i < normal.size(); ++i) {
            // Holds for every pixel only if the error is diffused on the original grays and
            // inversion comes last. Diffusing inverted grays could round differently and shift the
            // pattern.
            ASSERT_EQ(inverted[i], 15 - normal[i]) << "pixel " << i << " swap " << swap;
        }
    }
}

} // namespace
} // namespace kestrelbay
