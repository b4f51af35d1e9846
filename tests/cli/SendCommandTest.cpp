// kestrelbay-cli send against the fake Newton over a pseudo-terminal and over TCP: each run ends
// with the exact message and exit status, and none waits longer than its --timeout.
#include "CliRunner.h"
#include "FakeNewtonLine.h"
#include "SerialLocks.h"
#include "ThirdPartyPackages.h"
#include "Wire.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>
#include <arpa/inet.h>
#include <csignal>
#include <functional>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace kestrelbay::clitest {
namespace {

using fake::FakeNewtonLine;
using fake::FakeNewtonOptions;
using fake::LineOptions;

// The two ways the command reaches a Newton. Tests that take a Line run the same scenario over
// both.
enum class Line { pty, tcp };

// The fake and the options that lead the command to it. Keep it alive until finish() has been
// called, since the result comes from the fake it owns.
struct Attached {
    std::unique_ptr<FakeNewtonLine> newton;
    // An option name followed by its value. Tests rely on that order: they take last() as the
    // device path or the address, and some replace it.
    QStringList arguments; // --port or --listen for the desktop
};

// Starts the fake before the command runs. A pty exists first and its path goes to --port. Over
// TCP the desktop is the listener, so a port is picked first and given to both sides.
Attached attach(Line line, FakeNewtonOptions newton, LineOptions options = {}) {
    if (line == Line::pty) {
        auto fake = FakeNewtonLine::onPty(std::move(newton), options);
        // The path has to be read before the return, because moving the pointer into the result
        // leaves fake null.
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
        // Alternating orientations give Package1.pkg and Package2.pkg different templates, so
        // packages arriving in the wrong order would fail the byte comparison.
        const auto orientation = allOrientations[i % 2];
        const QString path = dir.filePath(QStringLiteral("Package%1.pkg").arg(i + 1));
        writeFile(path, bundledTemplate(orientation));
        paths << path;
    }
    return paths;
}

using WireCheck = std::function<void(const fake::Wire&, const fake::LineResult&)>;

// One row of the table below. Rows are filled by position, so a new field belongs at the end with
// a default, or every row has to change.
struct SendCase {
    const char* name;
    FakeNewtonOptions newton;
    LineOptions line;
    int packages = 1;
    // Seconds, passed as --timeout. Rows in which the Newton falls silent or never appears use
    // small values, because the run has to sit the whole time out.
    int timeout = 10;
    int exitCode = 0;
    QString out;
    // Compared with the end of standard error, since the waiting line comes before it. Empty means
    // the ending is not checked.
    QString lastError;     // the last line on standard error
    WireCheck onTheWire{}; // what the desktop's last frames were
    // Empty means that the TCP run expects lastError as well.
    QString tcpError{};    // where it differs over TCP
};

// Objects at namespace scope in one file are initialised from top to bottom, and sendCases copies
// this text and installedOne. Both must stay above the table.
const QString stoppedAnswering = QStringLiteral(
    "Error: The Newton stopped answering. Check the cable, and that Dock on the Newton is still "
    "connected.");

// The desktop's LD reached the line before the line was closed.
void endsWithLd(const fake::Wire& wire, const fake::LineResult&) {
    // Calling back() on an empty vector is undefined, so this check comes first. A failed ASSERT
    // leaves just this function; the calling test carries on.
    ASSERT_FALSE(wire.frames.empty());
    EXPECT_TRUE(std::holds_alternative<mnp::LinkDisconnect>(wire.frames.back())) << wire.tail(3);
}

// GoogleTest finds this overload by the argument's namespace and prints the row's name instead of
// the raw bytes of the struct.
void PrintTo(const SendCase& c, std::ostream* out) {
    *out << c.name;
}

// Lets a table row change a few members of otherwise default options inline. The lambda has to
// take its argument by reference, or the change is lost with the copy.
FakeNewtonOptions newtonWith(auto change) {
    FakeNewtonOptions options;
    change(options);
    return options;
}

// The Newton goes as `leaving` says once 20,000 bytes of the package have come.
FakeNewtonOptions leavingMidTransfer(fake::Leaving leaving) {
    FakeNewtonOptions options;
    options.vanishAfter = 20'000;
    options.leaving = leaving;
    return options;
}

// Closes the line when the Newton vanishes. The same vanishing without it expects the
// stopped-answering message after the timeout; with it, the command reports the ended connection.
LineOptions closing() {
    LineOptions options;
    options.closeWhenVanishing = true;
    return options;
}

const QString installedOne = QStringLiteral("Installed Package1.pkg on Fake Newton's Newton.\n");

// Columns follow SendCase: Newton, line, packages, timeout, exit status, standard output, last
// error, wire check and TCP error. Each row runs once over the pty and once over TCP.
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
         // One result for each package in turn: the first is accepted and the second refused. The
         // run therefore prints one installed line and still exits with 1.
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
     stoppedAnswering,
     endsWithLd},
    {"DiscFromTheNewton",
     leavingMidTransfer(fake::Leaving::withDisc),
     {},
     1,
     10,
     1,
     {},
     "Error: Ended on the Newton.",
     [](const fake::Wire& wire, const fake::LineResult& result) {
         // Its `disc` acknowledged, then the LD.
         EXPECT_EQ(wire.tail(2).substr(0, 2), "LA") << wire.tail(2);
         // The substring above looks at the first of the last two frames, and this call at the
         // last, so together they fix the order.
         endsWithLd(wire, result);
     }},
    {"OpcaFromTheNewton",
     leavingMidTransfer(fake::Leaving::withOpca),
     {},
     1,
     10,
     1,
     {},
     "Error: Installation cancelled on the Newton.",
     [](const fake::Wire& wire, const fake::LineResult& result) {
         // The second search starts at the acknowledgement found here, so a disconnect sent before
         // it would not count.
         const std::size_t ocaa = wire.commandAt(dock::operationCanceledAck);
         ASSERT_NE(ocaa, std::string::npos);
         EXPECT_NE(wire.commandAt(dock::disconnect, ocaa), std::string::npos);
         EXPECT_TRUE(result.sawCancelAcknowledged);
         EXPECT_TRUE(result.done);
     }},
    {"ResultInPlaceOfTheName",
     newtonWith([](auto& o) { o.nameResult = -28025; }),
     {},
     1,
     10,
     1,
     {},
     "Error: The Newton ended the session: its battery is low (-28025).",
     [](const fake::Wire& wire, const fake::LineResult& result) {
         EXPECT_NE(wire.commandAt(dock::disconnect), std::string::npos);
         EXPECT_TRUE(result.done);
     }},
    {"NewLinkMidSession",
     leavingMidTransfer(fake::Leaving::withNewLink),
     {},
     1,
     10,
     0,
     installedOne,
     {}},
    // Keep-alives every 2.4 s hold the session open while the Newton takes 5 s to install.
    {"KeepAlivesThroughALongInstall",
     newtonWith([](auto& o) {
         // With --timeout 4, a silence of 5 s would end the session. Keep-alives at 2.4 s and 4.8
         // s leave no gap longer than 2.4 s, so the run succeeds if each one restarts the clock.
         o.resultDelay = fake::Millis{5'000};
         o.keepAliveEvery = fake::Millis{2'400};
     }),
     {},
     1,
     4,
     0,
     installedOne,
     {}},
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
     "Error: No Newton connected within 2 seconds.",
     {},
     // A peer is on the socket, but it never asks for a link.
     "Error: Something connected, but no Newton asked for a link within 2 seconds."},
};

