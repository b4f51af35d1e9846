/*
 * Checks the command line of kestrelbay-cli by running the program in a temporary directory: its
 * help and version text, its handling of wrong arguments, and the report of the info command. Most
 * tests walk a table of argument lists and expected text, with SCOPED_TRACE naming the arguments
 * of a failing row. Three exit statuses are told apart: 0 for success, 2 for arguments that make
 * no sense, and 1 for sensible arguments whose work fails. Output belongs on one stream at a time,
 * so the tests also check that the other one stays empty.
 */
#include "CliRunner.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace kestrelbay::clitest {
namespace {

// With its newline this is the complete usage line, so the help must open with exactly this text.
const QString usageStart = QStringLiteral("kestrelbay-cli generate [options] PICTURE...\n");
const QString helpEnd = QStringLiteral("kestrelbay-cli --help | --version\n");

TEST(CommandLine, HelpAndVersionPrintOnStandardOutput) {
    QTemporaryDir dir;
    const CliRun help = runCli({"--help"}, dir.path());
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_TRUE(help.out.startsWith(usageStart));
    EXPECT_TRUE(help.out.contains(helpEnd));
    // Only the presence of each text is checked, neither its order nor its description. The name
    // of a missing one is printed on failure.
    for (const char* option : {"-o, --output PATH",
                               "--orientation vertical|horizontal",
                               "--name TEXT",
                               "--invert on|off",
                               "--swap-nibbles on|off",
                               "--dither off|floyd",
                               "--identifier HEX",
                               "--template FILE",
                               "--preview FILE.png",
                               "-f, --force",
                               "--brightness N",
                               "--contrast N",
                               "--gamma G",
                               "--auto-levels",
                               "--focus FX,FY",
                               "--zoom Z",
                               "--mkdir",
                               "-r, --recursive",
                               "-j, --jobs N",
                               "-q, --quiet",
                               "-v, --verbose",
                               "--name-from file|fixed",
                               "kestrelbay-cli info [options]",
                               "kestrelbay-cli check [--extract-picture OUT.png [-f]] FILE.pkg...",
                               "kestrelbay-cli send (--port DEVICE"})
        EXPECT_TRUE(help.out.contains(QString::fromUtf8(option))) << option;
    EXPECT_EQ(help.err, "");

    // A command's --help, wherever it stands, shows that command's part of the help alone.
    struct CommandHelpCase {
        QStringList args;
        // Compared as a prefix of the output, so a row may give just the beginning of the line.
        QString usageLine;
    };
    // The files named here do not exist in the directory, so status 0 also shows that --help is
    // answered before any input is opened.
    const CommandHelpCase commands[] = {
        {{"generate", "in.png", "--help"}, usageStart},
        {{"info", "--help"}, "kestrelbay-cli info [options]\n"},
        {{"check", "x.pkg", "--help"}, "kestrelbay-cli check "},
        {{"send", "--help"}, "kestrelbay-cli send "},
    };
    for (const CommandHelpCase& c : commands) {
        SCOPED_TRACE(c.args.join(' ').toStdString());
        const CliRun run = runCli(c.args, dir.path());
        EXPECT_EQ(run.exitCode, 0);
        EXPECT_TRUE(run.out.startsWith(c.usageLine)) << run.out.toStdString();
        // The command's help has to appear word for word in the full help, which keeps the two
        // from drifting apart.
        EXPECT_TRUE(help.out.contains(run.out));
        // A second occurrence would mean that another command's usage line had slipped in.
        EXPECT_EQ(run.out.count("kestrelbay-cli "), 1) << run.out.toStdString();
    }
    // Help speaks of what the user sees, not of the program's inner names.
    EXPECT_FALSE(help.out.contains("sanitized")) << help.out.toStdString();

    const CliRun version = runCli({"--version"}, dir.path());
    EXPECT_EQ(version.exitCode, 0);
    // KB_VERSION is a string literal joined at compile time, so the program must report the
    // version the tests were built with.
    EXPECT_EQ(version.out, QStringLiteral("kestrelbay-cli " KB_VERSION "\n"));
}

TEST(CommandLine, UsageErrorsExitWith2AndWriteNothing) {
    QTemporaryDir dir;
    // A real picture is present, so rows that name in.png fail because of their arguments and not
    // because the file is missing.
    ASSERT_TRUE(busyPicture(32, 32).save(dir.filePath("in.png")));
    struct UsageCase {
        QStringList args;
        // The start of the message after "kestrelbay-cli: ". Rows that share a message with an
        // earlier one may give only its first words.
        QString what;
    };
    // Numeric rows sit just outside the accepted range where they can: 0 for -j with 1 to 256, 101
    // for --brightness with -100 to 100, 0.19 for --gamma from 0.20, 0.99 and 8.01 for --zoom from
    // 1.00 to 8.00. The identifier rows have 12 digits with capitals, then 11 and 13 digits, so
    // case and both length limits are covered. A folder such as "." counts like several pictures,
    // which is why it needs -o DIR and rules out --identifier.
    const UsageCase cases[] = {
        {{}, "missing command"},
        {{"convert", "in.png"}, "unknown command \"convert\""},
        {{"generate"}, "missing PICTURE"},
        {{"generate", "in.png", "in.png"},
         "-o DIR is needed with more than one PICTURE or a folder"},
        {{"generate", "--mkdir", "."}, "-o DIR is needed with more than one PICTURE or a folder"},
        {{"generate", "-o", ".", "--name", "X", "in.png", "in.png"},
         "--name needs a single PICTURE; with more, see --name-from"},
        {{"generate", "-o", ".", "--identifier", "0123456789ab", "."},
         "--identifier needs a single PICTURE"},
        {{"generate", "-o", ".", "--preview", "p.png", "in.png", "in.png"},
         "--preview needs a single PICTURE"},
        {{"generate", "--name", "X", "--name-from", "file", "in.png"},
         "--name and --name-from file exclude each other"},
        {{"generate", "--name-from", "folder", "in.png"},
         "--name-from takes file or fixed, not \"folder\""},
        {{"generate", "-j", "0", "in.png"}, "-j takes a whole number from 1 to 256, not \"0\""},
        {{"generate", "--jobs=all", "in.png"},
         "--jobs takes a whole number from 1 to 256, not \"all\""},
        {{"generate", "--bogus", "in.png"}, "unknown option --bogus for generate"},
        {{"generate", "--orientation", "diagonal", "in.png"},
         "--orientation takes vertical or horizontal, not \"diagonal\""},
        {{"generate", "--invert=yes", "in.png"}, "--invert takes on or off, not \"yes\""},
        {{"generate", "--dither", "Floyd", "in.png"}, "--dither takes off or floyd, not \"Floyd\""},
        {{"generate", "--identifier", "0123456789AB", "in.png"},
         "--identifier takes exactly 12 lowercase hexadecimal digits, not \"0123456789AB\""},
        {{"generate", "--identifier", "0123456789a", "in.png"}, "--identifier takes exactly"},
        {{"generate", "--identifier", "0123456789abc", "in.png"}, "--identifier takes exactly"},
        {{"generate", "in.png", "--name"}, "--name needs a value"},
        {{"generate", "--force=yes", "in.png"}, "--force takes no value"},
        {{"generate", "--name", "", "in.png"},
         "--name takes a name that is not empty or all spaces"},
        {{"generate", "--name=   ", "in.png"}, "--name takes a name that is not empty"},
        {{"info", "--name", " \t "}, "--name takes a name that is not empty"},
        // Only the first 12 characters become the title.
        {{"generate", "--name", "            Pic", "in.png"},
         "--name takes a name that is not empty or all spaces in its first 12 characters"},
        {{"generate", "-q", "--verbose", "in.png"}, "--quiet and --verbose exclude each other"},
        {{"info", "--output", "x.pkg"}, "unknown option --output for info"},
        {{"info", "in.png"}, "info takes no PICTURE"},
        {{"generate", "--brightness", "101", "in.png"},
         "--brightness takes a whole number from -100 to 100, not \"101\""},
        {{"generate", "--brightness", "2.5", "in.png"}, "--brightness takes a whole number"},
        {{"info", "--contrast=-101"},
         "--contrast takes a whole number from -100 to 100, not \"-101\""},
        {{"generate", "--gamma", "0.19", "in.png"},
         "--gamma takes a number from 0.20 to 5.00, not \"0.19\""},
        {{"generate", "--gamma", "nan", "in.png"}, "--gamma takes a number from 0.20 to 5.00"},
        {{"generate", "--auto-levels=on", "in.png"}, "--auto-levels takes no value"},
        {{"generate", "--focus", "0.5", "in.png"},
         "--focus takes FX,FY, each a number from 0 to 1, not \"0.5\""},
        {{"generate", "--focus", "0.5,1.5", "in.png"}, "--focus takes FX,FY"},
        {{"generate", "--focus", "0,1,1", "in.png"}, "--focus takes FX,FY"},
        {{"info", "--zoom", "0.99"}, "--zoom takes a number from 1.00 to 8.00, not \"0.99\""},
        {{"info", "--zoom", "8.01"}, "--zoom takes a number from 1.00 to 8.00"},
        {{"check"}, "missing FILE.pkg"},
        {{"check", "--bogus", "x.pkg"}, "unknown option --bogus for check"},
        {{"check", "x.pkg", "--extract-picture"}, "--extract-picture needs a value"},
        {{"check", "--extract-picture", "a.png", "x.pkg", "y.pkg"},
         "--extract-picture takes exactly one FILE.pkg"},
    };
    for (const UsageCase& c : cases) {
        SCOPED_TRACE(c.args.join(' ').toStdString());
        const CliRun run = runCli(c.args, dir.path());
        // Status 2 sets a wrong command line apart from status 1, which a run gives when its work
        // fails.
        EXPECT_EQ(run.exitCode, 2);
        EXPECT_EQ(run.out, "");
        // The wrong part, the command's usage line and where its help is: three lines.
        const QStringList printed = run.err.split('\n');
        // Three lines ended by newlines split into four strings, the last one empty. ASSERT stops
        // here because the indexes below rely on that count.
        ASSERT_EQ(printed.size(), 4) << run.err.toStdString();
        EXPECT_TRUE(printed[0].startsWith("kestrelbay-cli: " + c.what)) << run.err.toStdString();
        // value(0) gives an empty string for the row without arguments, where indexing would be
        // out of range; that row then takes the general branch below.
        const QString command = c.args.value(0);
        if (command == "generate" || command == "info" || command == "check") {
            // The expected usage line is taken from the command's own help up to the first
            // newline, so the error text and the help must agree without a copy of the line here.
            const QString help = runCli({command, "--help"}, dir.path()).out;
            EXPECT_EQ(printed[1], "Usage: " + help.left(help.indexOf('\n')));
            EXPECT_EQ(printed[2], "Try 'kestrelbay-cli " + command + " --help'.");
        } else {
            // With no command or an unknown one there is no command help to point to, so the
            // general usage and help are expected.
            EXPECT_TRUE(printed[1].startsWith("Usage: kestrelbay-cli generate|info|check|send"));
            EXPECT_EQ(printed[2], "Try 'kestrelbay-cli --help'.");
        }
        EXPECT_EQ(printed[3], "");
    }
    // Checked once after the whole table: had any row written a package, preview or folder, it
    // would show up here beside in.png.
    EXPECT_EQ(fileNames(dir.path()), QStringList{"in.png"});
}

TEST(CommandLine, OptionValuesMayFollowAnEqualsSignAndPicturesADoubleDash) {
    QTemporaryDir dir;
    // The leading dash makes the file name look like an option, so it can only be given after
    // "--".
    ASSERT_TRUE(busyPicture(32, 32).save(dir.filePath("-in.png")));
    const CliRun run =
        runCli({"generate", "--name=Dash", "--output=dash.pkg", "--", "-in.png"}, dir.path());
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_EQ(run.out, "Saved dash.pkg.\n");
}

// Splits printed text into its lines without the empty string that split leaves after the final
// newline: "a\nb\n" gives {"a", "b"} and empty text gives an empty list. Only one empty string is
// removed, so a blank line at the end of the output still shows up as an extra line.
QStringList lines(const QString& text) {
    QStringList all = text.split('\n');
    if (!all.isEmpty() && all.constLast().isEmpty())
        all.removeLast();
    return all;
}

TEST(InfoCommand, PrintsTheTitleAndTheFifteenRowsOfTheReport) {
    QTemporaryDir dir;
    const CliRun run = runCli({"info", "--orientation", "horizontal", "--name", "Kite", "--invert",
                               "off", "--dither", "off"},
                              dir.path());
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_EQ(run.err, "");
    const QStringList printed = lines(run.out);
    // One heading and fifteen rows. The rows below are indexed, so a different count has to end
    // the test here.
    ASSERT_EQ(printed.size(), 16);
    EXPECT_EQ(printed[0], "Template info");
    const QString symbolForSpace = QString::fromUtf8("\u2420");
    // Each entry is the start of a row, which leaves room for values that are not fixed here, such
    // as the capacities and the random identifier. Two rows can be worked out: 435 pixels at 4
    // bits are 217.5 bytes, rounded up to 218, and "Kite" has 4 characters, so 8 visible space
    // symbols fill it up to 12.
    const QStringList expected{
        "Template file: LONGNAME-H-LONGNAME.pkg",
        "Orientation: Horizontal",
        "Target bitmap size: 435x250",
        "Row bytes (packed 4bpp): 218",
        "Title placeholder: SHORTTITLE-H",
        "Detected Title capacity: ",
        "Detected Installer-name capacity: ",
        "Package name (typed): Kite",
        "Package name (internal padded 12): Kite" + symbolForSpace.repeated(8),
        "Identifier example (random): A!:",
        "Installer-name header markers: UTF-16BE \"drds\\0\" to ASCII \"bookBuilt with Newton "
        "Press\"",
        "Advanced: Invert grayscale: Off",
        "Advanced: Swap nibbles: Off",
        "Advanced: Dithering: Off",
        QStringLiteral("Template size: %1 bytes")
            .arg(bundledTemplate(BackdropOrientation::horizontal).size()),
    };
    for (qsizetype i = 0; i < expected.size(); ++i)
        EXPECT_TRUE(printed[i + 1].startsWith(expected[i])) << printed[i + 1].toStdString();
    // printed[0] is the heading, so row 6 matches expected[5], the title capacity, whose number is
    // left open while its unit is checked.
    EXPECT_TRUE(printed[6].endsWith(" chars"));
    // The identifier differs from run to run, so only its length can be checked: 12 characters
    // after "A!:", as many as --identifier takes.
    EXPECT_EQ(printed[10].size(), QStringLiteral("Identifier example (random): A!:").size() + 12);
}

TEST(InfoCommand, ListsOnlyTheToneAndCropOptionsAwayFromTheirDefaults) {
    QTemporaryDir dir;
    struct RowsCase {
        QStringList options;
        QStringList extraRows;
    };
    // The first row passes default values explicitly, some spelled differently, such as 1.00 for
    // gamma and 1 for zoom, and expects no extra rows: the value decides, not the presence of the
    // option. The second changes all six settings and expects their rows in a fixed order, and the
    // third shows that one changed setting is listed alone.
    const RowsCase cases[] = {
        {{"--brightness", "0", "--gamma", "1.00", "--focus", "0.5,0.5", "--zoom", "1"}, {}},
        {{"--brightness", "-20", "--contrast", "35", "--gamma", "1.5", "--auto-levels", "--focus",
          "0,0.25", "--zoom", "2.5"},
         {"Advanced: Brightness: -20", "Advanced: Contrast: 35", "Advanced: Gamma: 1.5",
          "Advanced: Auto levels: On", "Crop: Focus: 0,0.25", "Crop: Zoom: 2.5"}},
        {{"--focus", "1,0.5"}, {"Crop: Focus: 1,0.5"}},
    };
    for (const RowsCase& c : cases) {
        SCOPED_TRACE(c.options.join(' ').toStdString());
        const CliRun run = runCli(QStringList{"info"} + c.options, dir.path());
        ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
        const QStringList printed = lines(run.out);
        // The extra rows add to the sixteen lines that are always there, so the second case prints
        // 16 + 6 = 22.
        ASSERT_EQ(printed.size(), 16 + c.extraRows.size());
        EXPECT_TRUE(printed[15].startsWith("Template size: "));
        // Index 15 is the last of the usual lines, so everything from 16 on must be the extra rows
        // and nothing else. Without any, mid(16) is an empty list and matches the empty
        // expectation.
        EXPECT_EQ(printed.mid(16), c.extraRows);
    }
}

TEST(InfoCommand, ReportsATemplateWithoutTheInstallerArea) {
    QTemporaryDir dir;
    ByteBuffer broken = bundledTemplate(BackdropOrientation::vertical);
    // This is the ASCII text that the report names as the closing marker of the installer-name
    // area.
    const std::string_view end = "bookBuilt with Newton Press";
    // Every occurrence is overwritten with as many x characters, 27 for 27, so the file keeps its
    // length and only the marker is gone. The parentheses in the second buffer choose the
    // constructor that takes a count and a value.
    replaceAll(broken, ByteBuffer(end.begin(), end.end()),
               ByteBuffer(end.size(), std::uint8_t('x')));
    writeFile(dir.filePath("broken.pkg"), broken);

    const CliRun run = runCli({"info", "--template", "broken.pkg"}, dir.path());
    // The arguments are valid and the template is at fault, hence status 1 and not 2. Standard
    // output has to stay empty, so the report may not be printed in part before the error is
    // found.
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "Error: Installer name area not detected in template.\n");
}

} // namespace
} // namespace kestrelbay::clitest
