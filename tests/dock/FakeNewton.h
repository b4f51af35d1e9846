#pragma once

#include "dock/DockCommand.h"
#include "dock/MnpFrame.h"

#include <chrono>
#include <deque>
#include <string>
#include <utility>
#include <vector>

// The Newton's side of a protocol-9 package install, for tests: it asks for the link, announces
// itself, takes packages and answers each with a result, with faults to inject on request. It is
// strict about what the desktop sends and notes the first thing that breaks the protocol.
namespace kestrelbay::fake {

using Millis = std::chrono::milliseconds;
using Bytes = std::span<const std::uint8_t>;

// How the Newton goes once `vanishAfter` data bytes have arrived: silent, with its `disc`, with
// an LD, with `opca` (then it awaits `ocaa` and `disc`), or starting its link afresh with an LR
// (then the whole session runs again, `restarts` times).
enum class Leaving { silently, withDisc, withLd, withOpca, withNewLink };

struct FakeNewtonOptions {
    std::string owner = "Fake Newton";
    std::vector<std::int32_t> installResults; // the result of the n-th `lpkg`; 0 past the end
    int corruptFrame = 0;          // the n-th own LT goes out first with a broken FCS (0: none)
    int loseAcknowledgement = 0;   // the LA for the desktop's n-th LT is never sent (0: none)
    std::int64_t vanishAfter = -1; // goes once this many data bytes have arrived
    Leaving leaving = Leaving::silently;
    bool heloBeforeResult = false; // a `helo` before each install result
    int restarts = 1;              // with Leaving::withNewLink
    std::int32_t nameResult = 0;   // not 0: this `dres` comes where the owner's name belongs
    Millis resultDelay{0};         // how long the Newton takes over each install
    Millis keepAliveEvery{0};      // an LA repeating its last N(R) this often (0: never)
    bool answersDisc = true;       // false: the desktop's `disc` gets no LD back
    Millis retransmitAfter{1000};
    Millis requestEvery{1000};
};

class FakeNewton {
public:
    explicit FakeNewton(FakeNewtonOptions options = {}) : options_(std::move(options)) {}

    void start(Millis now);
    void receive(Bytes bytes, Millis now);
    void tick(Millis now);
    ByteBuffer takeOutput() { return std::exchange(output_, {}); }
    std::optional<Millis> nextDeadline() const;

    // Sent its LD after the desktop's `disc`, or saw the desktop's LD.
    bool isDone() const { return state_ == State::done; }
    bool hasVanished() const { return state_ == State::vanished; }
    const std::vector<ByteBuffer>& packages() const { return packages_; }
    const std::string& violation() const { return violation_; }
    bool sawCancelAcknowledged() const { return sawOcaa_; }
    bool sawDisc() const { return sawDisc_; }

private:
    enum class State { requesting, connected, vanished, done };
    enum class Dock { awaitingDock, setup, session, cancelled, ending };

    void handle(const mnp::ReceivedFrame& frame, Millis now);
    void handleReply(const mnp::LinkRequest& reply, Millis now);
    void handleTransfer(const mnp::LinkTransfer& transfer, Millis now);
    void handleAcknowledge(const mnp::LinkAcknowledge& acknowledge, Millis now);
    void handleCommand(const dock::Command& command, Millis now);
    void send(const ByteBuffer& command, Millis now);
    void sendNext(Millis now);
    void transmit(bool corrupt);
    void sendFrame(const ByteBuffer& body, bool corrupt = false);
    void leave(Millis now);
    void startOver(Millis now);
    void readCommands(Bytes data, Millis now);
    void sendResult(Millis now);
    void violate(const std::string& what);

    FakeNewtonOptions options_;
    State state_ = State::requesting;
    Dock dock_ = Dock::awaitingDock;
    mnp::FrameDecoder decoder_;
    dock::CommandReader reader_{0x60000000, true};
    ByteBuffer output_;
    std::string violation_;
    std::vector<ByteBuffer> packages_;

    std::uint8_t window_ = 1;
    bool sawTransfer_ = false;
    std::uint8_t lastReceived_ = 0;
    int repeats_ = 0;
    int transfersReceived_ = 0;
    bool withheldAcknowledge_ = false;
    std::int64_t bytesReceived_ = 0;

    std::deque<ByteBuffer> queue_;
    std::optional<ByteBuffer> outstanding_;
    std::uint8_t sequence_ = 0;
    int framesSent_ = 0;
    int retransmissions_ = 0;
    Millis timer_{0};

    int restartsLeft_ = 0;
    std::int64_t restartEvery_ = -1; // data bytes from one restart to the next
    ByteBuffer afterCancel_;         // what came after `opca`, until `ocaa` is found in it
    bool sawOcaa_ = false;
    bool sawDisc_ = false;
    std::optional<Millis> resultAt_;
    std::optional<Millis> keepAliveAt_;
};

} // namespace kestrelbay::fake
