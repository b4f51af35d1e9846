/*
 * Runs the built program as a child process and judges it from outside: by its exit, its two
 * output streams and the settings file it leaves. Every run goes through start(), which hands the
 * child an environment whose display is chosen by the test and not by the machine. Runs that
 * should end by themselves are rows of a table walked by one parameterized test. Runs that should
 * open a window use the offscreen platform, count as started once an expected line is on standard
 * error, and are then killed, because nothing else would end them.
 */
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <gtest/gtest.h>

// The kestrelbay program on the command line, as a desktop program: help and the version
// without a window, a clear message and the failure status without a display, usage errors,
// and a picture that cannot be loaded reported while the window stays open.
namespace {

// Limit for a single wait, one minute. A wait returns as soon as its event happens, so only a run
// that hangs or fails uses it up.
constexpr int processTimeoutMs = 60'000;

enum class Display { none, unreachable, offscreen };

QProcessEnvironment environmentWith(Display display) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Cleared for every kind of display, so that the session the tests run in cannot leak through.
    // With an inherited DISPLAY, a row that asks for no display could open a real window.
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        environment.remove(QString::fromLatin1(name));
    if (display == Display::unreachable)
        environment.insert(QStringLiteral("DISPLAY"), QStringLiteral(":9797"));
    if (display == Display::offscreen)
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    return environment;
}

// The ASSERT leaves only this function: after a failed start the caller goes on, and its own
// checks fail too.
void start(QProcess& process, const QStringList& arguments, Display display) {
    process.setProcessEnvironment(environmentWith(display));
    process.start(QStringLiteral(KB_APP_PATH), arguments);
    ASSERT_TRUE(process.waitForStarted(processTimeoutMs));
}

// Starts the window and reads its standard error until it holds `expected`, which says that
// the window is on screen.
void startAndReadUntil(QProcess& process, const QStringList& arguments, const QString& expected) {
    // waitForReadyRead() and readAll() work on the current read channel, which is standard output
    // unless changed. Without this line the loop would watch the wrong stream.
    process.setReadChannel(QProcess::StandardError);
    start(process, arguments, Display::offscreen);
    QString err;
    // The text is collected because the expected line can arrive in several pieces. The loop also
    // ends when the wait fails, by time-out or because the program has exited, and the check below
    // then prints what was read.
    while (!err.contains(expected) && process.waitForReadyRead(processTimeoutMs))
        err += QString::fromUtf8(process.readAll());
    EXPECT_TRUE(err.contains(expected)) << qPrintable(err);
}

const QString noDisplayLine =
    QStringLiteral("No display found: the window needs a desktop session.\n");

struct EndingCase {
    const char* label;
    QStringList arguments;
    Display display;
    int exitCode;
    // When it is empty, standard output has to be empty as well.
    QString outStart; // standard output starts with it
    QString errPart;  // standard error holds it
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// EndingCase. Failures then show the label instead of the raw bytes of the struct.
void PrintTo(const EndingCase& c, std::ostream* out) {
    *out << c.label;
}

// Help and version run without a display, which shows that they need none. The usage errors get a
// working one, so their status 2 can only come from the arguments.
const EndingCase endingCases[] = {
    {"Help", {"--help"}, Display::none, 0, "Usage: kestrelbay [PICTURE]\n", ""},
    {"ShortHelpAfterAPicture", {"photo.png", "-h"}, Display::none, 0, "Usage: kestrelbay", ""},
    {"Version", {"--version"}, Display::none, 0, "kestrelbay " KB_VERSION "\n", ""},
    {"NoDisplay", {}, Display::none, 1, "", noDisplayLine},
    {"NoDisplayWithAPicture", {"photo.png"}, Display::none, 1, "", noDisplayLine},
    {"DisplayThatCannotBeReached", {}, Display::unreachable, 1, "", noDisplayLine},
    {"UnknownOption",
     {"--bogus"},
     Display::offscreen,
     2,
     "",
     "kestrelbay: unknown option --bogus\n"},
    {"TwoPictures",
     {"a.png", "b.png"},
     Display::offscreen,
     2,
     "",
     "kestrelbay: more than one PICTURE\n"},
};

class Ending : public ::testing::TestWithParam<EndingCase> {};

TEST_P(Ending, EndsWithoutAWindow) {
    const EndingCase& c = GetParam();
    QProcess process;
    start(process, c.arguments, c.display);
    // A program that opened a window by mistake would still be running, and fails here after the
    // time-out.
    ASSERT_TRUE(process.waitForFinished(processTimeoutMs));
    const QString out = QString::fromUtf8(process.readAllStandardOutput());
    const QString err = QString::fromUtf8(process.readAllStandardError());
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit) << qPrintable(err);
    EXPECT_EQ(process.exitCode(), c.exitCode) << qPrintable(err);
    // Any text starts with an empty string, so startsWith() would accept unwanted output. Hence
    // the separate branch.
    if (c.outStart.isEmpty()) {
        EXPECT_TRUE(out.isEmpty()) << qPrintable(out);
    } else {
        EXPECT_TRUE(out.startsWith(c.outStart)) << qPrintable(out);
    }
    EXPECT_TRUE(err.contains(c.errPart)) << qPrintable(err);
    if (c.exitCode == 1) {
        EXPECT_TRUE(err.endsWith(QStringLiteral("kestrelbay-cli --help\n"))) << qPrintable(err);
    }
}

