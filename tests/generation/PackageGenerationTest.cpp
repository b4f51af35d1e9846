#include "generation/PackageGeneration.h"

#include "SyntheticTemplate.h"
#include "generation/TemplateSources.h"
#include "platform/Picture.h"

#include <QDir>
#include <QTemporaryDir>
#include <algorithm>
#include <cstring>
#include <functional>
#include <gtest/gtest.h>

namespace {

// Names a table row by its label in test listings.
template <typename Case>
requires requires(const Case& c) {
    // Restricts the printer to the case structs with a label, so that it does not compete for
    // other types such as Status, which has its own below.
    c.label;
}
void PrintTo(const Case& c, std::ostream* out) {
    *out << c.label;
}

using namespace kestrelbay;
using namespace kestrelbay::PackageGeneration;
using kestrelbay::fixtures::TemplateParts;

struct Status {
    StatusLevel level;
    QString text;
    // Lets the tests compare level and text in one expectation, and whole lists of statuses as
    // well.
    friend bool operator==(const Status&, const Status&) = default;
};

// Without this the test framework would print a failed comparison as raw bytes.
void PrintTo(const Status& status, std::ostream* out) {
    *out << "(" << symbolName(status.level) << ", " << status.text.toStdString() << ")";
}

// Plain options in place of the window's settings.
struct FakeState final : GenerationState {
    std::optional<Picture> picture = Picture(fixtures::grayRamp(64, 48), QSize(64, 48));
    BackdropOrientation orient = BackdropOrientation::vertical;
    // Absent means that the next run has to measure the template; a run writes its measurement
    // back through setCaps.
    std::optional<TemplateCaps> cachedCaps;
    // Eleven characters, one short of the twelve-character title, so the patched title shows the
    // padding.
    QString displayName = QStringLiteral("Backdrop01H");
    bool invert = true;
    bool swap = false;
    QString ditherRaw = QStringLiteral("floyd");
    // Statuses are added and not overwritten, so a test can also see that a run reported exactly
    // once.
    std::vector<Status> statuses;

    // Hands out a copy in shared ownership, or null when no picture is selected.
    std::shared_ptr<const GrayRasterSource> pictureToConvert() const override {
        return picture ? std::make_shared<Picture>(*picture) : nullptr;
    }
    BackdropOrientation orientation() const override { return orient; }
    std::optional<TemplateCaps> caps() const override { return cachedCaps; }
    void setCaps(std::optional<TemplateCaps> caps) override { cachedCaps = caps; }
    QString displayNameStored() const override { return displayName; }
    bool invertGrayscaleStored() const override { return invert; }
    bool swapNibblesStored() const override { return swap; }
    QString ditherModeRawStored() const override { return ditherRaw; }
    void setStatus(StatusLevel level, const QString& text) override {
        statuses.push_back({level, text});
    }
};

// Counts the look-ups, so a test can tell whether the template was asked for at all.
struct CountingSource final : TemplateSource {
    // Does the real look-up; it has to be set before the first call.
    std::shared_ptr<const TemplateSource> inner;
    // Mutable because locate() is const in the interface, yet has to record the call.
    mutable std::vector<BackdropOrientation> asked;
    std::optional<QString> locate(BackdropOrientation orientation) const override {
        asked.push_back(orientation);
        return inner->locate(orientation);
    }
};

// Saves under the given name in a folder, or cancels when the name is empty.
struct ScriptedChooser final : SaveDestinationChooser {
    QString folder;
    QString answer;
    // Filled even when the dialog is then cancelled, so an empty list means the run never came to
    // ask.
    std::vector<QString> proposals;
    QString chooseSaveDestination(const QString& proposedFileName) override {
        proposals.push_back(proposedFileName);
        // Cancelling is reported by an exception, since a returned path would count as a choice.
        if (answer.isEmpty())
            throwSaveCancelled();
        return folder + '/' + answer;
    }
};

// Gives each test its own empty template folder and output folder, both removed with the fixture.
// The defaults suit a run that succeeds once a template is installed; tests change the state, the
// chooser or the services before calling run().
class Generation : public ::testing::Test {
protected:
    void SetUp() override {
        // A fatal failure here skips the test body, which could not work without both folders.
        ASSERT_TRUE(templates.isValid() && output.isValid());
        // The folder starts out empty, so a test that installs no template gets the "not found"
        // exit.
        source->inner = std::make_shared<TemplateFolder>(templates.path());
        chooser->folder = output.path();
        chooser->answer = QStringLiteral("Out.pkg");
        services.templates = source;
        services.destinations = chooser;
        // A fixed suffix makes the identifier predictable. Its twelve characters are as many as
        // those of the ABCDEFGHIJKL it replaces.
        services.identifierSuffix = [] { return std::string("0123456789ab"); };
    }