class SendCommand : public ::testing::TestWithParam<std::tuple<Line, SendCase>> {};

// The order matters: attach the fake, run the command to its end, then finish() the fake and read
// its record. The message, the status and the frames on the wire are judged after both sides are
// done.
TEST_P(SendCommand, EndsWithTheExactMessageAndExitStatus) {
    const auto& [line, c] = GetParam();
    // Just the pty run needs private serial locks, so the TCP run of the same row goes ahead where
    // this one is skipped. The check stands before attach() so that a skipped run starts no fake.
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
    // This line is expected in failing rows too, because each row gets as far as opening its line.
    EXPECT_TRUE(run.err.startsWith(QStringLiteral("Waiting for the Newton on ")))
        << run.err.toStdString();
    const QString lastError = line == Line::tcp && !c.tcpError.isEmpty() ? c.tcpError : c.lastError;
    if (!lastError.isEmpty()) {
        EXPECT_TRUE(run.err.endsWith(lastError + '\n')) << run.err.toStdString();
    }
    // The fake's own complaint about the desktop fails the row even when the message and the exit
    // status are right.
    EXPECT_EQ(result.violation, "");
    if (c.onTheWire)
        c.onTheWire(fake::readWire(result.fromDesktop), result);
    // Every package the Newton took arrived whole.
    for (std::size_t i = 0; i < result.packages.size(); ++i)
        EXPECT_EQ(result.packages[i], readFile(packages[static_cast<qsizetype>(i)])) << i;
    // A failing run may have delivered fewer packages than it was given, so the count is held just
    // for successes, while whatever did arrive was compared above.
    if (c.exitCode == 0) {
        EXPECT_EQ(result.packages.size(), static_cast<std::size_t>(c.packages));
        EXPECT_TRUE(result.done); // it saw `disc`
    }
}

