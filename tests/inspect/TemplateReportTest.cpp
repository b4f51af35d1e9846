/*
 * Checks the report that describes a template: its rows, the measured text capacities and the
 * errors for templates that lack a part. Tests go through build(), which writes a synthetic
 * template into a temporary folder and asks for the report through a TemplateFolder on that
 * folder. The error tests also call the report directly, with no source, an empty folder or a path
 * that cannot be read.
 */
#include "inspect/TemplateReport.h"

#include "SyntheticTemplate.h"
#include "generation/TemplateSources.h"

#include <QTemporaryDir>
#include <QUuid>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <regex>
#include <set>

namespace kestrelbay {
namespace {

using fixtures::TemplateParts;
using PackageGeneration::TemplateFolder;
using ::testing::ElementsAre;

// The visible symbol for a space, which the report shows in the padded name so that trailing
// spaces can be counted.
const std::string sp = "\u2420";

std::string repeated(const std::string& text, int times) {
    std::string out;
    for (int i = 0; i < times; ++i)
        out += text;
    return out;
}

class TemplateReportTest : public ::testing::Test {
protected:
    TemplateInfo::TemplateReport build(const TemplateParts& shape,
                                       TemplateInfo::ReportInputs inputs = defaults()) {
        fixtures::writeTemplate(dir.path(), shape);
        // The shape decides the orientation and overrides the one in the inputs; otherwise the
        // report could look for a template other than the one just written.
        inputs.orientation = shape.orientation;
        const TemplateFolder folder(dir.path());
        return TemplateInfo::buildTemplateReport(inputs, &folder);
    }

    static TemplateInfo::ReportInputs defaults() {
        return {BackdropOrientation::vertical, "Backdrop01H", true, false, "floyd"};
    }

    static std::vector<std::string> values(const TemplateInfoReport& report) {
        std::vector<std::string> out;
        for (const TemplateInfoItem& item : report.items)
            out.push_back(item.value);
        return out;
    }

    static std::string value(const TemplateInfo::TemplateReport& built, std::size_t row) {
        // Rows are counted from 1, as in the expected list. at() throws on a missing row instead
        // of reading past the end.
        return built.report.items.at(row - 1).value;
    }

