/*
 * Checks the bytes that a PartWriter collects. Apart from the test of integer refs, each test
 * begins a part at file offset 0x100, adds objects to it and reads the resulting words back from
 * part.bytes. A ref to an object counts from the start of the file and carries a tag of 1, so
 * partOffset must turn it into an index before wordAt can read there. Objects are appended in call
 * order, and several expected offsets depend on what was written before.
 */
#include "template-builder/NewtonObjects.h"

#include <gtest/gtest.h>

namespace {

using namespace kestrelbay::NewtonObjects;
using kestrelbay::ByteBuffer;

constexpr std::uint32_t partAt = 0x100;
constexpr std::uint8_t fill = 0xBA;

// Joins four bytes, highest first: 00 00 10 41 gives 0x00001041. The checked at() throws when a
// part came out too short.
std::uint32_t wordAt(const ByteBuffer& bytes, std::size_t at) {
    return std::uint32_t{bytes.at(at)} << 24 | std::uint32_t{bytes.at(at + 1)} << 16 |
           std::uint32_t{bytes.at(at + 2)} << 8 | bytes.at(at + 3);
}

// Valid for refs to objects of this part, not for integers or nilRef: 0x111 - 1 - 0x100 = 16.
std::size_t partOffset(Ref ref) {
    return ref - 1 - partAt;
}

TEST(NewtonObjects, IntegerRefsKeepThirtyBits) {
    // The value moves up two bits and the low two stay 0: 42 * 4 = 168 = 0xA8.
    EXPECT_EQ(integerRef(42), 0x000000A8u);
    EXPECT_EQ(integerRef(-1), 0xFFFFFFFCu);
    EXPECT_EQ(integerRef(maxInteger), 0x7FFFFFFCu);
    EXPECT_EQ(integerRef(minInteger), 0x80000000u);
    // 0x7FFFFFFC / 4 = 2^29 - 1 is the largest value. One more would shift to 0x80000000, the word
    // that minInteger already has.
    EXPECT_THROW(integerRef(maxInteger + 1), std::out_of_range);
    EXPECT_THROW(integerRef(minInteger - 1), std::out_of_range);
}

TEST(NewtonObjects, PartStartsWithRootArrayWhoseSlotIsThePartFrame) {
    PartWriter part = beginPart(partAt, fill);
    const Ref frameRef = frame(part, {{"book", nilRef}});
    // The root array exists before the frame does, so its slot at byte 12 is filled in afterwards.
    setPartFrame(part, frameRef);
    EXPECT_EQ(wordAt(part.bytes, 0), 0x00001041u); // size 16, array
    EXPECT_EQ(wordAt(part.bytes, 4), 0u);          // gc word: 8-byte alignment
    EXPECT_EQ(wordAt(part.bytes, 8), nilRef);      // class NIL
    EXPECT_EQ(wordAt(part.bytes, 12), frameRef);
    EXPECT_EQ(frameRef & 7, 1u) << "objects start 8-aligned in the file";
    // 0x104 is no multiple of 8, so aligned offsets within the part would not be aligned in the
    // file.
    EXPECT_THROW(beginPart(partAt + 4, fill), std::invalid_argument);
}

TEST(NewtonObjects, SymbolIsWrittenOnceWithClassHashAndName) {
    PartWriter part = beginPart(partAt, fill);
    const Ref book = symbol(part, "book");
    EXPECT_EQ(symbol(part, "book"), book);
    EXPECT_EQ(book, partAt + 16 + 1);
    const std::size_t at = partOffset(book);
    EXPECT_EQ(wordAt(part.bytes, at), 0x00001540u); // 16 + "book" + NUL = 0x15, binary
    EXPECT_EQ(wordAt(part.bytes, at + 8), symbolClassRef);
    EXPECT_EQ(wordAt(part.bytes, at + 12), 0xCACB2B13u);
    // 21 bytes are padded to 24. Comparing up to the end of the part also shows that the second
    // symbol() call appended nothing.
    EXPECT_EQ(ByteBuffer(part.bytes.begin() + at + 16, part.bytes.end()),
              (ByteBuffer{'b', 'o', 'o', 'k', 0, fill, fill, fill}));
    const std::size_t before = part.bytes.size();
    EXPECT_THROW(symbol(part, "caf\xC3\xA9"), std::invalid_argument);
    EXPECT_EQ(part.bytes.size(), before) << "nothing half-written";
}

TEST(NewtonObjects, StringIsUtf16WithNulAndPaddingOutsideItsSize) {
    PartWriter part = beginPart(partAt, fill);
    const Ref hello = string(part, "Hello World!");
    const Ref zeroPadded = string(part, "Hello World!", 0x00);
    const std::size_t at = partOffset(hello);
    EXPECT_EQ(wordAt(part.bytes, at), (38u << 8) | 0x40); // 12 + 2 * (12 + 1)
    EXPECT_EQ(wordAt(part.bytes, at + 8), symbol(part, "string"));
    EXPECT_EQ(part.bytes[at + 12], 0x00);
    EXPECT_EQ(part.bytes[at + 13], 'H');
    EXPECT_EQ(wordAt(part.bytes, at + 36), 0x0000BABAu) << "NUL, then padding to 40";
    // The "string" symbol was written ahead of the first string, so the second one follows
    // directly after 40 bytes.
    EXPECT_EQ(partOffset(zeroPadded), at + 40);
    EXPECT_EQ(wordAt(part.bytes, at + 40 + 36), 0u);
    EXPECT_THROW(string(part, "\xC3\xA9"), std::invalid_argument);
}

TEST(NewtonObjects, FramesWithTheSameTagsShareOneMap) {
    PartWriter part = beginPart(partAt, fill);
    const Ref first = frame(part, {{"left", integerRef(1)}, {"top", integerRef(2)}});
    const Ref second = frame(part, {{"left", integerRef(3)}, {"top", integerRef(4)}});
    const Ref other = frame(part, {{"top", integerRef(5)}, {"left", integerRef(6)}});
    const std::size_t at = partOffset(first);
    // In a frame, the word at 8 refers to the map that lists its tags.
    const Ref map = wordAt(part.bytes, at + 8);
    EXPECT_EQ(wordAt(part.bytes, at), (20u << 8) | 0x43); // 12 + 4 * 2, frame
    EXPECT_EQ(wordAt(part.bytes, at + 12), integerRef(1));
    EXPECT_EQ(wordAt(part.bytes, at + 16), integerRef(2));
    EXPECT_EQ(wordAt(part.bytes, partOffset(second) + 8), map);
    EXPECT_NE(wordAt(part.bytes, partOffset(other) + 8), map) << "tag order matters";

    const std::size_t mapAt = partOffset(map);
    EXPECT_EQ(wordAt(part.bytes, mapAt), (24u << 8) | 0x41); // 16 + 4 * 2, array
    // A map keeps flags where other arrays keep their class.
    EXPECT_EQ(wordAt(part.bytes, mapAt + 8), kMapShared);
    EXPECT_EQ(wordAt(part.bytes, mapAt + 12), nilRef); // no supermap
    EXPECT_EQ(wordAt(part.bytes, mapAt + 16), symbol(part, "left"));
    EXPECT_EQ(wordAt(part.bytes, mapAt + 20), symbol(part, "top"));
}

TEST(NewtonObjects, ArraysAndBinariesCarryTheirClass) {
    PartWriter part = beginPart(partAt, fill);
    const ByteBuffer data{1, 2, 3};
    const Ref picture = binary(part, symbol(part, "picture"), data);
    const Ref list = plainArray(part, {picture, trueRef});
    // 12 + 3 data bytes = 15; the fill byte at index 15 completes 16 and is not counted in the
    // size.
    EXPECT_EQ(wordAt(part.bytes, partOffset(picture)), (15u << 8) | 0x40);
    EXPECT_EQ(part.bytes[partOffset(picture) + 15], fill);
    EXPECT_EQ(wordAt(part.bytes, partOffset(list)), (20u << 8) | 0x41);
    EXPECT_EQ(wordAt(part.bytes, partOffset(list) + 8), symbol(part, "array"));
    EXPECT_EQ(wordAt(part.bytes, partOffset(list) + 12), picture);
    EXPECT_EQ(wordAt(part.bytes, partOffset(list) + 16), trueRef);
    EXPECT_EQ(part.bytes.size() % 8, 0u);
}

} // namespace
