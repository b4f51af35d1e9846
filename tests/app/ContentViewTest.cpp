/*
 * Checks the window state that ContentView reports and the settings behind it. Most tests run on a
 * fixture that pairs one view with an in-memory store, so a test can plant raw values behind the
 * view's back and then compare both sides: what the view answers and what the store holds. Suites
 * driven by tables derive from that fixture and feed it raw orientation, dithering and name texts.
 * The last two tests leave the view aside and exercise QSettingsStore on a real file, which each
 * of them deletes first because they share its path.
 */
#include "app/ContentView.h"

#include "TestEnvironment.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <gtest/gtest.h>

namespace {

// Names a table row by its label in test listings.
template <typename Case>
requires requires(const Case& c) {
    c.label;
}
// GoogleTest finds this overload by argument-dependent lookup, so it has to stay in the namespace
// of the row structs. The constraint keeps it away from types without a `label`.
void PrintTo(const Case& c, std::ostream* out) {
    *out << c.label;
}

using namespace kestrelbay;
using Keys = ContentView::Keys;

// GoogleTest builds a new fixture for each test, so the store starts empty and no setting carries
// over from one test to the next.
class WindowState : public ::testing::Test {
protected:
    // Builds the view on first use, which lets a test fill the store before the constructor runs.
    // Later calls return the same object. The services stay default-constructed, as no test on
    // this fixture generates a package.
    ContentView& view() {
        if (!view_)
            view_ = std::make_unique<ContentView>(store, PackageGeneration::GenerationServices{});
        return *view_;
    }
    // A mismatch is reported at these lines, not at the caller's, and does not end the test.
    void expectStatus(StatusLevel level, const QString& text) {
        EXPECT_EQ(view().statusLevel(), level);
        EXPECT_EQ(view().statusText(), text);
    }

