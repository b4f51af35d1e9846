// kestrelbay-cli send against the fake Newton over a pseudo-terminal and over TCP: each run ends
// with the exact message and exit status, and none waits longer than its --timeout.
#include "CliRunner.h"
#include "FakeNewtonLine.h"
#include "SerialLocks.h"
#include "ThirdPartyPackages.h"

#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <csignal>
#include <gtest/gtest.h>

namespace kestrelbay::clitest {
namespace {

using fake::FakeNewtonLine;
using fake::FakeNewtonOptions;
using fake::LineOptions;

enum class Line { pty, tcp };

struct Attached {
    std::unique_ptr<FakeNewtonLine> newton;
    QStringList arguments; // --port or --listen for the desktop
};

Attached attach(Line line, FakeNewtonOptions newton, LineOptions options = {}) {
    if (line == Line::pty) {
        auto fake = FakeNewtonLine::onPty(std::move(newton), options);
        const QString path = QString::fromStdString(fake->devicePath());
        return {std::move(fake), {"--port", path}};
    }
    const std::uint16_t port = fake::freeTcpPort();
    return {FakeNewtonLine::overTcp(port, std::move(newton), options),
            {"--listen", QStringLiteral("127.0.0.1:%1").arg(port)}};
}

// Copies of the bundled packages under the names the messages will show.
QStringList packagesIn(const QTemporaryDir& dir, int count) {
    QStringList paths;
    for (int i = 0; i < count; ++i) {
        const auto orientation = allOrientations[i % 2];
        const QString path = dir.filePath(QStringLiteral("Package%1.pkg").arg(i + 1));
        writeFile(path, bundledTemplate(orientation));
        paths << path;
    }
    return paths;
}

struct SendCase {
    const char* name;
    FakeNewtonOptions newton;
    LineOptions line;
    int packages = 1;
    int timeout = 10;
    int exitCode = 0;
    QString out;
    QString lastError; // the last line on standard error
};

void PrintTo(const SendCase& c, std::ostream* out) {
    *out << c.name;
}

FakeNewtonOptions newtonWith(auto change) {
    FakeNewtonOptions options;
    change(options);
    return options;
}

LineOptions closing() {
    LineOptions options;
    options.closeWhenVanishing = true;
    return options;
}

const QString installedOne = QStringLiteral("Installed Package1.pkg on Fake Newton's Newton.\n");

const SendCase sendCases[] = {
    {"CleanInstall", {}, {}, 1, 10, 0, installedOne, {}},
    {"TwoPackagesInOneSession",
     {},
     {},
     2,
     10,
     0,
     installedOne + QStringLiteral("Installed Package2.pkg on Fake Newton's Newton.\n"),
     {}},
    {"BadFcsFromTheNewton",
     newtonWith([](auto& o) { o.corruptFrame = 2; }),
     {},
     1,
     10,
     0,
     installedOne,
     {}},
    {"LostAcknowledgement",
     newtonWith([](auto& o) { o.loseAcknowledgement = 5; }),
     {},
     1,
     10,
     0,
     installedOne,
     {}},
    {"NoRoomOnTheNewton",
     newtonWith([](auto& o) { o.installResults = {-10617}; }),
     {},
     1,
     10,
     1,
     {},
     "Error: The Newton refused the package: not enough room on the Newton (-10617)."},
    {"AlreadyInstalled",
     newtonWith([](auto& o) {
         o.installResults = {0, -10402};
     }),
     {},
     2,
     10,
     1,
     installedOne,
     "Error: The Newton refused the package: it is already installed (-10402)."},
    {"VanishesMidTransfer",
     newtonWith([](auto& o) { o.vanishAfter = 20'000; }),
     {},
     1,
     3,
     1,
     {},
     "Error: The Newton stopped answering."},
    {"EndsTheLineMidTransfer",
     newtonWith([](auto& o) { o.vanishAfter = 20'000; }),
     closing(),
     1,
     10,
     1,
     {},
     "Error: The Newton ended the connection."},
    {"NoNewtonAtAll",
     {},
     LineOptions{false, false, 0, fake::Millis{10'000}},
     1,
     2,
     1,
     {},
     "Error: No Newton connected within 2 seconds."},
};

class SendCommand : public ::testing::TestWithParam<std::tuple<Line, SendCase>> {};

TEST_P(SendCommand, EndsWithTheExactMessageAndExitStatus) {
    const auto& [line, c] = GetParam();
    if (line == Line::pty)
        KB_SKIP_UNLESS_SERIAL_LOCKS_ARE_PRIVATE();
    QTemporaryDir dir;
    const QStringList packages = packagesIn(dir, c.packages);
    Attached attached = attach(line, c.newton, c.line);

    const CliRun run = runCli(QStringList{"send"} + attached.arguments +
                                  QStringList{"--timeout", QString::number(c.timeout)} + packages,
                              dir.path());
    const fake::LineResult result = attached.newton->finish();

    EXPECT_EQ(run.exitCode, c.exitCode) << run.err.toStdString();
    EXPECT_EQ(run.out, c.out);
    EXPECT_TRUE(run.err.startsWith(QStringLiteral("Waiting for the Newton on ")))
        << run.err.toStdString();
    if (!c.lastError.isEmpty()) {
        EXPECT_TRUE(run.err.endsWith(c.lastError + '\n')) << run.err.toStdString();
    }
    EXPECT_EQ(result.violation, "");
    // Every package the Newton took arrived whole.
    for (std::size_t i = 0; i < result.packages.size(); ++i)
        EXPECT_EQ(result.packages[i], readFile(packages[static_cast<qsizetype>(i)])) << i;
    if (c.exitCode == 0) {
        EXPECT_EQ(result.packages.size(), static_cast<std::size_t>(c.packages));
        EXPECT_TRUE(result.done); // it saw `disc`
    }
}

INSTANTIATE_TEST_SUITE_P(Faults, SendCommand,
                         ::testing::Combine(::testing::Values(Line::pty, Line::tcp),
                                            ::testing::ValuesIn(sendCases)),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param) == Line::pty ? "Pty"
                                                                                     : "Tcp") +
                                    "_" + std::get<1>(info.param).name;
                         });

class GenerateAndSend : public ::testing::TestWithParam<Line> {};

// The package generate has just written is the one the Newton receives.
TEST_P(GenerateAndSend, InstallsThePackageJustWritten) {
    if (GetParam() == Line::pty)
        KB_SKIP_UNLESS_SERIAL_LOCKS_ARE_PRIVATE();
    QTemporaryDir dir;
    ASSERT_TRUE(busyPicture(640, 730).save(dir.filePath("in.png")));
    Attached attached = attach(GetParam(), {});
    QStringList arguments{"generate", "--name", "Harbour", "-o", "out.pkg", "in.png"};
    arguments << (GetParam() == Line::pty ? "--send" : "--send-listen")
              << attached.arguments.last();
    const CliRun run = runCli(arguments, dir.path());
    const fake::LineResult result = attached.newton->finish();

    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_EQ(run.out, "Saved out.pkg.\nInstalled out.pkg on Fake Newton's Newton.\n");
    ASSERT_EQ(result.packages.size(), 1u);
    EXPECT_EQ(result.packages[0], readFile(dir.filePath("out.pkg")));
    EXPECT_EQ(packageCheck(dir.filePath("out.pkg")), 0);
}

INSTANTIATE_TEST_SUITE_P(Lines, GenerateAndSend, ::testing::Values(Line::pty, Line::tcp),
                         [](const auto& info) {
                             return std::string(info.param == Line::pty ? "Pty" : "Tcp");
                         });

class ThirdPartySend : public ::testing::TestWithParam<Line> {};

// Packages other tools make, whose parts a strict reader would refuse, reach the Newton whole.
TEST_P(ThirdPartySend, InstallsEachPackageByteForByte) {
    if (GetParam() == Line::pty)
        KB_SKIP_UNLESS_SERIAL_LOCKS_ARE_PRIVATE();
    QTemporaryDir dir;
    QStringList paths;
    QString expected;
    const auto packages = testpackages::thirdPartyPackages();
    for (const auto& package : packages) {
        const QString name = QStringLiteral("%1.pkg").arg(package.name);
        writeFile(dir.filePath(name), package.bytes);
        paths << name;
        expected += QStringLiteral("Installed %1 on Fake Newton's Newton.\n").arg(name);
    }
    Attached attached = attach(GetParam(), {});
    const CliRun run = runCli(QStringList{"send"} + attached.arguments + paths, dir.path());
    const fake::LineResult result = attached.newton->finish();

    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_EQ(run.out, expected);
    EXPECT_EQ(result.violation, "");
    ASSERT_EQ(result.packages.size(), packages.size());
    for (std::size_t i = 0; i < packages.size(); ++i)
        EXPECT_EQ(result.packages[i], packages[i].bytes) << packages[i].name;
}

INSTANTIATE_TEST_SUITE_P(Lines, ThirdPartySend, ::testing::Values(Line::pty, Line::tcp),
                         [](const auto& info) {
                             return std::string(info.param == Line::pty ? "Pty" : "Tcp");
                         });

// What sending says after generate is seen: here, that the port is not there.
TEST(GenerateAndSendChecks, SaysWhySendingFailed) {
    QTemporaryDir dir;
    ASSERT_TRUE(busyPicture(64, 48).save(dir.filePath("in.png")));
    const CliRun run =
        runCli({"generate", "-o", "out.pkg", "--send", dir.filePath("no-such-port"), "in.png"},
               dir.path());
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.out, "Saved out.pkg.\n");
    EXPECT_EQ(run.err, "Error: Cannot open " + dir.filePath("no-such-port") +
                           ": there is no such serial port.\n");
}

TEST(SendCommandChecks, RefusesAFileThatIsNotAPackageBeforeSendingAnything) {
    QTemporaryDir dir;
    QStringList packages = packagesIn(dir, 1);
    ByteBuffer cut = bundledTemplate(BackdropOrientation::vertical);
    cut.resize(cut.size() - 1);
    writeFile(dir.filePath("Cut.pkg"), cut);
    packages << dir.filePath("Cut.pkg");
    LineOptions line;
    line.limit = fake::Millis{3'000};
    Attached attached = attach(Line::pty, {}, line);

    const CliRun run = runCli(QStringList{"send"} + attached.arguments + packages, dir.path());
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_TRUE(run.err.startsWith(
        QStringLiteral("Error: %1 is not a valid Newton package: ").arg(packages.last())))
        << run.err.toStdString();
    EXPECT_EQ(attached.newton->finish().bytesFromDesktop, 0u);
}

TEST(SendCommandChecks, ShowsProgressOnlyOnATerminal) {
    QTemporaryDir dir;
    const QStringList packages = packagesIn(dir, 1);
    for (const bool quiet : {false, true}) {
        LineOptions line;
        line.bitsPerSecond = 460'800; // long enough for a few redraws
        Attached attached = attach(Line::tcp, {}, line);
        const CliRun run =
            runCliOnTerminal(QStringList{"send"} + attached.arguments +
                                 (quiet ? QStringList{"-q"} : QStringList{}) + packages,
                             dir.path());
        attached.newton->finish();
        EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
        if (quiet) {
            EXPECT_EQ(run.out + run.err, ""); // quiet, a success prints nothing
            continue;
        }
        EXPECT_EQ(run.out, installedOne);
        const QRegularExpression progress(QStringLiteral(
            R"(\rSending Package1.pkg: [0-9]+\.[0-9] of [0-9]+\.[0-9] KB, [0-9.]+ KB/s, [0-9]+ s left)"));
        EXPECT_TRUE(run.err.contains(progress)) << run.err.toStdString();
        // Drawn in place and removed at the end: only the waiting line stays.
        const QStringList shown = shownLines(run.err);
        ASSERT_EQ(shown.size(), 1) << run.err.toStdString();
        EXPECT_TRUE(shown[0].startsWith("Waiting for the Newton on 127.0.0.1:"));
    }
}

// Ctrl-C ends the wait with the same message as the window's Cancel, long before --timeout.
TEST(SendCommandChecks, AnInterruptCancels) {
    KB_SKIP_UNLESS_SERIAL_LOCKS_ARE_PRIVATE();
    QTemporaryDir dir;
    LineOptions line;
    line.answers = false;
    Attached attached = attach(Line::pty, {}, line);
    QProcess process;
    process.setReadChannel(QProcess::StandardError);
    process.start(QStringLiteral(KB_CLI_PATH),
                  QStringList{"send"} + attached.arguments + packagesIn(dir, 1));
    ASSERT_TRUE(process.waitForReadyRead(10'000)); // "Waiting for the Newton on ..."
    ::kill(static_cast<pid_t>(process.processId()), SIGINT);
    ASSERT_TRUE(process.waitForFinished(10'000));
    attached.newton->finish();
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process.exitCode(), 1);
    EXPECT_TRUE(process.readAllStandardError().endsWith("Error: Sending was cancelled.\n"));
}

TEST(SendCommandChecks, UsageErrorsExitWithTwo) {
    QTemporaryDir dir;
    const QString package = packagesIn(dir, 1).constFirst();
    const QStringList invalid[] = {
        {"send", package},
        {"send", "--port", "/dev/ttyUSB0", "--listen", "3679", package},
        {"send", "--port", "/dev/ttyUSB0"},
        {"send", "--listen", "localhost:3679", package},
        {"send", "--listen", "70000", package},
        {"send", "--port", "/dev/ttyUSB0", "--speed", "fast", package},
        {"send", "--port", "/dev/ttyUSB0", "--timeout", "0", package},
        {"generate", "--send", "/dev/ttyUSB0", "-o", dir.path(), "a.png", "b.png"},
    };
    for (const QStringList& arguments : invalid) {
        const CliRun run = runCli(arguments, dir.path());
        EXPECT_EQ(run.exitCode, 2) << arguments.join(' ').toStdString();
        EXPECT_TRUE(run.err.startsWith("kestrelbay-cli: ")) << run.err.toStdString();
    }
}

} // namespace
} // namespace kestrelbay::clitest
