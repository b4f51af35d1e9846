#pragma once

#include "dock/MnpFrame.h"

#include <chrono>
#include <deque>
#include <utility>
#include <variant>
#include <vector>

// The desktop end of an MNP link: the Newton asks for the link, the desktop answers, then both
// send numbered LT frames that the other acknowledges. No I/O of its own: bytes from the line go
// in through receive(), bytes for the line come out of takeOutput(), and the owner calls tick()
// at nextDeadline().
namespace kestrelbay::mnp {

using Millis = std::chrono::milliseconds;

struct LinkTiming {
    Millis retransmitAfter{1500}; // T401: a 256-byte LT needs about 70 ms at 38400 bit/s
    int maxRetransmissions = 10;
};

struct LinkUp {};
struct DataReceived {
    ByteBuffer data;
};
struct PeerDisconnected {
    std::uint8_t reason = 0;
};
struct RetransmissionsExhausted {};
// An LR in the data phase: the Newton started its side afresh. The link answered it and dropped
// what had not been acknowledged; a LinkUp follows once the Newton confirms.
struct LinkRestarted {};
using LinkEvent =
    std::variant<LinkUp, DataReceived, PeerDisconnected, RetransmissionsExhausted, LinkRestarted>;

class DesktopLink {
public:
    // The desktop accepts one outstanding frame: the window old Newtons are known to work with.
    static constexpr std::uint8_t desktopWindow = 1;

    explicit DesktopLink(LinkTiming timing = {}) : timing_(timing) {}

    void receive(Bytes bytes, Millis now);
    void tick(Millis now);
    // Queues bytes of the data stream; they go out in LTs as the window allows.
    void send(Bytes data, Millis now);
    // Forgets the stream bytes not yet put in a frame, so that what is sent next goes out at once.
    void dropUnsent();
    // Sends an LD (user disconnect), once the Newton has asked for the link, and stops.
    void disconnect();

    // Everything for the line, and the same as one frame per element, for a line that must
    // not carry two frames back to back.
    ByteBuffer takeOutput();
    std::vector<ByteBuffer> takeFrames() { return std::exchange(frames_, {}); }
    std::vector<LinkEvent> takeEvents() { return std::exchange(events_, {}); }
    std::optional<Millis> nextDeadline() const { return retransmitAt_; }
    // When the last intact frame arrived.
    std::optional<Millis> lastHeard() const { return lastHeard_; }

    bool isUp() const { return state_ == State::connected; }
    bool wasRequested() const { return state_ != State::awaitingRequest; }
    bool isClosed() const { return state_ == State::closed; }
    // Stream bytes queued so far, and those the Newton has acknowledged.
    std::uint64_t queuedBytes() const { return queued_; }
    std::uint64_t acknowledgedBytes() const { return acknowledged_; }
    bool allAcknowledged() const { return acknowledged_ == queued_; }

private:
    enum class State { awaitingRequest, awaitingAcknowledge, connected, closed };
    struct Outstanding {
        std::uint8_t sequence;
        ByteBuffer data;
    };

    void handle(const ReceivedFrame& frame, Millis now);
    void handleRequest(const LinkRequest& request);
    void restart();
    void handleTransfer(const LinkTransfer& transfer, Millis now);
    void handleAcknowledge(const LinkAcknowledge& acknowledge, Millis now);
    void enterDataPhase(std::uint8_t credit);
    void fillWindow(Millis now);
    void retransmit(Millis now);
    void emitFrame(const ByteBuffer& body);

    LinkTiming timing_;
    State state_ = State::awaitingRequest;
    FrameDecoder decoder_;
    std::vector<ByteBuffer> frames_;
    std::vector<LinkEvent> events_;

    std::uint8_t window_ = desktopWindow;
    std::uint8_t credit_ = 0;
    std::uint8_t nextSequence_ = 1;
    std::uint8_t lastReceived_ = 0;
    ByteBuffer pending_;
    std::size_t pendingAt_ = 0;
    std::deque<Outstanding> outstanding_;
    std::optional<Millis> retransmitAt_;
    std::optional<Millis> lastHeard_;
    int retransmissions_ = 0;
    std::uint64_t queued_ = 0;
    std::uint64_t acknowledged_ = 0;
};

} // namespace kestrelbay::mnp
