#include "template/Utf8.h"

#include <gtest/gtest.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

// The text tools decode UTF-8 on their own, so that the web page needs no ICU; ICU's strict
// decoding is what they must match, byte for byte, on every input.
namespace kestrelbay::unicode {
namespace {

std::u16string icuFromUtf8(const std::string& text) {
    const icu::UnicodeString units =
        icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), int32_t(text.size())));
    return std::u16string(units.getBuffer(), std::size_t(units.length()));
}

std::optional<char32_t> icuNext(const std::string& text, std::size_t& offset) {
    auto i = int32_t(offset);
    UChar32 c;
    U8_NEXT(reinterpret_cast<const uint8_t*>(text.data()), i, int32_t(text.size()), c);
    offset = std::size_t(i);
    return c < 0 ? std::nullopt : std::optional<char32_t>(char32_t(c));
}

std::optional<char32_t> icuPrevious(const std::string& text, std::size_t& offset) {
    auto i = int32_t(offset);
    UChar32 c;
    U8_PREV(reinterpret_cast<const uint8_t*>(text.data()), 0, i, c);
    offset = std::size_t(i);
    return c < 0 ? std::nullopt : std::optional<char32_t>(char32_t(c));
}

void expectSameAsIcu(const std::string& text) {
    ASSERT_EQ(fromUtf8(text), icuFromUtf8(text)) << testing::PrintToString(text);
    std::size_t ours = 0;
    std::size_t theirs = 0;
    ASSERT_EQ(nextCodePoint(text, ours), icuNext(text, theirs)) << testing::PrintToString(text);
    ASSERT_EQ(ours, theirs) << testing::PrintToString(text);
    ours = theirs = text.size();
    const auto c = previousCodePoint(text, 0, ours);
    ASSERT_EQ(c, icuPrevious(text, theirs)) << testing::PrintToString(text);
    if (c) {
        ASSERT_EQ(ours, theirs) << testing::PrintToString(text);
    }
}

// Every byte value in the first two places, and behind the leads of longer sequences the bytes
// where the rules of the lead bytes E0, ED, F0 and F4 change.
TEST(Utf8, DecodesEveryShortSequenceAsIcuDoes) {
    const std::uint8_t edges[] = {0x00, 0x41, 0x7F, 0x80, 0x8F, 0x90, 0x9F, 0xA0, 0xBF, 0xC0,
                                  0xC1, 0xC2, 0xDF, 0xE0, 0xED, 0xEF, 0xF0, 0xF4, 0xF5, 0xFF};
    for (int a = 0; a < 256; ++a) {
        for (int b = 0; b < 256; ++b) {
            const std::string pair{char(a), char(b)};
            expectSameAsIcu(pair.substr(0, 1));
            expectSameAsIcu(pair);
            if (a < 0xE0)
                continue;
            for (const std::uint8_t c : edges) {
                for (const std::uint8_t d : edges)
                    expectSameAsIcu(pair + char(c) + char(d));
                expectSameAsIcu(pair + char(c));
            }
        }
    }
}

TEST(Utf8, EncodesBackWhatItDecodes) {
    const std::string text = "A\xC3\xA9\xE2\x80\xA8\xF0\x9F\x98\x80\xED\xA0\x80";
    EXPECT_EQ(toUtf8(fromUtf8(text)),
              "A\xC3\xA9\xE2\x80\xA8\xF0\x9F\x98\x80\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD");
    EXPECT_EQ(toUtf8(u"\xD800x"), "\xEF\xBF\xBDx");
}

} // namespace
} // namespace kestrelbay::unicode