    QString templatePath(BackdropOrientation orientation) const {
        return templates.filePath(templateFileName(orientation));
    }
    // Writes the template under the name that belongs to its orientation; installing a second one
    // for the same orientation replaces the first.
    void installTemplate(const TemplateParts& parts) {
        fixtures::writeFile(templatePath(parts.orientation), fixtures::syntheticTemplate(parts));
    }
    void run() { generatePackage(state, services); }
    // Needs at least one recorded status, so run() has to come first.
    Status lastStatus() const { return state.statuses.back(); }
    // Hidden files are included so that a temporary file left in the output folder is caught.
    QStringList savedFiles() const {
        return QDir(output.path())
            .entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::Hidden);
    }

    QTemporaryDir templates;
    QTemporaryDir output;
    FakeState state;
    // Kept under its own type beside the interface pointer in services, so that tests can read the
    // log after a run. The chooser below is shared in the same way.
    std::shared_ptr<CountingSource> source = std::make_shared<CountingSource>();
    std::shared_ptr<ScriptedChooser> chooser = std::make_shared<ScriptedChooser>();
    GenerationServices services;
};

// Reported when measuring fails, whichever of the two name areas is missing.
const QString capsUnmeasurable = QStringLiteral(
    "Error: Could not detect template capacities. Use \u201cSome Dev stuff...\u201d once.");
// Reported when either capacity is below twelve, be it freshly measured or taken from the cache.
const QString capsTooSmall = QStringLiteral(
    "Error: Template capacities are smaller than 12. Regenerate templates in Newton Press.");

// One way for a run to end: the template and cached capacities it starts from, the answer to the
// save dialog and the single status it must report.
struct ExitCase {
    const char* label;
    std::optional<TemplateParts> parts; // none: no template file
    // With a value here measuring is skipped, which lets a template with a missing part get as far
    // as the patching steps.
    std::optional<TemplateCaps> cachedCaps;
    QString saveAs; // empty: the save dialog is cancelled
    Status expected;
};

class GenerationExits : public Generation, public ::testing::WithParamInterface<ExitCase> {};

TEST_P(GenerationExits, ReportOnceAndWriteOnlyOnSuccess) {
    const ExitCase& c = GetParam();
    if (c.parts)
        installTemplate(*c.parts);
    state.cachedCaps = c.cachedCaps;
    chooser->answer = c.saveAs;

    run();

    // Exactly one status: an exit may not be followed by a second message, nor success be preceded
    // by one.
    ASSERT_EQ(state.statuses.size(), 1u);
    EXPECT_EQ(lastStatus(), c.expected);
    // The expected level also decides about the files: any error must leave the output folder
    // empty.
    const bool saved = c.expected.level == StatusLevel::ok;
    EXPECT_EQ(savedFiles(), saved ? QStringList{c.saveAs} : QStringList{});
}

// The pointer to member picks the flag to clear, so one helper serves each part that can be
// missing; the other parts keep their defaults.
TemplateParts without(bool TemplateParts::*part) {
    TemplateParts parts;
    parts.*part = false;
    return parts;
}

// The capacity is the number of whole two-byte characters less one for the terminator: 24 bytes
// give 12 - 1 = 11, one too few.
TemplateParts withInstallerAreaBytes(int bytes) {
    TemplateParts parts;
    parts.installerAreaBytes = bytes;
    return parts;
}

TemplateParts cutShort() {
    TemplateParts parts;
    parts.wholePackage = false;
    return parts;
}

// With two parts missing, the order of the checks decides which one is reported.
TemplateParts withoutTitleAndIdentifier() {
    TemplateParts parts;
    parts.title = false;
    parts.identifier = false;
    return parts;
}

// The smallest capacities that are accepted. As cached values they also keep the run from
// measuring.
const TemplateCaps twelve{12, 12};

