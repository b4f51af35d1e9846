#include "HostileFiles.h"

#include <QDir>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtEndian>
#include <cstdio>
#include <functional>
#include <gtest/gtest.h>

// Every picture, however broken, strange or oversized, goes through the real kestrelbay-cli
// under a 1 GiB address-space ceiling and a 10-second kill timeout. It either becomes a package
// the strict checker accepts, or ends with the loader's or the encoder's message and nothing
// written: never a crash, a hang or a runaway allocation.
namespace kestrelbay::hostile {
namespace {

enum class Outcome {
    loads,   // a readable picture: must give a valid package
    refused, // not a picture at all: must give "Could not read image."
    either,  // damaged or oversized: any honest ending
};

// Writes the picture into the folder and returns its path; empty when it cannot be made here.
using PictureMaker = std::function<QString(const QString& folder)>;

struct PictureCase {
    const char* label;
    Outcome outcome;
    PictureMaker make;
};

void PrintTo(const PictureCase& c, std::ostream* out) {
    *out << c.label;
}

QString saved(const QString& folder, const QString& name, const QByteArray& bytes) {
    const QString path = QDir(folder).filePath(name);
    writeFile(path, bytes);
    return path;
}

PictureMaker bytes(const char* name, std::function<QByteArray()> make) {
    return [=](const QString& folder) { return saved(folder, name, make()); };
}

PictureMaker image(const char* name, const char* format, std::function<QImage()> make) {
    return bytes(name, [=] { return encoded(make(), format); });
}

// `gm convert` with the noisy picture as its first input; empty when gm is missing.
PictureMaker graphicsMagick(const char* name, QStringList arguments) {
    return [=](const QString& folder) {
        const QString gm = QStandardPaths::findExecutable(QStringLiteral("gm"));
        if (gm.isEmpty())
            return QString();
        const QString source = saved(folder, "source.png", encoded(noisyPicture(240, 160), "png"));
        const QString target = QDir(folder).filePath(name);
        QStringList all{QStringLiteral("convert")};
        for (const QString& argument : arguments)
            all << (argument == QStringLiteral("SOURCE") ? source : argument);
        all << target;
        return QProcess::execute(gm, all) == 0 ? target : QString();
    };
}

enum class Cut { tenBytes, half, allButTwenty };

PictureMaker truncated(const char* name, const char* format, Cut cut) {
    return bytes(name, [=] {
        const QByteArray whole = encoded(noisyPicture(240, 160), format);
        const qsizetype keep = cut == Cut::tenBytes ? 10
                               : cut == Cut::half   ? whole.size() / 2
                                                    : whole.size() - 20;
        return whole.left(keep);
    });
}

QImage filled(int width, int height, QImage::Format format, QColor colour) {
    QImage picture(width, height, format);
    picture.fill(colour);
    return picture;
}

QImage gradient16(int width, int height) {
    QImage picture(width, height, QImage::Format_RGBA64);
    for (int y = 0; y < height; ++y) {
        auto* line = reinterpret_cast<QRgba64*>(picture.scanLine(y));
        for (int x = 0; x < width; ++x)
            line[x] =
                qRgba64(quint16(x * 65535 / width), quint16(y * 65535 / height), 0x8000, 0xFFFF);
    }
    return picture;
}

// CRC-32 of ISO 3309 over the chunk type and data, as PNG requires.
quint32 crc32(const QByteArray& bytes) {
    quint32 crc = 0xFFFFFFFFu;
    for (const char byte : bytes) {
        crc ^= quint8(byte);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

QByteArray bigEndian32(quint32 value) {
    QByteArray out(4, '\0');
    qToBigEndian(value, out.data());
    return out;
}

QByteArray pngChunk(const char* type, const QByteArray& data) {
    const QByteArray typed = QByteArray(type) + data;
    return bigEndian32(quint32(data.size())) + typed + bigEndian32(crc32(typed));
}

// IHDR claims 100000 x 100000 RGB pixels; one IDAT carries the zlib stream of a
// single byte.
QByteArray hugePng() {
    const QByteArray header = bigEndian32(100'000) + bigEndian32(100'000) +
                              QByteArray::fromHex("0802000000"); // 8-bit RGB, no interlace
    return QByteArray::fromHex("89504E470D0A1A0A") + pngChunk("IHDR", header) +
           pngChunk("IDAT", QByteArray::fromHex("789C63000000010001")) +
           pngChunk("IEND", QByteArray());
}

// Logical screen and image both 65535 x 65535 (the largest a GIF can say), two colours, and
// one LZW block holding clear, one pixel, end.
QByteArray hugeGif() {
    return QByteArray("GIF89a") +
           QByteArray::fromHex("FFFFFFFF"
                               "800000"
                               "000000FFFFFF") +
           QByteArray::fromHex("2C"
                               "00000000"
                               "FFFFFFFF"
                               "00") +
           QByteArray::fromHex("02024401") +
           QByteArray::fromHex("00"
                               "3B");
}

QByteArray littleEndian16(quint16 value) {
    QByteArray out(2, '\0');
    qToLittleEndian(value, out.data());
    return out;
}

// GIF's LZW with a clear code before every pair of pixels: the decoder's table then never
// reaches the next power of two, so every code keeps the first width, minimum size + 1 bits.
QByteArray lzwWithoutGrowth(const QByteArray& indexes, int minimumCodeSize) {
    const int clear = 1 << minimumCodeSize;
    const int end = clear + 1;
    const int width = minimumCodeSize + 1;
    QByteArray packed;
    quint32 buffer = 0;
    int bits = 0;
    const auto put = [&](int code) {
        buffer |= quint32(code) << bits; // codes are packed from the least significant bit
        for (bits += width; bits >= 8; bits -= 8, buffer >>= 8)
            packed += char(buffer & 0xFF);
    };
    for (qsizetype i = 0; i < indexes.size(); ++i) {
        if (i % 2 == 0)
            put(clear);
        put(quint8(indexes[i]));
    }
    put(end);
    if (bits > 0)
        packed += char(buffer & 0xFF);
    return packed;
}

// Data sub-blocks: a length byte (at most 255) before each piece, a zero length at the end.
QByteArray subBlocks(const QByteArray& data) {
    QByteArray out;
    for (qsizetype at = 0; at < data.size(); at += 255) {
        const QByteArray piece = data.mid(at, 255);
        out += char(piece.size()) + piece;
    }
    return out + '\0';
}

// Two 48 x 32 frames of four grays in diagonal bands, shifted between frames, looping forever
// and 0.1 s apart.
QByteArray animatedGif() {
    constexpr int width = 48;
    constexpr int height = 32;
    constexpr int minimumCodeSize = 2; // four colours
    QByteArray gif = QByteArray("GIF89a") + littleEndian16(width) + littleEndian16(height) +
                     QByteArray::fromHex("810000") + // a global table of 2^(1+1) colours
                     QByteArray::fromHex("000000555555AAAAAAFFFFFF");
    gif += QByteArray::fromHex("21FF0B") + "NETSCAPE2.0" + QByteArray::fromHex("0301000000");
    for (int frame = 0; frame < 2; ++frame) {
        QByteArray indexes;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                indexes += char((x + y + 8 * frame) / 8 % 4);
        gif += QByteArray::fromHex("21F904000A000000"); // graphic control: 10/100 s
        gif += QByteArray::fromHex("2C00000000") + littleEndian16(width) + littleEndian16(height) +
               QByteArray::fromHex("00");
        gif += char(minimumCodeSize) + subBlocks(lzwWithoutGrowth(indexes, minimumCodeSize));
    }
    return gif + QByteArray::fromHex("3B");
}

// A real 16 x 16 JPEG whose start-of-frame is rewritten to 65500 x 65500, cut a few bytes into
// its scan.
QByteArray hugeJpeg() {
    QByteArray jpeg = encoded(noisyPicture(16, 16), "jpeg");
    const qsizetype frame = jpeg.indexOf(QByteArray::fromHex("FFC0"));
    const qsizetype scan = jpeg.indexOf(QByteArray::fromHex("FFDA"));
    if (frame < 0 || scan < 0)
        throw std::runtime_error("no baseline frame in the JPEG");
    // SOF0: marker, length (2), precision (1), height (2), width (2)
    qToBigEndian(quint16(65500), jpeg.data() + frame + 5);
    qToBigEndian(quint16(65500), jpeg.data() + frame + 7);
    return jpeg.left(scan + 24);
}

const PictureCase pictureCases[] = {
    {"ZeroBytes", Outcome::refused, bytes("empty.png", [] { return QByteArray(); })},
    {"TextNamedPng", Outcome::refused,
     bytes("notes.png", [] { return QByteArray("This is not a picture.\n").repeated(40); })},
    {"PngTenBytes", Outcome::either, truncated("cut.png", "png", Cut::tenBytes)},
    {"PngHalf", Outcome::either, truncated("cut.png", "png", Cut::half)},
    {"PngAllButTwenty", Outcome::either, truncated("cut.png", "png", Cut::allButTwenty)},
    {"JpegTenBytes", Outcome::either, truncated("cut.jpg", "jpeg", Cut::tenBytes)},
    {"JpegHalf", Outcome::either, truncated("cut.jpg", "jpeg", Cut::half)},
    {"JpegAllButTwenty", Outcome::either, truncated("cut.jpg", "jpeg", Cut::allButTwenty)},
    {"TiffTenBytes", Outcome::either, truncated("cut.tif", "tiff", Cut::tenBytes)},
    {"TiffHalf", Outcome::either, truncated("cut.tif", "tiff", Cut::half)},
    {"TiffAllButTwenty", Outcome::either, truncated("cut.tif", "tiff", Cut::allButTwenty)},
    {"PngClaims100000Square", Outcome::either, bytes("huge.png", hugePng)},
    {"GifClaims65535Square", Outcome::either, bytes("huge.gif", hugeGif)},
    {"JpegClaims65500Square", Outcome::either, bytes("huge.jpg", hugeJpeg)},
    {"OnePixel", Outcome::loads,
     image("one.png", "png", [] { return filled(1, 1, QImage::Format_RGB32, Qt::gray); })},
    {"Wide20000x1", Outcome::loads,
     image("wide.png", "png", [] { return noisyPicture(20000, 1); })},
    {"Tall1x20000", Outcome::loads,
     image("tall.png", "png", [] { return noisyPicture(1, 20000); })},
    {"SixteenBitPng", Outcome::loads, image("deep.png", "png", [] { return gradient16(64, 48); })},
    {"PalettePng", Outcome::loads,
     image("palette.png", "png",
           [] { return noisyPicture(64, 48).convertToFormat(QImage::Format_Indexed8); })},
    {"FullyTransparentPng", Outcome::loads,
     image("clear.png", "png",
           [] { return filled(64, 48, QImage::Format_ARGB32, Qt::transparent); })},
    {"CmykJpeg", Outcome::loads, graphicsMagick("cmyk.jpg", {"SOURCE", "-colorspace", "CMYK"})},
    // The command line reads PNG, JPEG and TIFF, and says so for a GIF.
    {"AnimatedGif", Outcome::either, bytes("animated.gif", animatedGif)},
    {"TiledTiff", Outcome::loads,
     graphicsMagick("tiled.tif", {"SOURCE", "-define", "tiff:tile-geometry=64x64"})},
};

const QStringList failureLines{
    QStringLiteral("Could not read image."),
    QStringLiteral("Could not read image: the picture data ends early."),
    QStringLiteral("Error: Could not read image: the picture data ends early."),
    QStringLiteral("Could not read image: the picture data is damaged."),
    QStringLiteral("Error: Could not read image: the picture data is damaged."),
    QStringLiteral("Could not read image: the picture is larger than 200 megapixels or 100,000 "
                   "pixels on a side."),
    QStringLiteral("Could not read image: only PNG, JPEG and TIFF pictures can be read."),
    QStringLiteral("Error: Could not convert image to CGImage."),
    QStringLiteral("Error: Could not create grayscale context."),
};

class BadPicture : public ::testing::TestWithParam<PictureCase> {};

TEST_P(BadPicture, EndsInAValidPackageOrTheLoadersMessage) {
    const PictureCase& c = GetParam();
    QTemporaryDir inputs;
    QTemporaryDir outputs;
    ASSERT_TRUE(inputs.isValid() && outputs.isValid());
    const QString picture = c.make(inputs.path());
    if (picture.isEmpty())
        GTEST_SKIP() << "GraphicsMagick (gm) is needed to make this picture";

    const ChildRun run =
        runCli({"generate", picture, "-o", outputs.filePath("out.pkg")}, outputs.path());
    std::printf("[ outcome  ] %s: %s\n", c.label, qPrintable(run.summary()));

    ASSERT_FALSE(run.timedOut) << qPrintable(run.summary());
    ASSERT_EQ(run.signal, 0) << qPrintable(run.summary());
    if (run.exitedWith(0)) {
        EXPECT_NE(c.outcome, Outcome::refused) << "not a picture, yet it was converted";
        EXPECT_EQ(run.out, QStringLiteral("Saved out.pkg.\n"));
        ASSERT_EQ(entries(outputs.path()), QStringList{"out.pkg"});
        const CheckResult check = packageCheck(outputs.filePath("out.pkg"));
        EXPECT_EQ(check.exitCode, 0) << qPrintable(check.report);
    } else {
        EXPECT_NE(c.outcome, Outcome::loads) << qPrintable(run.summary());
        EXPECT_TRUE(run.exitedWith(1)) << qPrintable(run.summary());
        if (c.outcome == Outcome::refused)
            EXPECT_EQ(run.lastErrorLine(), failureLines.constFirst());
        else
            EXPECT_TRUE(failureLines.contains(run.lastErrorLine())) << qPrintable(run.summary());
        EXPECT_EQ(entries(outputs.path()), QStringList{});
    }
}

INSTANTIATE_TEST_SUITE_P(Pictures, BadPicture, ::testing::ValuesIn(pictureCases),
                         [](const auto& info) { return std::string(info.param.label); });

} // namespace
} // namespace kestrelbay::hostile
