/*
 * Plays the Newton's side of a Dock install in memory, checking the desktop's behaviour and
 * staging faults as the options ask. Bytes given to receive pass through the frame decoder to the
 * link handlers, and in-sequence data goes on to the command reader and handleCommand. Answers are
 * cut into frames by send, go out one at a time as the desktop acknowledges them, and collect in
 * output_. state_ follows the link and dock_ the session on top of it. Call start first, then tick
 * whenever nextDeadline falls due; the first protocol breach is kept in violation_.
 */
#include "FakeNewton.h"

#include <algorithm>

namespace kestrelbay::fake {
namespace {

using namespace kestrelbay::mnp;

// The LR a MessagePad sends: k 8, N401 64, long fixed-field frames, and compression and a speed
// change on offer.
const ByteBuffer newtonLinkRequest{0x26, 0x01, 0x02, 0x01, 0x06, 0x01, 0x00, 0x00, 0x00, 0x00, 0xFF,
                                   0x02, 0x01, 0x02, 0x03, 0x01, 0x08, 0x04, 0x02, 0x40, 0x00, 0x08,
                                   0x01, 0x03, 0x09, 0x01, 0x01, 0x0E, 0x04, 0x03, 0x04, 0x00, 0xFA,
                                   0xC5, 0x06, 0x01, 0x04, 0x00, 0x00, 0xE1, 0x00};
// LD reason 255 (user), user code 0: the Newton's answer to `disc`.
const ByteBuffer newtonDisconnect{0x07, LD, 0x01, 0x01, 0xFF, 0x02, 0x01, 0x00};
constexpr std::uint8_t retransmissionLimit = 0x04; // LD reason
constexpr int maxRetransmissions = 10;

// An MP2x00's version info (18 words), after its length.
const ByteBuffer versionInfo{
    0x00, 0x00, 0x00, 0x48, 0x0F, 0xA1, 0xCE, 0x01, 0x01, 0x00, 0x00, 0x00, 0x10, 0x00, 0x30, 0x00,
    0x00, 0x02, 0x00, 0x02, 0x00, 0x00, 0x80, 0x00, 0x00, 0x40, 0x00, 0x00, 0x00, 0x00, 0x01, 0xE0,
    0x00, 0x00, 0x01, 0x40, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x01, 0x02, 0x03, 0x04,
    0x00, 0x00, 0x00, 0x64, 0x00, 0x00, 0x00, 0x64, 0x00, 0x00, 0x00, 0x04, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};

// UTF-8 (one to three bytes a character) as NUL-terminated UTF-16BE.
ByteBuffer utf16Terminated(const std::string& text) {
    ByteBuffer out;
    for (std::size_t at = 0; at < text.size();) {
        const auto lead = static_cast<std::uint8_t>(text[at]);
        // The lead byte gives the length: ë is C3 AB, so 0xC3 means two bytes. Its low five bits
        // are 3, and 3 << 6 | 0x2B is 0xEB, written as 00 EB.
        const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : 3;
        std::uint32_t unit = length == 1 ? lead : lead & (length == 2 ? 0x1F : 0x0F);
        for (std::size_t i = 1; i < length && at + i < text.size(); ++i)
            unit = unit << 6 | (static_cast<std::uint8_t>(text[at + i]) & 0x3F);
        out.push_back(static_cast<std::uint8_t>(unit >> 8));
        out.push_back(static_cast<std::uint8_t>(unit));
        at += length;
    }
    out.insert(out.end(), {0, 0});
    return out;
}

// The reply must keep to long fixed-field frames and may not take up 0x09, 0x0E or 0xC5, though
// newtonLinkRequest offers all three. A window from 1 to 8 will do.
bool validReply(const LinkRequest& reply) {
    const auto has = [&](std::uint8_t type) {
        return std::find(reply.parameterTypes.begin(), reply.parameterTypes.end(), type) !=
               reply.parameterTypes.end();
    };
    return has(0x01) && reply.framingMode == 2 && reply.window >= 1 && reply.window <= 8 &&
           has(0x04) && (reply.optimisation & 0x02) && !has(0x09) && !has(0x0E) && !has(0xC5);
}

} // namespace

void FakeNewton::start(Millis now) {
    // Makes the timer due at once, so the tick below sends the first LR.
    timer_ = now;
    restartsLeft_ = options_.restarts;
    // Kept apart because leave overwrites vanishAfter, and later restarts need the original
    // distance.
    restartEvery_ = options_.vanishAfter;
    tick(now);
}

void FakeNewton::tick(Millis now) {
    // The delayed result and the keep-alive have deadlines of their own, so they come before the
    // early return on timer_.
    if (state_ == State::connected) {
        if (resultAt_ && now >= *resultAt_) {
            resultAt_.reset();
            sendResult(now);
        }
        if (keepAliveAt_ && now >= *keepAliveAt_) {
            sendFrame(linkAcknowledgeBody(lastReceived_, window_));
            // Counted from now, not from the missed deadline, so a late tick sends one LA and not
            // a burst.
            keepAliveAt_ = now + options_.keepAliveEvery;
        }
    }
    // timer_ serves two purposes: the next LR while requesting, the next retransmission once
    // connected.
    if (now < timer_)
        return;
    if (state_ == State::requesting) {
        sendFrame(newtonLinkRequest);
        timer_ = now + options_.requestEvery;
    } else if (state_ == State::connected && outstanding_) {
        // Ten retransmissions are allowed. When the timer runs out once more, an LD goes out and
        // the run ends as a violation.
        if (retransmissions_ == maxRetransmissions) {
            sendFrame(linkDisconnectBody(retransmissionLimit));
            violate("the desktop never acknowledged frame " + std::to_string(sequence_));
            state_ = State::done;
            return;
        }
        ++retransmissions_;
        // Sent intact even if the first sending was corrupted on purpose, so the desktop can
        // recover.
        transmit(false);
        timer_ = now + options_.retransmitAfter;
    }
}

std::optional<Millis> FakeNewton::nextDeadline() const {
    std::optional<Millis> next;
    const auto consider = [&](std::optional<Millis> at) {
        if (at)
            next = next ? std::min(*next, *at) : at;
    };
    // With no frame outstanding timer_ is stale, and reporting it would wake the caller for
    // nothing. A vanished or finished Newton has no deadline at all.
    if (state_ == State::requesting || (state_ == State::connected && outstanding_))
        consider(timer_);
    if (state_ == State::connected) {
        consider(resultAt_);
        consider(keepAliveAt_);
    }
    return next;
}

void FakeNewton::receive(Bytes bytes, Millis now) {
    for (const std::uint8_t byte : bytes) {
        // Checked for every byte, since a frame in the middle of the buffer can end the link; the
        // rest is then ignored.
        if (state_ == State::vanished || state_ == State::done)
            return;
        if (const auto frame = decoder_.push(byte))
            handle(*frame, now);
    }
}

void FakeNewton::handle(const ReceivedFrame& frame, Millis now) {
    // A pty or a socket does not corrupt bytes: a broken frame is the desktop's fault.
    if (!frame.intact)
        return violate("a frame with a bad FCS or a bad escape");
    const auto parsed = parseFrame(frame.body);
    if (!parsed)
        return violate("a frame of no known form");
    // Comes before the state check because an LR reply is the one frame that is welcome while
    // requesting.
    if (const auto* reply = std::get_if<LinkRequest>(&*parsed))
        return handleReply(*reply, now);
    if (state_ == State::requesting) {
        // Once it has started over, frames of the old link may still be on their way.
        if (restartsLeft_ == options_.restarts)
            violate("a frame before the LR reply");
        return;
    }
    if (const auto* transfer = std::get_if<LinkTransfer>(&*parsed))
        return handleTransfer(*transfer, now);
    if (const auto* acknowledge = std::get_if<LinkAcknowledge>(&*parsed))
        return handleAcknowledge(*acknowledge, now);
    state_ = State::done; // the desktop's LD
}

void FakeNewton::handleReply(const LinkRequest& reply, Millis now) {
    // A repeated reply gets the LA(0) again, but no second requestToDock, which is already queued
    // or outstanding. Once an LT has arrived the desktop must have seen the LA(0), and another
    // reply is a violation.
    if (state_ == State::connected && !sawTransfer_)
        return sendFrame(linkAcknowledgeBody(0, window_)); // the desktop missed the LA(0)
    if (state_ != State::requesting)
        return violate("an LR reply in the data phase");
    if (!validReply(reply))
        return violate("an LR reply the Newton does not accept");
    // This becomes the credit in the LAs that follow.
    window_ = std::min<std::uint8_t>(8, reply.window);
    state_ = State::connected;
    if (options_.keepAliveEvery > Millis{0})
        keepAliveAt_ = now + options_.keepAliveEvery;
    // The LA(0) must go first: it confirms the link, and the requestToDock behind it is already
    // data.
    sendFrame(linkAcknowledgeBody(0, window_));
    send(dock::encodeCommand(dock::requestToDock, 9), now);
}

void FakeNewton::handleTransfer(const LinkTransfer& transfer, Millis now) {
    sawTransfer_ = true;
    // With a lost acknowledgement the desktop therefore has to send twice more: the first repeat
    // makes repeats_ 1 and gets no answer, the second makes it 2 and gets the LA.
    if (transfer.sequence == lastReceived_) {
        // A repeat: the first is dropped silently, the second acknowledged, and so on.
        if (++repeats_ % 2 == 0) {
            withheldAcknowledge_ = false;
            sendFrame(linkAcknowledgeBody(lastReceived_, window_));
        }
        return;
    }
    // The cast makes 0 follow 255. A frame out of sequence is dropped, and the LA names the last
    // good one.
    if (transfer.sequence != static_cast<std::uint8_t>(lastReceived_ + 1))
        return sendFrame(linkAcknowledgeBody(lastReceived_, window_));
    // With a window of 1 the desktop may not go on before the LA; a larger window permits it.
    if (withheldAcknowledge_ && window_ == 1)
        violate("a new frame while the last one was unacknowledged");
    lastReceived_ = transfer.sequence;
    repeats_ = 0;
    bytesReceived_ += static_cast<std::int64_t>(transfer.data.size());
    // Counts new frames from 1 across restarts, without repeats, so loseAcknowledgement hits one
    // frame in the whole run.
    if (++transfersReceived_ == options_.loseAcknowledgement)
        withheldAcknowledge_ = true;
    else
        sendFrame(linkAcknowledgeBody(lastReceived_, window_));
    // A negative vanishAfter turns this off. The frame that reaches the limit has been taken into
    // the count, but its commands are not read.
    if (options_.vanishAfter >= 0 && bytesReceived_ >= options_.vanishAfter)
        return leave(now);
    readCommands(transfer.data, now);
}

void FakeNewton::readCommands(Bytes data, Millis now) {
    ByteBuffer rest(data.begin(), data.end());
    // The reader may be stuck inside a half-received package, so the stream is searched for the
    // cancel answer instead. Data piles up in afterCancel_ because that answer may be split over
    // two frames.
    if (dock_ == Dock::cancelled) {
        // The rest of the package may still come; the desktop's answer ends it.
        afterCancel_.insert(afterCancel_.end(), data.begin(), data.end());
        const ByteBuffer ocaa = dock::encodeCommand(dock::operationCanceledAck, Bytes{});
        const auto found =
            std::search(afterCancel_.begin(), afterCancel_.end(), ocaa.begin(), ocaa.end());
        if (found == afterCancel_.end())
            return;
        sawOcaa_ = true;
        dock_ = Dock::ending;
        rest.assign(found + static_cast<std::ptrdiff_t>(ocaa.size()), afterCancel_.end());
        // A fresh reader forgets the unfinished package and starts with the bytes after the
        // answer.
        reader_ = dock::CommandReader{0x60000000, true};
    }
    reader_.push(rest);
    // Answering a disc ends the link, and commands behind it must not be handled.
    while (state_ == State::connected) {
        const auto command = reader_.next();
        if (!command)
            break;
        handleCommand(*command, now);
    }
    if (reader_.isBroken())
        violate("a broken Dock command");
}

void FakeNewton::handleAcknowledge(const LinkAcknowledge& acknowledge, Millis now) {
    // With nothing outstanding, an LA asks for nothing here.
    if (!outstanding_)
        return;
    if (acknowledge.sequence == sequence_) {
        outstanding_.reset();
        retransmissions_ = 0;
        // This is what moves the queue along: the acknowledged frame is released and the next one
        // takes its place.
        sendNext(now);
    } else if (acknowledge.sequence == static_cast<std::uint8_t>(sequence_ - 1)) {
        // Does not count towards maxRetransmissions, which limits timeouts alone.
        transmit(false); // a repeated LA: the desktop asks for the frame again
        timer_ = now + options_.retransmitAfter;
    }
}

void FakeNewton::handleCommand(const dock::Command& command, Millis now) {
    // helo and disc are accepted at any stage, so they are dealt with before the session's own
    // order is checked.
    if (command.code == dock::hello)
        return;
    if (command.code == dock::disconnect) {
        sawDisc_ = true;
        if (options_.answersDisc) {
            sendFrame(newtonDisconnect);
            state_ = State::done;
        }
        return;
    }
    // The expected order is dock, stim, then one or more lpkg. A step out of turn is recorded as a
    // violation and leaves dock_ unchanged.
    switch (dock_) {
    case Dock::awaitingDock:
        if (command.code != dock::initiateDocking || dock::numberIn(command) != 4)
            return violate("expected dock 4, got " + dock::codeText(command.code));
        dock_ = Dock::setup;
        // A nonzero nameResult refuses the session: the desktop gets this result in place of the
        // name and should then send disc.
        if (options_.nameResult != 0) {
            dock_ = Dock::ending;
            send(dock::encodeCommand(dock::result, options_.nameResult), now);
            return;
        }
        {
            // versionInfo opens with its own length, 0x48 for 72 bytes, so the name can simply be
            // appended.
            ByteBuffer data = versionInfo;
            const ByteBuffer name = utf16Terminated(options_.owner);
            data.insert(data.end(), name.begin(), name.end());
            send(dock::encodeCommand(dock::newtonName, data), now);
        }
        return;
    case Dock::setup:
        if (command.code != dock::setTimeout || !dock::numberIn(command))
            return violate("expected stim, got " + dock::codeText(command.code));
        dock_ = Dock::session;
        send(dock::encodeCommand(dock::result, 0), now);
        return;
    case Dock::session:
        if (command.code != dock::loadPackage)
            return violate("expected lpkg, got " + dock::codeText(command.code));
        // Must come before sendResult, which takes the index of the current package from the size
        // of this list.
        packages_.push_back(command.data);
        if (options_.heloBeforeResult)
            send(dock::encodeCommand(dock::hello, Bytes{}), now);
        // A delayed result is sent by tick; dock_ stays in session meanwhile, and also after a
        // success, so another package may follow.
        if (options_.resultDelay > Millis{0})
            resultAt_ = now + options_.resultDelay;
        else
            sendResult(now);
        return;
    case Dock::cancelled:
        return;
    case Dock::ending:
        return violate("expected disc, got " + dock::codeText(command.code));
    }
}

void FakeNewton::sendResult(Millis now) {
    const std::size_t index = packages_.size() - 1;
    // The first package gets the first entry, and so on; packages beyond the list succeed. A
    // failure ends the session, after which disc is expected.
    const std::int32_t code =
        index < options_.installResults.size() ? options_.installResults[index] : 0;
    if (code != 0)
        dock_ = Dock::ending;
    send(dock::encodeCommand(dock::result, code), now);
}

void FakeNewton::leave(Millis now) {
    // Switched off first, so leaving happens once unless the restart case arms it again.
    options_.vanishAfter = -1;
    switch (options_.leaving) {
    case Leaving::silently:
        // Also discards the LA just written for the last frame, if it has not been taken yet.
        output_.clear();
        state_ = State::vanished;
        return;
    case Leaving::withDisc: // as when the user taps Stop: the desktop should answer with its LD
        send(dock::encodeCommand(dock::disconnect, Bytes{}), now);
        return;
    case Leaving::withLd:
        sendFrame(newtonDisconnect);
        state_ = State::vanished;
        return;
    case Leaving::withOpca:
        dock_ = Dock::cancelled;
        send(dock::encodeCommand(dock::operationCanceled, Bytes{}), now);
        return;
    case Leaving::withNewLink:
        // bytesReceived_ runs on across links, so the new limit is relative to it. With
        // vanishAfter 1000 and two restarts, leaving at 1100 bytes sets the next limit to 2100;
        // the second time restartsLeft_ reaches 0 and the link is left alone.
        if (--restartsLeft_ > 0)
            options_.vanishAfter = bytesReceived_ + restartEvery_;
        startOver(now);
        return;
    }
}

// As after a reset: the link and the Dock session begin again from the LR.
void FakeNewton::startOver(Millis now) {
    // Resets what belongs to one link or session. The packages and the counts of bytes, transfers
    // and sent frames are kept, because the options refer to the whole run.
    state_ = State::requesting;
    dock_ = Dock::awaitingDock;
    reader_ = dock::CommandReader{0x60000000, true};
    sawTransfer_ = false;
    lastReceived_ = 0;
    repeats_ = 0;
    withheldAcknowledge_ = false;
    queue_.clear();
    outstanding_.reset();
    sequence_ = 0;
    retransmissions_ = 0;
    resultAt_.reset();
    keepAliveAt_.reset();
    timer_ = now;
    tick(now);
}

void FakeNewton::send(const ByteBuffer& command, Millis now) {
    for (std::size_t at = 0; at < command.size(); at += maxInformationField) {
        const auto end = command.begin() + static_cast<std::ptrdiff_t>(
                                               std::min(command.size(), at + maxInformationField));
        queue_.emplace_back(command.begin() + static_cast<std::ptrdiff_t>(at), end);
    }
    // If a frame is outstanding the new ones wait in queue_, until handleAcknowledge calls
    // sendNext.
    if (!outstanding_)
        sendNext(now);
}

void FakeNewton::sendNext(Millis now) {
    if (queue_.empty())
        return;
    outstanding_ = std::move(queue_.front());
    queue_.pop_front();
    // Raised before sending, so the first LT of a link is number 1, right after the LA(0).
    ++sequence_;
    // framesSent_ counts first sendings alone, so retransmissions do not shift which frame gets
    // corrupted.
    transmit(++framesSent_ == options_.corruptFrame);
    timer_ = now + options_.retransmitAfter;
}

void FakeNewton::transmit(bool corrupt) {
    sendFrame(linkTransferBody(sequence_, *outstanding_), corrupt);
}

void FakeNewton::sendFrame(const ByteBuffer& body, bool corrupt) {
    ByteBuffer frame = encodeFrame(body);
    // The last byte belongs to the FCS, so the frame still ends where it should but fails its
    // check.
    if (corrupt)
        frame.back() ^= 0xFF;
    output_.insert(output_.end(), frame.begin(), frame.end());
}

void FakeNewton::violate(const std::string& what) {
    // Later violations tend to follow from the first, so that one is kept.
    if (violation_.empty())
        violation_ = what;
}

} // namespace kestrelbay::fake