// The cases fix the order of the checks as well. Without the installer area, a run that has to
// measure reports the capacities, while one with cached values gets on to the missing area itself.
// With title and identifier both gone, the title is named. The last case shows that the chosen
// name is used as it is, without ".pkg" being added.
INSTANTIATE_TEST_SUITE_P(
    Exits, GenerationExits,
    ::testing::Values(
        ExitCase{"TemplateMissing",
                 std::nullopt,
                 std::nullopt,
                 "Out.pkg",
                 {StatusLevel::error,
                  QStringLiteral("Template not found. Add it to Copy Bundle Resources.")}},
        ExitCase{"InstallerAreaMissing",
                 without(&TemplateParts::installerArea),
                 std::nullopt,
                 "Out.pkg",
                 {StatusLevel::error, capsUnmeasurable}},
        ExitCase{"TitleMissing",
                 without(&TemplateParts::title),
                 std::nullopt,
                 "Out.pkg",
                 {StatusLevel::error, capsUnmeasurable}},
        ExitCase{"InstallerCapacityEleven",
                 withInstallerAreaBytes(24),
                 std::nullopt,
                 "Out.pkg",
                 {StatusLevel::error, capsTooSmall}},
        ExitCase{"CachedCapacityEleven",
                 TemplateParts{},
                 TemplateCaps{12, 11},
                 "Out.pkg",
                 {StatusLevel::error, capsTooSmall}},
        ExitCase{"TitleAndIdentifierMissingReportsTitle",
                 withoutTitleAndIdentifier(),
                 twelve,
                 "Out.pkg",
                 {StatusLevel::error,
                  QStringLiteral("Error: Title placeholder not found. Ensure template contains "
                                 "SHORTTITLE-V.")}},
        ExitCase{"InstallerAreaMissingWithCachedCaps",
                 without(&TemplateParts::installerArea),
                 twelve,
                 "Out.pkg",
                 {StatusLevel::error,
                  QStringLiteral("Error: Installer name area not found in template.")}},
        ExitCase{"IdentifierMissing",
                 without(&TemplateParts::identifier),
                 std::nullopt,
                 "Out.pkg",
                 {StatusLevel::error, QStringLiteral("Error: Identifier field not found. Ensure "
                                                     "template contains A!:ABCDEFGHIJKL.")}},
        ExitCase{"TemplateNotAWholePackage",
                 cutShort(),
                 twelve,
                 "Out.pkg",
                 {StatusLevel::error,
                  QStringLiteral("Error: Template is not a complete Newton package.")}},
        ExitCase{"BitmapStreamMissing",
                 without(&TemplateParts::bitmapStream),
                 std::nullopt,
                 "Out.pkg",
                 {StatusLevel::error,
                  QStringLiteral("Error: Could not locate bitmap stream in template.")}},
        ExitCase{"SaveCancelled",
                 TemplateParts{},
                 std::nullopt,
                 "",
                 {StatusLevel::error, QStringLiteral("Error: Save cancelled.")}},
        ExitCase{"SavedUnderTheChosenName",
                 TemplateParts{},
                 std::nullopt,
                 "Chosen.bin",
                 {StatusLevel::ok, QStringLiteral("Saved Chosen.bin.")}}),
    [](const auto& info) { return std::string(info.param.label); });

// Writes the value in big-endian order: the shifts are 24, 16, 8 and 0, so 2 becomes 00 00 00 02.
// Four bytes must exist from `at` on.
void put32(ByteBuffer& bytes, std::size_t at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i)
        bytes[at + i] = static_cast<std::uint8_t>(value >> (24 - 8 * i));
}

// The first place the four big-endian words stand in a row.
std::size_t findWords(const ByteBuffer& bytes, std::initializer_list<std::uint32_t> words) {
    // The words are first laid out as bytes, so the search also finds them at places that are not
    // multiples of four.
    ByteBuffer needle(4 * words.size());
    std::size_t at = 0;
    for (const std::uint32_t word : words)
        put32(needle, 4 * at++, word);
    // Without a match the result is the size of the data, so a caller that writes there relies on
    // the words being present.
    return std::size_t(std::search(bytes.begin(), bytes.end(), needle.begin(), needle.end()) -
                       bytes.begin());
}