    // Each test gets its own fixture object and so its own folder, which is removed afterwards.
    // Several builds within one test share it.
    QTemporaryDir dir;
};

struct OrientationCase {
    BackdropOrientation orientation;
    // The rows that depend on the orientation; the other ten are put together in the test.
    std::vector<std::string> firstFive;
};

class ReportRowsTest : public TemplateReportTest,
                       public ::testing::WithParamInterface<OrientationCase> {};

TEST_P(ReportRowsTest, FifteenRowsInOrderWithTheirValues) {
    const OrientationCase& c = GetParam();
    // Eight fill bytes add four UTF-16 characters to the 12 of the placeholder, which gives the 16
    // chars expected below.
    TemplateParts shape{.orientation = c.orientation, .titleFillBytes = 8};
    const auto built = build(shape);
    const TemplateInfoReport& report = built.report;

    EXPECT_EQ(report.title, "Template info");
    std::vector<std::string> names;
    for (const TemplateInfoItem& item : report.items)
        names.push_back(item.name);
    EXPECT_THAT(names, ElementsAre("Template file", "Orientation", "Target bitmap size",
                                   "Row bytes (packed 4bpp)", "Title placeholder",
                                   "Detected Title capacity", "Detected Installer-name capacity",
                                   "Package name (typed)", "Package name (internal padded 12)",
                                   "Identifier example (random)", "Installer-name header markers",
                                   "Advanced: Invert grayscale", "Advanced: Swap nibbles",
                                   "Advanced: Dithering", "Template size"));

    std::vector<std::string> expected = c.firstFive;
    const std::string size = std::to_string(fixtures::syntheticTemplate(shape).size()) + " bytes";
    // Row 10 is random, so its own value is copied into the expected list to keep the positions
    // aligned. Its form is checked separately by the regular expression.
    for (const std::string& v :
         {std::string("16 chars"), std::string("12 chars"), std::string("Backdrop01H"),
          "Backdrop01H" + sp, std::string(value(built, 10)),
          std::string(R"(UTF-16BE "drds\0" to ASCII "bookBuilt with Newton Press")"),
          std::string("On"), std::string("Off"), std::string("Floyd\u2013Steinberg"), size})
        expected.push_back(v);
    EXPECT_EQ(values(report), expected);
    EXPECT_TRUE(std::regex_match(value(built, 10), std::regex("A!:[0-9a-f]{12}")))
        << value(built, 10);
    // The \0 in this row is a backslash and a digit, not a NUL, so it counts as two of the 56
    // characters.
    EXPECT_EQ(value(built, 11).size(), 56u);
    EXPECT_EQ(built.caps, (TemplateCaps{16, 12}));
}

INSTANTIATE_TEST_SUITE_P(Orientations, ReportRowsTest,
                         ::testing::Values(OrientationCase{BackdropOrientation::vertical,
                                                           {"LONGNAME-V-LONGNAME.pkg", "Vertical",
                                                            "320x365", "160", "SHORTTITLE-V"}},
                                           OrientationCase{BackdropOrientation::horizontal,
                                                           {"LONGNAME-H-LONGNAME.pkg", "Horizontal",
                                                            "435x250", "218", "SHORTTITLE-H"}}));

TEST_F(TemplateReportTest, TypedNameShowsWholeAndInternalNameShowsItsSpaces) {
    struct Case {
        std::string typed;
        std::string internal;
    };
    // The internal name is cut or padded to 12 characters, not bytes: the accented name has 3
    // characters in 5 UTF-8 bytes and still gets 9 spaces. A space inside the name is made visible
    // as well, and 16 letters lose their last four.
    const Case cases[] = {
        {"", repeated(sp, 12)},
        {"Backdrop01H", "Backdrop01H" + sp},
        {"a b", "a" + sp + "b" + repeated(sp, 9)},
        {"ABCDEFGHIJKLMNOP", "ABCDEFGHIJKL"},
        {"\u00e9t\u00e9", "\u00e9t\u00e9" + repeated(sp, 9)},
    };
    for (const Case& c : cases) {
        auto inputs = defaults();
        inputs.displayNameStored = c.typed;
        const auto built = build({}, inputs);
        EXPECT_EQ(value(built, 8), c.typed);
        EXPECT_EQ(value(built, 9), c.internal) << c.typed;
    }
}

TEST_F(TemplateReportTest, AdvancedRowsFollowTheStoredValues) {
    struct Case {
        bool invert;
        bool swap;
        std::string ditherRaw;
        std::vector<std::string> shown;
    };
    // The stored dithering value is matched exactly. "OFF" and the empty string are not known
    // values, so both fall back to Floyd–Steinberg rather than to off.
    const Case cases[] = {
        {true, false, "floyd", {"On", "Off", "Floyd\u2013Steinberg"}},
        {false, true, "off", {"Off", "On", "Off"}},
        {true, true, "OFF", {"On", "On", "Floyd\u2013Steinberg"}},
        {false, false, "", {"Off", "Off", "Floyd\u2013Steinberg"}},
    };
    for (const Case& c : cases) {
        const auto built =
            build({}, {BackdropOrientation::vertical, "x", c.invert, c.swap, c.ditherRaw});
        EXPECT_EQ((std::vector<std::string>{value(built, 12), value(built, 13), value(built, 14)}),
                  c.shown)
            << c.ditherRaw;
    }
}

TEST_F(TemplateReportTest, SmallCapacitiesAreReportedAsMeasured) {
    // Six bytes hold three UTF-16 units, and one is set aside, which leaves 2 characters. The
    // report gives this number without raising it to a minimum.
    const auto built = build({.installerAreaBytes = 6});
    EXPECT_EQ(built.caps, (TemplateCaps{12, 2}));
    EXPECT_EQ(value(built, 7), "2 chars");
}

TEST_F(TemplateReportTest, EveryRowGetsAFreshUuid) {
    const auto first = build({});
    const auto second = build({});
    std::set<std::string> ids;
    for (const auto* built : {&first, &second}) {
        for (const TemplateInfoItem& item : built->report.items) {
            EXPECT_FALSE(QUuid::fromString(QString::fromStdString(item.id)).isNull()) << item.id;
            ids.insert(item.id);
        }
    }
    // Two reports of 15 rows: ids must differ within a report and also between two reports on the
    // same template.
    EXPECT_EQ(ids.size(), 30u);
}

void expectError(const std::function<void()>& run, const std::string& domain, int code,
                 const std::string& message) {
    // Only DomainError is caught. An exception of another type leaves the function, and the test
    // framework reports it as a failure.
    try {
        run();
        ADD_FAILURE() << "no error";
    } catch (const DomainError& error) {
        EXPECT_EQ(error.domain(), domain);
        EXPECT_EQ(error.code(), code);
        EXPECT_EQ(error.message(), message);
    }
}

TEST_F(TemplateReportTest, MissingPartsFailWithTheirCodes) {
    expectError([&] { TemplateInfo::buildTemplateReport(defaults(), nullptr); }, "TemplateInfo", 1,
                "Template not found in app bundle. Check Copy Bundle Resources.");
    expectError(
        [&] {
            // Must run before the build() calls below, because they write templates into this same
            // folder and the lookup would then succeed.
            const TemplateFolder empty(dir.path());
            TemplateInfo::buildTemplateReport(defaults(), &empty);
        },
        "TemplateInfo", 1, "Template not found in app bundle. Check Copy Bundle Resources.");
    // The installer-name area is looked for first: without both parts, that is the error.
    expectError([&] { build({.title = false, .installerArea = false}); }, "TemplateInfo", 2,
                "Installer name area not detected in template.");
    // One byte is not even a whole UTF-16 character, so the area counts as not detected instead of
    // having a capacity of zero or less.
    expectError([&] { build({.installerAreaBytes = 1}); }, "TemplateInfo", 2,
                "Installer name area not detected in template.");
    // The horizontal orientation shows that the message names the placeholder of the template
    // asked for.
    expectError([&] { build({.orientation = BackdropOrientation::horizontal, .title = false}); },
                "TemplateInfo", 3, "Title placeholder not found: SHORTTITLE-H");
    // Generation refuses such a template, so its capacities are not worth reporting or caching.
    expectError([&] { build({.wholePackage = false}); }, "TemplatePackage", 1,
                "Template is not a complete Newton package.");
}

TEST_F(TemplateReportTest, AnUnreadableTemplateFailsWithTheReadError) {
    class MissingFile final : public PackageGeneration::TemplateSource {
    public:
        // Returns a path whatever the orientation, so the lookup succeeds and the failure comes
        // from reading the file.
        std::optional<QString> locate(BackdropOrientation) const override {
            return QStringLiteral("/nonexistent/LONGNAME-V-LONGNAME.pkg");
        }
    } missing;
    try {
        TemplateInfo::buildTemplateReport(defaults(), &missing);
        ADD_FAILURE() << "no error";
    } catch (const DomainError& error) {
        // The read error has to come through under its own domain. Wrapped as a TemplateInfo
        // error, it would look like a template that was not found. Its text is left open apart
        // from not being empty.
        EXPECT_NE(error.domain(), "TemplateInfo");
        EXPECT_FALSE(error.message().empty());
    }
}

} // namespace
} // namespace kestrelbay
