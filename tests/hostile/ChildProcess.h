#pragma once

#include <QString>
#include <QStringList>
#include <chrono>
#include <optional>
#include <sys/resource.h>

// One program run in a child process under a memory ceiling and a kill timeout, with what it
// printed, how it ended, how long it took and how much memory it used at its peak.
namespace kestrelbay::hostile {

struct Limits {
    rlim_t addressSpaceBytes = rlim_t(1) << 30;
    std::chrono::milliseconds timeout{10'000};
    std::optional<rlim_t> fileSizeBytes; // RLIMIT_FSIZE: writes past it fail with EFBIG
    int signalOnFirstLine = 0;           // sent once standard output holds a whole line
};

struct ChildRun {
    int exitCode = -1; // when it exited
    int signal = 0;    // when a signal ended it (SIGKILL after the timeout)
    bool timedOut = false;
    double seconds = 0;
    double secondsAfterSignal = -1; // from signalOnFirstLine to the end; -1 when never sent
    long peakKiB = 0;               // the child's maximum resident set size
    QString out;
    QString err;

    bool exitedWith(int code) const { return signal == 0 && exitCode == code; }
    // The last line written to standard error, without its line break.
    QString lastErrorLine() const;
    QString summary() const;
};

// The arguments go to the program as NativePath::toNative gives them, so a test can pass a file
// name that is not UTF-8.
ChildRun runLimited(const QString& program, const QStringList& arguments,
                    const QString& workingDirectory, const Limits& limits = {});

} // namespace kestrelbay::hostile
