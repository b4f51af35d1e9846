#include "generation/PackageNaming.h"

#include <gtest/gtest.h>

namespace {

// Names a table row by its label in test listings.
template <typename Case>
requires requires(const Case& c) {
    c.label;
}
void PrintTo(const Case& c, std::ostream* out) {
    *out << c.label;
}

using kestrelbay::PackageNaming::internalPackageName;
using kestrelbay::PackageNaming::isUsableName;
using kestrelbay::PackageNaming::sanitizedFileName;

struct NamingCase {
    const char* label;
    std::string typed;
    std::string internalName;
    std::string fileStem;
    bool usable = true; // gives the package a title
};

class PackageNaming : public ::testing::TestWithParam<NamingCase> {};

TEST_P(PackageNaming, InternalNameAndFileStem) {
    const NamingCase& c = GetParam();
    const std::string internal = internalPackageName(c.typed);
    EXPECT_EQ(internal, c.internalName);
    EXPECT_EQ(sanitizedFileName(internal), c.fileStem);
    EXPECT_EQ(isUsableName(c.typed), c.usable);
}

// U+1F600 (four UTF-8 bytes), and "e" with a combining acute accent: one character each.
const std::string emoji = "\xF0\x9F\x98\x80";
const std::string eAcute = "e\xCC\x81";
// Man, zero-width joiner, woman, zero-width joiner, girl: one character of 18 bytes.
const std::string family =
    "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7";

std::string repeated(const std::string& text, int count) {
    std::string out;
    for (int i = 0; i < count; ++i)
        out += text;
    return out;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PackageNaming,
    ::testing::Values(
        NamingCase{"InnerSpace", "My Pic", "My Pic      ", "My Pic"},
        NamingCase{"FifteenCharsCutToTwelve", "ABCDEFGHIJKLMNO", "ABCDEFGHIJKL", "ABCDEFGHIJKL"},
        NamingCase{"CutLeavesTrailingSpaceOutOfFileName", "ABCDEFGHIJK LMN", "ABCDEFGHIJK ",
                   "ABCDEFGHIJK"},
        NamingCase{"Empty", "", "            ", "Backdrop", false},
        NamingCase{"SpacesOnly", "     ", "            ", "Backdrop", false},
        // What lies past the twelfth character never reaches the package.
        NamingCase{"TextOnlyPastTheCut", std::string(12, ' ') + "Pic", "            ", "Backdrop",
                   false},
        NamingCase{"LeadingSpaceKeptInTextsOnly", " Pic", " Pic        ", "Pic"},
        NamingCase{"SlashAndColon", "a/b:c", "a/b:c       ", "a_b_c"},
        NamingCase{"TwoSlashesTwoUnderscores", "a//b", "a//b        ", "a__b"},
        NamingCase{"AllTenForbidden", "/\\:?%*|\"<>", "/\\:?%*|\"<>  ", "__________"},
        NamingCase{"DotStays", "v1.2", "v1.2        ", "v1.2"},
        NamingCase{"OnlyForbiddenLeft", " / ", " /          ", "_"},
        NamingCase{"TabsAndLineBreaksTrimmed", "\t\nPic\r\n", "\t\nPic\r\n      ", "Pic"},
        // U+00A0 no-break space, U+3000 ideographic space, U+2028 line separator, U+0085
        NamingCase{"UnicodeWhiteSpaceTrimmed", "\xC2\xA0Pic\xE3\x80\x80",
                   "\xC2\xA0Pic\xE3\x80\x80       ", "Pic"},
        NamingCase{"UnicodeWhiteSpaceOnly", "\t\xC2\xA0\xE3\x80\x80\xE2\x80\xA8",
                   "\t\xC2\xA0\xE3\x80\x80\xE2\x80\xA8        ", "Backdrop", false},
        NamingCase{"UnicodeLineBreaksTrimmed", "\xE2\x80\xA8Pic\xC2\x85",
                   "\xE2\x80\xA8Pic\xC2\x85       ", "Pic"},
        // U+200B zero-width space is not White_Space and stays.
        NamingCase{"ZeroWidthSpaceStays", "\xE2\x80\x8BPic", "\xE2\x80\x8BPic        ",
                   "\xE2\x80\x8BPic"},
        NamingCase{"NonAsciiLetters", "Zürich", "Zürich      ", "Zürich"},
        NamingCase{"ThirteenEmojiCutToTwelve", repeated(emoji, 13), repeated(emoji, 12),
                   repeated(emoji, 12)},
        NamingCase{"CombiningMarksCountAsOne", repeated(eAcute, 13), repeated(eAcute, 12),
                   repeated(eAcute, 12)},
        NamingCase{"JoinedEmojiIsOneCharacter", family + "ab", family + "ab         ",
                   family + "ab"},
        // U+0600 Arabic number sign takes the first filling space into its character.
        NamingCase{"PrependingMarkAtTheEnd", "abc\u0600", "abc\u0600" + std::string(9, ' '),
                   "abc\u0600"},
        // A line break, a tab, DEL and U+0085 inside the name: no file name holds them.
        NamingCase{"ControlCharactersReplacedInTheFileName",
                   "a\nb\tc\x7F"
                   "d\xC2\x85"
                   "e",
                   "a\nb\tc\x7F"
                   "d\xC2\x85"
                   "e   ",
                   "a_b_c_d_e"}),
    [](const auto& info) { return std::string(info.param.label); });

struct ReadableCase {
    const char* label;
    std::string bytes;
    std::string readable;
};

// File names as the system gives them become text a package can carry.
TEST(ReadableText, KeepsUtf8ReadsOtherBytesAsLatin1AndReplacesControls) {
    using kestrelbay::PackageNaming::readableText;
    const ReadableCase cases[] = {
        {"Utf8Stays", "Zürich " + emoji, "Zürich " + emoji},
        {"Latin1Byte", "caf\xE9", "caf\xC3\xA9"},
        {"CutSequence", "ab\xE2\x82", "ab\xC3\xA2_"}, // U+00E2, then the C1 control U+0082
        {"LineBreakAndTab", "new\nline\t", "new_line_"},
        {"Overlong", "\xC0\xAF", "\xC3\x80\xC2\xAF"}, // never '/'
        {"Empty", "", ""},
    };
    for (const ReadableCase& c : cases)
        EXPECT_EQ(readableText(c.bytes), c.readable) << c.label;
}

} // namespace
