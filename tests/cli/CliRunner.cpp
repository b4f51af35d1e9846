/*
 * Starts kestrelbay-cli for the tests and gathers its exit status and output into a CliRun, either
 * through pipes or with standard error on a pseudo-terminal. The pipe variant leaves the work to
 * QProcess, while the terminal variant spawns the child itself, reads the terminal until the
 * child's side closes, and only then reaps the child and reads its standard output from a
 * temporary file. Both use the same environment, stripped of display settings. A program that
 * cannot be started, hangs or crashes raises std::runtime_error, so an exit status is only
 * returned from a normal exit. The remaining helpers build and patch the test data.
 */
#include "CliRunner.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryFile>
#include <algorithm>
#include <cerrno>
#include <poll.h>
#include <pty.h>
#include <spawn.h>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace kestrelbay::clitest {
namespace {

constexpr int processTimeoutMs = 60'000;

void awaitExit(QProcess& process, const QString& what) {
    // waitForFinished is also false when the program could not start, so that case, a timeout and
    // a crash all end in the same exception.
    if (!process.waitForFinished(processTimeoutMs) || process.exitStatus() != QProcess::NormalExit)
        throw std::runtime_error(what.toStdString() + " did not finish");
}

QProcessEnvironment environmentWithoutDisplay() {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        environment.remove(QString::fromLatin1(name));
    return environment;
}

std::vector<QByteArray> localStrings(const QStringList& texts) {
    std::vector<QByteArray> bytes;
    for (const QString& text : texts)
        bytes.push_back(text.toLocal8Bit());
    return bytes;
}

// The result points into `strings`, which must outlive it and stay unchanged. The closing null
// pointer is the end mark posix_spawn needs for both argv and envp.
std::vector<char*> pointers(std::vector<QByteArray>& strings) {
    std::vector<char*> all;
    for (QByteArray& s : strings)
        all.push_back(s.data());
    all.push_back(nullptr);
    return all;
}

// Everything the terminal side receives until the last writer closes it.
QByteArray readUntilClosed(int master) {
    QByteArray received;
    char buffer[4096];
    for (;;) {
        pollfd ready{master, POLLIN, 0};
        // The limit applies to each wait, not to the whole run: a program that keeps writing can
        // take longer. A hang-up also ends the wait, although only POLLIN is asked for.
        if (::poll(&ready, 1, processTimeoutMs) <= 0)
            throw std::runtime_error("kestrelbay-cli did not finish on the terminal");
        const ssize_t n = ::read(master, buffer, sizeof buffer);
        if (n > 0)
            received.append(buffer, n);
        else if (n == 0 || errno != EINTR)
            return received; // EIO once the program has closed its side
    }
}

} // namespace

CliRun runCliOnTerminal(const QStringList& arguments, const QString& workingDirectory,
                        unsigned short columns) {
    int master = -1;
    int terminal = -1;
    winsize size{};
    size.ws_row = 24;
    size.ws_col = columns;
    if (::openpty(&master, &terminal, nullptr, nullptr, &size) != 0)
        throw std::runtime_error("no pseudo-terminal");
    // A file takes any amount of output without being drained, so the child cannot block on
    // standard output while only the terminal is being read.
    QTemporaryFile out;
    if (!out.open())
        throw std::runtime_error("no file for standard output");

    std::vector<QByteArray> argv =
        localStrings(QStringList{QStringLiteral(KB_CLI_PATH)} + arguments);
    std::vector<QByteArray> envp = localStrings(environmentWithoutDisplay().toStringList());
    const QByteArray directory = QFile::encodeName(workingDirectory);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out.handle(), STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, terminal, STDERR_FILENO);
    posix_spawn_file_actions_addclose(&actions, master);
    // The directory changes in the child alone; the test process keeps its own.
    posix_spawn_file_actions_addchdir_np(&actions, directory.constData());
    pid_t child = -1;
    const int spawned = ::posix_spawn(&child, argv.front().constData(), &actions, nullptr,
                                      pointers(argv).data(), pointers(envp).data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(terminal);
    // posix_spawn returns the error number itself rather than -1 with errno.
    if (spawned != 0) {
        ::close(master);
        throw std::runtime_error("kestrelbay-cli did not start");
    }
    // The parent's copy of the terminal side has to be closed by now, or the master would never
    // report the end and this would run into the timeout.
    const QByteArray received = readUntilClosed(master);
    ::close(master);
    int status = 0;
    ::waitpid(child, &status, 0);
    if (!WIFEXITED(status))
        throw std::runtime_error("kestrelbay-cli did not exit normally");
    // The child wrote through a duplicate of this descriptor, which shares its file position, so
    // reading has to start over from the beginning.
    out.seek(0);
    return {WEXITSTATUS(status), QString::fromUtf8(out.readAll()), QString::fromUtf8(received)};
}