INSTANTIATE_TEST_SUITE_P(Faults, SendCommand,
                         ::testing::Combine(::testing::Values(Line::pty, Line::tcp),
                                            ::testing::ValuesIn(sendCases)),
                         [](const auto& info) {
                             // Gives names such as Pty_CleanInstall. GoogleTest accepts letters,
                             // digits and underscores here and needs each name to be unique, which
                             // binds the row names too.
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
    // generate has its own option names for the two lines, so just the value is taken from the
    // attached arguments.
    arguments << (GetParam() == Line::pty ? "--send" : "--send-listen")
              << attached.arguments.last();
    const CliRun run = runCli(arguments, dir.path());
    const fake::LineResult result = attached.newton->finish();

    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    // The messages name the file, out.pkg, and not the package name Harbour. Saving is reported
    // before installing.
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
    // The names stay relative: the command runs in dir, finds the files there and prints the names
    // as given. The expected output grows in the same order as the arguments.
    for (const auto& package : packages) {
        const QString name = QStringLiteral("%1.pkg").arg(package.name);
        writeFile(dir.filePath(name), package.bytes);
        paths << name;
        expected += QStringLiteral("Installed %1 on Fake Newton's Newton.\n").arg(name);
    }
    Attached attached = attach(GetParam(), {});
    if (GetParam() == Line::pty) {
        // A relative path, as Einstein's runs/x.pty link, is opened where it is.
        ASSERT_TRUE(QDir(dir.path()).mkdir("runs"));
        // The first argument is the target and the second the link, so runs/x.pty points at the
        // pty's device path.
        ASSERT_TRUE(QFile::link(attached.arguments.last(), dir.filePath("runs/x.pty")));
        attached.arguments.last() = QStringLiteral("runs/x.pty");
    }
    const CliRun run = runCli(QStringList{"send"} + attached.arguments + paths, dir.path());
    const fake::LineResult result = attached.newton->finish();

    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_EQ(run.out, expected);
    EXPECT_EQ(result.violation, "");
    // The sizes must agree before the loop below indexes both lists.
    ASSERT_EQ(result.packages.size(), packages.size());
    for (std::size_t i = 0; i < packages.size(); ++i)
        EXPECT_EQ(result.packages[i], packages[i].bytes) << packages[i].name;
}

INSTANTIATE_TEST_SUITE_P(Lines, ThirdPartySend, ::testing::Values(Line::pty, Line::tcp),
                         [](const auto& info) {
                             return std::string(info.param == Line::pty ? "Pty" : "Tcp");
                         });

// A link in the working folder, named without a folder, is opened there rather than under /dev.
TEST(SendCommandChecks, OpensABareNameFoundInTheWorkingFolder) {
    KB_SKIP_UNLESS_SERIAL_LOCKS_ARE_PRIVATE();
    QTemporaryDir dir;
    const QStringList packages = packagesIn(dir, 1);
    Attached attached = attach(Line::pty, {});
    ASSERT_TRUE(QFile::link(attached.arguments.last(), dir.filePath("einstein.pty")));
    const CliRun run = runCli({"send", "--port", "einstein.pty", packages.first()}, dir.path());
    const fake::LineResult result = attached.newton->finish();
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    ASSERT_EQ(result.packages.size(), 1u);
    EXPECT_EQ(result.packages[0], readFile(packages.first()));
}

// What sending says after generate is seen: here, that the port is not there.
TEST(GenerateAndSendChecks, SaysWhySendingFailed) {
    QTemporaryDir dir;
    ASSERT_TRUE(busyPicture(64, 48).save(dir.filePath("in.png")));
    const CliRun run =
        runCli({"generate", "-o", "out.pkg", "--send", dir.filePath("no-such-port"), "in.png"},
               dir.path());
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.out, "Saved out.pkg.\n");
    // Comparing the whole text also shows that no waiting line is printed when the port cannot be
    // opened.
    EXPECT_EQ(run.err, "Error: Cannot open " + dir.filePath("no-such-port") +
                           ": there is no such serial port.\n");
}

