/*
 * Runs a program in a forked child under resource limits and gathers its output, ending and cost
 * in the parent. The arguments and environment are laid out before fork; the child then applies
 * its limits, puts its output onto the pipes and calls execve. The parent drains both pipes first
 * and reaps the child after that, both against one deadline, and kills a child that misses it. A
 * failed setup in the child shows up as exit code 126 or 127, a failed pipe or fork in the parent
 * as an exception.
 */
#include "ChildProcess.h"

#include "generation/NativePath.h"

#include <array>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <poll.h>
#include <stdexcept>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace kestrelbay::hostile {
namespace {

using Clock = std::chrono::steady_clock;

// Everything the child needs is built before fork: after it only async-signal-safe calls run.
struct ExecImage {
    // Owns the bytes argv points to, so it must not grow once argv is filled. Moving the whole
    // image keeps the pointers good; copying it would leave them pointing into the original.
    std::vector<std::string> strings;
    std::vector<char*> argv;
    std::vector<std::string> environmentStrings;
    std::vector<char*> environment;
    std::string workingDirectory;
};

// The = in each name makes the prefix match a whole name: DISPLAY=:0 matches, DISPLAYS=1 does not.
bool isDisplayVariable(const char* entry) {
    for (const char* name : {"DISPLAY=", "WAYLAND_DISPLAY=", "QT_QPA_PLATFORM="}) {
        if (std::strncmp(entry, name, std::strlen(name)) == 0)
            return true;
    }
    return false;
}

ExecImage execImage(const QString& program, const QStringList& arguments,
                    const QString& workingDirectory) {
    ExecImage image;
    image.strings.push_back(program.toStdString());
    for (const QString& argument : arguments)
        image.strings.push_back(NativePath::toNative(argument));
    // Pointers are taken only when the list is complete, since push_back may reallocate and move
    // the strings.
    for (std::string& s : image.strings)
        image.argv.push_back(s.data());
    image.argv.push_back(nullptr);
    // Read at each call, so a variable the caller has just set, such as LD_PRELOAD, reaches the
    // child.
    for (char** entry = environ; *entry; ++entry) {
        if (!isDisplayVariable(*entry))
            image.environmentStrings.emplace_back(*entry);
    }
    for (std::string& s : image.environmentStrings)
        image.environment.push_back(s.data());
    image.environment.push_back(nullptr);
    image.workingDirectory = workingDirectory.toStdString();
    return image;
}

// Leaves through _exit on failure, which skips the atexit handlers and the stdio buffers copied
// from the parent.
[[noreturn]] void becomeChild(const ExecImage& image, const Limits& limits, int outFd, int errFd) {
    const rlimit addressSpace{limits.addressSpaceBytes, limits.addressSpaceBytes};
    if (setrlimit(RLIMIT_AS, &addressSpace) != 0)
        _exit(126);
    if (limits.fileSizeBytes) {
        const rlimit fileSize{*limits.fileSizeBytes, *limits.fileSizeBytes};
        // Ignored, SIGXFSZ turns an oversized write into EFBIG instead of killing the process.
        if (setrlimit(RLIMIT_FSIZE, &fileSize) != 0 || std::signal(SIGXFSZ, SIG_IGN) == SIG_ERR)
            _exit(126);
    }
    // dup2 clears close-on-exec on the copies, so of the pipe ends only descriptors 1 and 2
    // outlive execve.
    if (chdir(image.workingDirectory.c_str()) != 0 || dup2(outFd, STDOUT_FILENO) < 0 ||
        dup2(errFd, STDERR_FILENO) < 0)
        _exit(126);
    execve(image.argv[0], image.argv.data(), image.environment.data());
    _exit(127);
}

// Sends the signal once standard output holds a line, the first time only.
struct SignalOnLine {
    pid_t pid;
    int signal;
    std::optional<Clock::time_point> sent;