    // The view gets this same object: what a test writes here is what the view reads, and what the
    // setters save can be inspected here.
    std::shared_ptr<MemorySettingsStore> store = std::make_shared<MemorySettingsStore>();

private:
    std::unique_ptr<ContentView> view_;
};

// Defaults have to come from reading alone. Once written back, a default could no longer be told
// from a choice the user made.
TEST_F(WindowState, FirstStartUsesTheDefaultsAndWritesNothing) {
    EXPECT_EQ(view().orientation(), BackdropOrientation::vertical);
    EXPECT_EQ(view().packageName(), "Backdrop01H");
    EXPECT_EQ(view().invertGrayscale(), OnOff::on);
    EXPECT_EQ(view().swapNibbles(), OnOff::off);
    EXPECT_EQ(view().ditherMode(), DitherMode::floyd);
    EXPECT_TRUE(view().advancedOpen());
    EXPECT_FALSE(view().caps());
    EXPECT_FALSE(view().selectedImage());
    EXPECT_TRUE(view().selectedImageURL().isEmpty());
    EXPECT_FALSE(view().showTemplateSheet());
    EXPECT_FALSE(view().templateReport());
    expectStatus(StatusLevel::ok, "Ready.");
    // Comes after the getters above, so one that saved its default while reading would fail here
    // too.
    EXPECT_TRUE(store->values().isEmpty()) << "creating the state wrote a setting";

    view().windowShown();

    EXPECT_TRUE(store->values().isEmpty()) << "showing the window wrote a setting";
    expectStatus(StatusLevel::ok, "Ready.");
}

// `stored` is the raw text in the settings, `shown` the orientation the view makes of it, and
// `status` the text left once the window has been shown.
struct RestoreCase {
    const char* label;
    QString stored;
    BackdropOrientation shown;
    QString status;
};

class OrientationRestore : public WindowState, public ::testing::WithParamInterface<RestoreCase> {};

// The caps act as a marker for an orientation change. With "horizontal" stored, showing the window
// drops them and reports the change; "Horizontal" and "sideways" read as vertical, so the caps
// stay and the status remains "Ready.".
TEST_P(OrientationRestore, OnlyExactHorizontalIsAnOrientationChange) {
    const RestoreCase& c = GetParam();
    store->writeText(Keys::orientationRaw, c.stored);
    view().setCaps(TemplateCaps{20, 20});

    view().windowShown();

    EXPECT_EQ(view().orientation(), c.shown);
    expectStatus(StatusLevel::ok, c.status);
    EXPECT_EQ(view().caps().has_value(), c.shown == BackdropOrientation::vertical);
    EXPECT_EQ(view().orientationRawStored(), c.stored) << "the stored text stays as it was";
}

INSTANTIATE_TEST_SUITE_P(
    Stored, OrientationRestore,
    ::testing::Values(RestoreCase{"Horizontal", "horizontal", BackdropOrientation::horizontal,
                                  "Orientation changed."},
                      RestoreCase{"CapitalH", "Horizontal", BackdropOrientation::vertical,
                                  "Ready."},
                      RestoreCase{"Vertical", "vertical", BackdropOrientation::vertical, "Ready."},
                      RestoreCase{"Garbage", "sideways", BackdropOrientation::vertical, "Ready."}),
    [](const auto& info) { return std::string(info.param.label); });

// Both values are tried because a windowShown() that forced the options open, or forced them
// closed, would still pass with one of them.
TEST_F(WindowState, ShowingKeepsTheAdvancedOptionsAsTheyWereLeft) {
    for (const bool open : {false, true}) {
        view().setAdvancedOpen(open);
        view().windowShown();
        EXPECT_EQ(view().advancedOpen(), open);
        EXPECT_EQ(store->values().value(Keys::advancedOpen), QVariant(open));
    }
}

struct DitherCase {
    const char* label;
    QString stored;
    DitherMode mode;
};

class DitherReading : public WindowState, public ::testing::WithParamInterface<DitherCase> {};

// "Off", "none" and the empty text all read as floyd. The raw getter still returns them unchanged,
// so reading does not repair the stored text.
TEST_P(DitherReading, OnlyExactOffTurnsDitheringOff) {
    store->writeText(Keys::ditherModeRaw, GetParam().stored);
    EXPECT_EQ(view().ditherMode(), GetParam().mode);
    EXPECT_EQ(view().ditherModeRawStored(), GetParam().stored);
}

INSTANTIATE_TEST_SUITE_P(Stored, DitherReading,
                         ::testing::Values(DitherCase{"Off", "off", DitherMode::off},
                                           DitherCase{"Floyd", "floyd", DitherMode::floyd},
                                           DitherCase{"Empty", "", DitherMode::floyd},
                                           DitherCase{"CapitalOff", "Off", DitherMode::floyd},
                                           DitherCase{"Unknown", "none", DitherMode::floyd}),
                         [](const auto& info) { return std::string(info.param.label); });

TEST_F(WindowState, BindingsStoreRawValuesAndBooleans) {
    view().setInvertGrayscale(OnOff::off);
    view().setSwapNibbles(OnOff::on);
    view().setDitherMode(DitherMode::off);
    view().setAdvancedOpen(false);
    view().setOrientation(BackdropOrientation::horizontal);

    // Comparing the whole map catches a missing or an extra key as well as a wrong value. The
    // package name is absent because it was not set.
    EXPECT_EQ(store->values(), (QVariantMap{{Keys::invertGrayscale, false},
                                            {Keys::swapNibbles, true},
                                            {Keys::ditherModeRaw, "off"},
                                            {Keys::advancedOpen, false},
                                            {Keys::orientationRaw, "horizontal"}}));
    EXPECT_EQ(view().invertGrayscale(), OnOff::off);
    EXPECT_EQ(view().swapNibbles(), OnOff::on);
    EXPECT_EQ(view().ditherMode(), DitherMode::off);
    // Going back to the default mode stores its text; the key is not removed.
    view().setDitherMode(DitherMode::floyd);
    EXPECT_EQ(store->values().value(Keys::ditherModeRaw), QVariant("floyd"));
}

TEST_F(WindowState, SettingsAreReadAfreshOnEveryAccess) {
    // Reading once before the store changes is what gives the test its force: a view that kept the
    // first answer would repeat it below.
    EXPECT_EQ(view().packageName(), "Backdrop01H");
    store->writeText(Keys::displayName, "Elsewhere");
    store->writeBool(Keys::invertGrayscale, false);
    EXPECT_EQ(view().packageName(), "Elsewhere");
    EXPECT_EQ(view().invertGrayscale(), OnOff::off);
}

// Fills in picture, URL, name, an option, caps and status before the switch; afterwards only the
// caps and the status may differ.
TEST_F(WindowState, OrientationChangeClearsCapsAndKeepsEverythingElse) {
    QImage image(4, 4, QImage::Format_RGB32);
    image.fill(Qt::gray);
    view().setSelectedImage(Picture(image, image.size()));
    view().setSelectedImageURL(QUrl::fromLocalFile("/pictures/a.png"));
    view().setPackageName("Keep");
    view().setSwapNibbles(OnOff::on);
    view().setCaps(TemplateCaps{13, 14});
    // Starting from an error shows that the switch replaces the level along with the text.
    view().setStatus(StatusLevel::error, "Error: something");

    view().setOrientation(BackdropOrientation::horizontal);

    EXPECT_FALSE(view().caps());
    expectStatus(StatusLevel::ok, "Orientation changed.");
    EXPECT_EQ(view().orientationRawStored(), "horizontal");
    EXPECT_TRUE(view().selectedImage());
    EXPECT_EQ(view().selectedImageURL(), QUrl::fromLocalFile("/pictures/a.png"));
    EXPECT_EQ(view().packageName(), "Keep");
    EXPECT_EQ(view().swapNibbles(), OnOff::on);

    // Picking the orientation already in use is no change.
    view().setCaps(TemplateCaps{13, 14});
    // A status unlike the one a real switch leaves, so a repeated "Orientation changed." would
    // show.
    view().setStatus(StatusLevel::warning, "Upload cancelled.");
    view().setOrientation(BackdropOrientation::horizontal);
    EXPECT_EQ(view().caps(), (TemplateCaps{13, 14}));
    expectStatus(StatusLevel::warning, "Upload cancelled.");

    // Switching back does not bring the old cache back.
    view().setOrientation(BackdropOrientation::vertical);
    EXPECT_FALSE(view().caps());
    EXPECT_EQ(view().orientationRawStored(), "vertical");
}

// Repeats whole UTF-8 strings, so multi-byte characters are never split; a count of zero gives an
// empty string.
std::string repeated(const std::string& text, int count) {
    std::string out;
    for (int i = 0; i < count; ++i)
        out += text;
    return out;
}

// One code point of four UTF-8 bytes that takes two UTF-16 units in a QString: twelve of them are
// 24 units but must count as twelve characters.
const std::string emoji = "\xF0\x9F\x98\x80";
// Woman, zero-width joiner, laptop: one user-perceived character.
const std::string technologist = "\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x92\xBB";

// `typed` is the full text after the edit, not the keystroke; `before` is the name already stored
// and `stored` the one expected afterwards.
struct NameCase {
    const char* label;
    std::string before;
    std::string typed;
    std::string stored;
    bool trimmed;
};

class PackageNameRule : public WindowState, public ::testing::WithParamInterface<NameCase> {};

// The limit counts user-perceived characters: twelve joined emoji pass whole although they take 12
// × 5 = 60 UTF-16 units. ThirteenthCharacter ends with the name it began with and must warn all
// the same.
TEST_P(PackageNameRule, CutsToTwelveCharactersAndWarnsOnlyWhenItCuts) {
    const NameCase& c = GetParam();
    // Planted directly in the store, so the starting name does not go through the setter under
    // test.
    store->writeText(Keys::displayName, QString::fromStdString(c.before));
    // Serves as a marker: an edit within the limit must leave an earlier status alone.
    view().setStatus(StatusLevel::ok, "Image loaded.");

    view().setPackageName(QString::fromStdString(c.typed));

    EXPECT_EQ(view().packageName().toStdString(), c.stored);
    if (c.trimmed)
        expectStatus(StatusLevel::warning, "Package name trimmed to 12 characters.");
    else
        expectStatus(StatusLevel::ok, "Image loaded.");
}

INSTANTIATE_TEST_SUITE_P(
    Edits, PackageNameRule,
    ::testing::Values(NameCase{"ThirteenthCharacter", "ABCDEFGHIJKL", "ABCDEFGHIJKLM",
                               "ABCDEFGHIJKL", true},
                      NameCase{"PastedTwenty", "", "ABCDEFGHIJKLMNOPQRST", "ABCDEFGHIJKL", true},
                      NameCase{"TwelveEmoji", "", repeated(emoji, 12), repeated(emoji, 12), false},
                      NameCase{"ThirteenthEmoji", repeated(emoji, 12), repeated(emoji, 13),
                               repeated(emoji, 12), true},
                      NameCase{"TwelveJoinedEmoji", "", repeated(technologist, 12),
                               repeated(technologist, 12), false},
                      NameCase{"Deleting", "ABCDEFGHIJKL", "ABCDEFGHIJK", "ABCDEFGHIJK", false},
                      NameCase{"TypingWithinTwelve", "Back", "Backd", "Backd", false},
                      NameCase{"Emptied", "A", "", "", false}),
    [](const auto& info) { return std::string(info.param.label); });

TEST_F(WindowState, EveryChangeIsSignalled) {
    int changes = 0;
    QObject::connect(&view(), &ContentView::changed, [&] { ++changes; });
    // Each edit runs on the state left by those before it. Clearing the picture is expected to
    // signal even though none was set.
    const std::vector<std::function<void()>> edits = {
        [&] { view().setOrientation(BackdropOrientation::horizontal); },
        [&] { view().setPackageName("Name"); },
        [&] { view().setInvertGrayscale(OnOff::off); },
        [&] { view().setSwapNibbles(OnOff::on); },
        [&] { view().setDitherMode(DitherMode::off); },
        [&] { view().setAdvancedOpen(false); },
        [&] { view().setShowTemplateSheet(true); },
        [&] {
            view().setCaps(TemplateCaps{12, 12});
        },
        [&] { view().setStatus(StatusLevel::ok, "Image loaded."); },
        [&] { view().setSelectedImage(std::nullopt); },
        [&] { view().setSelectedImageURL(QUrl::fromLocalFile("/a.png")); },
        [&] {
            view().setTemplateReport(TemplateInfoReport{"Template info", {}});
        },
    };
    for (std::size_t i = 0; i < edits.size(); ++i) {
        const int before = changes;
        edits[i]();
        // Asks for at least one signal, not exactly one, since an edit may alter several things,
        // as an orientation change does with caps and status.
        EXPECT_GT(changes, before) << "edit " << i;
    }
}

// The application's store: the user's settings file under HOME, shared by every instance.
TEST(QSettingsStore, WritesAtOnceAndSharesTheFile) {
    const QString file = QString::fromStdString(fixtures::TestEnvironment::home()) +
                         "/.config/Kestrelbay/Kestrelbay.conf";
    // Values left by an earlier run or by the other test would otherwise be read in place of the
    // fallbacks.
    QFile::remove(file);
    {
        QSettingsStore first;
        EXPECT_FALSE(first.contains(Keys::displayName));
        EXPECT_EQ(first.readText(Keys::displayName, "fallback"), "fallback");
        EXPECT_TRUE(first.readBool(Keys::advancedOpen, true));
        first.writeText(Keys::displayName, "Stored name");
        first.writeBool(Keys::advancedOpen, false);
        // `first` is still alive and no event loop has run, so the write call itself must have
        // created the file.
        EXPECT_TRUE(QFile::exists(file));
        QSettingsStore second;
        EXPECT_EQ(second.readText(Keys::displayName, "fallback"), "Stored name");
        EXPECT_FALSE(second.readBool(Keys::advancedOpen, true));
    }
    // Opens the file by its path without QSettingsStore, which confirms both the location and the
    // key.
    QSettings onDisk(file, QSettings::IniFormat);
    EXPECT_EQ(onDisk.value(Keys::displayName).toString(), "Stored name");
}

// Writing what the file holds already, as read back from it in a new run, leaves it untouched.
TEST(QSettingsStore, WritesTheFileOnlyWhenAValueChanges) {
    const QString file = QString::fromStdString(fixtures::TestEnvironment::home()) +
                         "/.config/Kestrelbay/Kestrelbay.conf";
    QFile::remove(file);
    {
        // The scope ends this store before the file is aged, so it cannot write afterwards and
        // disturb the time.
        QSettingsStore store;
        store.writeText(Keys::displayName, "Stored name");
        store.writeBool(Keys::advancedOpen, false);
    }
    // A full day back, 86,400 seconds, makes a rewrite show even where file times are coarse;
    // whole seconds let the exact comparison below hold.
    const QDateTime longAgo =
        QDateTime::fromSecsSinceEpoch(QDateTime::currentSecsSinceEpoch() - 24 * 60 * 60);
    {
        QFile touched(file);
        // QFile sets times only on an open file, and ReadWrite opens it without truncating.
        ASSERT_TRUE(touched.open(QIODevice::ReadWrite));
        ASSERT_TRUE(touched.setFileTime(longAgo, QFileDevice::FileModificationTime));
    }
    QSettingsStore store;
    store.writeText(Keys::displayName, "Stored name");
    store.writeBool(Keys::advancedOpen, false);
    // A new QFileInfo for each check, because an existing one may answer from its cache.
    EXPECT_EQ(QFileInfo(file).lastModified(), longAgo);

    // The counterpart of the check above: a real change must move the time, so the equality cannot
    // come from writes that never reach the file.
    store.writeBool(Keys::advancedOpen, true);
    EXPECT_GT(QFileInfo(file).lastModified(), longAgo);
}

} // namespace
