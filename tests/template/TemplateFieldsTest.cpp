/*
 * Checks how fields inside a template package are measured and overwritten in place. The capacity
 * tests feed hand-built packages to the measuring functions and expect either a number of UTF-16
 * units or nullopt. The patch tests run each patch function on a copy and compare the whole
 * package with the expected bytes, so a stray write outside a field fails too. A last test
 * measures and then patches all three fields in one package.
 */
#include "template/TemplateFields.h"

#include "TestBytes.h"

#include <gtest/gtest.h>
#include <string>

namespace kestrelbay::NewtonPkgPatcher {
namespace {

using testing::ascii;
using testing::be16;
using testing::join;
using testing::repeat;
using testing::utf16Nul;

// Twelve characters, so 24 bytes in UTF-16BE; with its NUL the smallest title field takes 26
// bytes.
constexpr std::string_view placeholder = "SHORTTITLE-H";
constexpr std::uint8_t other = 0x11; // a byte that ends a 0xBA run
// The odd length puts the field behind it at an odd offset, so a search that steps by two bytes
// from the start of the package would miss it.
const ByteBuffer lead = {0x01, 0x02, 0x03};
// Holds neither 0x00 nor 0xBA, so it cannot be taken for a NUL or for more fill behind a field.
const ByteBuffer trail = {0x04, 0x05, 0x06, 0x07};

// Ten bytes: four UTF-16BE characters and the NUL. The installer-name area starts right behind
// that NUL.
const ByteBuffer startMarker() {
    return join({be16("drds"), utf16Nul});
}
// Plain ASCII with one byte per character, unlike the start marker, so the area in front of it may
// have an odd length.
const ByteBuffer endMarker() {
    return ascii("bookBuilt with Newton Press");
}

struct CapacityCase {
    const char* name;
    ByteBuffer package;
    // nullopt means that no field could be measured, which differs from 0, a field with room for
    // the NUL alone.
    std::optional<int> capacity;
};

// The field runs from the placeholder through the first NUL at an even distance and the 0xBA bytes
// directly behind it. Its capacity is half its length, rounded down, less one unit for the NUL.
// With three 0xBA that is 24 + 2 + 3 = 29 bytes, 14 whole units and 13 characters; with eight it
// is 34 bytes and 16 characters.
TEST(TitleCapacity, MeasuresTheFirstField) {
    const ByteBuffer title = be16(placeholder);
    const CapacityCase cases[] = {
        {"placeholder and NUL", join({lead, title, utf16Nul, {other}}), 12},
        {"three 0xBA", join({lead, title, utf16Nul, repeat(3, 0xBA), {other}}), 13},
        {"eight 0xBA up to the end", join({lead, title, utf16Nul, repeat(8, 0xBA)}), 16},
        {"longer text before the NUL", join({title, be16("XYZ"), utf16Nul, {other}}), 15},
        // The pair 00 00 at distance 25 straddles two units; the NUL at distance 28 counts.
        {"NUL at an odd distance", join({lead, title, {0x41, 0x00, 0x00, 0x42, 0x00, 0x00, other}}),
         14},
        {"0xBA inside the text is not a run", join({title, {0xBA, 0xBA}, utf16Nul, {other}}), 13},
        {"second field ignored",
         join({title, utf16Nul, {other}, title, utf16Nul, repeat(6, 0xBA), {other}}), 12},
        {"no NUL before the end", join({lead, title, be16("AB")}), std::nullopt},
        {"half a NUL at the end", join({lead, title, {0x00}}), std::nullopt},
        {"NUL only at an odd distance", join({title, {0x41, 0x00, 0x00, 0x42}}), std::nullopt},
        {"no placeholder", join({be16("SHORTTITLE-V"), utf16Nul}), std::nullopt},
        {"empty package", {}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(titleCapacity(c.package, placeholder), c.capacity);
    }
}

// Only the length of the area varies between the rows; the 0x20 filler resembles neither marker.
ByteBuffer installerPackage(std::size_t areaLength) {
    return join({lead, startMarker(), repeat(areaLength, 0x20), endMarker(), trail});
}

// An area of n bytes holds n / 2 - 1 characters, rounded down: 26 and 27 bytes both give 12. Below
// two bytes not even the NUL fits and the result is nullopt. With the start marker repeated, the
// second one counts as area: 10 + 10 + 26 = 46 bytes, so 22 characters.
TEST(InstallerCapacity, MeasuresTheAreaBetweenTheMarkers) {
    const CapacityCase cases[] = {
        {"0 bytes", installerPackage(0), std::nullopt},
        {"1 byte", installerPackage(1), std::nullopt},
        {"2 bytes", installerPackage(2), 0},
        {"3 bytes", installerPackage(3), 0},
        {"26 bytes", installerPackage(26), 12},
        {"27 bytes", installerPackage(27), 12},
        {"30 bytes", installerPackage(30), 14},
        {"31 bytes", installerPackage(31), 14},
        {"start marker behind the end marker",
         join({endMarker(), repeat(26, 0x20), startMarker(), repeat(26, 0x20)}), std::nullopt},
        {"start marker twice, first one counts",
         join({startMarker(), repeat(10, 0x20), startMarker(), repeat(26, 0x20), endMarker()}), 22},
        {"end marker twice, first one counts",
         join({startMarker(), repeat(26, 0x20), endMarker(), repeat(10, 0x20), endMarker()}), 12},
        {"no end marker", join({startMarker(), repeat(26, 0x20)}), std::nullopt},
        {"no start marker", join({repeat(26, 0x20), endMarker()}), std::nullopt},
        {"neither marker", repeat(64, 0x20), std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(installerCapacity(c.package), c.capacity);
    }
}

// Shared by the tests of all three patch functions.
struct PatchCase {
    const char* name;
    ByteBuffer package;
    std::string_view text;
    // Number of fields overwritten; for the installer name, which has one area, 0 or 1.
    int written;
    ByteBuffer expected; // the whole package afterwards: every byte outside the fields unchanged
};

// `package` is the patched copy, while `c.package` still holds the bytes from before. Patching
// works in place, so the length must not change even when the text is shorter or longer than the
// field.
void expectPatched(const PatchCase& c, int written, const ByteBuffer& package) {
    EXPECT_EQ(written, c.written);
    EXPECT_EQ(package.size(), c.package.size());
    EXPECT_EQ(package, c.expected);
}

// The title is cut by bytes, not by characters: a 26-byte field keeps 24 bytes and closes with a
// NUL, so an emoji in twelfth place leaves only its high surrogate D8 3D. A shorter title gets its
// NUL and then 0xBA up to the old end: "Hi" takes 4 + 2 bytes and 20 bytes of fill. Old text
// between the placeholder and the NUL belongs to the field and is overwritten as well.
TEST(PatchTitle, WritesEveryFieldAndNothingElse) {
    const ByteBuffer title = be16(placeholder);
    const ByteBuffer name = be16("Backdrop    ");
    // Has to come last in a package: a NUL at an even distance behind it would end the field and
    // make it patchable.
    const ByteBuffer noNul = join({title, be16("AB")});
    const PatchCase cases[] = {
        {"26-byte field", join({lead, title, utf16Nul, trail}), "Backdrop    ", 1,
         join({lead, name, utf16Nul, trail})},
        {"29-byte field", join({lead, title, utf16Nul, repeat(3, 0xBA), trail}), "Backdrop    ", 1,
         join({lead, name, utf16Nul, repeat(3, 0xBA), trail})},
        {"field at the end of the package", join({lead, title, utf16Nul, repeat(4, 0xBA)}),
         "Backdrop    ", 1, join({lead, name, utf16Nul, repeat(4, 0xBA)})},
        {"13 characters cut to 12", join({lead, title, utf16Nul, trail}), "ABCDEFGHIJKLM", 1,
         join({lead, be16("ABCDEFGHIJKL"), utf16Nul, trail})},
        {"short title filled with 0xBA", join({lead, title, utf16Nul, trail}), "Hi", 1,
         join({lead, be16("Hi"), utf16Nul, repeat(20, 0xBA), trail})},
        {"surrogate pair cut in half", join({lead, title, utf16Nul, trail}),
         "ABCDEFGHIJK\U0001F600", 1,
         join({lead, be16("ABCDEFGHIJK"), {0xD8, 0x3D}, utf16Nul, trail})},
        {"odd offset, NUL at an odd distance passed over",
         join({lead, title, {0x41, 0x00, 0x00, 0x42}, utf16Nul, trail}), "Backdrop    ", 1,
         join({lead, name, utf16Nul, {0xBA, 0xBA, 0xBA, 0xBA}, trail})},
        {"placeholder twice",
         join({lead, title, utf16Nul, trail, title, utf16Nul, repeat(2, 0xBA), trail}),
         "Backdrop    ", 2,
         join({lead, name, utf16Nul, trail, name, utf16Nul, repeat(2, 0xBA), trail})},
        {"placeholder without NUL skipped", join({lead, title, utf16Nul, trail, noNul}),
         "Backdrop    ", 1, join({lead, name, utf16Nul, trail, noNul})},
        {"only placeholder has no NUL", join({lead, noNul}), "Backdrop    ", 0,
         join({lead, noNul})},
        {"no placeholder", join({lead, be16("SHORTTITLE-V"), utf16Nul}), "Backdrop    ", 0,
         join({lead, be16("SHORTTITLE-V"), utf16Nul})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The row is const and its original bytes are needed for the size check, so the patch
        // works on a copy.
        ByteBuffer package = c.package;
        const int written = patchTitle(package, placeholder, c.text);
        expectPatched(c, written, package);
    }
}

// Packages with the installer-name area of the given bytes (0x20 filler before patching).
ByteBuffer withArea(const ByteBuffer& area) {
    // Has the same surroundings as installerPackage, so input and expected package differ in the
    // area alone.
    return join({lead, startMarker(), area, endMarker(), trail});
}

// The name is padded with spaces to the capacity and closed with a NUL, and an odd last byte
// becomes 0x00. For 31 bytes that is 24 of name, 4 of spaces, 2 of NUL and 1 left over. A capacity
// of 0 writes nothing, so areas of 2 and 3 bytes stay as they were, though installerCapacity does
// measure them.
TEST(PatchInstallerName, FillsTheAreaWithNameSpacesAndNul) {
    constexpr std::string_view name = "Backdrop    ";
    const ByteBuffer nameBytes = be16(name);
    const PatchCase cases[] = {
        {"0 bytes", installerPackage(0), name, 0, installerPackage(0)},
        {"1 byte", installerPackage(1), name, 0, installerPackage(1)},
        {"2 bytes", installerPackage(2), name, 0, installerPackage(2)},
        {"3 bytes", installerPackage(3), name, 0, installerPackage(3)},
        {"4 bytes", installerPackage(4), name, 1, withArea(join({be16("B"), utf16Nul}))},
        {"26 bytes", installerPackage(26), name, 1, withArea(join({nameBytes, utf16Nul}))},
        {"27 bytes", installerPackage(27), name, 1, withArea(join({nameBytes, utf16Nul, {0x00}}))},
        {"30 bytes", installerPackage(30), name, 1,
         withArea(join({nameBytes, be16("  "), utf16Nul}))},
        {"31 bytes", installerPackage(31), name, 1,
         withArea(join({nameBytes, be16("  "), utf16Nul, {0x00}}))},
        {"longer text cut to the capacity", installerPackage(26), "ABCDEFGHIJKLMNOP", 1,
         withArea(join({be16("ABCDEFGHIJKL"), utf16Nul}))},
        // Padding counts characters: e + accent is one, two spaces follow, then the cut.
        {"combining accent", installerPackage(8), "e\u0301", 1,
         withArea({0x00, 0x65, 0x03, 0x01, 0x00, 0x20, 0x00, 0x00})},
        {"start marker behind the end marker",
         join({endMarker(), repeat(26, 0x20), startMarker(), repeat(26, 0x20)}), name, 0,
         join({endMarker(), repeat(26, 0x20), startMarker(), repeat(26, 0x20)})},
        {"start marker twice, first one used",
         join({lead, startMarker(), repeat(2, 0x20), startMarker(), repeat(26, 0x20), endMarker()}),
         "AB", 1,
         join(
             {lead, startMarker(), be16("AB"), be16(std::string(16, ' ')), utf16Nul, endMarker()})},
        {"no end marker", join({lead, startMarker(), repeat(26, 0x20)}), name, 0,
         join({lead, startMarker(), repeat(26, 0x20)})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ByteBuffer package = c.package;
        // Returns a bool, as there is at most one area to write; it is turned into 0 or 1 to fit
        // the count in PatchCase.
        const bool written = patchInstallerName(package, c.text);
        expectPatched(c, written ? 1 : 0, package);
    }
}

// An identifier field is found by its leading "A!:" and is 32 bytes long: 15 characters and a NUL.
// The length is fixed and not measured up to a NUL, so a marker with fewer than 32 bytes behind
// its start is passed over. A shorter identifier is closed and filled as a title is: "A!:1" takes
// 8 + 2 bytes, then 22 of 0xBA.
TEST(PatchIdentifier, WritesEveryFieldThatFitsInThePackage) {
    constexpr std::string_view identifier = "A!:01ab00ff109c";
    const ByteBuffer field = join({be16("A!:ABCDEFGHIJKL"), utf16Nul});
    const ByteBuffer written = join({be16(identifier), utf16Nul});
    // Fourteen characters and a single zero byte, which is too short for a field, so it must come
    // last in its package.
    const ByteBuffer shortField = join({be16("A!:ABCDEFGHIJK"), {0x00}}); // 31 bytes to the end
    const PatchCase cases[] = {
        {"one field", join({lead, field, trail}), identifier, 1, join({lead, written, trail})},
        {"field ending the package", join({lead, field}), identifier, 1, join({lead, written})},
        {"several fields, odd offsets", join({lead, field, {other}, field, trail, field}),
         identifier, 3, join({lead, written, {other}, written, trail, written})},
        {"marker fewer than 32 bytes before the end", join({lead, field, shortField}), identifier,
         1, join({lead, written, shortField})},
        {"short identifier filled with 0xBA", join({lead, field, trail}), "A!:1", 1,
         join({lead, be16("A!:1"), utf16Nul, repeat(22, 0xBA), trail})},
        {"no marker", join({lead, be16("A!;ABCDEFGHIJKL"), utf16Nul}), identifier, 0,
         join({lead, be16("A!;ABCDEFGHIJKL"), utf16Nul})},
        {"package shorter than a field", be16("A!:AB"), identifier, 0, be16("A!:AB")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ByteBuffer package = c.package;
        const int count = patchIdentifier(package, c.text);
        expectPatched(c, count, package);
    }
}

// A small template with all three fields between unrelated bytes, patched as a run does it.
TEST(TemplatePatching, AllThreeFieldsChangeAndNothingElse) {
    // Ends in 0xBA 0x00 so that fill and zero bytes also occur in front of the title field, where
    // they must be left alone.
    const ByteBuffer head = {0x70, 0x6B, 0x67, 0x30, 0xBA, 0x00};
    const ByteBuffer package =
        join({head, be16(placeholder), utf16Nul, repeat(4, 0xBA), trail, startMarker(),
              repeat(28, 0x20), endMarker(), lead, be16("A!:ABCDEFGHIJKL"), utf16Nul, trail});

    ByteBuffer patched = package;
    // Has to run before patchTitle, which overwrites the placeholder that titleCapacity searches
    // for. The field is 24 + 2 + 4 = 30 bytes, so it holds 14 characters.
    ASSERT_EQ(titleCapacity(patched, placeholder), 14);
    // An area of 28 bytes holds 13 characters, one more than the name patched in below.
    ASSERT_EQ(installerCapacity(patched), 13);
    EXPECT_EQ(patchTitle(patched, placeholder, "Backdrop    "), 1);
    EXPECT_TRUE(patchInstallerName(patched, "Backdrop    "));
    EXPECT_EQ(patchIdentifier(patched, "A!:0123456789ab"), 1);

    // The two names are filled differently. The 12-character title keeps its NUL and the four 0xBA
    // behind it, while the installer name gains a fifth space to reach its 13 characters.
    const ByteBuffer expected = join({head, be16("Backdrop    "), utf16Nul, repeat(4, 0xBA), trail,
                                      startMarker(), be16("Backdrop     "), utf16Nul, endMarker(),
                                      lead, be16("A!:0123456789ab"), utf16Nul, trail});
    EXPECT_EQ(patched, expected);
}

} // namespace
} // namespace kestrelbay::NewtonPkgPatcher
