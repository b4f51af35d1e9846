/*
 * Runs a fake Newton over a real file descriptor in real time, either the master of a
 * pseudo-terminal or a loopback TCP connection. A factory starts one thread, and the poll loop on
 * it holds the bytes it reads until the paced line would have delivered them, then hands them to
 * newton_, whose output goes back through a pace of its own. While the thread runs, newton_,
 * result_ and fd_ belong to it, so finish() and the destructor join it before touching them.
 * receivedSoFar_ is atomic because it may be read meanwhile.
 */
#include "FakeNewtonLine.h"

#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

namespace kestrelbay::fake {
namespace {

using Clock = std::chrono::steady_clock;
// Slept where a hung-up line makes ppoll return at once, which would otherwise keep the loop
// spinning.
constexpr Millis idleStep{10};
constexpr Millis linger{2'000};
constexpr std::size_t pacedChunk = 16;

sockaddr_in loopback(std::uint16_t port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

// Tries again every 20 ms, so the desktop may begin to listen after the fake was created. Each
// attempt takes a new socket, as one whose connect failed can't be relied on for another. Gives -1
// once `until` has passed.
int connectWithin(std::uint16_t port, Clock::time_point until) {
    while (Clock::now() < until) {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const sockaddr_in address = loopback(port);
        if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0)
            return fd;
        ::close(fd);
        std::this_thread::sleep_for(Millis{20});
    }
    return -1;
}

// A line at a serial pace holds bytes until it would have carried them, a few at a time.
class Pace {
public:
    explicit Pace(int bitsPerSecond) : bitsPerSecond_(bitsPerSecond) {}
    std::size_t chunk(std::size_t wanted) const {
        return bitsPerSecond_ > 0 ? std::min(wanted, pacedChunk) : wanted;
    }
    // When `bytes` handed over `now` are through the line.
    Clock::time_point carry(Clock::time_point now, std::size_t bytes) {
        if (bitsPerSecond_ == 0)
            return now;
        // Ten bits a byte times a million microseconds a second make the 10'000'000: 16 bytes at
        // 38400 bit/s take 4166 µs. Counting from freeAt_ when that is later than now queues bytes
        // behind those still on the line.
        freeAt_ = std::max(freeAt_, now) +
                  std::chrono::microseconds(bytes * 10'000'000 / std::size_t(bitsPerSecond_));
        return freeAt_;
    }

private:
    int bitsPerSecond_;
    Clock::time_point freeAt_{};
};

// Bytes on their way through a paced line.
struct Held {
    ByteBuffer bytes;
    Clock::time_point until{};
    bool ready(Clock::time_point now) const { return !bytes.empty() && now >= until; }
};

} // namespace

FakeNewtonLine::FakeNewtonLine(FakeNewtonOptions newton, LineOptions line)
    : newton_(std::move(newton)), line_(line) {}

std::unique_ptr<FakeNewtonLine> FakeNewtonLine::onPty(FakeNewtonOptions newton, LineOptions line) {
    std::unique_ptr<FakeNewtonLine> fake(new FakeNewtonLine(std::move(newton), line));
    // Non-blocking, so that a read or write can't keep run() from the Newton's timers and its own
    // time limit.
    fake->fd_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    char name[128] = {};
    if (fake->fd_ < 0 || ::grantpt(fake->fd_) != 0 || ::unlockpt(fake->fd_) != 0 ||
        ::ptsname_r(fake->fd_, name, sizeof name) != 0)
        throw std::runtime_error("no pseudo-terminal");
    // Raw both ways, before the desktop opens its side: no echo, no translation.
    termios mode{};
    ::tcgetattr(fake->fd_, &mode);
    ::cfmakeraw(&mode);
    ::tcsetattr(fake->fd_, TCSANOW, &mode);
    fake->devicePath_ = name;
    // Started last, once fd_ and devicePath_ are set. The raw pointer stays good when the
    // unique_ptr moves, and the destructor joins the thread before the object goes.
    fake->thread_ = std::thread([raw = fake.get()] { raw->run(false, 0); });
    return fake;
}

std::unique_ptr<FakeNewtonLine>
FakeNewtonLine::overTcp(std::uint16_t port, FakeNewtonOptions newton, LineOptions line) {
    std::unique_ptr<FakeNewtonLine> fake(new FakeNewtonLine(std::move(newton), line));
    fake->thread_ = std::thread([raw = fake.get(), port] { raw->run(true, port); });
    return fake;
}

// Blocks until run() ends by itself, which may take about as long as line_.limit: nothing here
// tells the thread to stop.
FakeNewtonLine::~FakeNewtonLine() {
    if (thread_.joinable())
        thread_.join();
    if (fd_ >= 0)
        ::close(fd_);
}

LineResult FakeNewtonLine::finish() {
    if (thread_.joinable())
        thread_.join();
    result_.packages = newton_.packages();
    result_.violation = newton_.violation();
    result_.done = newton_.isDone();
    result_.sawCancelAcknowledged = newton_.sawCancelAcknowledged();
    return result_;
}

void FakeNewtonLine::run(bool tcp, std::uint16_t port) {
    const Clock::time_point started = Clock::now();
    const Clock::time_point until = started + line_.limit;
    const auto elapsed = [&] { return std::chrono::duration_cast<Millis>(Clock::now() - started); };
    if (tcp) {
        fd_ = connectWithin(port, until);
        if (fd_ < 0)
            return;
        ::fcntl(fd_, F_SETFL, O_NONBLOCK);
    }
    bool desktopThere = tcp;
    if (line_.answers)
        newton_.start(elapsed());
    Pace reading(line_.bitsPerSecond);
    Pace writing(line_.bitsPerSecond);
    Held in;
    Held out;
    ByteBuffer pending;
    std::optional<Clock::time_point> doneAt;

    while (Clock::now() < until) {
        // fd_ becomes -1 so that the destructor doesn't close the same number again, which may by
        // then belong to another file.
        if (newton_.hasVanished() && line_.closeWhenVanishing) {
            ::close(fd_);
            fd_ = -1;
            return;
        }
        if (in.ready(Clock::now())) {
            if (line_.answers)
                newton_.receive(in.bytes, elapsed());
            in.bytes.clear();
        }
        const ByteBuffer output = newton_.takeOutput();
        pending.insert(pending.end(), output.begin(), output.end());
        // One chunk is on the line at a time and the rest waits in pending, so a long frame leaves
        // in steps of at most 16 bytes when paced, and whole when not.
        if (out.bytes.empty() && !pending.empty()) {
            const std::size_t length = writing.chunk(pending.size());
            out.bytes.assign(pending.begin(),
                             pending.begin() + static_cast<std::ptrdiff_t>(length));
            pending.erase(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(length));
            out.until = writing.carry(Clock::now(), length);
        }
        // Stays for the linger time after the last byte went out, so that the desktop's own close
        // can still be seen and recorded.
        if (newton_.isDone() && pending.empty() && out.bytes.empty()) {
            doneAt = doneAt.value_or(Clock::now());
            if (Clock::now() - *doneAt > linger)
                return;
        }

        const Clock::time_point now = Clock::now();
        // Sleeps 50 ms at most, less when the Newton has a deadline or held bytes come due sooner.
        Clock::time_point wake = now + Millis{50};
        if (const auto deadline = newton_.nextDeadline())
            wake = std::min(wake, started + *deadline);
        for (const Held* held : {&in, &out})
            if (!held->bytes.empty())
                wake = std::min(wake, held->until);
        // Nothing more is read while a chunk is held, so further bytes from the desktop back up in
        // the kernel as they would before a slow line.
        const bool mayRead = in.bytes.empty();
        const bool mayWrite = out.ready(now);
        pollfd poller{fd_, static_cast<short>((mayRead ? POLLIN : 0) | (mayWrite ? POLLOUT : 0)),
                      0};
        // To the microsecond: a paced line must not idle for want of a finer clock.
        const auto wait =
            std::max(std::chrono::nanoseconds(0), std::chrono::nanoseconds(wake - now));
        const timespec timeout{static_cast<time_t>(wait.count() / 1'000'000'000),
                               static_cast<long>(wait.count() % 1'000'000'000)};
        if (::ppoll(&poller, 1, &timeout, nullptr) < 0 && errno != EINTR)
            return;

        if (!tcp && !(poller.revents & POLLHUP))
            desktopThere = true; // someone holds the pty's other side open
        if (poller.revents & POLLIN) {
            std::uint8_t buffer[4096];
            const ssize_t got = ::read(fd_, buffer, reading.chunk(sizeof buffer));
            if (got > 0) {
                // Counted when read, before the pace lets the Newton have them, and also when no
                // Newton answers.
                result_.bytesFromDesktop += static_cast<std::size_t>(got);
                result_.fromDesktop.insert(result_.fromDesktop.end(), buffer, buffer + got);
                receivedSoFar_ = result_.bytesFromDesktop;
                in.bytes.assign(buffer, buffer + got);
                in.until = reading.carry(Clock::now(), static_cast<std::size_t>(got));
            } else if (got == 0 || errno == EIO) {
                // On Linux, reading a pty's master gives EIO when its other side is closed; a
                // closed TCP connection gives 0. Until the desktop has been seen, such a pty is
                // taken as not opened yet.
                if (desktopThere) {
                    result_.desktopClosed = true;
                    return; // the desktop closed its end
                }
                std::this_thread::sleep_for(idleStep);
            }
        } else if (poller.revents & (POLLHUP | POLLERR)) {
            if (desktopThere) {
                result_.desktopClosed = true;
                return;
            }
            std::this_thread::sleep_for(idleStep); // a pty with nobody on the other side yet
        }
        if (poller.revents & POLLOUT) {
            // A short write leaves the rest in out, whose time has already come, so the next pass
            // offers it again.
            const ssize_t put = ::write(fd_, out.bytes.data(), out.bytes.size());
            if (put > 0)
                out.bytes.erase(out.bytes.begin(), out.bytes.begin() + put);
        }
        if (line_.answers)
            newton_.tick(elapsed());
    }
}

// Binding to port 0 lets the system choose, and getsockname reads the choice back. The port is no
// longer held on return.
std::uint16_t freeTcpPort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address = loopback(0);
    socklen_t length = sizeof address;
    ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(fd);
    return ntohs(address.sin_port);
}

} // namespace kestrelbay::fake
