#include "template-builder/PlaceholderPicture.h"

#include <algorithm>
#include <stdexcept>

namespace kestrelbay::TemplateBuilder {
namespace {

constexpr std::uint16_t opVersion = 0x0011;
constexpr std::uint16_t version2 = 0x02FF;
constexpr std::uint16_t opHeader = 0x0C00;
constexpr std::uint16_t extendedVersion2 = 0xFFFE;
constexpr std::uint32_t resolution72dpi = 0x00480000; // Fixed 72.0
constexpr std::uint16_t opDefHilite = 0x001E;
constexpr std::uint16_t opClip = 0x0001;
constexpr std::uint16_t rectRegionSize = 0x000A;
constexpr std::uint16_t opPackBitsRect = 0x0098;
constexpr std::uint16_t pixMapFlag = 0x8000; // rowBytes bit 15: a PixMap, not a BitMap
constexpr std::uint16_t packTypeDefault = 0; // PackBits by scanline
constexpr std::uint16_t pixelTypeIndexed = 0;
constexpr std::uint16_t pixelSize = 4;
constexpr std::uint32_t grayTableSeed = 36; // 'clut' 36, the standard 4-bit gray ramp
constexpr std::uint16_t grayLevels = 16;
constexpr std::uint16_t grayStep = 0x1111; // 0xFFFF / 15
constexpr std::uint16_t modeSrcCopy = 0;
constexpr std::uint16_t opEndPic = 0x00FF;
constexpr std::size_t maxOneByteCountRowBytes = 250; // above it, row counts are words
constexpr std::size_t maxLiteral = 128;              // PackBits literal: header n, n + 1 bytes
constexpr std::uint8_t placeholderLevels = 3;

void put16(ByteBuffer& out, std::uint16_t value) {
    out.push_back(static_cast<std::uint8_t>(value >> 8));
    out.push_back(static_cast<std::uint8_t>(value));
}

void put32(ByteBuffer& out, std::uint32_t value) {
    put16(out, static_cast<std::uint16_t>(value >> 16));
    put16(out, static_cast<std::uint16_t>(value));
}

// Rect: top, left, bottom, right.
void putRect(ByteBuffer& out, BitmapSize size) {
    put16(out, 0);
    put16(out, 0);
    put16(out, static_cast<std::uint16_t>(size.height));
    put16(out, static_cast<std::uint16_t>(size.width));
}

void putHeader(ByteBuffer& out, BitmapSize size) {
    put16(out, 0); // picSize, set once the length is known
    putRect(out, size);
    put16(out, opVersion);
    put16(out, version2);
    put16(out, opHeader);
    put16(out, extendedVersion2);
    put16(out, 0);
    put32(out, resolution72dpi);
    put32(out, resolution72dpi);
    putRect(out, size); // optimal source rectangle
    put32(out, 0);
    put16(out, opDefHilite);
    put16(out, opClip);
    put16(out, rectRegionSize);
    putRect(out, size);
}

void putPixMap(ByteBuffer& out, BitmapSize size) {
    put16(out, opPackBitsRect);
    put16(out, static_cast<std::uint16_t>(pixMapFlag | size.rowBytes()));
    putRect(out, size); // bounds
    put16(out, 0);      // pmVersion
    put16(out, packTypeDefault);
    put32(out, 0); // packSize
    put32(out, resolution72dpi);
    put32(out, resolution72dpi);
    put16(out, pixelTypeIndexed);
    put16(out, pixelSize);
    put16(out, 1);         // cmpCount
    put16(out, pixelSize); // cmpSize
    put32(out, 0);         // planeBytes
    put32(out, 0);         // pmTable: the table follows inline
    put32(out, 0);         // pmReserved
}

// ColorSpec i = {value i, gray (15 - i) * 0x1111 in red, green and blue}: index 0 is white.
void putGrayTable(ByteBuffer& out) {
    put32(out, grayTableSeed);
    put16(out, 0); // ctFlags: a PixMap table, the value fields count
    put16(out, grayLevels - 1);
    for (std::uint16_t i = 0; i < grayLevels; ++i) {
        const auto gray = static_cast<std::uint16_t>((grayLevels - 1 - i) * grayStep);
        put16(out, i);
        put16(out, gray);
        put16(out, gray);
        put16(out, gray);
    }
}

// Diagonal stripes of the three lightest levels in the low nibbles: neighbouring bytes always
// differ, so PackBits leaves the row as literals, its largest form.
ByteBuffer placeholderRow(BitmapSize size, int y) {
    ByteBuffer row(static_cast<std::size_t>(size.rowBytes()));
    for (std::size_t x = 0; x < row.size(); ++x) {
        row[x] = static_cast<std::uint8_t>((x + static_cast<std::size_t>(y)) % placeholderLevels);
    }
    return row;
}

void putPackedRow(ByteBuffer& out, const ByteBuffer& row) {
    ByteBuffer packed;
    for (std::size_t i = 0; i < row.size(); i += maxLiteral) {
        const std::size_t n = std::min(maxLiteral, row.size() - i);
        packed.push_back(static_cast<std::uint8_t>(n - 1));
        packed.insert(packed.end(), row.begin() + static_cast<std::ptrdiff_t>(i),
                      row.begin() + static_cast<std::ptrdiff_t>(i + n));
    }
    out.push_back(static_cast<std::uint8_t>(packed.size())); // one-byte count: rowBytes <= 250
    out.insert(out.end(), packed.begin(), packed.end());
}

} // namespace

ByteBuffer placeholderPicture(BitmapSize size) {
    const auto rowBytes = static_cast<std::size_t>(size.rowBytes());
    if (rowBytes < 8 || rowBytes > maxOneByteCountRowBytes || rowBytes % 2 != 0) {
        throw std::invalid_argument("row bytes outside the packed one-byte-count range");
    }
    ByteBuffer out;
    putHeader(out, size);
    putPixMap(out, size);
    putGrayTable(out);
    putRect(out, size); // srcRect
    putRect(out, size); // dstRect
    put16(out, modeSrcCopy);
    if (out.size() != pixDataOffset) {
        throw std::logic_error("picture header does not end at the pixel data");
    }
    for (int y = 0; y < size.height; ++y) {
        putPackedRow(out, placeholderRow(size, y));
    }
    if (out.size() % 2 != 0) {
        out.push_back(0x00); // the next opcode is word-aligned
    }
    put16(out, opEndPic);
    // picSize: the low 16 bits of the length, from picSize through OpEndPic
    out[0] = static_cast<std::uint8_t>(out.size() >> 8);
    out[1] = static_cast<std::uint8_t>(out.size());
    return out;
}

} // namespace kestrelbay::TemplateBuilder
