#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>
#include <QTemporaryDir>

namespace kestrelbay::testing {

// The image encoded by Qt's writer for `format` ("png", "jpeg", "bmp", "tiff", "webp").
QByteArray encoded(const QImage& image, const char* format, int quality = 95);

// A JPEG with an Exif APP1 segment carrying the given orientation tag, inserted after SOI.
QByteArray withExifOrientation(const QByteArray& jpeg, int orientation);

// A PNG file that is only a signature and an IHDR chunk claiming width x height pixels.
QByteArray pngHeaderOnly(quint32 width, quint32 height);

// A two-frame GIF of 2 x 1 pixels with a two-colour palette: red, blue, then blue, red.
QByteArray twoFrameGif();

// Left half `left`, right half `right`.
QImage halves(int width, int height, QRgb left, QRgb right);

// Writes `bytes` to `name` in `dir` and returns the path.
QString writeFile(const QTemporaryDir& dir, const QString& name, const QByteArray& bytes);

} // namespace kestrelbay::testing
