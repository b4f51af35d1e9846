// Decodes the input as a picture file with Kestrelbay's own decoder and encodes it for the
// horizontal backdrop. The decoder reads files, so the input is handed over as an in-memory one.

#include "decoder/PictureDecoder.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <sys/mman.h>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace kestrelbay;
    static const int file = memfd_create("picture", 0);
    if (file < 0 || ftruncate(file, 0) != 0 || pwrite(file, data, size, 0) != ssize_t(size))
        __builtin_trap();
    const std::string path = "/proc/self/fd/" + std::to_string(file);
    const BitmapSize target = targetBitmapSize(BackdropOrientation::horizontal);
    try {
        const PictureDecoder::PictureFile picture(path);
        const ByteBuffer packed = NewtonImageEncoder::encodePacked4bpp(
            picture, target.width, target.height, false, false, DitherMode::floyd);
        if (packed.size() != target.packedLength())
            __builtin_trap();
    } catch (const DomainError&) {
        // a damaged or unreadable picture is a reported failure, not a fault
    }
    return 0;
}