// One field of a whole backdrop template changed. A field the package reader refuses is named
// before anything is patched; a template that reads well but makes a package `check` refuses
// (a page wider than the screen) is patched and then not saved. The window and the command
// line share this pipeline.
TEST_F(Generation, DamagedTemplatesAreRefusedNamingTheFieldAndNothingIsSaved) {
    // 320 becomes 1280, stored as 00 00 05 00; 365 becomes 1460, stored as 00 00 05 B4.
    constexpr std::uint32_t integer320 = 320 << 2; // integer refs: the value over the 00 tag
    constexpr std::uint32_t integer365 = 365 << 2;
    struct Damage {
        const char* label;
        std::function<void(ByteBuffer&)> apply;
        QString expected;
    };
    // The expected texts include offsets into the synthetic template. A change to its layout can
    // move them, above all 0xEBE8 in the last case.
    const Damage damages[] = {
        {"two parts in a one-part package", [](ByteBuffer& t) { put32(t, 0x30, 2); },
         "Error: Template is not a valid Newton package: the part's info lies outside the "
         "directory's data area (at offset 0x4C)."},
        {"the part's two sizes differ", [](ByteBuffer& t) { put32(t, 0x3C, 16); },
         "Error: Template is not a valid Newton package: the part's two size fields differ (at "
         "offset 0x3C)."},
        {"a page wider than the screen",
         [](ByteBuffer& t) {
             // Eight bytes on from the match is its third word, the one holding 320. It becomes
             // 999 and is reported as the page width, while the height of 365 stays.
             put32(t, findWords(t, {0, 0, integer320, integer365}) + 8, 999 << 2);
         },
         "Error: The finished package would not pass the package check: the page is 999 x 365, "
         "larger than the Newton's 434 x 320 landscape or 320 x 434 portrait screen (at offset "
         "0xEBE8). Nothing was saved."},
    };
    for (const Damage& damage : damages) {
        SCOPED_TRACE(damage.label);
        // Each round starts from an undamaged template, so the changes do not add up.
        ByteBuffer bytes = fixtures::syntheticTemplate({});
        damage.apply(bytes);
        fixtures::writeFile(templatePath(BackdropOrientation::vertical), bytes);
        run();
        EXPECT_EQ(lastStatus(), (Status{StatusLevel::error, damage.expected}));
        EXPECT_TRUE(savedFiles().isEmpty());
    }
}

TEST_F(Generation, WithoutPictureOnlyWarns) {
    installTemplate({});
    state.picture.reset();
    state.cachedCaps = TemplateCaps{20, 30};

    run();

    // Comparing the whole list shows that the warning is the one status of the run.
    EXPECT_EQ(state.statuses, (std::vector<Status>{{StatusLevel::warning,
                                                    QStringLiteral("Select an image first.")}}));
    // The missing picture has to end the run before it looks up a template, touches the cached
    // capacities or opens the save dialog.
    EXPECT_TRUE(source->asked.empty());
    EXPECT_EQ(state.cachedCaps, (TemplateCaps{20, 30}));
    EXPECT_TRUE(chooser->proposals.empty());
}

TEST_F(Generation, UnreadableTemplateReportsItsPathAndThePlatformMessage) {
    // Always finds a template, but one that cannot be read. This exit differs from "not found":
    // the message carries the path and the system's error text.
    struct DirectorySource final : TemplateSource {
        QString path;
        std::optional<QString> locate(BackdropOrientation) const override { return path; }
    };
    auto unreadable = std::make_shared<DirectorySource>();
    unreadable->path = templates.path(); // a folder cannot be read as a file
    services.templates = unreadable;

    run();

    EXPECT_EQ(lastStatus(), (Status{StatusLevel::error, "Error: " + templates.path() + ": " +
                                                            QString::fromUtf8(strerror(EISDIR))}));
    EXPECT_TRUE(savedFiles().isEmpty());
}

