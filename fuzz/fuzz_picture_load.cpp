// Loads the input as a picture file and encodes it for the horizontal backdrop.

#include "platform/Picture.h"

#include <QBuffer>
#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace kestrelbay;
    QBuffer device;
    device.setData(reinterpret_cast<const char*>(data), qsizetype(size));
    device.open(QIODevice::ReadOnly);
    const std::optional<Picture> picture = loadPicture(device);
    if (!picture) {
        return 0;
    }
    const BitmapSize target = targetBitmapSize(BackdropOrientation::horizontal);
    try {
        const ByteBuffer packed = NewtonImageEncoder::encodePacked4bpp(
            *picture, target.width, target.height, false, false, DitherMode::floyd);
        if (packed.size() != target.packedLength()) {
            __builtin_trap();
        }
    } catch (const DomainError&) {
        // a picture that cannot be drawn is a reported failure, not a fault
    }
    return 0;
}
