// kestrelbay-cli inspect as a Newton owner runs it before installing: every file reported in
// turn, a bad one among them included.
#include "CliRunner.h"
#include "ThirdPartyPackages.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace kestrelbay::clitest {
namespace {

// Good and bad files alternate in one command line, and the same list is run as text and as JSON,
// so both forms are held to the same order and the same exit status.
TEST(InspectCommand, ReportsEachFileAndGoesOnPastBadOnes) {
    QTemporaryDir dir;
    writeFile(dir.filePath("Book.pkg"), testpackages::thirdPartyPackages()[0].bytes);
    writeFile(dir.filePath("Junk.pkg"), ByteBuffer(100, 'x'));
    ASSERT_TRUE(busyPicture(64, 48).save(dir.filePath("in.png")));
    ASSERT_EQ(runCli({"generate", "--identifier", "0123456789ab", "--name", "Harbour", "-o",
                      "Mine.pkg", "in.png"},
                     dir.path())
                  .exitCode,
              0);
    // Junk.pkg exists but is no package, and Gone.pkg was never written. Mine.pkg stands after
    // Junk.pkg, so its report proves that the run went on past a failure.
    const QStringList files{"Book.pkg", "Junk.pkg", "Mine.pkg", "Gone.pkg"};

    const CliRun text = runCli(QStringList{"inspect"} + files, dir.path());
    EXPECT_EQ(text.exitCode, 1);
    // A bad file is part of the report on standard output, so standard error stays empty although
    // the exit status is 1.
    EXPECT_EQ(text.err, "");
    EXPECT_TRUE(text.out.startsWith("Book.pkg\n  Name: Newton Help:APPLE\n"))
        << text.out.toStdString();
    // The expected text runs from the end of one report to the start of the next, which pins the
    // order and leaves no room for anything between them.
    EXPECT_TRUE(text.out.contains("  Backdrop: no\nJunk.pkg: not a Newton package: the file does "
                                  "not begin with \"package0\" or \"package1\" (at offset 0x0)\n"
                                  "Mine.pkg\n  Name: Harbour"))
        << text.out.toStdString();
    EXPECT_TRUE(text.out.endsWith("  Backdrop: yes, made by Kestrelbay\n"
                                  "Gone.pkg: cannot be read: No such file or directory\n"))
        << text.out.toStdString();

    const CliRun json = runCli(QStringList{"inspect", "--json"} + files, dir.path());
    EXPECT_EQ(json.exitCode, 1);
    // Each line is a JSON object of its own, with no array around them. The count is asserted
    // first because the loop indexes lines by file.
    const QStringList lines = json.out.split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 4) << json.out.toStdString();
    QJsonObject objects[4];
    for (int i = 0; i < 4; ++i) {
        QJsonParseError error;
        objects[i] = QJsonDocument::fromJson(lines[i].toUtf8(), &error).object();
        EXPECT_EQ(error.error, QJsonParseError::NoError) << lines[i].toStdString();
        EXPECT_EQ(objects[i]["file"].toString(), files[i]);
    }
    EXPECT_EQ(objects[0]["name"].toString(), "Newton Help:APPLE");
    EXPECT_EQ(objects[0]["created"].toString(), "2023-11-14T22:13:20");
    // The default is the wrong answer on purpose: a missing key would read as true and fail here.
    EXPECT_EQ(objects[0]["backdrop"].toBool(true), false);
    EXPECT_TRUE(objects[1]["error"].toString().startsWith("not a Newton package: "));
    EXPECT_EQ(objects[2]["backdrop"].toBool(), true);
    EXPECT_EQ(objects[2]["kestrelbayBackdrop"].toBool(), true);
    EXPECT_EQ(objects[3]["error"].toString(), "cannot be read: No such file or directory");

    // The same good file gives 0 alone and 1 beside bad ones, while an unknown option gives 2.
    EXPECT_EQ(runCli({"inspect", "Book.pkg"}, dir.path()).exitCode, 0);
    EXPECT_EQ(runCli({"inspect", "--yaml", "Book.pkg"}, dir.path()).exitCode, 2);
}

} // namespace
} // namespace kestrelbay::clitest
