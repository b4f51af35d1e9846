/*
 * These tests check that picture files come out of loadPicture with the right size, orientation
 * and colours, and that unreadable ones give no picture. Most of them generate an image, write it
 * into a temporary folder, load it back and compare sizes and a few sample pixels. The size a
 * picture reports and the size of its decoded image are checked separately, since a large picture
 * may be decoded at a reduced scale while it still reports its full size. The last two tests
 * encode whole packages and compare the results of PictureDecoder::PictureFile with those of
 * Picture.
 */
#include "TestPictures.h"
#include "platform/Picture.h"

#include <QBuffer>
#include <QColorSpace>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <tuple>

namespace kestrelbay {
namespace {

using namespace kestrelbay::testing;

constexpr QRgb red = 0xFFFF0000;
constexpr QRgb blue = 0xFF0000FF;

// Within `tolerance` on every channel, for lossy formats.
::testing::AssertionResult near(QRgb actual, QRgb expected, int tolerance) {
    // The worst channel decides, and alpha is not compared. For example, 0xFFF01005 against red
    // differs by 15, 16 and 5, so d is 16: near at a tolerance of 40, not at 15.
    const int d = std::max({std::abs(qRed(actual) - qRed(expected)),
                            std::abs(qGreen(actual) - qGreen(expected)),
                            std::abs(qBlue(actual) - qBlue(expected))});
    if (d <= tolerance) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << std::hex << actual << " is not near " << expected;
}

class LoadPicture : public ::testing::Test {
protected:
    // Googletest builds a new fixture for each test, so each has its own folder, removed with its
    // files at the end, and file names need to be distinct only within one test.
    QTemporaryDir dir;
};

TEST_F(LoadPicture, ReadsCommonFormatsByContent) {
    const QImage source = halves(60, 40, red, blue);
    struct Case {
        const char* format;
        QString name;
        // 0 for the lossless formats, which must give back the exact colours; JPEG and WebP at
        // quality 95 may shift them.
        int tolerance;
    };
    const Case cases[] = {
        {"png", "a.png", 0},    {"jpeg", "a.jpg", 40},
        {"bmp", "a.bmp", 0},    {"tiff", "a.tif", 0},
        {"webp", "a.webp", 40}, {"png", "misnamed.jpg", 0}, // the content decides, not the name
    };
    for (const Case& c : cases) {
        const std::optional<Picture> picture =
            loadPicture(writeFile(dir, c.name, encoded(source, c.format)));
        // Dereferencing an empty optional is undefined, so this has to be an ASSERT. It ends the
        // whole test, and the cases after a failing one do not run.
        ASSERT_TRUE(picture) << c.format;
        EXPECT_EQ(picture->fullPixelSize(), QSize(60, 40)) << c.format;
        EXPECT_EQ(picture->bitmapPixelSize(), (PixelSize{60, 40})) << c.format;
        // Both samples lie five pixels in from a side, x = 5 and x = 59 - 5 = 54, far from the
        // seam at x = 30 where lossy compression blends the two colours.
        EXPECT_TRUE(near(picture->decoded().pixel(5, 20), red, c.tolerance)) << c.format;
        EXPECT_TRUE(near(picture->decoded().pixel(54, 20), blue, c.tolerance)) << c.format;
    }
}

TEST_F(LoadPicture, ExifOrientationComesOutUpright) {
    // Stored 60 x 40, red left; orientation 6 turns it a quarter clockwise: red on top.
    const QByteArray jpeg = withExifOrientation(encoded(halves(60, 40, red, blue), "jpeg"), 6);
    const std::optional<Picture> picture = loadPicture(writeFile(dir, "turned.jpg", jpeg));
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->fullPixelSize(), QSize(40, 60));
    EXPECT_EQ(picture->decoded().size(), QSize(40, 60));
    // After the turn the seam runs across at y = 30, so the samples are now five pixels from the
    // top and from the bottom. An image left unturned would already fail on its size.
    EXPECT_TRUE(near(picture->decoded().pixel(20, 5), red, 40));
    EXPECT_TRUE(near(picture->decoded().pixel(20, 54), blue, 40));
}

TEST_F(LoadPicture, PaletteGifGivesItsFirstFrame) {
    const std::optional<Picture> picture = loadPicture(writeFile(dir, "two.gif", twoFrameGif()));
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->fullPixelSize(), QSize(2, 1));
    // Exact, because the palette holds these very colours. The second frame has them swapped, so
    // taking the wrong frame would fail on both pixels.
    EXPECT_EQ(picture->decoded().pixel(0, 0), red);
    EXPECT_EQ(picture->decoded().pixel(1, 0), blue);
}

