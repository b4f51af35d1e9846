// The packed bitmap of two fixed pictures for every orientation and option, pinned by checksum:
// anything that changes the drawing or the quantising at the default settings shows here.
#include "platform/Picture.h"

#include <QCryptographicHash>
#include <QPainter>
#include <gtest/gtest.h>
#include <string>

namespace kestrelbay {
namespace {

// A wide picture with smooth gradients, hard edges and fine lines, fully opaque.
QImage widePicture() {
    // A new QImage has undefined pixels, so the loop has to write each one before the painter
    // blends anything over them.
    QImage image(900, 500, QImage::Format_ARGB32);
    for (int y = 0; y < image.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        // Red and green run the full range once, reaching 255 at x = 899 and y = 499. Blue wraps
        // at 256, which adds sharp jumps between the smooth stretches.
        for (int x = 0; x < image.width(); ++x)
            line[x] = qRgb(x * 255 / 899, y * 255 / 499, (x * y / 7) % 256);
    }
    QPainter painter(&image);
    // Smooth edges put intermediate grays around the ellipse, so the checksums also depend on how
    // Qt rasterises it.
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(QColor(240, 240, 240));
    painter.setPen(QPen(Qt::black, 3));
    painter.drawEllipse(QPointF(450, 250), 160, 120);
    // A hundred bars, two pixels wide and nine apart, fill the bottom 40 rows. Detail this fine
    // reacts to small changes in scaling or crop position.
    for (int x = 0; x < 900; x += 9)
        painter.fillRect(x, 460, 2, 40, Qt::black);
    return image;
}

// A tall picture whose left part is partly and fully transparent.
QImage tallPicture() {
    QImage image(400, 900, QImage::Format_ARGB32);
    for (int y = 0; y < image.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            // Three zones: columns 0 to 99 are clear, 100 to 199 go from clear in the top row to
            // opaque in the bottom one, and the rest is opaque. Row 450 has an alpha of 450 * 255
            // / 899 = 127 in the middle zone.
            const int alpha = x < 100 ? 0 : x < 200 ? (y * 255 / 899) : 255;
            // The format is not premultiplied, so clear pixels keep a colour too. Code that
            // ignored alpha would draw that colour and change the checksum. Green stays between
            // 101 and 200, so it needs no wrapping.
            line[x] = qRgba((y * 3) % 256, 200 - (x / 4), (x + y) % 256, alpha);
        }
    }
    return image;
}

// The view reads the buffer in place without a copy, so the bytes must outlive the call to hash().
// The result is 40 lowercase hex digits, the form used in the table.
std::string checksum(const ByteBuffer& bytes) {
    const QByteArrayView view(reinterpret_cast<const char*>(bytes.data()),
                              static_cast<qsizetype>(bytes.size()));
    return QCryptographicHash::hash(view, QCryptographicHash::Sha1).toHex().toStdString();
}

// A checksum tells that some byte changed, not which one or by how much. The tests that compare
// single pixels are the place to look for the cause.
TEST(DefaultOutput, PackedBitmapsKeepTheirChecksums) {
    struct Case {
        bool tall;
        BackdropOrientation orientation;
        bool invert, swapNibbles;
        DitherMode dither;
        const char* sha1;
    };
    using enum BackdropOrientation;
    using enum DitherMode;
    // Two pictures, two orientations, invert, nibble order and two dither modes give 2 * 2 * 2 * 2
    // * 2 = 32 rows. The values are recorded output, so an intended change to drawing or
    // quantising needs new ones.
    const Case cases[] = {
        {false, vertical, true, false, floyd, "3226e27081b1e8c311351a47b214b371099698ee"},
        {false, vertical, true, false, off, "5c5068ac9385eefcd6c4e5fe40318b50c69be2ba"},
        {false, vertical, true, true, floyd, "7a646f9bd763512ed38ec026abec5a9790b3638f"},
        {false, vertical, true, true, off, "0cf0c6aaf4dea22219ee6126a77df391f96554d0"},
        {false, vertical, false, false, floyd, "969d1f9ed69237035aae123d58f014fed4e1a206"},
        {false, vertical, false, false, off, "9a698483c769224ad5d2200e7b02cff0c8727189"},
        {false, vertical, false, true, floyd, "225ba49ee5e76b171f10025c6300a7796cf3db33"},
        {false, vertical, false, true, off, "52a273425001da3b14eb7afbf037e2e789195d8e"},
        {false, horizontal, true, false, floyd, "090d02fb1c10717797637a9ab93a588a3728d605"},
        {false, horizontal, true, false, off, "39040c158ec45137b6848e06ce20be6ea588e321"},
        {false, horizontal, true, true, floyd, "9ff483c2839b31ce7847ac77b62fadc837224ffe"},
        {false, horizontal, true, true, off, "3e0530934470bcaa5cfd83ed5d9a8a3ef0cdcb47"},
        {false, horizontal, false, false, floyd, "eb87fd5d8b09a852e5ecedbc60831482e6804a0d"},
        {false, horizontal, false, false, off, "c28ff51ae7bc7c25cdcc17044162e83aa9efcdba"},
        {false, horizontal, false, true, floyd, "ceedd3b29c4635ae91eaecc027ccc99d55c0feed"},
        {false, horizontal, false, true, off, "ab60c6edda9fc80449e3b68e54fabfd334b01a37"},
        {true, vertical, true, false, floyd, "af625e8d649fb94e81de93e331949dd8e96010c4"},
        {true, vertical, true, false, off, "a9c83d2e1d571f6b3d6cd69c27bd2c5a8b036ec5"},
        {true, vertical, true, true, floyd, "849688e4ba8ef03c31c2bfe08953b89f152ac831"},
        {true, vertical, true, true, off, "d2cf75857dc3e53514fa8f8b4a5ded49da703329"},
        {true, vertical, false, false, floyd, "2c61b269636b04245b86597d53080e6c096c6ee3"},
        {true, vertical, false, false, off, "72eb4e765b8017e605495f37ff33d33c1ef62393"},
        {true, vertical, false, true, floyd, "c843b8d11ee8f734a7f1735e8b98cbe11495e56e"},
        {true, vertical, false, true, off, "2dd83812daa4da52fd7369b60e15be7d802befd2"},
        {true, horizontal, true, false, floyd, "e30532e19124c8c0ef99f7734e532431f397b3af"},
        {true, horizontal, true, false, off, "d9aa1d3319c50b46806f126fd1f5ad36086d4593"},
        {true, horizontal, true, true, floyd, "0a3d891fa95e5db5fe7bb97e1b9f89463303cf78"},
        {true, horizontal, true, true, off, "c2ce5b1cc8f08e6a0e8ebc8b3f2f9cf16df4a7d0"},
        {true, horizontal, false, false, floyd, "21c0e23c40089a48b6a3589356936853223bc3b8"},
        {true, horizontal, false, false, off, "68e2a2f0d4f6bd5a18ba21b12dc2d16da4afaeff"},
        {true, horizontal, false, true, floyd, "f67df700daf56800c1ba3d77b8501e370d131067"},
        {true, horizontal, false, true, off, "a7cdf7a2524e49418a1c86f4f9602f9c923020d7"},
    };
    // Both pictures are built once and shared by the 32 encodings, and each is given its image's
    // own pixel size.
    const Picture wide(widePicture(), QSize(900, 500));
    const Picture tall(tallPicture(), QSize(400, 900));
    for (const Case& c : cases) {
        const BitmapSize size = targetBitmapSize(c.orientation);
        const ByteBuffer packed = NewtonImageEncoder::encodePacked4bpp(
            c.tall ? tall : wide, size.width, size.height, c.invert, c.swapNibbles, c.dither);
        // EXPECT rather than ASSERT lets the loop go on, so one run shows which combinations
        // changed; the pattern of failures hints at the step concerned.
        EXPECT_EQ(checksum(packed), c.sha1)
            << (c.tall ? "tall " : "wide ") << rawValue(c.orientation) << " invert " << c.invert
            << " swap " << c.swapNibbles << " " << rawValue(c.dither);
    }
}

} // namespace
} // namespace kestrelbay