TEST_F(Generation, MeasuredCapacitiesAreCachedAndReusedWithoutMeasuring) {
    // Odd byte counts show the rounding: 29 bytes hold 14 whole characters and 31 hold 15, and the
    // terminator takes one of each, leaving 13 and 14.
    TemplateParts roomy;
    roomy.titleFillBytes = 3;      // 29 bytes: 13 characters
    roomy.installerAreaBytes = 31; // 14 characters
    installTemplate(roomy);

    run();
    // Patched all through; the stand-in is no backdrop book, so the check keeps it unsaved.
    ASSERT_TRUE(lastStatus().text.contains(QStringLiteral("would not pass the package check")))
        << lastStatus().text.toStdString();
    // The measurement is kept although the run ended with an error later on.
    EXPECT_EQ(state.cachedCaps, (TemplateCaps{13, 14}));

    // Measuring this one would fail; the cache keeps the run going.
    installTemplate(without(&TemplateParts::installerArea));
    run();
    // This message comes from the patching step; a new measurement would have ended in the
    // capacity error instead.
    EXPECT_EQ(lastStatus(),
              (Status{StatusLevel::error,
                      QStringLiteral("Error: Installer name area not found in template.")}));
    EXPECT_EQ(state.cachedCaps, (TemplateCaps{13, 14}));
}

TEST_F(Generation, TooSmallCapacityStaysCachedAndFailsAgainWithoutMeasuring) {
    installTemplate(withInstallerAreaBytes(24));
    run();
    EXPECT_EQ(lastStatus(), (Status{StatusLevel::error, capsTooSmall}));
    // The measured values are stored before they are judged, so the 11 that fails the run is in
    // the cache as well.
    EXPECT_EQ(state.cachedCaps, (TemplateCaps{12, 11}));

    // A template without the installer area would fail with code 1 if it were measured.
    installTemplate(without(&TemplateParts::installerArea));
    run();
    // The same message as before shows that the cached 11 was judged again; measuring the new
    // template would have given the other capacity error.
    EXPECT_EQ(lastStatus(), (Status{StatusLevel::error, capsTooSmall}));
    EXPECT_EQ(state.cachedCaps, (TemplateCaps{12, 11}));
    EXPECT_EQ(source->asked.size(), 2u); // the template is still looked up on every run
}

TEST_F(Generation, UnmeasurableTemplateLeavesCapsAbsent) {
    installTemplate(without(&TemplateParts::installerArea));
    run();
    EXPECT_EQ(lastStatus(), (Status{StatusLevel::error, capsUnmeasurable}));
    // A failed measurement stores nothing, so a later run with a better template can still
    // measure.
    EXPECT_FALSE(state.cachedCaps);
}

// Each orientation uses its own template, placeholder and bitmap size, and the saved package
// is the template with the name, the identifier and the rows written in place.
TEST_F(Generation, PatchesTheTemplateOfEachOrientation) {
    for (const BackdropOrientation orientation : allOrientations) {
        SCOPED_TRACE(std::string(rawValue(orientation)));
        TemplateParts parts;
        parts.orientation = orientation;
        installTemplate(parts);
        // Built from the same parts as the installed file, for comparison with what is saved.
        const ByteBuffer original = fixtures::syntheticTemplate(parts);
        state.orient = orientation;
        // The cached capacities come from the other orientation's template, so each round has to
        // measure its own.
        state.cachedCaps.reset();
        std::optional<BitmapSize> encodedSize;
        // Called with the packed rows during the run; keeping the size in an optional also shows
        // whether the call took place at all.
        services.packedBitmapReady = [&](const ByteBuffer& bitmap, BitmapSize size) {
            EXPECT_EQ(bitmap.size(), size.packedLength());
            encodedSize = size;
        };
        source->asked.clear();

        run();

        // Has to hold before the file is read. The second round saves over the first round's
        // Out.pkg, which would otherwise be mistaken for a new result.
        ASSERT_EQ(lastStatus(), (Status{StatusLevel::ok, QStringLiteral("Saved Out.pkg.")}));
        EXPECT_EQ(source->asked, std::vector<BackdropOrientation>{orientation});
        ASSERT_TRUE(encodedSize);
        EXPECT_EQ(encodedSize->width, targetBitmapSize(orientation).width);
        EXPECT_EQ(encodedSize->height, targetBitmapSize(orientation).height);

        const ByteBuffer saved = fixtures::readFile(output.filePath("Out.pkg"));
        // Names, identifier and rows are written over bytes that are already there, so the length
        // may not change.
        EXPECT_EQ(saved.size(), original.size());
        EXPECT_FALSE(fixtures::contains(saved, fixtures::utf16(titlePlaceholder(orientation))));
        // The eleven characters are filled up to twelve with a space and followed by a two-byte
        // terminator.
        ByteBuffer title = fixtures::utf16("Backdrop01H ");
        title.insert(title.end(), {0x00, 0x00});
        EXPECT_TRUE(fixtures::contains(saved, title));
        EXPECT_TRUE(fixtures::contains(saved, fixtures::utf16("A!:0123456789ab")));
        EXPECT_FALSE(fixtures::contains(saved, fixtures::utf16("A!:ABCDEFGHIJKL")));
        EXPECT_NE(saved, original);
    }
}