TEST_F(LoadPicture, SixteenBitPng) {
    QImage deep(8, 8, QImage::Format_RGBA64);
    // Each 16-bit value repeats its byte, 0x8080 = 0x80 * 257, so dropping the low byte and
    // rounding to 8 bits both give 0x80, and the test can ask for exact equality.
    deep.fill(QColor::fromRgba64(0x8080, 0x4040, 0xC0C0, 0xFFFF));
    const std::optional<Picture> picture =
        loadPicture(writeFile(dir, "deep.png", encoded(deep, "png")));
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->decoded().pixel(3, 3), qRgb(0x80, 0x40, 0xC0));
}

TEST_F(LoadPicture, EmbeddedProfileIsConvertedToSrgb) {
    QImage wide(8, 8, QImage::Format_RGB32);
    wide.fill(qRgb(40, 160, 90));
    wide.setColorSpace(QColorSpace::AdobeRgb);
    const QRgb expected = wide.convertedToColorSpace(QColorSpace::SRgb).pixel(0, 0);
    ASSERT_NE(expected, wide.pixel(0, 0)); // the profile matters for this colour

    const std::optional<Picture> picture =
        loadPicture(writeFile(dir, "adobe.png", encoded(wide, "png")));
    ASSERT_TRUE(picture);
    // The tag has to change along with the pixels: sRGB values still marked as Adobe RGB would be
    // converted a second time by whatever honours the profile.
    EXPECT_EQ(picture->decoded().colorSpace(), QColorSpace(QColorSpace::SRgb));
    EXPECT_TRUE(near(picture->decoded().pixel(0, 0), expected, 1));
}

TEST_F(LoadPicture, CmykJpeg) {
    const QString gm = QStandardPaths::findExecutable("gm");
    if (gm.isEmpty()) {
        GTEST_SKIP() << "GraphicsMagick (gm) is not installed; no CMYK JPEG can be made";
    }
    const QString rgb = writeFile(dir, "rgb.png", encoded(halves(60, 40, red, blue), "png"));
    const QString cmyk = dir.filePath("cmyk.jpg");
    // QProcess::execute returns a negative number when the program cannot start or crashes, so 0
    // means that gm ran and reported success.
    ASSERT_EQ(QProcess::execute(gm, {"convert", rgb, "-colorspace", "CMYK", cmyk}), 0);

    const std::optional<Picture> picture = loadPicture(cmyk);
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->fullPixelSize(), QSize(60, 40));
    EXPECT_TRUE(near(picture->decoded().pixel(5, 20), red, 40));
    EXPECT_TRUE(near(picture->decoded().pixel(54, 20), blue, 40));
}

TEST_F(LoadPicture, UnreadableFilesGiveNoPicture) {
    const QByteArray png = encoded(halves(60, 40, red, blue), "png");
    struct Case {
        const char* what;
        QString path;
    };
    // The files are written while this table is initialised; "missing" is only a path. 20 bytes of
    // a PNG are the signature (8), the chunk's length and type (4 + 4) and the width (4), so that
    // file ends just before the height. The last two are 33 bytes each, whatever size they claim.
    const Case cases[] = {
        {"missing", dir.filePath("missing.png")},
        {"zero bytes", writeFile(dir, "empty.png", {})},
        {"not a picture", writeFile(dir, "text.png", "just some text\n")},
        {"a folder", dir.path()},
        {"truncated header", writeFile(dir, "header.png", png.left(20))},
        {"truncated data", writeFile(dir, "half.png", png.left(png.size() / 2))},
        {"claims 100000 x 100000", writeFile(dir, "huge.png", pngHeaderOnly(100000, 100000))},
        {"claims a side of 100001", writeFile(dir, "long.png", pngHeaderOnly(100001, 10))},
    };
    for (const Case& c : cases) {
        EXPECT_FALSE(loadPicture(c.path)) << c.what;
    }
}