INSTANTIATE_TEST_SUITE_P(Arguments, Ending, ::testing::ValuesIn(endingCases),
                         [](const auto& info) { return std::string(info.param.label); });

// A missing file and a file that is no picture: each is reported with the reason, and the window
// opens anyway.
TEST(StartPicture, IsReportedAndTheWindowStaysOpen) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString missing = dir.filePath("missing.png");
    const QString notAPicture = dir.filePath("notes.png");
    QFile notes(notAPicture);
    ASSERT_TRUE(notes.open(QIODevice::WriteOnly) && notes.write("not a picture\n") > 0);
    notes.close();

    for (const auto& [picture, report] :
         {std::pair{missing, QStringLiteral("No such file or directory.")},
          std::pair{
              notAPicture,
              QStringLiteral("not a picture Kestrelbay can read: Unsupported image format.")}}) {
        QProcess process;
        // The two-argument arg() fills both places in one pass, so a percent sign in the path is
        // not taken for a place marker.
        startAndReadUntil(process, {picture},
                          QStringLiteral("kestrelbay: %1: %2\n").arg(picture, report));
        // False means still running after a second, which is the good case here, so each picture
        // costs that second.
        EXPECT_FALSE(process.waitForFinished(1000)) << "the window closed";
        process.kill();
        process.waitForFinished(processTimeoutMs);
    }
}

struct SettingsFile {
    std::string contents; // empty: no file
    QDateTime modified;
};

// A file that cannot be opened gives empty contents and an invalid time, which prints as empty
// text. Two snapshots without a file therefore match, while a file created empty in between still
// differs by its time.
SettingsFile settingsFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return {file.readAll().toStdString(), file.fileTime(QFileDevice::FileModificationTime)};
}

// The window shown with every setting stored, and a first start with none: a start that
// changes nothing writes nothing, the open or closed advanced options included.
TEST(StartSettings, AreReadAndLeftUntouched) {
    const QString path =
        QSettings(QStringLiteral("Kestrelbay"), QStringLiteral("Kestrelbay")).fileName();
    // A day back, so that a rewrite with the very same contents still shows as a newer
    // modification time.
    const QDateTime longAgo =
        QDateTime::fromSecsSinceEpoch(QDateTime::currentSecsSinceEpoch() - 24 * 60 * 60);
    QFile::remove(path);
    {
        // QSettings writes its pending values when destroyed. This block has to close before the
        // time is set back, or that write would renew it.
        QSettings stored(path, QSettings::IniFormat);
        stored.setValue(QStringLiteral("orientationRaw"), QStringLiteral("horizontal"));
        stored.setValue(QStringLiteral("displayName"), QStringLiteral("Harbour"));
        stored.setValue(QStringLiteral("invertGrayscale"), false);
        stored.setValue(QStringLiteral("swapNibbles"), true);
        stored.setValue(QStringLiteral("ditherModeRaw"), QStringLiteral("off"));
        stored.setValue(QStringLiteral("advancedOpen"), false);
        stored.setValue(QStringLiteral("previewModeRaw"), QStringLiteral("newton"));
    }
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_TRUE(file.setFileTime(longAgo, QFileDevice::FileModificationTime));
    }
    QTemporaryDir dir;
    const QString missing = dir.filePath(QStringLiteral("missing.png"));
    // The stored settings go first, as the second pass deletes the file.
    for (const bool firstStart : {false, true}) {
        if (firstStart)
            QFile::remove(path);
        const SettingsFile before = settingsFile(path);
        QProcess process;
        // The missing picture is there for its message, which tells that the start has come far
        // enough to compare the file.
        startAndReadUntil(process, {missing}, QStringLiteral(": No such file or directory.\n"));
        process.kill();
        process.waitForFinished(processTimeoutMs);
        const SettingsFile after = settingsFile(path);
        EXPECT_EQ(after.contents, before.contents) << "first start: " << firstStart;
        EXPECT_EQ(after.modified.toString(Qt::ISODateWithMs).toStdString(),
                  before.modified.toString(Qt::ISODateWithMs).toStdString())
            << "first start: " << firstStart;
    }
}

} // namespace
