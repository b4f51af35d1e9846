/*
 * Checks the byte and text helpers that patching a field is built from. Byte search finds where a
 * pattern starts, the encoders turn UTF-8 into UTF-16BE or plain bytes, and the prefix and count
 * functions work on grapheme clusters. fitToField then brings a replacement to the exact length of
 * a field and replaceRange writes bytes over part of a buffer without resizing it. Invalid UTF-8
 * is expected to become U+FFFD and not to fail, whereas lengths and ranges that cannot work must
 * throw std::out_of_range.
 */
#include "template/TextTools.h"

#include "TestBytes.h"

#include <gtest/gtest.h>
#include <stdexcept>

namespace kestrelbay::NewtonPkgPatcher {
namespace {

using testing::ascii;
using testing::be16;

struct OccurrenceCase {
    const char* name;
    ByteBuffer buffer;
    ByteBuffer pattern;
    // Ascending, since the first entry is also what firstOccurrence must return.
    std::vector<std::size_t> starts;
};

// After a hit the search moves on by one byte, not by the pattern's length: "aa" is found in "aaa"
// at 0 and 1. An empty pattern matches nowhere.
TEST(ByteSearch, FindsEveryOccurrenceAndTheFirstOne) {
    const OccurrenceCase cases[] = {
        {"overlapping", ascii("aaa"), ascii("aa"), {0, 1}},
        {"whole buffer", ascii("abc"), ascii("abc"), {0}},
        {"longer pattern", ascii("ab"), ascii("abc"), {}},
        {"empty pattern", ascii("abc"), {}, {}},
        {"empty buffer", {}, ascii("a"), {}},
        {"absent", ascii("abcabc"), ascii("cb"), {}},
        {"odd offset", {0x00, 0x41, 0x00, 0x41}, {0x41, 0x00}, {1}},
        {"at the very end", ascii("xyzab"), ascii("ab"), {3}},
        {"separate and overlapping", ascii("abababxab"), ascii("abab"), {0, 2}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(allOccurrences(c.buffer, c.pattern), c.starts);
        const auto first = firstOccurrence(c.buffer, c.pattern);
        if (c.starts.empty()) {
            EXPECT_FALSE(first.has_value());
        } else {
            // Stops the test here, as the next line dereferences the optional.
            ASSERT_TRUE(first.has_value());
            // The end is exclusive: "ab" in "xyzab" gives 3 and 5. The extra parentheses keep the
            // macro from splitting its arguments at the comma inside the braces.
            EXPECT_EQ(*first, (ByteRange{c.starts.front(), c.starts.front() + c.pattern.size()}));
        }
    }
}

struct EncodingCase {
    const char* name;
    std::string_view text;
    ByteBuffer utf16;
};

TEST(Utf16BE, EncodesScalarsAndReplacesInvalidUtf8) {
    // One U+FFFD stands for a sequence that began validly and broke off, so E2 82 gives one. Bytes
    // that can't continue such a start each get their own: C0 80 gives two and the encoded
    // surrogate ED A0 80 three. Literals are split after some escapes because a hex escape would
    // otherwise take in the following letter.
    const EncodingCase cases[] = {
        {"empty", "", {}},
        {"ASCII", "A", {0x00, 0x41}},
        {"Latin-1", "\u00E9", {0x00, 0xE9}},
        {"BMP", "\u20AC", {0x20, 0xAC}},
        {"surrogate pair", "\U0001F600", {0xD8, 0x3D, 0xDE, 0x00}},
        {"embedded NUL", std::string_view("a\0b", 3), {0x00, 0x61, 0x00, 0x00, 0x00, 0x62}},
        {"stray byte",
         "a\xFF"
         "b",
         {0x00, 0x61, 0xFF, 0xFD, 0x00, 0x62}},
        {"overlong NUL", "\xC0\x80", {0xFF, 0xFD, 0xFF, 0xFD}},
        {"encoded surrogate", "\xED\xA0\x80", {0xFF, 0xFD, 0xFF, 0xFD, 0xFF, 0xFD}},
        {"truncated at the end", "A\xE2\x82", {0x00, 0x41, 0xFF, 0xFD}},
        {"truncated before ASCII",
         "\xF0\x9F"
         "A",
         {0xFF, 0xFD, 0x00, 0x41}},
        {"lead above F4", "\xF5\x80", {0xFF, 0xFD, 0xFF, 0xFD}},
        {"above U+10FFFF", "\xF4\x90\x80\x80", {0xFF, 0xFD, 0xFF, 0xFD, 0xFF, 0xFD, 0xFF, 0xFD}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(utf16BEBytes(c.text), c.utf16);
        // Builds the terminated form from the plain one, so even empty text must give two zero
        // bytes.
        ByteBuffer terminated = c.utf16;
        terminated.insert(terminated.end(), {0x00, 0x00});
        EXPECT_EQ(utf16BETerminated(c.text), terminated);
    }
}

TEST(Utf16BE, TerminatedIdentifierPrefix) {
    EXPECT_EQ(utf16BETerminated("A!:"),
              (ByteBuffer{0x00, 0x41, 0x00, 0x21, 0x00, 0x3A, 0x00, 0x00}));
}

TEST(AsciiBytes, KeepsAsciiAndReplacesInvalidUtf8) {
    const ByteBuffer marker = asciiBytes("bookBuilt with Newton Press");
    EXPECT_EQ(marker.size(), 27u);
    EXPECT_EQ(marker, ascii("bookBuilt with Newton Press"));
    // The replacement is U+FFFD in UTF-8, three bytes, so the result can be longer than the input:
    // two bytes become four.
    EXPECT_EQ(asciiBytes("a\x80"), (ByteBuffer{0x61, 0xEF, 0xBF, 0xBD}));
}

struct PrefixCase {
    const char* name;
    std::string_view text;
    std::size_t count;
    std::string_view prefix;
};

// The count is in characters as a reader sees them: four regional indicators are two flags, and a
// count of 1 keeps the first pair whole. Invalid bytes are replaced even when nothing is cut off,
// as in the truncated sequence with a count of 9.
TEST(TextPrefix, CutsAtGraphemeClusters) {
    const PrefixCase cases[] = {
        {"shorter than count", "Backdrop", 12, "Backdrop"},
        {"first letters", "Backdrop", 4, "Back"},
        {"zero", "Backdrop", 0, ""},
        {"empty", "", 3, ""},
        {"combining accent", "e\u0301tude", 1, "e\u0301"},
        {"combining accent then letter", "e\u0301tude", 2, "e\u0301t"},
        {"flags", "\U0001F1E9\U0001F1EA\U0001F1EB\U0001F1F7", 1, "\U0001F1E9\U0001F1EA"},
        {"emoji sequence", "\U0001F469\u200D\U0001F469\u200D\U0001F467x", 1,
         "\U0001F469\u200D\U0001F469\u200D\U0001F467"},
        {"CR LF", "\r\nA", 1, "\r\n"},
        {"Hangul syllable from jamo", "\u1100\u1161\u11A8B", 1, "\u1100\u1161\u11A8"},
        {"invalid UTF-8 becomes U+FFFD",
         "a\xFF"
         "bc",
         2, "a\uFFFD"},
        {"truncated sequence", "ab\xE2\x82", 9, "ab\uFFFD"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(textPrefix(c.text, c.count), c.prefix);
    }
}

TEST(CharacterCount, CountsGraphemeClusters) {
    EXPECT_EQ(characterCount(""), 0u);
    EXPECT_EQ(characterCount("Backdrop"), 8u);
    EXPECT_EQ(characterCount("e\u0301tude"), 5u);
    EXPECT_EQ(characterCount("\U0001F1E9\U0001F1EA\U0001F1EB\U0001F1F7"), 2u);
    EXPECT_EQ(characterCount("\U0001F469\u200D\U0001F469\u200D\U0001F467"), 1u);
    // Both invalid bytes become a U+FFFD of their own, and each counts as a character.
    EXPECT_EQ(characterCount("\xC0\x80"), 2u);
}

// Gives 1, 2, 3 and so on, so every kept byte shows its position. Up to 185 bytes, none of them
// equals the 0x00 or 0xBA used as fill.
ByteBuffer counting(std::size_t length) {
    ByteBuffer bytes(length);
    for (std::size_t i = 0; i < length; ++i) {
        bytes[i] = static_cast<std::uint8_t>(i + 1);
    }
    return bytes;
}

struct FitCase {
    const char* name;
    std::size_t replacementLength;
    std::size_t fieldLength;
    std::uint8_t fill;
    ByteBuffer expected;
};

// Only a replacement that is too long gets a NUL: 34 bytes into 32 keeps the first 30 and closes
// with 00 00. A shorter one is filled with no NUL added, and an exact one stays unchanged, so the
// caller must bring its own terminator.
TEST(FitToField, CutsClosesOrFills) {
    ByteBuffer cut = counting(30);
    cut.insert(cut.end(), {0x00, 0x00});
    ByteBuffer filledBA = counting(26);
    filledBA.insert(filledBA.end(), {0xBA, 0xBA});
    ByteBuffer filledNul = counting(27);
    filledNul.push_back(0x00);
    const FitCase cases[] = {
        {"longer is cut and closed", 34, 32, 0xBA, cut},
        {"shorter by two", 26, 28, 0xBA, filledBA},
        {"shorter by one", 27, 28, 0x00, filledNul},
        {"exact", 32, 32, 0xBA, counting(32)},
        {"one longer, shortest field", 3, 2, 0xBA, {0x00, 0x00}},
        {"empty into two", 0, 2, 0xBA, {0xBA, 0xBA}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(fitToField(counting(c.replacementLength), c.fieldLength, c.fill), c.expected);
    }
}

// The minimum of two bytes holds for every replacement, even an empty one that would fit a field
// of length 0.
TEST(FitToField, RejectsFieldsTooShortForANul) {
    EXPECT_THROW(fitToField(counting(3), 1, 0xBA), std::out_of_range);
    EXPECT_THROW(fitToField({}, 0, 0xBA), std::out_of_range);
}

TEST(ReplaceRange, OverwritesOnlyTheRange) {
    ByteBuffer buffer = counting(8);
    replaceRange(buffer, 3, ByteBuffer{0xA0, 0xA1});
    EXPECT_EQ(buffer, (ByteBuffer{1, 2, 3, 0xA0, 0xA1, 6, 7, 8}));
    replaceRange(buffer, 6, ByteBuffer{0xB0, 0xB1});
    EXPECT_EQ(buffer, (ByteBuffer{1, 2, 3, 0xA0, 0xA1, 6, 0xB0, 0xB1}));
    // An empty range right at the end is still inside the buffer; one byte further it is refused,
    // as the next test shows.
    replaceRange(buffer, 8, ByteBuffer{});
    EXPECT_EQ(buffer.size(), 8u);
}

TEST(ReplaceRange, RefusesARangePastTheEnd) {
    const ByteBuffer original = counting(8);
    ByteBuffer buffer = original;
    EXPECT_THROW(replaceRange(buffer, 7, ByteBuffer{0xA0, 0xA1}), std::out_of_range);
    EXPECT_THROW(replaceRange(buffer, 9, ByteBuffer{}), std::out_of_range);
    // SIZE_MAX + 1 wraps to 0, so a check that adds start and length would let this range through.
    EXPECT_THROW(replaceRange(buffer, SIZE_MAX, ByteBuffer{0xA0}), std::out_of_range);
    // A refused call must not have written part of its bytes first.
    EXPECT_EQ(buffer, original);
}

} // namespace
} // namespace kestrelbay::NewtonPkgPatcher