// The JPEG decoder keeps what it got of a cut-off file, padded to the full size.
TEST_F(LoadPicture, TruncatedJpegKeepsItsSize) {
    // Pixel (5, 5), checked below, lies in the first 8 x 8 block of the image, well within the
    // half of the file that is kept. Nothing is asked of the lower rows, whose data is cut off.
    const QByteArray jpeg = encoded(halves(600, 400, red, blue), "jpeg");
    const std::optional<Picture> picture =
        loadPicture(writeFile(dir, "cut.jpg", jpeg.left(jpeg.size() / 2)));
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->fullPixelSize(), QSize(600, 400));
    EXPECT_TRUE(near(picture->decoded().pixel(5, 5), red, 40));
}

TEST_F(LoadPicture, LargeJpegIsDecodedAtReducedScale) {
    QImage large(4000, 3000, QImage::Format_RGB32);
    large.fill(qRgb(200, 120, 40));
    const QByteArray jpeg = encoded(large, "jpeg", 80);
    // Frees the 48 MB of source pixels (4000 * 3000 * 4) before decoding; from here on the JPEG
    // bytes are enough.
    large = QImage();

    QBuffer device;
    device.setData(jpeg);
    ASSERT_TRUE(device.open(QIODevice::ReadOnly));
    // This overload reads from a device that is already open, where the other tests pass a path.
    const std::optional<Picture> picture = loadPicture(device);
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->fullPixelSize(), QSize(4000, 3000));
    EXPECT_EQ(picture->bitmapPixelSize(), (PixelSize{4000, 3000}));
    // Still at least twice the vertical target's cover (s = 365 / 3000) on each side.
    const QSize decoded = picture->decoded().size();
    EXPECT_LT(decoded.width(), 4000);
    // In whole numbers this asks for at least 973 x 730. A quarter of the picture, 1000 x 750,
    // meets it; an eighth, 500 x 375, does not.
    EXPECT_GE(decoded.width(), 2 * 4000 * 365 / 3000);
    EXPECT_GE(decoded.height(), 2 * 365);
    EXPECT_TRUE(near(picture->decoded().pixel(decoded.width() / 2, decoded.height() / 2),
                     qRgb(200, 120, 40), 4));
}

