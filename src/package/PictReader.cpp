/*
 * Turns the bytes of one picture into rows of packed 4-bit gray levels in a single forward pass.
 * decodePict checks the fixed header and then loops over opcodes, handing the one pixel map to
 * readPackBitsRect, which reads its description, checks its colour table and unpacks its rows.
 * They share one Cursor, so the order of the reads is the file layout, and a field that is not
 * used must still be consumed. The first mismatch goes to fail with a file offset; the code after
 * such a call relies on fail not returning.
 */
#include "package/PictReader.h"

#include <optional>
#include <string>

namespace kestrelbay::PictReader {
namespace {

using PackageReader::fail;
using PackageReader::hex;

constexpr std::uint16_t opNop = 0x0000;
constexpr std::uint16_t opClip = 0x0001;
constexpr std::uint16_t opVersion = 0x0011;
constexpr std::uint16_t version2 = 0x02FF;
constexpr std::uint16_t opDefHilite = 0x001E;
constexpr std::uint16_t opPackBitsRect = 0x0098;
constexpr std::uint16_t opEndPic = 0x00FF;
constexpr std::uint16_t opHeader = 0x0C00;
constexpr std::size_t headerDataSize = 24;
constexpr std::uint16_t rectRegionSize = 10; // rgnSize and rgnBBox
constexpr std::uint16_t pixMapFlag = 0x8000; // rowBytes bit 15: a PixMap, not a BitMap
// Masking these two bits off leaves 14 bits of row bytes, so a row buffer is at most 16383 bytes.
constexpr std::uint16_t rowBytesFlags = 0xC000;
constexpr std::uint16_t packTypeDefault = 0;
constexpr std::uint16_t pixelTypeIndexed = 0;
constexpr std::uint16_t pixelSize = 4;
constexpr std::uint16_t deviceTableFlag = 0x8000; // ctFlags: position, not value, gives the index
constexpr std::uint16_t grayLevels = 16;
constexpr std::uint16_t grayStep = 0x1111;        // 0xFFFF / 15: level 0 white, 15 black
constexpr std::size_t minPackedRowBytes = 8;      // narrower rows are stored unpacked
constexpr std::size_t maxByteCountRowBytes = 250; // wider rows have a word for their byte count
constexpr std::int8_t packBitsNoOp = -128;        // 0x80

// Coordinates are signed, so width() and height() can be zero or negative until readPackBitsRect
// has checked them.
struct Rect {
    int top, left, bottom, right;
    int width() const { return right - left; }
    int height() const { return bottom - top; }
    friend bool operator==(const Rect&, const Rect&) = default;
};

class Cursor {
public:
    Cursor(std::span<const std::uint8_t> bytes, std::size_t base) : bytes_(bytes), base_(base) {}

    std::size_t position() const { return position_; }
    std::size_t fileOffset() const { return base_ + position_; }
    std::size_t remaining() const { return bytes_.size() - position_; }

