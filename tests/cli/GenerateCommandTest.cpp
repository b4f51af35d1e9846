#include "CliRunner.h"
#include "bitmap/NewtonBackdropBitmapPatcher.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <functional>
#include <gtest/gtest.h>
#include <set>

namespace kestrelbay::clitest {
namespace {

using NewtonBackdropBitmapPatcher::RowLayout;

// The packed row as a reader unpacks its slot: n < 128 copies n + 1 bytes, n > 128 repeats the
// next byte 257 - n times, 128 does nothing.
ByteBuffer unpackRow(const ByteBuffer& package, RowLayout slot, std::size_t rowBytes) {
    ByteBuffer row;
    std::size_t at = static_cast<std::size_t>(slot.payloadOffset);
    const std::size_t end = at + static_cast<std::size_t>(slot.payloadLen);
    while (row.size() < rowBytes && at < end) {
        const int header = package[at++];
        if (header < 128) {
            const std::size_t count = std::min<std::size_t>(header + 1, end - at);
            row.insert(row.end(), package.begin() + at, package.begin() + at + count);
            at += count;
        } else if (header > 128 && at < end) {
            row.insert(row.end(), std::size_t(257 - header), package[at++]);
        }
    }
    return row;
}

int storedLevel(const ByteBuffer& row, int x, bool swapNibbles) {
    const bool highNibble = (x % 2 == 0) != swapNibbles;
    return highNibble ? row[x / 2] >> 4 : row[x / 2] & 0x0F;
}

int grayAt(const QImage& grayscale8, int x, int y) {
    return grayscale8.constScanLine(y)[x];
}

struct GenerateCase {
    BackdropOrientation orientation;
    bool invert;
    bool swapNibbles;
    DitherMode dither;
    std::string identifier;
};

void PrintTo(const GenerateCase& c, std::ostream* out) {
    *out << rawValue(c.orientation) << " invert " << c.invert << " swap " << c.swapNibbles
         << " dither " << rawValue(c.dither);
}

class GenerateCommand : public ::testing::TestWithParam<GenerateCase> {};

// The picture has exactly the target size, so it is drawn one to one and the shown result can
// be held against the picture itself. The Newton reads the even column from the high nibble, so
// with swapped nibbles it shows each pair of columns the other way round.
TEST_P(GenerateCommand, WritesACheckedPackageWhosePreviewShowsItsRows) {
    const GenerateCase& c = GetParam();
    const BitmapSize size = targetBitmapSize(c.orientation);
    QTemporaryDir dir;
    const QImage picture = busyPicture(size.width, size.height);
    ASSERT_TRUE(picture.save(dir.filePath("in.png")));

    const CliRun run = runCli(
        {"generate", "--orientation", QString::fromUtf8(rawValue(c.orientation)), "--invert",
         c.invert ? "on" : "off", "--swap-nibbles", c.swapNibbles ? "on" : "off", "--dither",
         QString::fromUtf8(rawValue(c.dither)), "--identifier",
         QString::fromStdString(c.identifier), "--preview", "shown.png", "-o", "out.pkg", "in.png"},
        dir.path());
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_EQ(run.out, "Saved out.pkg.\n");
    EXPECT_EQ(run.err, "");

    const ByteBuffer package = readFile(dir.filePath("out.pkg"));
    EXPECT_EQ(package.size(), bundledTemplate(c.orientation).size());
    EXPECT_EQ(packageCheck(dir.filePath("out.pkg")), 0);
    EXPECT_TRUE(contains(package, utf16("A!:" + c.identifier)));

    const QImage shown =
        QImage(dir.filePath("shown.png")).convertToFormat(QImage::Format_Grayscale8);
    ASSERT_EQ(shown.size(), QSize(size.width, size.height));
    const auto stream = NewtonBackdropBitmapPatcher::locateBitmapStream(package, size.rowCount());
    ASSERT_TRUE(stream);
    const auto rowSlots =
        NewtonBackdropBitmapPatcher::parseRowLayouts(package, stream->start, size.rowCount());
    ASSERT_EQ(rowSlots.size(), std::size_t(size.rowCount()));

    std::set<int> levels;
    int largestDeviation = 0;
    for (int y = 0; y < size.height; ++y) {
        const ByteBuffer row = unpackRow(package, rowSlots[y], std::size_t(size.rowBytes()));
        ASSERT_EQ(row.size(), std::size_t(size.rowBytes())) << "row " << y;
        for (int x = 0; x < size.width; ++x) {
            ASSERT_EQ(grayAt(shown, x, y), 255 - 17 * storedLevel(row, x, false))
                << "pixel " << x << "," << y;
            levels.insert(storedLevel(row, x, c.swapNibbles));
            // Where the Newton shows column x; the last one of an odd width may land in the
            // padding nibble and not show at all.
            const int shownAt = c.swapNibbles ? x ^ 1 : x;
            if (shownAt >= size.width)
                continue;
            // Inverting stores 0 for white, so the Newton shows the picture as it is.
            const int source = grayAt(picture, x, y);
            const int expected = c.invert ? source : 255 - source;
            largestDeviation =
                std::max(largestDeviation, std::abs(grayAt(shown, shownAt, y) - expected));
        }
    }
    EXPECT_EQ(levels.size(), 16u);
    // Plain quantisation stays within half a step of the picture; error diffusion strays further.
    if (c.dither == DitherMode::off)
        EXPECT_LE(largestDeviation, 9);
    else
        EXPECT_GT(largestDeviation, 9);
    EXPECT_LT(largestDeviation, 64);
}

INSTANTIATE_TEST_SUITE_P(Options, GenerateCommand,
                         ::testing::Values(GenerateCase{BackdropOrientation::vertical, true, false,
                                                        DitherMode::floyd, "0123456789ab"},
                                           GenerateCase{BackdropOrientation::horizontal, false,
                                                        true, DitherMode::off, "fedcba987654"}));

// The Newton shows a stored level k as 255 - 17k; with invert on that is 17 q for the level q
// of the gray, which plain quantisation computes as (15 g + 127) div 255.
int shownInverted(int gray) {
    return 17 * ((15 * gray + 127) / 255);
}

TEST(GenerateTone, ToneAndCropOptionsReachThePackage) {
    // Twice the vertical target: zoom 2 draws it at scale 1, and a focus of 1,1 keeps exactly its
    // bottom right quarter.
    QTemporaryDir dir;
    const QImage picture = busyPicture(640, 730);
    ASSERT_TRUE(picture.save(dir.filePath("in.png")));
    struct ToneCase {
        QStringList options;
        std::function<int(int x, int y)> shown;
    };
    const ToneCase cases[] = {
        {{"--zoom", "2", "--focus", "1,1"},
         [&](int x, int y) { return shownInverted(grayAt(picture, x + 320, y + 365)); }},
        {{"--brightness", "100"}, [](int, int) { return shownInverted(255); }},
        {{"--contrast=-100", "--gamma", "3"}, [](int, int) { return shownInverted(128); }},
    };
    for (const ToneCase& c : cases) {
        SCOPED_TRACE(c.options.join(' ').toStdString());
        const CliRun run = runCli(QStringList{"generate", "-f", "--dither", "off", "--preview",
                                              "shown.png", "-o", "out.pkg"} +
                                      c.options + QStringList{"in.png"},
                                  dir.path());
        ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
        const QImage shown =
            QImage(dir.filePath("shown.png")).convertToFormat(QImage::Format_Grayscale8);
        ASSERT_EQ(shown.size(), QSize(320, 365));
        for (int y = 0; y < 365; ++y)
            for (int x = 0; x < 320; ++x)
                ASSERT_EQ(grayAt(shown, x, y), c.shown(x, y)) << x << "," << y;
    }
}

class GenerateFiles : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(busyPicture(64, 48).save(dir.filePath("in.png"))); }
    QString path(const QString& name) const { return dir.filePath(name); }