TEST_F(LoadPicture, ZoomPastTwoDecodesEnoughPixelsForTheZoomedCrop) {
    // 2000 x 1500 covers the vertical target at 0.2433: halved once (0.487) it still gives
    // two decoded pixels per drawn one up to zoom 2, and one up to zoom 4 only unhalved.
    QImage large(2000, 1500, QImage::Format_RGB32);
    // One file serves all the cases, so a difference in decoded size can come only from the zoom.
    large.fill(qRgb(30, 160, 90));
    const QString path = writeFile(dir, "large.jpg", encoded(large, "jpeg", 80));
    struct Case {
        double zoom;
        double decodingZoom;
        QSize decoded;
    };
    // The upper bound of a step belongs to it: 2.0 still decodes as for 1, while 2.01 moves on to
    // 2. At zoom 8 the picture would need 8 * 365 = 2920 rows but has 1500, and it is decoded at
    // its own size, not enlarged.
    const Case cases[] = {
        {1.0, 1, {1000, 750}},  {2.0, 1, {1000, 750}},  {2.01, 2, {2000, 1500}},
        {4.0, 2, {2000, 1500}}, {8.0, 4, {2000, 1500}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(decodingZoom(c.zoom), c.decodingZoom) << c.zoom;
        const std::optional<Picture> picture = loadPicture(path, c.zoom);
        ASSERT_TRUE(picture) << c.zoom;
        EXPECT_EQ(picture->decoded().size(), c.decoded) << c.zoom;
        EXPECT_EQ(picture->fullPixelSize(), QSize(2000, 1500)) << c.zoom;
    }
}

TEST_F(LoadPicture, FootprintCountsTheWholePictureWhereItIsNotDecodedReduced) {
    // 2000 x 1500 is decoded at 1000 x 750. Qt reduces JPEG while decoding for every pixel
    // format, PNG only for 32-bit pixels; gray, palette and 16-bit PNGs and TIFFs are decoded
    // whole, then converted into a 32-bit or 64-bit format unless the reduction takes theirs.
    QImage colour(2000, 1500, QImage::Format_RGB32);
    colour.fill(qRgb(30, 160, 90));
    const QImage gray = colour.convertToFormat(QImage::Format_Grayscale8);
    struct Case {
        const char* name;
        QImage picture;
        const char* format;
        bool decodedReduced;
        // Bytes per pixel of the full-size image that the decoded one is converted into, or 0
        // where no such conversion takes place.
        int copyBytesPerPixel;
    };
    const Case cases[] = {
        {"colour.jpg", colour, "jpeg", true, 0},
        {"gray.jpg", gray, "jpeg", true, 0},
        {"colour.png", colour, "png", true, 0},
        {"gray.png", gray, "png", false, 4},
        {"palette.png", colour.convertToFormat(QImage::Format_Indexed8), "png", false, 4},
        {"deep.png", colour.convertToFormat(QImage::Format_RGBX64), "png", false, 0},
        {"deepgray.png", colour.convertToFormat(QImage::Format_Grayscale16), "png", false, 8},
        {"colour.tif", colour, "tiff", false, 0},
    };
    constexpr qint64 storedPixels = 2000 * 1500;
    constexpr qint64 reducedPixels = 1000 * 750;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = writeFile(dir, c.name, encoded(c.picture, c.format, 80));
        // Qt's plain full-size load shows which pixel format the file decodes to, and so the depth
        // and byte count that the expected footprint is worked out from.
        const QImage whole(path);
        // A null image has no bytes and no depth, which would make the expectations below
        // meaningless.
        ASSERT_FALSE(whole.isNull());
        const qint64 footprint = loadingFootprint(path);
        if (c.decodedReduced) {
            // With a reduced decode the footprint is known exactly: 750,000 pixels at 32 bits are
            // 3,000,000 bytes for colour.jpg, and at 8 bits 750,000 for gray.jpg.
            EXPECT_EQ(footprint, reducedPixels * whole.depth() / 8);
        } else {
            // A converted picture is converted from a copy of the decoded one.
            const qint64 decoded = whole.sizeInBytes() * (c.copyBytesPerPixel > 0 ? 2 : 1);
            // Only a lower bound. For gray.png, at one byte per pixel: 3,000,000 * 2 for the
            // decoded image and its copy, 12,000,000 for the 32-bit conversion and 3,000,000 for
            // the reduced image, together 21,000,000.
            EXPECT_GE(footprint, decoded + storedPixels * c.copyBytesPerPixel + reducedPixels * 4);
        }
    }
}

// The window converts a PNG, JPEG or TIFF with the command line's decoder, so both give the
// same package for the same file.
TEST(PictureLoad, WindowAndCommandLineGiveTheSamePackage) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    QImage picture(900, 640, QImage::Format_ARGB32);
    // Alpha runs from 128 to 255, so PNG and TIFF carry translucent pixels that both loaders have
    // to treat alike; JPEG stores no alpha. For example, (100, 50) gets red 100, green 50, blue
    // 5000 % 256 = 136 and alpha 128 + 150 % 128 = 150.
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x)
            picture.setPixel(x, y, qRgba(x % 256, y % 256, (x * y) % 256, 128 + (x + y) % 128));
    const BitmapSize size = targetBitmapSize(BackdropOrientation::vertical);
    for (const char* name : {"picture.png", "picture.jpg", "picture.tif"}) {
        const QString path = folder.filePath(QString::fromLatin1(name));
        ASSERT_TRUE(picture.save(path)) << name;
        const std::optional<Picture> window = loadPicture(path);
        ASSERT_TRUE(window) << name;
        const PictureDecoder::PictureFile commandLine(QFile::encodeName(path).toStdString());
        // Both calls must keep the same size and options, as the packages are compared byte for
        // byte with no tolerance.
        EXPECT_EQ(NewtonImageEncoder::encodePacked4bpp(*window, size.width, size.height, true,
                                                       false, DitherMode::floyd),
                  NewtonImageEncoder::encodePacked4bpp(commandLine, size.width, size.height, true,
                                                       false, DitherMode::floyd))
            << name;
    }
}

