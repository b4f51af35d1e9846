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

// A line at a serial pace lets the next byte through only once the last has had its time.
class Pace {
public:
    explicit Pace(int bitsPerSecond) : bitsPerSecond_(bitsPerSecond) {}
    std::size_t allowed(Clock::time_point now, std::size_t wanted) const {
        if (bitsPerSecond_ == 0)
            return wanted;
        return now < freeAt_ ? 0 : std::min(wanted, pacedChunk);
    }
    void took(Clock::time_point now, std::size_t bytes) {
        if (bitsPerSecond_ > 0)
            freeAt_ = std::max(freeAt_, now) +
                      std::chrono::microseconds(bytes * 10'000'000 / bitsPerSecond_);
    }
    std::optional<Clock::time_point> freeAt() const {
        return bitsPerSecond_ > 0 ? std::optional(freeAt_) : std::nullopt;
    }

private:
    int bitsPerSecond_;
    Clock::time_point freeAt_{};
};

} // namespace

FakeNewtonLine::FakeNewtonLine(FakeNewtonOptions newton, LineOptions line)
    : newton_(std::move(newton)), line_(line) {}

std::unique_ptr<FakeNewtonLine> FakeNewtonLine::onPty(FakeNewtonOptions newton, LineOptions line) {
    std::unique_ptr<FakeNewtonLine> fake(new FakeNewtonLine(std::move(newton), line));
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
    fake->thread_ = std::thread([raw = fake.get()] { raw->run(false, 0); });
    return fake;
}

std::unique_ptr<FakeNewtonLine>
FakeNewtonLine::overTcp(std::uint16_t port, FakeNewtonOptions newton, LineOptions line) {
    std::unique_ptr<FakeNewtonLine> fake(new FakeNewtonLine(std::move(newton), line));
    fake->thread_ = std::thread([raw = fake.get(), port] { raw->run(true, port); });
    return fake;
}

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
    ByteBuffer pending;
    std::optional<Clock::time_point> doneAt;

    while (Clock::now() < until) {
        if (newton_.hasVanished() && line_.closeWhenVanishing) {
            ::close(fd_);
            fd_ = -1;
            return;
        }
        const ByteBuffer output = newton_.takeOutput();
        pending.insert(pending.end(), output.begin(), output.end());
        if (newton_.isDone() && pending.empty()) {
            doneAt = doneAt.value_or(Clock::now());
            if (Clock::now() - *doneAt > linger)
                return;
        }

        const Clock::time_point now = Clock::now();
        Clock::time_point wake = now + Millis{50};
        if (const auto deadline = newton_.nextDeadline())
            wake = std::min(wake, started + *deadline);
        for (const Pace* pace : {&reading, &writing})
            if (pace->freeAt() && *pace->freeAt() > now)
                wake = std::min(wake, *pace->freeAt());
        const bool mayRead = reading.allowed(now, 1) > 0;
        const bool mayWrite = !pending.empty() && writing.allowed(now, 1) > 0;
        pollfd poller{fd_, static_cast<short>((mayRead ? POLLIN : 0) | (mayWrite ? POLLOUT : 0)),
                      0};
        const auto timeout = std::chrono::duration_cast<Millis>(wake - now).count();
        if (::poll(&poller, 1, static_cast<int>(std::max<long long>(timeout, 0))) < 0 &&
            errno != EINTR)
            return;

        if (!tcp && !(poller.revents & POLLHUP))
            desktopThere = true; // someone holds the pty's other side open
        if (poller.revents & POLLIN) {
            std::uint8_t buffer[4096];
            const ssize_t got = ::read(fd_, buffer, reading.allowed(Clock::now(), sizeof buffer));
            if (got > 0) {
                result_.bytesFromDesktop += static_cast<std::size_t>(got);
                reading.took(Clock::now(), static_cast<std::size_t>(got));
                if (line_.answers)
                    newton_.receive({buffer, static_cast<std::size_t>(got)}, elapsed());
            } else if (got == 0 || errno == EIO) {
                if (desktopThere)
                    return; // the desktop closed its end
                std::this_thread::sleep_for(idleStep);
            }
        } else if (poller.revents & (POLLHUP | POLLERR)) {
            if (desktopThere)
                return;
            std::this_thread::sleep_for(idleStep); // a pty with nobody on the other side yet
        }
        if (poller.revents & POLLOUT) {
            const ssize_t put =
                ::write(fd_, pending.data(), writing.allowed(Clock::now(), pending.size()));
            if (put > 0) {
                writing.took(Clock::now(), static_cast<std::size_t>(put));
                pending.erase(pending.begin(), pending.begin() + put);
            }
        }
        if (line_.answers)
            newton_.tick(elapsed());
    }
}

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
