/*
 * Finds a picture's orientation in a block of bytes laid out as TIFF. exifOrientation() settles
 * the byte order, follows the header's offset to the first directory and scans its entries. Its
 * reads beyond the header come after a has() check, because u16() and u32() test no bounds
 * themselves. Data that cannot be followed counts as 1.
 */
#include "decoder/Exif.h"

namespace kestrelbay::PictureDecoder {
namespace {

constexpr std::uint16_t orientationTag = 0x0112;
constexpr std::uint16_t typeShort = 3;
constexpr std::size_t headerLength = 8;
constexpr std::size_t entryLength = 12;

struct TiffReader {
    std::span<const std::uint8_t> bytes;
    bool bigEndian;

    bool has(std::size_t offset, std::size_t length) const {
        // Subtracting, once the offset is known to fit, avoids a sum offset + length that could
        // wrap around.
        return offset <= bytes.size() && length <= bytes.size() - offset;
    }
    std::uint16_t u16(std::size_t at) const {
        return bigEndian ? std::uint16_t(bytes[at] << 8 | bytes[at + 1])
                         : std::uint16_t(bytes[at + 1] << 8 | bytes[at]);
    }
    std::uint32_t u32(std::size_t at) const {
        return bigEndian ? std::uint32_t(u16(at)) << 16 | u16(at + 2)
                         : std::uint32_t(u16(at + 2)) << 16 | u16(at);
    }
};

} // namespace

int exifOrientation(std::span<const std::uint8_t> tiff) {
    if (tiff.size() < headerLength)
        return 1;
    const bool little = tiff[0] == 'I' && tiff[1] == 'I';
    const bool big = tiff[0] == 'M' && tiff[1] == 'M';
    if (!little && !big)
        return 1;
    const TiffReader in{tiff, big};
    if (in.u16(2) != 42)
        return 1;
    // IFD0: a count, then 12-byte entries of tag, type, count and value.
    const std::size_t ifd = in.u32(4);
    if (!in.has(ifd, 2))
        return 1;
    const std::size_t entries = in.u16(ifd);
    for (std::size_t i = 0; i < entries; ++i) {
        const std::size_t entry = ifd + 2 + i * entryLength;
        if (!in.has(entry, entryLength))
            return 1;
        if (in.u16(entry) != orientationTag)
            continue;
        // A short sits in the first two bytes of the four-byte value field in either byte order,
        // so it is read at offset 8. Another type yields 0, which the range check turns into 1.
        const int value = in.u16(entry + 2) == typeShort ? in.u16(entry + 8) : 0;
        return value >= 1 && value <= 8 ? value : 1;
    }
    return 1;
}

} // namespace kestrelbay::PictureDecoder
