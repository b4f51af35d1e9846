// The package as a container, the facts inspect shows, and which packages check treats as
// backdrops: over packages shaped like other tools' and over Kestrelbay's own.
#include "package/PackageFacts.h"

#include "ThirdPartyPackages.h"
#include "package/PackageReport.h"
#include "template/TextTools.h"

#include <fstream>
#include <gtest/gtest.h>
#include <iterator>

namespace {

using namespace kestrelbay;
using namespace kestrelbay::PackageReader;
using testpackages::thirdPartyPackages;

// A file that cannot be opened fails the test but does not stop it, and the buffer returned is
// then empty.
ByteBuffer horizontalTemplate() {
    std::ifstream in(std::string(KB_TEMPLATES_DIR) + "/LONGNAME-H-LONGNAME.pkg", std::ios::binary);
    EXPECT_TRUE(in);
    return ByteBuffer(std::istreambuf_iterator<char>(in), {});
}

void putWord(ByteBuffer& bytes, std::size_t at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i)
        bytes.at(at + static_cast<std::size_t>(i)) =
            static_cast<std::uint8_t>(value >> (24 - 8 * i));
}

// Overwrites each occurrence of the template's placeholder, in UTF-16, within a copy of the
// package. The new identifier must also have 15 characters, or 30 bytes: its length is not
// checked, and a longer one would run into the bytes behind it.
ByteBuffer withIdentifier(ByteBuffer package, std::string_view identifier) {
    const ByteBuffer from = NewtonPkgPatcher::utf16BEBytes("A!:ABCDEFGHIJKL");
    const ByteBuffer to = NewtonPkgPatcher::utf16BEBytes(identifier);
    for (const std::size_t at : NewtonPkgPatcher::allOccurrences(package, from))
        std::copy(to.begin(), to.end(), package.begin() + static_cast<std::ptrdiff_t>(at));
    return package;
}

// Each is refused by the strict reader of NOS parts, and each is a package a Newton installs.
TEST(PackageFacts, ThirdPartyPackagesAreReadAsContainersOnly) {
    // Rows are paired with the packages by position, so both lists must keep the same order. The
    // part texts are only beginnings, which leaves out sizes that depend on how the package was
    // built.
    const struct {
        const char* name;
        std::vector<std::string> parts;
        std::size_t relocation;
    } expected[] = {
        {"HelpBook", {"book, NewtonScript"}, 0},
        {"NetworkDriver", {"prot, protocol, 300 bytes, flags 0x00000000", "auto, NewtonScript"}, 0},
        {"AutoPart", {"auto, NewtonScript"}, 0},
        {"WithRelocation", {"form, NewtonScript"}, 28},
    };
    const auto packages = thirdPartyPackages();
    // Ends the test on a different count, as the loop indexes both lists.
    ASSERT_EQ(packages.size(), std::size(expected));
    for (std::size_t i = 0; i < packages.size(); ++i) {
        SCOPED_TRACE(packages[i].name);
        const PackageFacts facts = packageFacts(packages[i].bytes);
        EXPECT_FALSE(facts.meantAsBackdrop);
        EXPECT_EQ(facts.relocationSize, expected[i].relocation);
        ASSERT_EQ(facts.parts.size(), expected[i].parts.size());
        // rfind with position 0 can match only at the start, so this asks whether the description
        // begins with the expected text.
        for (std::size_t p = 0; p < facts.parts.size(); ++p)
            EXPECT_EQ(describe(facts.parts[p]).rfind(expected[i].parts[p], 0), 0u)
                << describe(facts.parts[p]);
        // A relocation area moves the first part back, so its start is worked out from the
        // expected size of that area.
        const Directory directory = readDirectory(packages[i].bytes);
        EXPECT_EQ(directory.parts.front().start,
                  testpackages::firstPartOffset(expected[i].relocation));
    }
    // These two passed packageFacts above, which needs only the container; the strict reader goes
    // into the objects and throws.
    EXPECT_THROW(readEveryPart(packages[1].bytes), PackageFault); // the map's flags
    EXPECT_THROW(readEveryPart(packages[2].bytes), PackageFault); // tag 4
}

// The relocation area lies where the parts would otherwise begin, so parts count from its end.
TEST(PackageFacts, PartsFollowTheRelocationArea) {
    // Copied out, because the list is a temporary that is gone after this statement.
    const ByteBuffer package = thirdPartyPackages()[3].bytes;
    const Directory directory = readDirectory(package);
    ASSERT_EQ(directory.relocationSize, 28u);
    // With a start that ignored the 28 bytes, the reader would take relocation data for objects.
    EXPECT_NO_THROW(readPart(package, directory.parts.front()));
}