    QTemporaryDir dir;
};

TEST_F(GenerateFiles, WritesIntoTheCurrentOrAGivenDirectoryUnderTheSanitizedName) {
    const CliRun byDefault = runCli({"generate", "in.png"}, dir.path());
    EXPECT_EQ(byDefault.exitCode, 0) << byDefault.err.toStdString();
    EXPECT_EQ(byDefault.out, "Saved Backdrop01H.pkg.\n");
    EXPECT_EQ(packageCheck(path("Backdrop01H.pkg")), 0);

    ASSERT_TRUE(QDir(dir.path()).mkdir("out"));
    const CliRun named =
        runCli({"generate", "--name", " a/b:c d.", "-o", "out", "in.png"}, dir.path());
    EXPECT_EQ(named.exitCode, 0) << named.err.toStdString();
    EXPECT_EQ(named.out, "Saved a_b_c d..pkg.\n");
    EXPECT_TRUE(QFileInfo::exists(path("out/a_b_c d..pkg")));
    // The texts in the package keep the name as typed, padded to 12 characters.
    EXPECT_TRUE(contains(readFile(path("out/a_b_c d..pkg")), utf16(" a/b:c d.   ")));
}

TEST_F(GenerateFiles, KeepsExistingFilesWithoutForceAndReplacesThemWithIt) {
    const ByteBuffer old{'o', 'l', 'd'};
    for (const QString& existing : {QStringLiteral("out.pkg"), QStringLiteral("shown.png")}) {
        SCOPED_TRACE(existing.toStdString());
        QTemporaryDir other;
        ASSERT_TRUE(busyPicture(64, 48).save(other.filePath("in.png")));
        writeFile(other.filePath(existing), old);
        const QStringList args{"generate", "--preview", "shown.png", "-o", "out.pkg", "in.png"};

        const CliRun refused = runCli(args, other.path());
        EXPECT_EQ(refused.exitCode, 1);
        EXPECT_EQ(refused.out, "");
        EXPECT_EQ(refused.err,
                  "Error: " + existing + " already exists. Use --force to replace it.\n");
        EXPECT_EQ(readFile(other.filePath(existing)), old);
        QStringList expected{existing, "in.png"};
        expected.sort();
        EXPECT_EQ(fileNames(other.path()), expected);

        const CliRun replaced = runCli(QStringList{"generate", "-f"} + args.mid(1), other.path());
        EXPECT_EQ(replaced.exitCode, 0) << replaced.err.toStdString();
        EXPECT_EQ(packageCheck(other.filePath("out.pkg")), 0);
        EXPECT_FALSE(QImage(other.filePath("shown.png")).isNull());
    }
}

