/*
 * Makes the pictures and files that the picture tests load. Ordinary images go through Qt's
 * writers, while the Exif segment, the bare PNG header and the GIF are put together byte by byte.
 * Where an image cannot be encoded or a file cannot be written, qFatal ends the test program at
 * once, so that a broken setup is not mistaken for a loading failure.
 */
#include "TestPictures.h"

#include <QBuffer>
#include <QFile>
#include <QImageWriter>
#include <QPainter>
#include <array>

namespace kestrelbay::testing {

QByteArray encoded(const QImage& image, const char* format, int quality) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    writer.setQuality(quality);
    if (!writer.write(image)) {
        qFatal("cannot write %s: %s", format, qPrintable(writer.errorString()));
    }
    return bytes;
}

namespace {

void appendBigEndian(QByteArray& out, quint32 value, int bytes) {
    // Highest byte first: 0x0112 in 2 bytes gives 0x01, then 0x12. Bits above the given width are
    // dropped silently, so the value has to fit.
    for (int shift = (bytes - 1) * 8; shift >= 0; shift -= 8) {
        out.append(char((value >> shift) & 0xFF));
    }
}

quint32 crc32(const QByteArray& bytes) {
    quint32 crc = 0xFFFFFFFFu;
    for (char c : bytes) {
        // Where char is signed, a byte from 0x80 up would be sign-extended and flip the upper bits
        // of crc too, hence the cast.
        crc ^= quint8(c);
        for (int bit = 0; bit < 8; ++bit) {
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
        }
    }
    return ~crc;
}

} // namespace

QByteArray withExifOrientation(const QByteArray& jpeg, int orientation) {
    QByteArray tiff("MM\x00\x2A\x00\x00\x00\x08", 8); // big-endian TIFF header, IFD at 8
    appendBigEndian(tiff, 1, 2);                      // one entry
    appendBigEndian(tiff, 0x0112, 2);                 // Orientation
    appendBigEndian(tiff, 3, 2);                      // SHORT
    appendBigEndian(tiff, 1, 4);                      // count
    appendBigEndian(tiff, quint32(orientation), 2);
    appendBigEndian(tiff, 0, 2); // value padding
    appendBigEndian(tiff, 0, 4); // no next IFD
    QByteArray app1("\xFF\xE1", 2);
    // The segment length counts its own two bytes but not the marker: 2 + 6 + 26 = 34.
    appendBigEndian(app1, quint32(2 + 6 + tiff.size()), 2);
    app1.append(QByteArray("Exif\x00\x00", 6)).append(tiff);
    return jpeg.left(2) + app1 + jpeg.mid(2);
}

QByteArray pngHeaderOnly(quint32 width, quint32 height) {
    QByteArray chunk("IHDR");
    appendBigEndian(chunk, width, 4);
    appendBigEndian(chunk, height, 4);
    chunk.append(QByteArray("\x08\x06\x00\x00\x00", 5)); // 8-bit RGBA, no interlace
    QByteArray png("\x89PNG\r\n\x1A\n", 8);
    appendBigEndian(png, 13, 4);
    png.append(chunk);
    // A PNG checksum covers the chunk's type and data but not its length, which is why chunk
    // starts with "IHDR" and the 13 is written separately.
    appendBigEndian(png, crc32(chunk), 4);
    return png;
}

QByteArray twoFrameGif() {
    // LZW with minimum code size 2: clear (4), two indices, end (5), three bits each.
    const std::array<unsigned char, 50> gif = {
        'G',  'I', 'F', '8', '9', 'a',  2, 0, 1, 0, 0x80, 0, 0, // screen 2 x 1, 2-colour table
        0xFF, 0,   0,   0,   0,   0xFF,                         // red, blue
        0x2C, 0,   0,   0,   0,   2,    0, 1, 0, 0, 2,    2, 0x44, 0x0A, 0, // frame 1: indices 0, 1
        0x2C, 0,   0,   0,   0,   2,    0, 1, 0, 0, 2,    2, 0x0C, 0x0A, 0, // frame 2: indices 1, 0
        0x3B};
    return QByteArray(reinterpret_cast<const char*>(gif.data()), int(gif.size()));
}

QImage halves(int width, int height, QRgb left, QRgb right) {
    QImage image(width, height, QImage::Format_ARGB32);
    image.fill(left);
    // With an odd width the right side gets the extra column: 5 splits into 2 and 3. The temporary
    // painter is gone by the end of this statement, before the image is returned.
    QPainter(&image).fillRect(width / 2, 0, width - width / 2, height, QColor::fromRgba(right));
    return image;
}

QString writeFile(const QTemporaryDir& dir, const QString& name, const QByteArray& bytes) {
    const QString path = dir.filePath(name);
    QFile file(path);
    // A short write counts as a failure too, and empty bytes still create the file, with 0 == 0.
    // The file is closed on return, so the caller can read it straight away.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) {
        qFatal("cannot write %s", qPrintable(path));
    }
    return path;
}

} // namespace kestrelbay::testing