TEST(PackageFacts, DamagedContainersNameTheirFault) {
    const ByteBuffer good = thirdPartyPackages()[3].bytes; // a package1 with relocation data
    // Each damage leaves the earlier checks satisfied, so that its own fault is the one reported.
    // The signature comes before the length: three bytes of text are said to lack it, while 40
    // bytes that still have it are too short.
    const struct {
        const char* name;
        std::function<void(ByteBuffer&)> damage;
        const char* fault;
    } cases[] = {
        {"Signature", [](ByteBuffer& b) { b[7] = '2'; }, "does not begin with \"package0\""},
        {"ShortText",
         [](ByteBuffer& b) {
             b.assign({'h', 'i', '\n'});
         },
         "does not begin with"},
        {"ShortPackage", [](ByteBuffer& b) { b.resize(40); }, "40 bytes, too short"},
        {"CutShort", [](ByteBuffer& b) { b.resize(b.size() - 8); }, "it is cut short"},
        {"PartPastTheEnd",
         [](ByteBuffer& b) {
             // Both size fields get the same value; otherwise their difference would be reported,
             // as in the PartSizesDiffer case.
             putWord(b, 0x38, 0x10000);
             putWord(b, 0x3C, 0x10000);
         },
         "runs past the end of the file"},
        {"PartSizesDiffer", [](ByteBuffer& b) { putWord(b, 0x3C, 8); }, "two size fields differ"},
        {"NameOutsideTheDataArea", [](ByteBuffer& b) { putWord(b, 0x18, 0x00F00040); },
         "the package name lies outside"},
        {"RelocationInAPackage0", [](ByteBuffer& b) { b[7] = '0'; }, "a package0 has a relocation"},
        {"RelocationAreaTooLarge",
         [](ByteBuffer& b) { putWord(b, testpackages::directorySize + 4, 0x100000); },
         "the relocation area of 1048576 bytes does not fit"},
        {"NoParts", [](ByteBuffer& b) { putWord(b, 0x30, 0); }, "says it has 0 parts"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh copy for each case, so that damages do not add up.
        ByteBuffer damaged = good;
        c.damage(damaged);
        try {
            packageFacts(damaged);
            // Reached only when nothing was thrown. It records a failure without throwing, so the
            // handler below does not run, and the remaining cases still do.
            ADD_FAILURE() << "accepted";
        } catch (const PackageFault& fault) {
            EXPECT_NE(std::string(fault.what()).find(c.fault), std::string::npos) << fault.what();
        }
    }
}

// The template's placeholder identifier is a backdrop's mark but not Kestrelbay's identifier; a
// generated one is; a backdrop whose book can no longer be read is still checked as one.
TEST(PackageFacts, BackdropsAreKnownByTheirIdentifier) {
    const ByteBuffer pristine = horizontalTemplate();
    const PackageFacts placeholder = packageFacts(pristine);
    EXPECT_TRUE(placeholder.isBackdrop());
    EXPECT_FALSE(placeholder.kestrelbayBackdrop);

    const PackageFacts generated = packageFacts(withIdentifier(pristine, "A!:0123456789ab"));
    EXPECT_TRUE(generated.isBackdrop());
    EXPECT_TRUE(generated.kestrelbayBackdrop);
    // The same digits with capital letters: still 15 characters, but not an identifier of
    // Kestrelbay's form.
    EXPECT_FALSE(packageFacts(withIdentifier(pristine, "A!:0123456789AB")).kestrelbayBackdrop);

    // Only the first letter differs from the generated identifier, and that is enough for the
    // package not to count as a backdrop.
    const PackageFacts otherBook = packageFacts(withIdentifier(pristine, "B!:0123456789ab"));
    EXPECT_FALSE(otherBook.meantAsBackdrop);

    ByteBuffer broken = withIdentifier(pristine, "A!:0123456789ab");
    // Read before the damage, while the objects can still be walked, to learn where the last one
    // lies.
    const Part part = readPart(broken, readDirectory(broken).parts.at(0));
    // The flags are the low byte of the big-endian header word, hence offset 3; the size in the
    // upper three bytes stays as it was.
    broken[part.objects.back().offset + 3] = 0x42; // the last object's flags: not an object's
    const PackageCheck check = checkPackage("broken.pkg", broken);
    EXPECT_FALSE(check.valid);
    // A single line with the fault, not the list of parts that a package of another kind gets.
    ASSERT_EQ(check.lines.size(), 1u);
    EXPECT_NE(check.lines[0].find("broken.pkg: object flags 0x42"), std::string::npos)
        << check.lines[0];
}

TEST(PackageFacts, CheckListsTheOtherPackagesParts) {
    const PackageCheck check = checkPackage("Driver.pkg", thirdPartyPackages()[1].bytes);
    // Valid here means that the container could be read; being no backdrop is not a fault.
    EXPECT_TRUE(check.valid);
    EXPECT_FALSE(check.backdrop);
    ASSERT_EQ(check.lines.size(), 3u);
    EXPECT_EQ(check.lines[0], "Driver.pkg: a Newton package, not a backdrop");
    EXPECT_EQ(check.lines[1], "  prot, protocol, 300 bytes, flags 0x00000000");
    EXPECT_EQ(check.lines[2].rfind("  auto, NewtonScript, ", 0), 0u);
}

TEST(PackageFacts, DatesCountSecondsFrom1904) {
    EXPECT_EQ(dateText(0), "1904-01-01 00:00:00");
    // 0xE179A180 is 3782844800. Less the 2082844800 seconds between 1904 and 1970, that leaves
    // 1700000000 in Unix time.
    EXPECT_EQ(dateText(0xE179A180), "2023-11-14 22:13:20");
    EXPECT_EQ(dateText(0xE179A180, 'T'), "2023-11-14T22:13:20");
    // The largest 32-bit count, which must be taken as unsigned to land in 2040 and not before
    // 1904.
    EXPECT_EQ(dateText(0xFFFFFFFF), "2040-02-06 06:28:15");
    EXPECT_EQ(dateText(126230400 - 1), "1907-12-31 23:59:59"); // after three years and a leap day
}

TEST(PackageReport, TextAndJsonShowTheSameFacts) {
    const Inspection help = inspectPackage("Help.pkg", thirdPartyPackages()[0].bytes);
    ASSERT_TRUE(isPackage(help));
    // The sizes are taken from the facts, so the expected texts follow the package builder; the
    // test is about how the numbers are shown.
    const std::size_t size = help.facts->size;
    const std::string partSize = std::to_string(help.facts->parts[0].size);
    // The kilobytes are in thousands, with the tenth cut off and not rounded: 2487 bytes would
    // read 2.4 KB.
    EXPECT_EQ(inspectionText(help), "Help.pkg\n"
                                    "  Name: Newton Help:APPLE\n"
                                    "  Version: 1\n"
                                    "  Copyright: \u00A9 1996 Apple Computer, Inc.\n"
                                    "  Created: 2023-11-14 22:13:20\n"
                                    "  Size: " +
                                        std::to_string(size) + " bytes (" +
                                        std::to_string(size / 1000) + "." +
                                        std::to_string(size % 1000 / 100) +
                                        " KB)\n"
                                        "  Format: package0\n"
                                        "  Part 1: book, NewtonScript, " +
                                        partSize +
                                        " bytes, flags 0x00000081\n"
                                        "  Backdrop: no\n");
    // The JSON has the flags in decimal, 129 for the text's 0x81, and the date with a T between
    // day and time.
    EXPECT_EQ(
        inspectionJson(help),
        "{\"file\":\"Help.pkg\",\"name\":\"Newton Help:APPLE\",\"version\":1,"
        "\"copyright\":\"\u00A9 1996 Apple Computer, Inc.\",\"created\":\"2023-11-14T22:13:20\","
        "\"size\":" +
            std::to_string(size) +
            ",\"signature\":\"package0\",\"relocationSize\":0,"
            "\"parts\":[{\"type\":\"book\",\"kind\":\"NewtonScript\",\"size\":" +
            partSize +
            ",\"flags\":129}],\"backdrop\":false,\"kestrelbayBackdrop\":false,"
            "\"backdropFaults\":[]}\n");

    const Inspection bad = inspectPackage("a \"b\"\n.pkg", ByteBuffer(40, 0));
    EXPECT_FALSE(isPackage(bad));
    EXPECT_EQ(
        inspectionJson(bad),
        "{\"file\":\"a \\\"b\\\"\\u000A.pkg\",\"error\":\"not a Newton package: the file does not "
        "begin with \\\"package0\\\" or \\\"package1\\\" (at offset 0x0)\"}\n");
    EXPECT_EQ(inspectionText(unreadablePackage("gone.pkg", "No such file or directory")),
              "gone.pkg: cannot be read: No such file or directory\n");
}

TEST(PackageReport, NamesBeyondTheBasicPlaneBecomeUtf8) {
    // U+1D11E takes two UTF-16 units, D834 and DD1E. They must be joined before encoding to give
    // the four bytes F0 9D 84 9E; converted one by one they would give two invalid sequences of
    // three bytes.
    testpackages::PackageSpec spec{.name = u"Music \U0001D11E:ME", .parts = {}};
    spec.parts.push_back({"raw ", 0x02, ByteBuffer(8, 0)});
    const Inspection music = inspectPackage("m.pkg", testpackages::writePackage(spec));
    // Ends the test with the reported problem if the package was refused, since the facts are
    // dereferenced next.
    ASSERT_TRUE(isPackage(music)) << music.problem;
    EXPECT_EQ(music.facts->name, "Music \xF0\x9D\x84\x9E:ME");
}

} // namespace
