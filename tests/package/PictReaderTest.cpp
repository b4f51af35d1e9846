// The picture decoder over small hand-made pictures: Apple's PackBits example, both widths of
// row byte count, unpacked narrow rows, and one fault per damaged copy.
#include "package/PictReader.h"

#include <algorithm>
#include <functional>
#include <gtest/gtest.h>

namespace {

using namespace kestrelbay;
using PictReader::decodePict;

void put16(ByteBuffer& out, unsigned value) {
    out.push_back(static_cast<std::uint8_t>(value >> 8));
    out.push_back(static_cast<std::uint8_t>(value));
}

void put32(ByteBuffer& out, std::uint32_t value) {
    put16(out, value >> 16);
    put16(out, value & 0xFFFF);
}

void putRect(ByteBuffer& out, int width, int height) {
    put16(out, 0);
    put16(out, 0);
    put16(out, static_cast<unsigned>(height));
    put16(out, static_cast<unsigned>(width));
}

// A version 2 picture with one 4-bit PackBitsRect over the standard gray table, laid out as
// Inside Macintosh's sample: the rows follow at offset 0x100, each after its byte count.
ByteBuffer picture(int width, std::size_t rowBytes, const std::vector<ByteBuffer>& rows) {
    const int height = static_cast<int>(rows.size());
    ByteBuffer out;
    put16(out, 0); // picSize
    putRect(out, width, height);
    put16(out, 0x0011);
    put16(out, 0x02FF);
    put16(out, 0x0C00);
    put16(out, 0xFFFE);
    put16(out, 0);
    put32(out, 0x00480000);
    put32(out, 0x00480000);
    putRect(out, width, height);
    put32(out, 0);
    put16(out, 0x001E);
    put16(out, 0x0001);
    put16(out, 10);
    putRect(out, width, height);
    put16(out, 0x0098);
    put16(out, 0x8000 | static_cast<unsigned>(rowBytes));
    putRect(out, width, height);
    for (const unsigned word : {0u, 0u, 0u, 0u, 0x48u, 0u, 0x48u, 0u, 0u, 4u, 1u, 4u}) {
        put16(out, word); // pmVersion to cmpSize
    }
    for (int i = 0; i < 3; ++i) {
        put32(out, 0); // planeBytes, pmTable, pmReserved
    }
    put32(out, 36); // ctSeed
    put16(out, 0);
    put16(out, 15);
    for (unsigned i = 0; i < 16; ++i) {
        put16(out, i);
        for (int c = 0; c < 3; ++c) {
            put16(out, (15 - i) * 0x1111);
        }
    }
    putRect(out, width, height);
    putRect(out, width, height);
    put16(out, 0); // srcCopy
    for (const ByteBuffer& row : rows) {
        if (rowBytes >= 8) {
            rowBytes > 250 ? put16(out, static_cast<unsigned>(row.size()))
                           : out.push_back(static_cast<std::uint8_t>(row.size()));
        }
        out.insert(out.end(), row.begin(), row.end());
    }
    if (out.size() % 2 != 0) {
        out.push_back(0);
    }
    put16(out, 0x00FF);
    return out;
}

// Apple's TN1023 example: a run, a literal holding 0x80 as data, a run, a literal, a run.
const ByteBuffer appleExample{0xFE, 0xAA, 0x02, 0x80, 0x00, 0x2A, 0xFD, 0xAA,
                              0x03, 0x80, 0x00, 0x2A, 0x22, 0xF7, 0xAA};
const ByteBuffer appleExampleUnpacked{0xAA, 0xAA, 0xAA, 0x80, 0x00, 0x2A, 0xAA, 0xAA,
                                      0xAA, 0xAA, 0x80, 0x00, 0x2A, 0x22, 0xAA, 0xAA,
                                      0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA};

ByteBuffer withNoOps(ByteBuffer row) {
    row.insert(row.begin(), 0x80); // a -128 header is skipped, before a packet
    row.push_back(0x80);           // and as padding after the last one
    return row;
}

TEST(PictReader, UnpacksRowsByApplesRulesWithMinus128Skipped) {
    const auto decoded = decodePict(picture(48, 24, {appleExample, withNoOps(appleExample)}), 0);
    EXPECT_EQ(decoded.size.width, 48);
    EXPECT_EQ(decoded.size.height, 2);
    ByteBuffer twice = appleExampleUnpacked;
    twice.insert(twice.end(), appleExampleUnpacked.begin(), appleExampleUnpacked.end());
    EXPECT_EQ(decoded.packed, twice);
}

// Above 250 row bytes the byte count is a word; below 8 the rows are not packed; of rows longer
// than the width needs, only the bytes the width covers are kept.
TEST(PictReader, ReadsWordCountsUnpackedRowsAndOddWidths) {
    const ByteBuffer wideRow{0x81, 0x12, 0x81, 0x34, 0xFD, 0x78}; // runs of 128, 128 and 4
    ByteBuffer expectedWide(260, 0x12);
    std::fill(expectedWide.begin() + 128, expectedWide.end(), 0x34);
    std::fill(expectedWide.begin() + 256, expectedWide.end(), 0x78);
    EXPECT_EQ(decodePict(picture(520, 260, {wideRow}), 0).packed, expectedWide);

    const auto narrow = decodePict(picture(8, 4, {{0x01, 0x23, 0x45, 0x67}}), 0);
    EXPECT_EQ(narrow.packed, (ByteBuffer{0x01, 0x23, 0x45, 0x67}));

    const auto odd = decodePict(picture(15, 10, {{0xF9, 0xAB, 0x01, 0xCD, 0xEF}}), 0);
    EXPECT_EQ(odd.size.rowBytes(), 8);
    EXPECT_EQ(odd.packed, (ByteBuffer{0xAB, 0xAB, 0xAB, 0xAB, 0xAB, 0xAB, 0xAB, 0xAB}));
}

struct PictDamage {
    const char* name;
    std::function<void(ByteBuffer&)> apply;
    const char* fault;
};

void set16(ByteBuffer& bytes, std::size_t at, unsigned value) {
    bytes.at(at) = static_cast<std::uint8_t>(value >> 8);
    bytes.at(at + 1) = static_cast<std::uint8_t>(value);
}

constexpr std::size_t clipAt = 0x2A, pixMapAt = 0x38, pixelSizeAt = 0x54, grayTableAt = 0x6E;
constexpr std::size_t firstRowAt = 0x100;

const PictDamage pictDamages[] = {
    {"Version1", [](ByteBuffer& b) { set16(b, 0x0A, 0x1101); }, "no version opcode"},
    {"NoClip",
     [](ByteBuffer& b) {
         for (std::size_t at = clipAt; at < pixMapAt - 2; at += 2) {
             set16(b, at, 0x0000); // NOPs where the clip opcode and its region were
         }
     },
     "the pixel map comes before any clip region"},
    {"Bitmap", [](ByteBuffer& b) { set16(b, pixMapAt, 24); }, "1-bit bitmap, not a pixel map"},
    {"EightBitPixels", [](ByteBuffer& b) { set16(b, pixelSizeAt, 8); }, "8-bit pixels"},
    {"ColourTable", [](ByteBuffer& b) { set16(b, grayTableAt + 8 * 3 + 2, 0x1234); },
     "colour table entry 3 is not the standard gray"},
    {"RowTooLong", [](ByteBuffer& b) { b.at(firstRowAt + 1) = 0xFD; },
     "row 0 unpacks to more than its 24 bytes"},
    {"RowCountTooShort", [](ByteBuffer& b) { b.at(firstRowAt) = 14; },
     "row 0 ends inside a PackBits packet"},
    {"TooLarge", [](ByteBuffer& b) { set16(b, pixMapAt + 8, 2000); },
     "the pixel map is 2000 x 2 pixels"},
    {"LongComment", [](ByteBuffer& b) { set16(b, clipAt - 2, 0x00A1); },
     "holds opcode 0xA1, not one of a backdrop"},
    {"BytesAfterTheEnd",
     [](ByteBuffer& b) {
         b.insert(b.end(), {0x00, 0x00});
     },
     "bytes follow the end of the picture"},
    {"CutShort", [](ByteBuffer& b) { b.resize(firstRowAt + 20); }, "the picture ends inside"},
};

class DamagedPicture : public ::testing::TestWithParam<PictDamage> {};

INSTANTIATE_TEST_SUITE_P(Damages, DamagedPicture, ::testing::ValuesIn(pictDamages),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_P(DamagedPicture, IsRefusedWithItsFault) {
    ByteBuffer bytes = picture(48, 24, {appleExample, appleExample});
    GetParam().apply(bytes);
    try {
        decodePict(bytes, 0x1000);
        FAIL() << "decoded";
    } catch (const PackageReader::PackageFault& fault) {
        EXPECT_NE(fault.fault().what.find(GetParam().fault), std::string::npos) << fault.what();
        EXPECT_GE(fault.fault().offset, 0x1000u); // a file offset
    }
}

} // namespace
