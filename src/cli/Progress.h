#pragma once

#include <QString>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <functional>

namespace kestrelbay::CommandLine {

// "12/60 pictures, 4.2 per second, 11 s left": how far a batch has got after `seconds`.
QString progressText(std::size_t done, std::size_t total, double seconds);
// "12 s", "2 min 5 s", rounded up.
QString durationText(double seconds);

using ProgressText = std::function<QString(std::size_t done, std::size_t total, double seconds)>;

// One line on a terminal that shows a batch's progress, redrawn in place at most ten times a
// second and removed at the end. Other lines are printed above it. When it is not shown, lines
// are simply printed.
class Progress {
public:
    Progress(std::FILE* terminal, bool shown, std::size_t total, ProgressText text = progressText);
    ~Progress() { clear(); }
    Progress(const Progress&) = delete;
    Progress& operator=(const Progress&) = delete;

    void update(std::size_t done);
    void print(std::FILE* stream, const QString& line);
    void clear();

private:
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::milliseconds redrawInterval{100};

    void draw(const QString& text);

    std::FILE* terminal_;
    bool shown_;
    std::size_t total_;
    ProgressText text_;
    std::size_t done_ = 0;
    Clock::time_point started_ = Clock::now();
    Clock::time_point drawn_{};
    qsizetype drawnLength_ = 0; // 0: nothing on the line
};

} // namespace kestrelbay::CommandLine
