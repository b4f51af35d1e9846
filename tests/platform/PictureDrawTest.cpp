/*
 * Checks how a picture is cropped, scaled and turned to gray, then the packed bitmap and the
 * colour preview made from the same crop. The drawing tests build small synthetic images whose
 * result can be worked out by hand, and compare the gray canvas with it. The later tests run the
 * encoder end to end and hold the preview against the canvas, so that what is shown and what is
 * encoded stay in step.
 */
#include "platform/Picture.h"

#include <QPainter>
#include <gtest/gtest.h>
#include <vector>

namespace kestrelbay {
namespace {

// Draws with the default placement onto a black canvas. The canvas matters because drawing blends
// over what is already there. A refused draw is reported but still returns the canvas, so the
// caller's own checks run as well.
std::vector<std::uint8_t> drawGray(const QImage& image, int width, int height) {
    const Picture picture(image, image.size());
    std::vector<std::uint8_t> canvas(std::size_t(width) * std::size_t(height), 0);
    const CropRect rect = finalCropRect(width, height, image.width(), image.height());
    EXPECT_TRUE(picture.drawGray(canvas, width, height, rect));
    return canvas;
}

QImage filled(int width, int height, QRgb colour) {
    QImage image(width, height, QImage::Format_ARGB32);
    // The alpha of the given colour is kept, which the transparent cases below rely on.
    image.fill(QColor::fromRgba(colour));
    return image;
}

// Rows [0, blackTop) and [height - blackBottom, height) black, the rest white.
QImage bands(int width, int height, int blackTop, int blackBottom) {
    QImage image = filled(width, height, 0xFFFFFFFF);
    QPainter painter(&image);
    painter.fillRect(0, 0, width, blackTop, Qt::black);
    painter.fillRect(0, height - blackBottom, width, blackBottom, Qt::black);
    return image;
}

TEST(DrawGray, TargetSizePictureIsDrawnPixelForPixel) {
    QImage gray(435, 250, QImage::Format_Grayscale8);
    for (int y = 0; y < gray.height(); ++y) {
        for (int x = 0; x < gray.width(); ++x) {
            // Neighbours differ by 7 across and 13 down, so a shift of a single pixel shows up.
            gray.scanLine(y)[x] = std::uint8_t((x * 7 + y * 13) % 256);
        }
    }
    const std::vector<std::uint8_t> canvas = drawGray(gray, 435, 250);
    for (int y = 0; y < 250; ++y) {
        for (int x = 0; x < 435; ++x) {
            // The canvas has no gaps between rows, while QImage pads its rows to a multiple of
            // four bytes, 436 here. That is why one side is indexed by 435 and the other goes
            // through constScanLine.
            ASSERT_EQ(canvas[std::size_t(y) * 435 + x], gray.constScanLine(y)[x]) << x << "," << y;
        }
    }
}

TEST(DrawGray, ZoomToScaleOneDrawsPixelForPixelAtEveryCorner) {
    // Twice the target at zoom 2 is drawn at scale 1; a focus of 0 or 1 gives whole offsets.
    QImage gray(870, 500, QImage::Format_Grayscale8);
    for (int y = 0; y < gray.height(); ++y) {
        for (int x = 0; x < gray.width(); ++x) {
            gray.scanLine(y)[x] = std::uint8_t((x * 31 + y * 17 + x * y) % 256);
        }
    }
    const Picture picture(gray, gray.size());
    for (const CropPlacement placement : {CropPlacement{0, 0, 2}, CropPlacement{1, 1, 2},
                                          CropPlacement{1, 0, 2}, CropPlacement{0, 1, 2}}) {
        const CropRect rect = finalCropRect(435, 250, 870, 500, placement);
        std::vector<std::uint8_t> canvas(435u * 250u, 0);
        ASSERT_TRUE(picture.drawGray(canvas, 435, 250, rect));
        // The rect places the picture on the canvas, so a cropped picture starts at a negative
        // position. Negated, it is the first visible column, between 0 and 435; the cast would
        // drop a fraction, hence the whole offsets.
        const int left = int(-rect.x);
        const int top = int(-rect.y);
        for (int y = 0; y < 250; ++y) {
            for (int x = 0; x < 435; ++x) {
                ASSERT_EQ(canvas[std::size_t(y) * 435 + x], gray.constScanLine(y + top)[x + left])
                    << placement.focusX << "," << placement.focusY << " at " << x << "," << y;
            }
        }
    }
}

TEST(DrawGray, ColourBecomesItsLuminance) {
    struct Case {
        QRgb colour;
        int gray;
    };
    // The weights are 0.2126, 0.7152 and 0.0722: pure red gives 255 * 0.2126 = 54.2, so 54. At
    // alpha 0x80 over black it gives 128 * 0.2126 = 27.2, so 27.
    const Case cases[] = {
        {0xFFFF0000, 54},  {0xFF00FF00, 182}, {0xFF0000FF, 18}, {0xFF808080, 128},
        {0xFFFFFFFF, 255}, {0xFF000000, 0},   {0x00FFFFFF, 0}, // transparent: black
        {0x80FFFFFF, 128}, {0x80FF0000, 27},                   // half covered, over black
    };
    for (const Case& c : cases) {
        const std::vector<std::uint8_t> canvas = drawGray(filled(320, 365, c.colour), 320, 365);
        EXPECT_EQ(canvas[0], c.gray) << std::hex << c.colour;
        // Index 58400 is column 160 of row 182, the middle of the canvas, so a corner and the
        // centre are both checked.
        EXPECT_EQ(canvas[canvas.size() / 2], c.gray) << std::hex << c.colour;
    }
}

TEST(DrawGray, LeavesWhatThePictureDoesNotCoverOfTheCanvas) {
    const Picture clear(filled(4, 4, 0x00000000), QSize(4, 4));
    // A canvas that starts at 200 tells untouched pixels from ones painted black, which a zeroed
    // canvas could not.
    std::vector<std::uint8_t> canvas(16, 200);
    ASSERT_TRUE(clear.drawGray(canvas, 4, 4, {0, 0, 4, 4}));
    EXPECT_EQ(canvas, std::vector<std::uint8_t>(16, 200));
}

TEST(DrawGray, FineDetailIsAveragedWhenReduced) {
    // 1000 x 575 drawn at 0.435: no sampling grid lines up with the checkerboard.
    QImage checker(1000, 575, QImage::Format_Grayscale8);
    for (int y = 0; y < checker.height(); ++y) {
        for (int x = 0; x < checker.width(); ++x) {
            checker.scanLine(y)[x] = (x + y) % 2 == 0 ? 0 : 255;
        }
    }
    const std::vector<std::uint8_t> canvas = drawGray(checker, 435, 250);
    const auto [low, high] = std::minmax_element(canvas.begin(), canvas.end());
    // Each canvas pixel covers about 2.3 picture pixels each way, so averaging lands near 127.5.
    // Picking single pixels would give 0 or 255 instead.
    EXPECT_GE(*low, 120);
    EXPECT_LE(*high, 135);
}

TEST(DrawGray, SquarePictureLosesEqualStripsTopAndBottom) {
    // Scale 0.435 and y = -92.5: the top and bottom 212.6 picture rows are cut off.
    const std::vector<std::uint8_t> hidden = drawGray(bands(1000, 1000, 205, 205), 435, 250);
    EXPECT_TRUE(std::all_of(hidden.begin(), hidden.end(), [](std::uint8_t g) { return g == 255; }));

    // 230 black rows on top end 7.57 canvas rows down; the edge row is partly covered.
    const std::vector<std::uint8_t> shown = drawGray(bands(1000, 1000, 230, 0), 435, 250);
    const auto at = [&](int x, int y) { return shown[std::size_t(y) * 435 + x]; };
    // Rows 3 and 12 lie well clear of the edge and must be pure. Row 7 holds the edge itself, so
    // it only has to be clearly between black and white.
    EXPECT_EQ(at(200, 3), 0);
    EXPECT_GT(at(200, 7), 30);
    EXPECT_LT(at(200, 7), 225);
    EXPECT_EQ(at(200, 12), 255);
    EXPECT_EQ(at(200, 249), 255);
}

TEST(DrawGray, RefusesACanvasSmallerThanItsSize) {
    const Picture picture(filled(4, 4, 0xFFFFFFFF), QSize(4, 4));
    // One byte short of the 16 that 4 x 4 needs.
    std::vector<std::uint8_t> canvas(15, 0);
    EXPECT_FALSE(picture.drawGray(canvas, 4, 4, {0, 0, 4, 4}));
}

TEST(PictureEncoding, WhiteAndTransparentPicturesEndToEnd) {
    struct Case {
        QRgb colour;
        bool invert;
        std::uint8_t body, lastOfRow;
    };
    // The last byte of a row holds one pixel, as 435 is odd, and its unused low nibble stays 0
    // even when inverted. Clear pictures count as black, so they invert to 0xFF.
    const Case cases[] = {
        {0xFFFFFFFF, false, 0xFF, 0xF0},
        {0xFFFFFFFF, true, 0x00, 0x00},
        {0x00FFFFFF, false, 0x00, 0x00},
        {0x00FFFFFF, true, 0xFF, 0xF0},
    };
    for (const Case& c : cases) {
        const QImage image = filled(900, 700, c.colour);
        const ByteBuffer packed = NewtonImageEncoder::encodePacked4bpp(
            Picture(image, image.size()), 435, 250, c.invert, false, DitherMode::floyd);
        // 435 pixels at two to a byte take 218 bytes, and 218 * 250 = 54,500. Black and white are
        // exact levels, so dithering has no error to spread and the bytes stay uniform.
        ASSERT_EQ(packed.size(), 54'500u);
        for (std::size_t i = 0; i < packed.size(); ++i) {
            ASSERT_EQ(packed[i], (i + 1) % 218 == 0 ? c.lastOfRow : c.body)
                << std::hex << c.colour << " invert " << c.invert << " byte " << std::dec << i;
        }
    }
}

TEST(PictureEncoding, PictureWithoutPixelsHasNoBitmap) {
    try {
        // The stated size of 10 x 10 is valid, so it is the missing pixels that cause the error.
        NewtonImageEncoder::encodePacked4bpp(Picture(QImage(), QSize(10, 10)), 435, 250, false,
                                             false, DitherMode::off);
        ADD_FAILURE() << "no error";
    } catch (const DomainError& error) {
        EXPECT_EQ(error.domain(), "NewtonImageEncoder");
        EXPECT_EQ(error.code(), 1);
    }
    // The preview reports the same condition with an empty result instead of an exception.
    EXPECT_FALSE(renderFinalCropPreview(Picture(QImage(), QSize(10, 10)), 435, 250));
}

TEST(FinalCropPreview, KeepsColourAndTransparencyInTheEncodersCrop) {
    // Left half transparent, right half orange, twice as wide as the horizontal target.
    QImage image = filled(1740, 500, 0x00000000);
    // The temporary painter ends with this statement, so painting is finished before the image is
    // used.
    QPainter(&image).fillRect(870, 0, 870, 500, QColor(255, 128, 0));
    const Picture picture(image, image.size());
    for (BackdropOrientation orientation : allOrientations) {
        const BitmapSize size = targetBitmapSize(orientation);
        const std::optional<QImage> preview =
            renderFinalCropPreview(picture, size.width, size.height);
        ASSERT_TRUE(preview) << rawValue(orientation);
        EXPECT_EQ(preview->size(), QSize(size.width, size.height));
        EXPECT_EQ(preview->format(), QImage::Format_ARGB32_Premultiplied);
        // Both samples lie two pixels in from a side edge, far from the blurred border between the
        // halves. On a 435 x 250 canvas the picture is drawn 870 wide, which puts that border at
        // 217.5.
        EXPECT_EQ(preview->pixel(2, size.height / 2), 0x00000000u) << rawValue(orientation);
        EXPECT_EQ(preview->pixel(size.width - 3, size.height / 2), qRgb(255, 128, 0))
            << rawValue(orientation);

        // The encoder's canvas is this preview over black (its premultiplied colour), in gray.
        std::vector<std::uint8_t> canvas(std::size_t(size.width) * size.height, 0);
        ASSERT_TRUE(picture.drawGray(canvas, size.width, size.height,
                                     finalCropRect(size.width, size.height, 1740, 500)));
        for (int y = 0; y < size.height; y += 7) {
            for (int x = 0; x < size.width; ++x) {
                // For this format pixel() returns the stored premultiplied values, which already
                // equal the colour over black.
                const QRgb p = preview->pixel(x, y);
                const int luma =
                    int(0.2126 * qRed(p) + 0.7152 * qGreen(p) + 0.0722 * qBlue(p) + 0.5);
                // The preview has rounded each channel to 8 bits before the weights are applied,
                // so a difference of 1 is allowed.
                ASSERT_NEAR(canvas[std::size_t(y) * size.width + x], luma, 1)
                    << rawValue(orientation) << " " << x << "," << y;
            }
        }
    }
}

} // namespace
} // namespace kestrelbay
