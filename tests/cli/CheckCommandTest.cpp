/*
 * Runs the check command of kestrelbay-cli as a separate process on packages written into a
 * temporary directory, and compares its exit status and text with fixed expectations. The packages
 * come from bundled templates, fixtures or a fresh generate run, and some are then cut or patched
 * to carry a known fault. Damaged or unreadable input must give exit status 1, while an intact
 * package of another kind gives 0. Paths are passed relative to the directory, so the expected
 * messages hold bare file names.
 */
#include "CliRunner.h"
#include "ThirdPartyPackages.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace kestrelbay::clitest {
namespace {

TEST(CheckCommand, PrintsALinePerPackageAndFurtherFaultsIndented) {
    QTemporaryDir dir;
    const ByteBuffer good = bundledTemplate(BackdropOrientation::horizontal);
    writeFile(dir.filePath("good.pkg"), good);
    // Only the data is cut, so the size stored in the package still names the full length and
    // disagrees with the 4000 bytes on disk.
    writeFile(dir.filePath("short.pkg"), ByteBuffer(good.begin(), good.begin() + 4000));
    ByteBuffer twoFaults = good;
    // Read as big-endian 16-bit numbers the pattern is 0, 0, 250, 435, and the last byte turns
    // 0x01B3 (435) into 0x01B4 (436), the width the message below reports.
    replaceAll(twoFaults, {0, 0, 0, 0, 0, 0xFA, 0x01, 0xB3}, {0, 0, 0, 0, 0, 0xFA, 0x01, 0xB4});
    // The number is stored times four: 434 * 4 = 1736 = 0x06C8 and 435 * 4 = 1740 = 0x06CC.
    replaceAll(twoFaults, {0x00, 0x00, 0x06, 0xC8}, {0x00, 0x00, 0x06, 0xCC}); // page 434 -> 435
    writeFile(dir.filePath("two.pkg"), twoFaults);
    ASSERT_TRUE(QDir(dir.path()).mkdir("folder.pkg"));
    QFile huge(dir.filePath("huge.pkg"));
    // One byte over 64 MiB, the smallest size that must be refused. Resizing sets the length
    // without the test having to hold or write that much data.
    ASSERT_TRUE(huge.open(QIODevice::WriteOnly) && huge.resize((qint64{64} << 20) + 1));
    huge.close();

    const CliRun valid = runCli({"check", "good.pkg"}, dir.path());
    EXPECT_EQ(valid.exitCode, 0);
    EXPECT_EQ(valid.out, "good.pkg: ok\n");
    EXPECT_EQ(valid.err, "");

    const CliRun mixed =
        runCli({"check", "good.pkg", "short.pkg", "two.pkg", "folder.pkg", "huge.pkg"}, dir.path());
    EXPECT_EQ(mixed.exitCode, 1);
    const QStringList lines = mixed.out.split('\n');
    // Five inputs give six lines because two.pkg has two faults, and split adds an empty string
    // after the last newline.
    ASSERT_EQ(lines.size(), 7) << mixed.out.toStdString();
    EXPECT_EQ(lines[0], "good.pkg: ok");
    EXPECT_EQ(lines[1], "short.pkg: the package says it is " + QString::number(good.size()) +
                            " bytes but the file has 4000: it is cut short (at offset 0x1C)");
    EXPECT_TRUE(lines[2].startsWith("two.pkg: the picture is 436 x 250, not 320 x 365"))
        << lines[2].toStdString();
    EXPECT_TRUE(lines[3].startsWith("  the page is 435 x 250, larger than"))
        << lines[3].toStdString();
    EXPECT_EQ(lines[4], "folder.pkg: cannot be read: is a directory");
    EXPECT_EQ(lines[5], "huge.pkg: cannot be read: is larger than 64 MiB, more than any Newton "
                        "package");
    EXPECT_EQ(mixed.err, "");
}

// Any other package is a package, not a faulty backdrop; a book that lost the backdrop's
// identifier is one of those.
TEST(CheckCommand, ListsThePartsOfOtherPackages) {
    QTemporaryDir dir;
    const ByteBuffer driver = testpackages::thirdPartyPackages()[1].bytes;
    writeFile(dir.filePath("Driver.pkg"), driver);
    ByteBuffer renamed = bundledTemplate(BackdropOrientation::horizontal);
    // Both strings encode to the same number of bytes, as replaceAll needs, so the package keeps
    // its size and structure and stays readable.
    replaceAll(renamed, utf16("A!:"), utf16("B!:"));
    writeFile(dir.filePath("Book.pkg"), renamed);

    const CliRun run = runCli({"check", "Driver.pkg", "Book.pkg"}, dir.path());
    EXPECT_EQ(run.exitCode, 0) << run.out.toStdString();
    const QStringList lines = run.out.split('\n');
    ASSERT_EQ(lines.size(), 6) << run.out.toStdString();
    EXPECT_EQ(lines[0], "Driver.pkg: a Newton package, not a backdrop");
    EXPECT_EQ(lines[1], "  prot, protocol, 300 bytes, flags 0x00000000");
    EXPECT_TRUE(lines[2].startsWith("  auto, NewtonScript, ")) << lines[2].toStdString();
    EXPECT_EQ(lines[3], "Book.pkg: a Newton package, not a backdrop");
    EXPECT_TRUE(lines[4].startsWith("  book, NewtonScript, ")) << lines[4].toStdString();

    ByteBuffer cut = driver;
    // Losing four bytes makes even a foreign package damaged, so the status goes from 0 to 1.
    cut.resize(cut.size() - 4);
    writeFile(dir.filePath("Cut.pkg"), cut);
    const CliRun damaged = runCli({"check", "Cut.pkg"}, dir.path());
    EXPECT_EQ(damaged.exitCode, 1);
    EXPECT_TRUE(damaged.out.startsWith("Cut.pkg: the package says it is "))
        << damaged.out.toStdString();
}

// The extracted picture is the generated package's bitmap as the Newton shows it, the same
// grays as generate's preview; an existing file is replaced only with -f.
TEST(CheckCommand, ExtractsThePictureAsGenerateShowsIt) {
    QTemporaryDir dir;
    // The picture already has the size of the horizontal bitmap, 435 x 250, the size expected of
    // the extracted picture too.
    ASSERT_TRUE(busyPicture(435, 250).save(dir.filePath("in.png")));
    ASSERT_EQ(runCli({"generate", "--orientation", "horizontal", "--swap-nibbles", "on",
                      "--preview", "shown.png", "-o", "out.pkg", "in.png"},
                     dir.path())
                  .exitCode,
              0);

    const QStringList extract = {"check", "--extract-picture", "picture.png", "out.pkg"};
    const CliRun run = runCli(extract, dir.path());
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_EQ(run.out, "out.pkg: ok\n");
    const QImage shown = QImage(dir.filePath("shown.png"));
    const QImage extracted = QImage(dir.filePath("picture.png"));
    ASSERT_EQ(extracted.size(), QSize(435, 250));
    // QImage equality also compares the pixel format, so both are brought to 8-bit gray and only
    // the shades decide.
    EXPECT_EQ(extracted.convertToFormat(QImage::Format_Grayscale8),
              shown.convertToFormat(QImage::Format_Grayscale8));

    // The same command again now meets its own output file and has to leave it alone; adding -f
    // lets it through.
    const CliRun again = runCli(extract, dir.path());
    EXPECT_EQ(again.exitCode, 1);
    EXPECT_EQ(again.err, "Error: picture.png already exists. Use --force to replace it.\n");
    EXPECT_EQ(runCli(extract + QStringList{"-f"}, dir.path()).exitCode, 0);

    const ByteBuffer package = readFile(dir.filePath("out.pkg"));
    writeFile(dir.filePath("short.pkg"), ByteBuffer(package.begin(), package.begin() + 4000));
    // A package cut short yields no picture, and the failed run must not leave an empty or partial
    // file behind.
    const CliRun none = runCli({"check", "--extract-picture", "none.png", "short.pkg"}, dir.path());
    EXPECT_EQ(none.exitCode, 1);
    EXPECT_EQ(none.err, "Error: no picture to extract into none.png\n");
    EXPECT_FALSE(QFile::exists(dir.filePath("none.png")));
}

} // namespace
} // namespace kestrelbay::clitest