TEST_F(GenerateFiles, CutsALongNameWithTheTrimmingWarning) {
    struct NameCase {
        QString name;
        QString fileName;
        bool trimmed;
    };
    const NameCase cases[] = {
        {"Kestrelbay Newton", "Kestrelbay N.pkg", true},
        {"TwelveLetter", "TwelveLetter.pkg", false},
        // Twelve user-perceived characters, one of them a letter with a combining accent.
        {QString::fromUtf8("Cafe\u0301 Newton!"), QString::fromUtf8("Cafe\u0301 Newton!.pkg"),
         false},
    };
    for (const NameCase& c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        const CliRun run = runCli({"generate", "-f", "--name", c.name, "in.png"}, dir.path());
        EXPECT_EQ(run.exitCode, 0);
        EXPECT_EQ(run.out, "Saved " + c.fileName + ".\n");
        EXPECT_EQ(run.err, c.trimmed ? "Package name trimmed to 12 characters.\n" : "");
        ASSERT_TRUE(QFile::remove(path(c.fileName)));

        // Quiet, a success prints nothing at all, the warning included.
        const CliRun quiet = runCli({"generate", "-q", "--name", c.name, "in.png"}, dir.path());
        EXPECT_EQ(quiet.exitCode, 0);
        EXPECT_EQ(quiet.out + quiet.err, "");
        EXPECT_TRUE(QFileInfo::exists(path(c.fileName)));
    }
}

// Every failure prints the status line the window would show and leaves the folder as it was.
TEST_F(GenerateFiles, FailuresPrintTheStatusAndWriteNothing) {
    writeFile(path("notes.txt"), {'h', 'e', 'l', 'l', 'o'});
    // The decoder of a cut picture has its own say on standard error; it must not show.
    ByteBuffer cut = readFile(path("in.png"));
    cut.resize(cut.size() / 2);
    writeFile(path("cut.png"), cut);
    // A photograph cut to 1,500 bytes: its header is whole, its picture data is not.
    QImage photo(600, 400, QImage::Format_RGB32);
    for (int y = 0; y < photo.height(); ++y)
        for (int x = 0; x < photo.width(); ++x)
            photo.setPixel(x, y, qRgb(x % 256, y % 256, (x ^ y) % 256));
    ASSERT_TRUE(photo.save(path("cut.jpg"), "jpeg", 90));
    ByteBuffer cutPhoto = readFile(path("cut.jpg"));
    cutPhoto.resize(1500);
    writeFile(path("cut.jpg"), cutPhoto);
    ByteBuffer noIdentifier = bundledTemplate(BackdropOrientation::vertical);
    replaceAll(noIdentifier, utf16("A!:"), utf16("B!:"));
    writeFile(path("no-identifier.pkg"), noIdentifier);

    struct FailureCase {
        QStringList args;
        QString err;
    };
    const FailureCase cases[] = {
        {{"notes.txt"}, "Could not read image.\n"},
        {{"missing.png"}, "Error: missing.png: No such file or directory\n"},
        {{"cut.png"}, "Could not read image: the picture data ends early.\n"},
        {{"cut.jpg"}, "Error: Could not read image: the picture data ends early.\n"},
        {{"--template", "no-identifier.pkg", "in.png"},
         "Error: Identifier field not found. Ensure template contains A!:ABCDEFGHIJKL.\n"},
        {{"--template", "missing.pkg", "in.png"},
         "Error: missing.pkg: No such file or directory\n"},
        {{"--preview", "out.pkg", "-o", "out.pkg", "in.png"},
         "Error: The preview and the package cannot be the same file: out.pkg\n"},
    };
    const QStringList before = fileNames(dir.path());
    for (const FailureCase& c : cases) {
        for (const QStringList& quiet : {QStringList{}, QStringList{"-q"}}) {
            SCOPED_TRACE((quiet + c.args).join(' ').toStdString());
            const CliRun run = runCli(
                QStringList{"generate", "--preview", "shown.png"} + quiet + c.args, dir.path());
            EXPECT_EQ(run.exitCode, 1);
            EXPECT_EQ(run.out, "");
            EXPECT_EQ(run.err, c.err);
            EXPECT_EQ(fileNames(dir.path()), before);
        }
    }

    const CliRun unwritable =
        runCli({"generate", "--preview", "shown.png", "-o", "no/such/folder/out.pkg", "in.png"},
               dir.path());
    EXPECT_EQ(unwritable.exitCode, 1);
    EXPECT_TRUE(unwritable.err.startsWith("Error: ")) << unwritable.err.toStdString();
    EXPECT_EQ(fileNames(dir.path()), before);
}

} // namespace
} // namespace kestrelbay::clitest
