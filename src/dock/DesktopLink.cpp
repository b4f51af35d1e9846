#include "dock/DesktopLink.h"

#include <algorithm>

namespace kestrelbay::mnp {
namespace {

std::uint8_t previous(std::uint8_t sequence) {
    return static_cast<std::uint8_t>(sequence - 1);
}

} // namespace

void DesktopLink::receive(Bytes bytes, Millis now) {
    for (const std::uint8_t byte : bytes) {
        if (state_ == State::closed)
            return;
        if (const auto frame = decoder_.push(byte))
            handle(*frame, now);
    }
}

void DesktopLink::handle(const ReceivedFrame& frame, Millis now) {
    if (!frame.intact) {
        // Nothing in a broken frame counts; a repeated LA asks the Newton to send again.
        if (state_ == State::connected)
            emitFrame(linkAcknowledgeBody(lastReceived_, desktopWindow));
        return;
    }
    lastHeard_ = now;
    const auto parsed = parseFrame(frame.body);
    if (!parsed)
        return;
    if (const auto* request = std::get_if<LinkRequest>(&*parsed))
        handleRequest(*request);
    else if (const auto* transfer = std::get_if<LinkTransfer>(&*parsed))
        handleTransfer(*transfer, now);
    else if (const auto* acknowledge = std::get_if<LinkAcknowledge>(&*parsed))
        handleAcknowledge(*acknowledge, now);
    else if (const auto* disconnect = std::get_if<LinkDisconnect>(&*parsed)) {
        state_ = State::closed;
        retransmitAt_.reset();
        events_.push_back(PeerDisconnected{disconnect->reason});
    }
}

void DesktopLink::handleRequest(const LinkRequest& request) {
    if (request.window == 0)
        return;
    // The Newton repeats its LR until it hears the reply, and stops once it has confirmed the
    // link: an LR after that comes from a Newton that started again.
    if (state_ == State::connected)
        restart();
    window_ = std::min(request.window, desktopWindow);
    state_ = State::awaitingAcknowledge;
    emitFrame(linkRequestReplyBody(desktopWindow));
}

void DesktopLink::restart() {
    credit_ = 0;
    nextSequence_ = 1;
    lastReceived_ = 0;
    pending_.clear();
    pendingAt_ = 0;
    outstanding_.clear();
    retransmitAt_.reset();
    retransmissions_ = 0;
    queued_ = acknowledged_;
    events_.push_back(LinkRestarted{});
}

void DesktopLink::handleTransfer(const LinkTransfer& transfer, Millis now) {
    if (state_ == State::awaitingRequest)
        return;
    if (state_ == State::awaitingAcknowledge)
        enterDataPhase(window_); // the Newton's first LT confirms the link as its LA would
    // In order: deliver. A repeat or a gap: drop it, and say again what arrived in order.
    if (transfer.sequence == static_cast<std::uint8_t>(lastReceived_ + 1)) {
        lastReceived_ = transfer.sequence;
        if (!transfer.data.empty())
            events_.push_back(DataReceived{transfer.data});
    }
    emitFrame(linkAcknowledgeBody(lastReceived_, desktopWindow));
    fillWindow(now);
}

void DesktopLink::handleAcknowledge(const LinkAcknowledge& acknowledge, Millis now) {
    if (state_ == State::awaitingAcknowledge) {
        if (acknowledge.sequence == 0)
            enterDataPhase(acknowledge.credit);
        fillWindow(now);
        return;
    }
    if (state_ != State::connected)
        return;
    credit_ = acknowledge.credit;
    const auto acknowledged =
        std::find_if(outstanding_.begin(), outstanding_.end(), [&](const Outstanding& frame) {
            return frame.sequence == acknowledge.sequence;
        });
    if (acknowledged != outstanding_.end()) {
        // N(R) is cumulative: every frame up to it has arrived.
        for (auto frame = outstanding_.begin(); frame != acknowledged + 1; ++frame)
            acknowledged_ += frame->data.size();
        outstanding_.erase(outstanding_.begin(), acknowledged + 1);
        retransmissions_ = 0;
        retransmitAt_.reset();
        if (!outstanding_.empty())
            retransmitAt_ = now + timing_.retransmitAfter;
    } else if (!outstanding_.empty() &&
               acknowledge.sequence == previous(outstanding_.front().sequence)) {
        // The Newton still has only what came before: it lost a frame, send again now.
        retransmit(now);
        return;
    }
    fillWindow(now);
}

void DesktopLink::enterDataPhase(std::uint8_t credit) {
    state_ = State::connected;
    credit_ = credit;
    events_.push_back(LinkUp{});
}

void DesktopLink::send(Bytes data, Millis now) {
    if (state_ == State::closed)
        return;
    pending_.insert(pending_.end(), data.begin(), data.end());
    queued_ += data.size();
    fillWindow(now);
}

void DesktopLink::dropUnsent() {
    queued_ -= pending_.size() - pendingAt_;
    pending_.clear();
    pendingAt_ = 0;
}

void DesktopLink::fillWindow(Millis now) {
    if (state_ != State::connected)
        return;
    const std::size_t inFlight = std::min<std::size_t>(window_, credit_);
    while (outstanding_.size() < inFlight && pendingAt_ < pending_.size()) {
        const std::size_t length = std::min(maxInformationField, pending_.size() - pendingAt_);
        Outstanding frame{
            nextSequence_++,
            ByteBuffer(pending_.begin() + static_cast<std::ptrdiff_t>(pendingAt_),
                       pending_.begin() + static_cast<std::ptrdiff_t>(pendingAt_ + length))};
        pendingAt_ += length;
        emitFrame(linkTransferBody(frame.sequence, frame.data));
        outstanding_.push_back(std::move(frame));
        if (!retransmitAt_)
            retransmitAt_ = now + timing_.retransmitAfter;
    }
    if (pendingAt_ == pending_.size()) {
        pending_.clear();
        pendingAt_ = 0;
    }
}

void DesktopLink::retransmit(Millis now) {
    if (retransmissions_ == timing_.maxRetransmissions) {
        disconnect();
        events_.push_back(RetransmissionsExhausted{});
        return;
    }
    ++retransmissions_;
    // Go back N: every unacknowledged frame again, oldest first.
    for (const Outstanding& frame : outstanding_)
        emitFrame(linkTransferBody(frame.sequence, frame.data));
    retransmitAt_ = now + timing_.retransmitAfter;
}

void DesktopLink::tick(Millis now) {
    if (retransmitAt_ && now >= *retransmitAt_ && !outstanding_.empty())
        retransmit(now);
}

void DesktopLink::disconnect() {
    if (state_ == State::closed)
        return;
    // Before any LR there is no link to end, and perhaps nobody on the line.
    if (state_ != State::awaitingRequest)
        emitFrame(linkDisconnectBody(userDisconnect));
    state_ = State::closed;
    retransmitAt_.reset();
}

void DesktopLink::emitFrame(const ByteBuffer& body) {
    frames_.push_back(encodeFrame(body));
}

ByteBuffer DesktopLink::takeOutput() {
    ByteBuffer output;
    for (const ByteBuffer& frame : takeFrames())
        output.insert(output.end(), frame.begin(), frame.end());
    return output;
}

} // namespace kestrelbay::mnp
