/*
 * Tests how one bitmap row is packed and how packed rows are written into the slots of a template.
 * Packing is held to exact packets for chosen rows, and to a round trip through an independent
 * reader for random ones. The patch tests build a synthetic template whose slot lengths are known,
 * then check the written payloads, the untouched bytes around them, and the order in which errors
 * are found. The row builders supply the extremes: rows without runs, and rows mixing runs with
 * near-random bytes.
 */
#include "PackBitsReader.h"
#include "SyntheticTemplate.h"
#include "bitmap/NewtonBackdropBitmapPatcher.h"

#include <functional>
#include <gtest/gtest.h>
#include <random>
#include <string>

namespace kestrelbay {
namespace {

using NewtonBackdropBitmapPatcher::packBitsRow;
using NewtonBackdropBitmapPatcher::patchBitmap;

// A row in which no two neighbours are equal.
ByteBuffer unevenRow(std::size_t length) {
    ByteBuffer row(length);
    for (std::size_t i = 0; i < length; ++i)
        row[i] = static_cast<std::uint8_t>(i * 7 + 1);
    return row;
}

ByteBuffer concat(std::initializer_list<ByteBuffer> parts) {
    ByteBuffer out;
    for (const auto& part : parts)
        out.insert(out.end(), part.begin(), part.end());
    return out;
}

// The expected packing of unevenRow(length), for lengths 129 to 256 only: one full literal of 128
// bytes and one for the rest. A literal header is its byte count less one, so for 218 the second
// header is 89 and covers 90 bytes.
ByteBuffer twoLiterals(std::size_t length) {
    const ByteBuffer row = unevenRow(length);
    return concat({{0x7F},
                   ByteBuffer(row.begin(), row.begin() + 128),
                   {static_cast<std::uint8_t>(length - 129)},
                   ByteBuffer(row.begin() + 128, row.end())});
}

// Rows of mixed runs and literals, so that they pack to many different lengths.
ByteBuffer mixedRow(std::mt19937& rng, std::size_t length) {
    ByteBuffer row;
    while (row.size() < length) {
        const std::size_t left = length - row.size();
        // Pieces reach 140 bytes, so some runs and literals must be split at the 128-byte packet
        // limit; the minimum with left makes the row end at exactly the wanted length.
        const std::size_t piece = std::min<std::size_t>(left, 1 + rng() % 140);
        if (rng() % 2)
            row.insert(row.end(), piece, static_cast<std::uint8_t>(rng() % 16));
        else
            for (std::size_t i = 0; i < piece; ++i)
                row.push_back(static_cast<std::uint8_t>(rng() % 4));
    }
    return row;
}

// An action that throws nothing fails the test, and an exception of another type is not caught
// here.
void expectError(const std::function<void()>& action, int code, const std::string& message) {
    try {
        action();
        ADD_FAILURE() << "no error, expected code " << code;
    } catch (const DomainError& error) {
        EXPECT_EQ(error.domain(), "NewtonBackdropBitmapPatcher");
        EXPECT_EQ(error.code(), code);
        EXPECT_EQ(error.message(), message);
    }
}

TEST(PackBitsRow, PacketVectors) {
    struct Case {
        std::string name;
        ByteBuffer row;
        ByteBuffer packed;
    };
    // A run header is 1 minus the run length as a signed byte. 218 equal bytes split into 128
    // (-127, 0x81) and 90 (-89, 0xA7). Runs begin at three bytes: a pair stays literal, even as
    // the remainder of a run of 130.
    const std::vector<Case> cases = {
        {"empty", {}, {}},
        {"one byte", {0x42}, {0x00, 0x42}},
        {"218 equal bytes", ByteBuffer(218, 0x5A), {0x81, 0x5A, 0xA7, 0x5A}},
        {"160 equal bytes", ByteBuffer(160, 0x5A), {0x81, 0x5A, 0xE1, 0x5A}},
        {"218 bytes, no equal neighbours", unevenRow(218), twoLiterals(218)},
        {"160 bytes, no equal neighbours", unevenRow(160), twoLiterals(160)},
        {"pair then literal", {0xAA, 0xAA, 0xBB}, {0x02, 0xAA, 0xAA, 0xBB}},
        {"run of three then literal", {0xAA, 0xAA, 0xAA, 0xBB}, {0xFE, 0xAA, 0x00, 0xBB}},
        {"literal stops before a run", {0xBB, 0xAA, 0xAA, 0xAA}, {0x00, 0xBB, 0xFE, 0xAA}},
        {"run of 2", ByteBuffer(2, 7), {0x01, 7, 7}},
        {"run of 3", ByteBuffer(3, 7), {0xFE, 7}},
        {"run of 128", ByteBuffer(128, 7), {0x81, 7}},
        {"run of 129", ByteBuffer(129, 7), {0x81, 7, 0x00, 7}},
        {"run of 130", ByteBuffer(130, 7), {0x81, 7, 0x01, 7, 7}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(packBitsRow(c.row), c.packed) << c.name;
}

TEST(PackBitsRow, UnpacksToTheSameRowWithinTheWorstCaseBound) {
    std::mt19937 rng(99);
    for (int round = 0; round < 400; ++round) {
        const std::size_t length = round % 3 == 0 ? 218 : round % 3 == 1 ? 160 : rng() % 600;
        const ByteBuffer row = mixedRow(rng, length);
        const ByteBuffer packed = packBitsRow(row);
        // The reader returns an empty optional for a cut-off packet, so malformed output fails
        // here as well as wrong bytes.
        EXPECT_EQ(PackBitsReader::unpackBits(packed), row) << "round " << round;
        // The bound is one header per started block of 128 bytes: 160 bytes may take 162, and an
        // empty row takes none.
        EXPECT_LE(packed.size(), length + (length + 127) / 128) << "round " << round;
    }
}

class PatchBitmapTest : public ::testing::TestWithParam<BackdropOrientation> {};

TEST_P(PatchBitmapTest, WritesEveryRowIntoItsSlot) {
    const BitmapSize size = targetBitmapSize(GetParam());
    const auto rowBytes = static_cast<std::size_t>(size.rowBytes());
    std::mt19937 rng(5);
    ByteBuffer bitmap;
    std::vector<ByteBuffer> packedRows;
    std::vector<int> slotLengths;
    for (int i = 0; i < size.rowCount(); ++i) {
        const ByteBuffer row = mixedRow(rng, rowBytes);
        bitmap.insert(bitmap.end(), row.begin(), row.end());
        packedRows.push_back(packBitsRow(row));
        // Exact fits, one byte to spare and two bytes to spare, in turn.
        slotLengths.push_back(static_cast<int>(packedRows.back().size()) + i % 3);
    }
    // Slot lengths are stored in one byte each. That holds here: a 218-byte row packs to at most
    // 220 bytes, and two spare ones make 222.
    const auto synthetic = SyntheticTemplate::make(slotLengths);

    const ByteBuffer patched = patchBitmap(synthetic.bytes, GetParam(), bitmap);

    // Must stop the test on failure, because the slot offsets below are used as iterators into
    // patched.
    ASSERT_EQ(patched.size(), synthetic.bytes.size());
    std::vector<bool> inPayload(patched.size(), false);
    for (std::size_t i = 0; i < synthetic.slots.size(); ++i) {
        const auto& slot = synthetic.slots[i];
        const auto begin = patched.begin() + slot.payloadOffset;
        const ByteBuffer written(begin, begin + slot.payloadLen);
        const ByteBuffer row(bitmap.begin() + static_cast<std::ptrdiff_t>(i * rowBytes),
                             bitmap.begin() + static_cast<std::ptrdiff_t>((i + 1) * rowBytes));
        EXPECT_EQ(PackBitsReader::unpackBits(written), row) << "row " << i;
        // Spare bytes are filled with 0x80, the no-op header, so a decoder reading the whole slot
        // still gets exactly one row.
        EXPECT_EQ(written, concat({packedRows[i], ByteBuffer(i % 3, 0x80)})) << "row " << i;
        std::fill_n(inPayload.begin() + slot.payloadOffset, slot.payloadLen, true);
    }
    // Everything outside the payloads, including the count byte before each slot, must stay as it
    // was; a changed count would break the chain.
    for (std::size_t p = 0; p < patched.size(); ++p) {
        if (!inPayload[p]) {
            ASSERT_EQ(patched[p], synthetic.bytes[p]) << "byte " << p;
        }
    }
}

TEST_P(PatchBitmapTest, LooksForTheStreamFirstThenChecksTheBitmapSize) {
    const BitmapSize size = targetBitmapSize(GetParam());
    const std::size_t length = size.packedLength();
    const std::string noStream = "Could not locate bitmap stream in template.";
    const std::string mismatch = "Internal error: packed image size mismatch.";
    const auto oneRowShort = SyntheticTemplate::make(size.rowCount() - 1, 200);
    // Even a bitmap of the right length gives code 1 here, which shows that the stream is looked
    // for first.
    for (const std::size_t bitmapLength : {length, length + 1, std::size_t{0}})
        expectError([&] { patchBitmap(oneRowShort.bytes, GetParam(), ByteBuffer(bitmapLength)); },
                    1, noStream);
    // Slots of one byte hold no row, so packing any row would fail with code 3 instead.
    const auto tinySlots = SyntheticTemplate::make(size.rowCount(), 1);
    // The two orientations need 54,500 and 58,400 bytes, so taking one from the sum leaves the
    // other: a bitmap made for the wrong orientation.
    const std::size_t otherLength = 54'500 + 58'400 - length;
    for (const std::size_t bitmapLength : {std::size_t{0}, length - 1, length + 1, otherLength})
        expectError([&] { patchBitmap(tinySlots.bytes, GetParam(), ByteBuffer(bitmapLength)); }, 2,
                    mismatch);
}

// Test names may hold only letters, digits and underscores and must be unique, so the raw
// orientation values have to meet that too.
INSTANTIATE_TEST_SUITE_P(Orientations, PatchBitmapTest, ::testing::ValuesIn(allOrientations),
                         [](const auto& info) { return std::string(rawValue(info.param)); });

TEST(PatchBitmap, NamesTheFirstRowThatDoesNotFit) {
    const BitmapSize size = targetBitmapSize(BackdropOrientation::vertical);
    const auto rowBytes = static_cast<std::size_t>(size.rowBytes());
    // A row of 160 equal bytes packs to 4, so the untouched rows fit their slots of 10.
    ByteBuffer bitmap(size.packedLength(), 0x33);
    // Row 3: 136 uneven bytes and a run of 24 pack to 129 + 9 + 2 = 140 bytes.
    const ByteBuffer complexRow = concat({unevenRow(136), ByteBuffer(24, 0xEE)});
    // Guards the 140 expected in the message below. The last uneven byte is 0xB2, so it does not
    // join the run of 0xEE.
    ASSERT_EQ(packBitsRow(complexRow).size(), 140u);
    std::copy(complexRow.begin(), complexRow.end(), bitmap.begin() + 2 * rowBytes);
    // Row 5 would not fit either, but only the first one is reported.
    const ByteBuffer uneven = unevenRow(rowBytes);
    std::copy(uneven.begin(), uneven.end(), bitmap.begin() + 4 * rowBytes);
    std::vector<int> slotLengths(static_cast<std::size_t>(size.rowCount()), 10);
    // Indexes count from 0 and the message from 1: index 2 is row 3, which needs 140 bytes but
    // gets 131. Row 5 needs 162 and gets 4.
    slotLengths[2] = 131;
    slotLengths[4] = 4;
    const auto synthetic = SyntheticTemplate::make(slotLengths);

    expectError([&] { patchBitmap(synthetic.bytes, BackdropOrientation::vertical, bitmap); }, 3,
                "Image is too complex for this template. Row 3 needs 140 bytes, template allows "
                "131.");
}

} // namespace
} // namespace kestrelbay