// The good package stands first and the bad one second. No byte may reach the line, so all the
// files have to be checked before the session begins.
TEST(SendCommandChecks, RefusesAFileThatIsNotAPackageBeforeSendingAnything) {
    QTemporaryDir dir;
    QStringList packages = packagesIn(dir, 1);
    ByteBuffer cut = bundledTemplate(BackdropOrientation::vertical);
    // One byte short is enough to make the package invalid.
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
    // Each run gets a fresh fake, because finish() has ended the one before.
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
        // Searched for anywhere in the output, since each redraw begins with a carriage return and
        // follows the last on the same line. A match reads like "12.5 of 40.0 KB, 11.2 KB/s, 3 s
        // left".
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
    // A Newton that never answers holds the command in its waiting state until the signal comes.
    line.answers = false;
    Attached attached = attach(Line::pty, {}, line);
    // Run through QProcess directly, because the test needs the process id while the command is
    // still running.
    QProcess process;
    // waitForReadyRead() watches the current read channel, which is standard output by default.
    // The waiting line goes to standard error, so without this the wait below would run out.
    process.setReadChannel(QProcess::StandardError);
    process.start(QStringLiteral(KB_CLI_PATH),
                  QStringList{"send"} + attached.arguments + packagesIn(dir, 1));
    ASSERT_TRUE(process.waitForReadyRead(10'000)); // "Waiting for the Newton on ..."
    ::kill(static_cast<pid_t>(process.processId()), SIGINT);
    ASSERT_TRUE(process.waitForFinished(10'000));
    attached.newton->finish();
    // A process killed by SIGINT itself would report CrashExit. NormalExit shows that the command
    // caught the signal and left in its own way.
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process.exitCode(), 1);
    EXPECT_TRUE(process.readAllStandardError().endsWith("Error: Sending was cancelled.\n"));
}

// Mid-transfer, Ctrl-C tells the Newton: `disc`, then the LD, before the port closes.
TEST(SendCommandChecks, AnInterruptMidTransferSaysDiscAndLd) {
    KB_SKIP_UNLESS_SERIAL_LOCKS_ARE_PRIVATE();
    QTemporaryDir dir;
    LineOptions line;
    line.bitsPerSecond = 115'200; // a transfer long enough to interrupt
    Attached attached = attach(Line::pty, {}, line);
    QProcess process;
    process.start(QStringLiteral(KB_CLI_PATH),
                  QStringList{"send"} + attached.arguments + packagesIn(dir, 1));
    ASSERT_TRUE(process.waitForStarted(10'000));
    // Polls for at most 1,000 times 10 ms, about 10 s, until 5,000 bytes have come. If they never
    // do, the signal is sent anyway and the checks below decide.
    for (int wait = 0; attached.newton->receivedSoFar() < 5'000 && wait < 1'000; ++wait)
        QThread::msleep(10);
    ::kill(static_cast<pid_t>(process.processId()), SIGINT);
    ASSERT_TRUE(process.waitForFinished(10'000));
    const fake::LineResult result = attached.newton->finish();
    EXPECT_EQ(process.exitCode(), 1);
    EXPECT_TRUE(process.readAllStandardError().endsWith("Error: Sending was cancelled.\n"));
    const fake::Wire wire = fake::readWire(result.fromDesktop);
    // The search for the disconnect starts at the load command, so it has to come after the
    // transfer began. The assertion between them keeps npos from being used as a starting point.
    const std::size_t package = wire.commandAt(dock::loadPackage);
    ASSERT_NE(package, std::string::npos);
    EXPECT_NE(wire.commandAt(dock::disconnect, package), std::string::npos);
    endsWithLd(wire, result);
    // The signal came before the package was complete, so the fake must not count it as received.
    EXPECT_TRUE(result.packages.empty());
}

// Connects to the listening desktop and goes at once, as a port scan or a restarting emulator
// does; true once that happened.
bool connectAndLeave(std::uint16_t port) {
    // The desktop may not be listening yet, so a refused connection is tried again: 500 attempts
    // 20 ms apart, about 10 s in all.
    for (int attempt = 0; attempt < 500; ++attempt) {
        // A new socket for each attempt, because POSIX leaves a socket's state unspecified after a
        // failed connect. SOCK_CLOEXEC keeps it from leaking into child processes.
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        const bool connected =
            ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
        ::close(fd);
        // The socket is already closed by now, whether or not it connected, so no path leaks it.
        if (connected)
            return true;
        QThread::msleep(20);
    }
    return false;
}

// Until a Newton asks for a link, a peer that comes and goes leaves the desktop listening.
TEST(SendCommandChecks, KeepsListeningPastAPeerThatLeavesAtOnce) {
    QTemporaryDir dir;
    const std::uint16_t port = fake::freeTcpPort();
    QProcess process;
    // Here --listen gets a bare port number, while attach() gives an address and a port.
    process.start(QStringLiteral(KB_CLI_PATH),
                  QStringList{"send", "--listen", QString::number(port), "--timeout", "20"} +
                      packagesIn(dir, 1));
    ASSERT_TRUE(connectAndLeave(port));
    ASSERT_TRUE(connectAndLeave(port));
    // The fake starts after both visitors have gone, so it cannot take the first connection in
    // their place.
    auto newton = FakeNewtonLine::overTcp(port, {});
    // Longer than the command's own 20 s timeout, so a command that gives up ends by itself and
    // shows its exit status and error below.
    ASSERT_TRUE(process.waitForFinished(30'000));
    const fake::LineResult result = newton->finish();
    EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
    EXPECT_EQ(QString::fromUtf8(process.readAllStandardOutput()), installedOne);
    ASSERT_EQ(result.packages.size(), 1u);
}

TEST(SendCommandChecks, UsageErrorsExitWithTwo) {
    QTemporaryDir dir;
    const QString package = packagesIn(dir, 1).constFirst();
    // In turn: no line chosen, two lines chosen, no package, a host name as the address, a port
    // above 65535, a speed that is no number, a timeout of zero, and sending with two pictures.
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
        // Usage errors begin with the program's name, unlike failures at run time, which begin
        // with "Error: ".
        EXPECT_TRUE(run.err.startsWith("kestrelbay-cli: ")) << run.err.toStdString();
    }
}

} // namespace
} // namespace kestrelbay::clitest
