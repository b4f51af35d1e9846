// The picture path of a generation, as one process per run so that its wall time and peak
// memory can be measured from outside: load a file and encode the horizontal backdrop.
//
//   kb_picture_bench photo OUT.jpg     a 6000 x 4000 photograph-like JPEG
//   kb_picture_bench rgba OUT.png      a 4000 x 3000 RGBA PNG with soft transparency
//   kb_picture_bench encode IN [OUT]   load IN, write the packed 435 x 250 bitmap to OUT

#include "PhotographLike.h"
#include "decoder/PictureDecoder.h"

#include <QFile>
#include <QImageWriter>
#include <cstdio>
#include <cstring>

namespace {

using namespace kestrelbay;
using bench::photographLike;

int write(const QImage& image, const char* path, const char* format) {
    QImageWriter writer(QString::fromLocal8Bit(path), format);
    writer.setQuality(90);
    if (!writer.write(image)) {
        std::fprintf(stderr, "cannot write %s: %s\n", path, qPrintable(writer.errorString()));
        return 1;
    }
    return 0;
}

int encode(const char* in, const char* out) {
    const BitmapSize size = targetBitmapSize(BackdropOrientation::horizontal);
    ByteBuffer packed;
    try {
        const PictureDecoder::PictureFile picture(in);
        packed = NewtonImageEncoder::encodePacked4bpp(picture, size.width, size.height, false,
                                                      false, DitherMode::floyd);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s: %s\n", in, error.what());
        return 1;
    }
    if (out) {
        QFile file(QString::fromLocal8Bit(out));
        if (!file.open(QIODevice::WriteOnly) ||
            file.write(reinterpret_cast<const char*>(packed.data()), qint64(packed.size())) !=
                qint64(packed.size())) {
            std::fprintf(stderr, "cannot write %s\n", out);
            return 1;
        }
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc >= 3 && std::strcmp(argv[1], "photo") == 0) {
        return write(photographLike(6000, 4000, false), argv[2], "jpeg");
    }
    if (argc >= 3 && std::strcmp(argv[1], "rgba") == 0) {
        return write(photographLike(4000, 3000, true), argv[2], "png");
    }
    if (argc >= 3 && std::strcmp(argv[1], "encode") == 0) {
        return encode(argv[2], argc >= 4 ? argv[3] : nullptr);
    }
    std::fprintf(stderr, "usage: %s photo OUT.jpg | rgba OUT.png | encode IN [OUT]\n", argv[0]);
    return 2;
}