    void check(const std::string& out) {
        if (signal != 0 && !sent && out.find('\n') != std::string::npos) {
            kill(pid, signal);
            sent = Clock::now();
        }
    }
};

// Reads both pipes until they close or the deadline passes; true when the deadline passed.
bool drain(std::array<pollfd, 2>& pipes, std::array<std::string, 2>& text,
           Clock::time_point deadline, SignalOnLine& signal) {
    int open = 2;
    while (open > 0) {
        // Rounds down to whole milliseconds, so 0.7 ms left counts as 0 and ends the wait.
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0)
            return true;
        // On a timeout poll returns 0 with no revents set, and the next pass finds the deadline
        // gone.
        const int ready = poll(pipes.data(), pipes.size(), int(left.count()));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready < 0)
            throw std::runtime_error("poll failed");
        for (std::size_t i = 0; i < pipes.size(); ++i) {
            if (pipes[i].fd < 0 || pipes[i].revents == 0)
                continue;
            char buffer[4096];
            // A hang-up sets revents too; read then hands out what is left in the pipe before it
            // returns 0.
            const ssize_t got = read(pipes[i].fd, buffer, sizeof buffer);
            if (got > 0) {
                text[i].append(buffer, std::size_t(got));
                signal.check(text[0]);
            } else if (got == 0 || errno != EINTR) {
                close(pipes[i].fd);
                // poll skips a negative descriptor, so the other pipe can go on alone.
                pipes[i].fd = -1;
                --open;
            }
        }
    }
    return false;
}

// Waits for the child to end until the deadline; false when it is still running then.
bool reaped(pid_t pid, int& status, rusage& usage, Clock::time_point deadline) {
    // wait4 comes before the clock check, so the child gets one look even when the deadline has
    // already passed.
    for (;;) {
        const pid_t done = wait4(pid, &status, WNOHANG, &usage);
        if (done == pid)
            return true;
        if (done < 0 && errno != EINTR)
            throw std::runtime_error("wait4 failed");
        if (Clock::now() >= deadline)
            return false;
        usleep(2000);
    }
}

} // namespace

QString ChildRun::lastErrorLine() const {
    const QStringList lines = err.split('\n', Qt::SkipEmptyParts);
    return lines.isEmpty() ? QString() : lines.constLast();
}

QString ChildRun::summary() const {
    // timedOut is tested first because a run killed for it also carries SIGKILL as its signal.
    const QString ending = timedOut      ? QStringLiteral("killed after the timeout")
                           : signal != 0 ? QStringLiteral("signal %1").arg(signal)
                                         : QStringLiteral("exit %1").arg(exitCode);
    return QStringLiteral("%1, %2 s, peak %3 MiB, stderr: %4")
        .arg(ending)
        .arg(seconds, 0, 'f', 2)
        .arg(double(peakKiB) / 1024.0, 0, 'f', 1)
        .arg(err.trimmed());
}

ChildRun runLimited(const QString& program, const QStringList& arguments,
                    const QString& workingDirectory, const Limits& limits) {
    const ExecImage image = execImage(program, arguments, workingDirectory);
    int outPipe[2];
    int errPipe[2];
    if (pipe2(outPipe, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe failed");
    if (pipe2(errPipe, O_CLOEXEC) != 0) {
        close(outPipe[0]);
        close(outPipe[1]);
        throw std::runtime_error("pipe failed");
    }
    const auto started = Clock::now();
    const pid_t pid = fork();
    if (pid == 0)
        becomeChild(image, limits, outPipe[1], errPipe[1]);
    // While the parent holds a write end, read cannot return 0 and drain would run to the
    // deadline.
    close(outPipe[1]);
    close(errPipe[1]);
    if (pid < 0) {
        close(outPipe[0]);
        close(errPipe[0]);
        throw std::runtime_error("fork failed");
    }

    const auto deadline = started + limits.timeout;
    std::array<pollfd, 2> pipes{{{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}}};
    std::array<std::string, 2> text;
    ChildRun run;
    SignalOnLine signal{pid, limits.signalOnFirstLine, {}};
    run.timedOut = drain(pipes, text, deadline, signal);
    for (const pollfd& p : pipes) {
        if (p.fd >= 0)
            close(p.fd);
    }
    int status = 0;
    rusage usage{};
    // Closed pipes do not mean that the child has ended, so it gets the rest of the time. After a
    // timeout in drain, reaped is skipped here and the kill follows at once.
    run.timedOut = run.timedOut || !reaped(pid, status, usage, deadline);
    if (run.timedOut) {
        kill(pid, SIGKILL);
        // time_point::max makes this a wait without limit, which collects the status and usage
        // read below.
        reaped(pid, status, usage, Clock::time_point::max());
    }
    run.seconds = std::chrono::duration<double>(Clock::now() - started).count();
    if (signal.sent)
        run.secondsAfterSignal = std::chrono::duration<double>(Clock::now() - *signal.sent).count();
    run.peakKiB = usage.ru_maxrss;
    if (WIFEXITED(status))
        run.exitCode = WEXITSTATUS(status);
    else if (WIFSIGNALED(status))
        run.signal = WTERMSIG(status);
    run.out = QString::fromStdString(text[0]);
    run.err = QString::fromStdString(text[1]);
    return run;
}

} // namespace kestrelbay::hostile
