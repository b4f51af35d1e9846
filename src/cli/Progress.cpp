/*
 * Keeps one status line on a terminal current by overwriting it in place. update() stores the
 * count and, once the redraw interval has passed, asks the text function for a line and hands it
 * to draw(), which covers the older text and records the new length. print() wipes the status,
 * writes its own line, then calls update() with the stored count. clear() goes by the recorded
 * length to tell whether there is anything to wipe.
 */
#include "cli/Progress.h"

#include "cli/Commands.h"

#include <cmath>
#include <sys/ioctl.h>
#include <unistd.h>

namespace kestrelbay::CommandLine {

QString durationText(double seconds) {
    // Rounding comes before the split into minutes, so 59.2 seconds reads "1 min 0 s" and not "60
    // s".
    const auto whole = static_cast<long long>(std::ceil(seconds));
    if (whole < 60)
        return QStringLiteral("%1 s").arg(whole);
    return QStringLiteral("%1 min %2 s").arg(whole / 60).arg(whole % 60);
}

QString progressText(std::size_t done, std::size_t total, double seconds) {
    QString text = QStringLiteral("%1/%2 pictures").arg(done).arg(total);
    // With nothing done the rate would be zero and the time left a division by it; the negated
    // test also catches NaN.
    if (done == 0 || !(seconds > 0.0))
        return text;
    const double rate = double(done) / seconds;
    text += QStringLiteral(", %1 per second").arg(rate, 0, 'f', 1);
    if (done < total)
        text += QStringLiteral(", %1 left").arg(durationText(double(total - done) / rate));
    return text;
}

Progress::Progress(std::FILE* terminal, bool shown, std::size_t total, ProgressText text)
    : terminal_(terminal), shown_(shown), total_(total), text_(std::move(text)) {
    update(0);
}

void Progress::update(std::size_t done) {
    done_ = done;
    const Clock::time_point now = Clock::now();
    if (!shown_ || now - drawn_ < redrawInterval)
        return;
    const std::chrono::duration<double> elapsed = now - started_;
    draw(text_(done_, total_, elapsed.count()));
    drawn_ = now;
}

void Progress::print(std::FILE* stream, const QString& line) {
    clear();
    printLine(stream, line);
    std::fflush(stream);
    update(done_);
}

void Progress::clear() {
    if (drawnLength_ == 0)
        return;
    // Spaces rather than an erase sequence, which not every terminal understands.
    draw(QString());
}

namespace {

// A line as long as the terminal is wide wraps, and the carriage return then redraws only its
// second half: keep it one column short. Unknown width: no limit.
QString fittedToTerminal(std::FILE* terminal, const QString& text) {
    winsize size{};
    if (::ioctl(::fileno(terminal), TIOCGWINSZ, &size) != 0 || size.ws_col == 0)
        return text;
    return text.left(std::max(0, size.ws_col - 1));
}

} // namespace

void Progress::draw(const QString& whole) {
    const QString text = fittedToTerminal(terminal_, whole);
    // A 30-character text after one of 34 gets 4 spaces. The closing carriage return leaves the
    // cursor at column 0, where other output starts.
    const qsizetype padding = std::max<qsizetype>(0, drawnLength_ - text.size());
    const QByteArray bytes = ('\r' + text + QString(padding, ' ') + '\r').toUtf8();
    std::fwrite(bytes.constData(), 1, static_cast<std::size_t>(bytes.size()), terminal_);
    std::fflush(terminal_);
    drawnLength_ = text.size();
}

} // namespace kestrelbay::CommandLine