// A stored display name and the file name that the save dialog must offer for it.
struct ProposalCase {
    const char* label;
    QString displayName;
    QString proposal;
};

class GenerationProposals : public Generation,
                            public ::testing::WithParamInterface<ProposalCase> {};

TEST_P(GenerationProposals, ProposesTheSanitisedNameAndReportsIt) {
    installTemplate({});
    state.displayName = GetParam().displayName;
    chooser->answer = GetParam().proposal; // the user keeps the proposal

    run();

    // The whole list is compared, so the dialog must have been opened exactly once.
    EXPECT_EQ(chooser->proposals, std::vector<QString>{GetParam().proposal});
    EXPECT_EQ(lastStatus(), (Status{StatusLevel::ok, "Saved " + GetParam().proposal + "."}));
}

// An empty name falls back to "Backdrop". A leading space is dropped while an inner one stays, and
// '/' and ':' each become '_'. Fifteen letters are cut to the twelve that a title holds, before
// ".pkg" is added.
INSTANTIATE_TEST_SUITE_P(
    Names, GenerationProposals,
    ::testing::Values(ProposalCase{"Empty", "", "Backdrop.pkg"},
                      ProposalCase{"Default", "Backdrop01H", "Backdrop01H.pkg"},
                      ProposalCase{"InnerSpaceAndForbidden", " My a/b:c", "My a_b_c.pkg"},
                      ProposalCase{"LongNameCut", "ABCDEFGHIJKLMNO", "ABCDEFGHIJKL.pkg"}),
    [](const auto& info) { return std::string(info.param.label); });

struct EncoderCase {
    const char* label;
    // The text as stored, before it is turned into a mode.
    QString ditherRaw;
    bool invert;
    bool swap;
    DitherMode expected;
};

class GenerationEncoderOptions : public Generation,
                                 public ::testing::WithParamInterface<EncoderCase> {};

// Only the exact raw value "off" turns dithering off.
TEST_P(GenerationEncoderOptions, PassesTheStoredOptionsToTheEncoder) {
    const EncoderCase& c = GetParam();
    installTemplate({});
    state.ditherRaw = c.ditherRaw;
    state.invert = c.invert;
    state.swap = c.swap;
    // Stays empty if the encoder's result is never handed over, which then fails the comparison
    // below.
    ByteBuffer received;
    services.packedBitmapReady = [&](const ByteBuffer& bitmap, BitmapSize) { received = bitmap; };

    run();

    const BitmapSize size = targetBitmapSize(BackdropOrientation::vertical);
    // Encodes the same picture directly, at the size of the vertical template that the state asks
    // for by default, to get the bytes the pipeline should have produced.
    const auto encode = [&](DitherMode mode) {
        return NewtonImageEncoder::encodePacked4bpp(*state.picture, size.width, size.height,
                                                    c.invert, c.swap, mode);
    };
    const DitherMode other = c.expected == DitherMode::off ? DitherMode::floyd : DitherMode::off;
    // If both modes gave the same bytes, the comparison after this would pass with the wrong mode
    // too.
    ASSERT_NE(encode(c.expected), encode(other)); // the ramp tells the two modes apart
    EXPECT_EQ(received, encode(c.expected));
}

// The rows cover the four combinations of invert and swap, so exchanging the two flags on the way
// to the encoder would be noticed.
INSTANTIATE_TEST_SUITE_P(
    Options, GenerationEncoderOptions,
    ::testing::Values(EncoderCase{"Floyd", "floyd", true, false, DitherMode::floyd},
                      EncoderCase{"Off", "off", true, false, DitherMode::off},
                      EncoderCase{"CapitalOffDithers", "Off", false, true, DitherMode::floyd},
                      EncoderCase{"EmptyDithers", "", false, false, DitherMode::floyd},
                      EncoderCase{"UnknownDithers", "none", true, true, DitherMode::floyd},
                      EncoderCase{"OffSwapped", "off", false, true, DitherMode::off}),
    [](const auto& info) { return std::string(info.param.label); });

} // namespace