// Example: "10%\r9% \n" first holds "10%", is overwritten from column 0 to "9% ", and is listed as
// "9%". `column` never passes the end of `line`, so a character either replaces one or is
// appended.
QStringList shownLines(const QString& received) {
    QStringList lines;
    QString line;
    qsizetype column = 0;
    const auto endLine = [&] {
        while (line.endsWith(' '))
            line.chop(1);
        lines.append(std::exchange(line, {}));
        column = 0;
    };
    for (const QChar c : received) {
        if (c == '\r') {
            column = 0;
        } else if (c == '\n') {
            endLine();
        } else {
            if (column < line.size())
                line[column] = c;
            else
                line.append(c);
            ++column;
        }
    }
    // An unfinished last line counts only if something is visible on it, whereas blank lines ended
    // by a newline are kept.
    if (!line.trimmed().isEmpty())
        endLine();
    return lines;
}

CliRun runCli(const QStringList& arguments, const QString& workingDirectory) {
    QProcess process;
    process.setProcessEnvironment(environmentWithoutDisplay());
    process.setWorkingDirectory(workingDirectory);
    process.start(QStringLiteral(KB_CLI_PATH), arguments);
    awaitExit(process, QStringLiteral("kestrelbay-cli"));
    return {process.exitCode(), QString::fromUtf8(process.readAllStandardOutput()),
            QString::fromUtf8(process.readAllStandardError())};
}

int packageCheck(const QString& path) {
    // A relative path is resolved against the test's own current directory, and the printed output
    // is dropped.
    return runCli({QStringLiteral("check"), path}, QDir::currentPath()).exitCode;
}

ByteBuffer bundledTemplate(BackdropOrientation orientation) {
    return fixtures::readFile(QStringLiteral(KB_TEMPLATES_DIR "/") +
                              QString::fromUtf8(templateResourceName(orientation)) +
                              QStringLiteral(".pkg"));
}

void replaceAll(ByteBuffer& bytes, const ByteBuffer& from, const ByteBuffer& to) {
    auto at = bytes.begin();
    // The search resumes behind the copied bytes, so a replacement that contains `from` is not
    // matched again. Without a match the data stays as it was, with no error.
    while ((at = std::search(at, bytes.end(), from.begin(), from.end())) != bytes.end())
        at = std::copy(to.begin(), to.end(), at);
}

QImage busyPicture(int width, int height) {
    QImage image(width, height, QImage::Format_Grayscale8);
    for (int y = 0; y < height; ++y) {
        // Rows are fetched one by one because QImage pads them to four bytes: 435 gray pixels take
        // 436.
        uchar* line = image.scanLine(y);
        for (int x = 0; x < width; ++x)
            line[x] = static_cast<uchar>((x * 37 + y * 11) % 256);
    }
    return image;
}

QStringList fileNames(const QString& directory) {
    // Folders are listed too, so a stray one is noticed; hidden entries are not. Sorting by name
    // makes the list comparable.
    return QDir(directory).entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
}

} // namespace kestrelbay::clitest