// A photograph-like picture: smooth shading, fine texture and hard edges.
QImage photographLike(int width, int height) {
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // The texture runs from 0 to 16 and changes from pixel to pixel; the edge adds 60 on
            // alternate 40 x 30 tiles. At (45, 10) the texture is 445 % 17 = 3 and the tile sum is
            // 1 + 0, so the edge is 60. Both depend on x and y alone, so each run gets the same
            // picture.
            const int texture = (x * 7 + y * 13) % 17;
            const int edge = ((x / 40 + y / 30) % 2) * 60;
            // Sums past 255 wrap round to dark values, which adds more hard edges.
            image.setPixel(x, y,
                           qRgb((x * 255 / width + texture + edge) % 256,
                                (y * 255 / height + 2 * texture) % 256,
                                (128 + edge + texture * 3) % 256));
        }
    return image;
}

ByteBuffer levelsOf(const GrayRasterSource& picture, BitmapSize size) {
    // Dithering is off so that a small difference in one pixel is not carried into the levels of
    // others, which the comparison by pixel below relies on.
    return NewtonImageEncoder::encodePacked4bpp(picture, size.width, size.height, false, false,
                                                DitherMode::off);
}

// What Qt's drawing gave before the decoder, from the same file: a picture drawn 1:1 gives the
// same package, a reduced one levels within one of before for at least 99 % of its pixels.
TEST(PictureLoad, TheDecoderKeepsTheDrawingOfBefore) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const BitmapSize size = targetBitmapSize(BackdropOrientation::horizontal);
    // The first tuple is spelled out because the loop takes its element type from it; the other
    // entries are converted to that type.
    for (const auto& [name, width, height] : {std::tuple{"exact.png", size.width, size.height},
                                              {"exact.jpg", size.width, size.height},
                                              {"photo.png", 1600, 1100},
                                              {"photo.jpg", 2400, 1500}}) {
        const QString path = folder.filePath(QString::fromLatin1(name));
        // With no format given, Qt picks the writer from the file name's suffix.
        ASSERT_TRUE(photographLike(width, height).save(path, nullptr, 95)) << name;
        const std::optional<Picture> qt = loadPicture(path);
        ASSERT_TRUE(qt) << name;
        // Built from the decoded image and the full size alone, without the file, so the levels
        // come from Qt's pixels and not from PictureDecoder.
        const Picture before(qt->decoded(), qt->fullPixelSize());
        const ByteBuffer old = levelsOf(before, size);
        const ByteBuffer now =
            levelsOf(PictureDecoder::PictureFile(QFile::encodeName(path).toStdString()), size);
        if (width == size.width) {
            EXPECT_EQ(now, old) << name;
            continue;
        }
        int farApart = 0;
        // Each byte holds two 4-bit levels, compared one at a time; both packages are made for the
        // same size, so index i means the same pixels in each. 0x73 against 0x84 counts nothing,
        // as both levels differ by 1, while 0x73 against 0x75 counts one.
        for (std::size_t i = 0; i < now.size(); ++i)
            for (const int shift : {0, 4})
                farApart += std::abs(((now[i] >> shift) & 0x0F) - ((old[i] >> shift) & 0x0F)) > 1;
        EXPECT_LE(farApart, size.width * size.height / 100) << name;
    }
}

} // namespace
} // namespace kestrelbay