    // The other reads all end up here, so this is their one bounds check. It keeps position_ from
    // passing the end, without which remaining() would wrap to a huge count. The span returned is
    // a view of the input, not a copy.
    std::span<const std::uint8_t> take(std::size_t count, const std::string& what) {
        if (count > remaining()) {
            fail(fileOffset(), "the picture ends inside " + what);
        }
        const auto taken = bytes_.subspan(position_, count);
        position_ += count;
        return taken;
    }
    std::uint8_t u8(const std::string& what) { return take(1, what)[0]; }
    // Big-endian: the bytes 0x02 0xFF give 0x02FF.
    std::uint16_t u16(const std::string& what) {
        const auto b = take(2, what);
        return static_cast<std::uint16_t>(b[0] << 8 | b[1]);
    }
    std::uint32_t u32(const std::string& what) {
        return std::uint32_t{u16(what)} << 16 | u16(what);
    }
    Rect rect(const std::string& what) {
        // The cast through int16_t keeps the sign: 0xFFFF is -1, not 65535.
        const auto i16 = [&] { return static_cast<int>(static_cast<std::int16_t>(u16(what))); };
        Rect r{};
        r.top = i16();
        r.left = i16();
        r.bottom = i16();
        r.right = i16();
        return r;
    }
    void expect(std::uint16_t value, const std::string& what) {
        // Taken before the read, so that the fault names the value itself and not the byte behind
        // it.
        const std::size_t at = fileOffset();
        if (u16(what) != value) {
            fail(at, "the picture has no " + what + " (" + hex(value) + ") here");
        }
    }

private:
    std::span<const std::uint8_t> bytes_;
    std::size_t base_;
    std::size_t position_ = 0;
};

// The pixel map of a PackBitsRect up to its colour table: its row bytes and bounds.
struct PixMap {
    std::size_t rowBytes;
    Rect bounds;
};

// Starts at the row bytes word and leaves the cursor at the colour table. Its faults all name the
// start of the map, whichever field is wrong.
PixMap readPixMap(Cursor& in) {
    const std::size_t at = in.fileOffset();
    const std::uint16_t rowBytesWord = in.u16("the pixel map");
    // Bit 15 must be set and bit 14 clear: 0x8008 passes and means 8 bytes per row, while 0x0008
    // and 0xC008 are refused.
    if ((rowBytesWord & rowBytesFlags) != pixMapFlag) {
        fail(at, "the PackBitsRect holds a 1-bit bitmap, not a pixel map");
    }
    const PixMap map{std::size_t{rowBytesWord} & ~std::size_t{rowBytesFlags},
                     in.rect("the pixel map")};
    in.u16("the pixel map"); // pmVersion
    if (in.u16("the pixel map") != packTypeDefault) {
        fail(at, "the pixel map is not packed by rows with PackBits");
    }
    in.take(12, "the pixel map"); // packSize, hRes, vRes
    const std::uint16_t type = in.u16("the pixel map");
    const std::uint16_t depth = in.u16("the pixel map");
    const std::uint16_t components = in.u16("the pixel map");
    const std::uint16_t componentSize = in.u16("the pixel map");
    if (type != pixelTypeIndexed || depth != pixelSize || components != 1 ||
        componentSize != pixelSize) {
        fail(at, "the pixel map has " + std::to_string(depth) + "-bit pixels, not 4-bit levels");
    }
    in.take(12, "the pixel map"); // planeBytes, pmTable, pmReserved
    return map;
}

// ColorSpec i = {value, red, green, blue}; the standard table has gray (15 - i) * 0x1111.
void readGrayTable(Cursor& in) {
    in.u32("the colour table"); // ctSeed
    const bool deviceTable = (in.u16("the colour table") & deviceTableFlag) != 0;
    const std::size_t at = in.fileOffset();
    // The stored count is one less than the number of entries, so 16 entries are stored as 15.
    if (in.u16("the colour table") != grayLevels - 1) {
        fail(at, "the colour table does not have 16 entries");
    }
    for (std::uint16_t i = 0; i < grayLevels; ++i) {
        const std::size_t entryAt = in.fileOffset();
        const std::uint16_t value = in.u16("the colour table");
        const std::uint16_t red = in.u16("the colour table");
        const std::uint16_t green = in.u16("the colour table");
        const std::uint16_t blue = in.u16("the colour table");
        // For i = 5 this is 10 * 0x1111 = 0xAAAA. Since the table must match exactly, a pixel's
        // value is its gray level and needs no lookup later.
        const auto gray = static_cast<std::uint16_t>((grayLevels - 1 - i) * grayStep);
        if ((!deviceTable && value != i) || red != gray || green != gray || blue != gray) {
            fail(entryAt, "colour table entry " + std::to_string(i) +
                              " is not the standard gray (0 white to 15 black)");
        }
    }
}

// TN1023: a header n of 0..127 copies n + 1 bytes, -1..-127 repeats the next byte 1 - n times,
// and -128 is skipped.
void unpackRow(std::span<const std::uint8_t> packed, std::span<std::uint8_t> row, int y,
               std::size_t at) {
    const auto tooLong = [&] {
        fail(at, "row " + std::to_string(y) + " unpacks to more than its " +
                     std::to_string(row.size()) + " bytes");
    };
    std::size_t out = 0;
    for (std::size_t in = 0; in < packed.size();) {
        // Read as signed: 0xFD is -3, a run of 1 - (-3) = 4 equal bytes, and 0x02 copies the 3
        // bytes that follow.
        const auto header = static_cast<std::int8_t>(packed[in++]);
        if (header == packBitsNoOp) {
            continue;
        }
        const std::size_t count = header >= 0 ? std::size_t(header) + 1 : std::size_t(1 - header);
        const std::size_t dataBytes = header >= 0 ? count : 1;
        // Compared with what is left rather than by adding to `in`, which cannot wrap because `in`
        // never exceeds the size. A header as the last byte has no data and fails here.
        if (dataBytes > packed.size() - in) {
            fail(at, "row " + std::to_string(y) + " ends inside a PackBits packet");
        }
        // Checked before anything is written, so a packet that is too long never reaches past the
        // row.
        if (count > row.size() - out) {
            tooLong();
        }
        for (std::size_t i = 0; i < count; ++i) {
            row[out + i] = packed[in + (header >= 0 ? i : 0)];
        }
        in += dataBytes;
        out += count;
    }
    // The caller reuses the row buffer, so a short row would otherwise keep bytes of the row above
    // it.
    if (out != row.size()) {
        fail(at, "row " + std::to_string(y) + " unpacks to " + std::to_string(out) +
                     " bytes, not its " + std::to_string(row.size()));
    }
}

// Called with the opcode already consumed; returns with the cursor just behind the last row, which
// may be an odd position that decodePict then aligns.
GrayPicture readPackBitsRect(Cursor& in, const Rect& frame) {
    const std::size_t at = in.fileOffset();
    const PixMap map = readPixMap(in);
    readGrayTable(in);
    const Rect source = in.rect("the source rectangle");
    const Rect destination = in.rect("the destination rectangle");
    in.u16("the transfer mode");
    const Rect& bounds = map.bounds;
    // These limits come before the reserve and the row loop, so the dimensions in the file cannot
    // ask for an unbounded amount of memory.
    if (bounds.width() <= 0 || bounds.height() <= 0 || bounds.width() > maxSide ||
        bounds.height() > maxSide) {
        fail(at, "the pixel map is " + std::to_string(bounds.width()) + " x " +
                     std::to_string(bounds.height()) + " pixels");
    }
    // Source and destination must equal the bounds in position too; the frame only has to have the
    // same size and may lie elsewhere.
    if (source != bounds || destination != bounds || frame.width() != bounds.width() ||
        frame.height() != bounds.height()) {
        fail(at, "the picture does not show its pixel map unscaled in its frame");
    }
    const BitmapSize size{bounds.width(), bounds.height()};
    // A stored row may be wider than its pixels need, but not narrower, since size.rowBytes()
    // bytes are copied from each one below.
    if (map.rowBytes % 2 != 0 || map.rowBytes < static_cast<std::size_t>(size.rowBytes())) {
        fail(at, "rowBytes " + std::to_string(map.rowBytes) + " does not fit " +
                     std::to_string(size.width) + " pixels");
    }

    GrayPicture picture{size, {}};
    picture.packed.reserve(size.packedLength());
    ByteBuffer row(map.rowBytes);
    for (int y = 0; y < size.height; ++y) {
        const std::string what = "row " + std::to_string(y);
        // Includes the byte count, so a fault in unpacking points at the start of the stored row.
        const std::size_t rowAt = in.fileOffset();
        // Such a row has no byte count in front of it; reading one would shift everything that
        // follows.
        if (map.rowBytes < minPackedRowBytes) {
            const auto bytes = in.take(map.rowBytes, what);
            row.assign(bytes.begin(), bytes.end());
        } else {
            // 250 bytes per row still use a one-byte count; 252, the next even width, uses two
            // bytes.
            const std::size_t count =
                map.rowBytes > maxByteCountRowBytes ? in.u16(what) : in.u8(what);
            unpackRow(in.take(count, what), row, y, rowAt);
        }
        // Drops the padding at the end of the stored row, so the result has no gaps between rows.
        picture.packed.insert(picture.packed.end(), row.begin(), row.begin() + size.rowBytes());
    }
    return picture;
}

} // namespace

GrayPicture decodePict(std::span<const std::uint8_t> bytes, std::size_t fileOffset) {
    Cursor in(bytes, fileOffset);
    in.u16("its size"); // picSize: in a version 2 picture only the low 16 bits of the length
    const Rect frame = in.rect("its frame");
    in.expect(opVersion, "version opcode");
    in.expect(version2, "version 2");
    in.expect(opHeader, "version 2 header");
    in.take(headerDataSize, "its header");

    bool clipped = false;
    std::optional<GrayPicture> picture;
    // Each pass consumes at least an opcode, so the loop ends at opEndPic or in a fault, at the
    // latest when the bytes run out.
    for (;;) {
        // Counted from the start of the picture, not of the file, so an odd fileOffset does not
        // matter. Rows ending at position 601 put the next opcode at 602.
        if (in.position() % 2 != 0) {
            in.u8("the alignment byte"); // opcodes are word-aligned
        }
        const std::size_t at = in.fileOffset();
        const std::uint16_t opcode = in.u16("an opcode");
        if (opcode == opNop || opcode == opDefHilite) {
            continue;
        }
        if (opcode == opClip) {
            const std::uint16_t regionSize = in.u16("the clip region");
            // The size counts its own two bytes: 10 leaves 8 to skip. The check also keeps the
            // subtraction below from wrapping for a size of 0 or 1.
            if (regionSize < rectRegionSize) {
                fail(at, "the clip region is too small");
            }
            // The region is skipped unread; only its presence before the pixel map counts.
            in.take(regionSize - 2u, "the clip region");
            clipped = true;
        } else if (opcode == opPackBitsRect) {
            if (!clipped || picture) {
                fail(at, picture ? "the picture holds a second pixel map"
                                 : "the pixel map comes before any clip region");
            }
            picture = readPackBitsRect(in, frame);
        } else if (opcode == opEndPic) {
            if (!picture) {
                fail(at, "the picture ends without a pixel map");
            }
            if (in.remaining() != 0) {
                fail(in.fileOffset(), "bytes follow the end of the picture");
            }
            return *std::move(picture);
        } else {
            // An unknown opcode cannot be skipped, because the length of its data is not known
            // here.
            fail(at, "the picture holds opcode " + hex(opcode) + ", not one of a backdrop");
        }
    }
}

} // namespace kestrelbay::PictReader
