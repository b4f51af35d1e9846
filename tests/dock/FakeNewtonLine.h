#pragma once

#include "FakeNewton.h"

#include <atomic>
#include <memory>
#include <thread>

// The fake Newton on a real line, on a thread of its own: the master side of a pseudo-terminal
// whose other side the desktop opens like a serial port, or a TCP client of a listening desktop
// as the Einstein emulator is. Every wait is bounded.
namespace kestrelbay::fake {

struct LineOptions {
    bool answers = true;             // false: the line is there, but no Newton on it
    bool closeWhenVanishing = false; // close the line where the Newton would go silent
    int bitsPerSecond = 0;           // read and write at a serial line's pace (10 bits a byte)
    Millis limit{30'000};            // gives up after this long whatever happens
};

struct LineResult {
    std::vector<ByteBuffer> packages;
    std::string violation;
    bool done = false; // answered the desktop's `disc` with its LD
    bool sawCancelAcknowledged = false;
    std::size_t bytesFromDesktop = 0;
    ByteBuffer fromDesktop;     // every byte, as the line carried it
    bool desktopClosed = false; // the desktop closed its end (only then is fromDesktop whole)
};

class FakeNewtonLine {
public:
    static std::unique_ptr<FakeNewtonLine> onPty(FakeNewtonOptions newton, LineOptions line = {});
    static std::unique_ptr<FakeNewtonLine> overTcp(std::uint16_t port, FakeNewtonOptions newton,
                                                   LineOptions line = {});
    ~FakeNewtonLine();

    // The pseudo-terminal's device path for the desktop to open.
    const std::string& devicePath() const { return devicePath_; }
    // Waits for the run to end (the desktop gone, or the limit reached).
    LineResult finish();
    // The bytes from the desktop so far, while the run goes on.
    std::size_t receivedSoFar() const { return receivedSoFar_; }

private:
    FakeNewtonLine(FakeNewtonOptions newton, LineOptions line);
    void run(bool tcp, std::uint16_t port);

    FakeNewton newton_;
    LineOptions line_;
    int fd_ = -1;
    std::string devicePath_;
    std::thread thread_;
    LineResult result_;
    std::atomic<std::size_t> receivedSoFar_{0};
};

// A TCP port on 127.0.0.1 that was free a moment ago.
std::uint16_t freeTcpPort();

} // namespace kestrelbay::fake
