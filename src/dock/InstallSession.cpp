/*
 * Runs the install as a state machine driven from outside: start() sets the first deadline, then
 * receive() and tick() pass bytes and time to the link and act on the events it gives back.
 * Received data goes through reader_ to handleCommand(), which answers and moves state_ on;
 * current_ counts the packages installed so far. Failures meet in fail(), which keeps the first
 * one, and the session ends either through closeSession(), which sends `disc` and waits, or at
 * once. The owner has to collect the output and call tick() by nextDeadline() for the timeouts to
 * work.
 */
#include "dock/InstallSession.h"

#include <algorithm>

namespace kestrelbay::dock {
namespace {

constexpr std::int32_t loadPackageSession = 4; // the `dock` session type

struct ResultReason {
    std::int32_t code;
    std::string_view reason;
};

constexpr ResultReason refusalReasons[] = {
    {-10617, "not enough room on the Newton"},
    {-7000, "not enough room on the Newton"},
    {-28017, "not enough room on the Newton"},
    {-10402, "it is already installed"},
    {-10409, "a newer version of it is already installed"},
    {-10410, "an older version of it is already installed"},
    {-10401, "it cannot read the package"},
    {-10403, "it cannot read the package"},
    {-10404, "it cannot read the package"},
    {-10405, "it cannot read the package"},
    {-28019, "it cannot read the package"},
    {-10411, "the package is in use; close it on the Newton and try again"},
    {-28024, "it waited too long for the desktop"},
    {-28025, "its battery is low"},
    {-28007, "it reported a protocol error"},
    {-28012, "it reported a protocol error"},
    {-28016, "it reported a protocol error"},
    {-28022, "it asks for a password"},
    {-28023, "it asks for a password"},
};
constexpr std::int32_t cancelCodes[] = {-28003, -28013};

bool isCancelCode(std::int32_t code) {
    return std::find(std::begin(cancelCodes), std::end(cancelCodes), code) != std::end(cancelCodes);
}

constexpr std::string_view stoppedAnswering =
    "The Newton stopped answering. Check the cable, and that Dock on the Newton is still "
    "connected.";

// An unlisted code still gets a sentence, and both callers append the number, so codes that share
// a reason can be told apart.
std::string reasonFor(std::int32_t code) {
    const auto known =
        std::find_if(std::begin(refusalReasons), std::end(refusalReasons),
                     [code](const ResultReason& reason) { return reason.code == code; });
    return known != std::end(refusalReasons) ? std::string(known->reason)
                                             : "it gave an unknown error";
}

// Rounds to the nearest second, but not below one: 1,499 ms gives "1 second", 1,500 ms "2 seconds"
// and 200 ms "1 second".
std::string secondsText(Millis duration) {
    const auto seconds = std::max<long long>(
        1, std::chrono::duration_cast<std::chrono::seconds>(duration + Millis{500}).count());
    return std::to_string(seconds) + (seconds == 1 ? " second" : " seconds");
}

} // namespace

std::string refusalMessage(std::int32_t code) {
    const std::string number = " (" + std::to_string(code) + ").";
    if (isCancelCode(code))
        return "The install was cancelled on the Newton" + number;
    return "The Newton refused the package: " + reasonFor(code) + number;
}

std::string sessionErrorMessage(std::int32_t code) {
    if (isCancelCode(code))
        return refusalMessage(code);
    return "The Newton ended the session: " + reasonFor(code) + " (" + std::to_string(code) + ").";
}

InstallSession::InstallSession(std::vector<PackageToSend> packages, SessionOptions options)
    : packages_(std::move(packages)), options_(options), link_(options.link) {}

void InstallSession::start(Millis now) {
    now_ = now;
    // With no packages the session is over at once and without a failure; later steps can then
    // rely on packages_[0] being there.
    state_ = packages_.empty() ? State::finished : State::awaitingLink;
    deadline_ = now + options_.connectTimeout;
}

void InstallSession::receive(Bytes bytes, Millis now) {
    // Keeps the latest time seen, because cancel() is given none and counts its timeout from now_.
    now_ = std::max(now_, now);
    if (state_ == State::finished)
        return;
    link_.receive(bytes, now);
    handleLinkEvents(now);
}

void InstallSession::handleLinkEvents(Millis now) {
    for (const mnp::LinkEvent& event : link_.takeEvents()) {
        // An earlier event of the same batch may have ended the session; the rest is then ignored.
        if (state_ == State::finished)
            return;
        if (std::holds_alternative<mnp::LinkUp>(event)) {
            if (state_ == State::awaitingLink)
                state_ = State::awaitingRequest;
        } else if (const auto* data = std::get_if<mnp::DataReceived>(&event)) {
            reader_.push(data->data);
            // One piece of data may complete several commands or none, and handling one may finish
            // the session, so the state is checked before each.
            while (state_ != State::finished) {
                const auto command = reader_.next();
                if (!command)
                    break;
                handleCommand(*command, now);
            }
            if (reader_.isBroken() && state_ != State::finished) {
                fail(newtonSentGarbage, "The Newton sent something that is not a Dock command.");
                finish();
            }
        } else if (std::holds_alternative<mnp::LinkRestarted>(event)) {
            restart(now);
        } else if (std::holds_alternative<mnp::PeerDisconnected>(event)) {
            // While closing, the disconnect is the awaited answer to `disc` and not a failure.
            if (state_ != State::closing)
                fail(newtonEndedConnection, "The Newton ended the connection.");
            state_ = State::finished;
        } else {
            fail(newtonStoppedAnswering, std::string(stoppedAnswering));
            state_ = State::finished; // the link has sent its LD
        }
    }
    // Tested after the events and outside the loop, since an acknowledgement may arrive with no
    // event to handle.
    if (state_ == State::closing && closeOnceTaken_ && link_.allAcknowledged())
        finish();
}

void InstallSession::handleCommand(const Command& command, Millis now) {
    if (state_ == State::closing) {
        // Only the Newton's own `disc` matters now: the link acknowledged it; end.
        if (command.code == disconnect)
            finish();
        return;
    }
    switch (command.code) {
    case hello: // a keep-alive, wherever it comes
        return;
    case disconnect:
        // The link has acknowledged it; the LD follows.
        fail(endedOnTheNewton, "Ended on the Newton.");
        finish();
        return;
    case operationCanceled:
        fail(cancelledOnTheNewton, "Installation cancelled on the Newton.");
        // Dropping comes before sending: the other way round, the acknowledgement could be dropped
        // too.
        link_.dropUnsent();
        link_.send(encodeCommand(operationCanceledAck, Bytes{}), now);
        closeSession(now, options_.closeTimeout);
        return;
    case requestToDock:
        // The Newton repeats `rtdk` when it has no answer yet; answer again.
        if (state_ == State::awaitingRequest || state_ == State::awaitingName) {
            link_.send(encodeCommand(initiateDocking, loadPackageSession), now);
            state_ = State::awaitingName;
        }
        return;
    case newtonName:
        // A repeated name is ignored, so `stim` is not sent a second time for it.
        if (state_ != State::awaitingName)
            return;
        if (const auto owner = ownerName(command.data)) {
            owner_ = *owner;
            link_.send(encodeCommand(setTimeout, options_.idleSeconds), now);
            state_ = State::awaitingTimeoutResult;
        } else {
            fail(newtonSentGarbage, "The Newton sent a name that does not fit its length.");
            finish();
        }
        return;
    case result:
        // A result whose data is not four bytes long is ignored, and the session goes on waiting.
        if (const auto code = numberIn(command))
            handleResult(*code, now);
        return;
    default:
        return;
    }
}

void InstallSession::handleResult(std::int32_t code, Millis now) {
    // An error ends the session whatever step it answers; a success only moves an awaited step.
    if (code != 0) {
        fail(code, state_ == State::awaitingInstallResult ? refusalMessage(code)
                                                          : sessionErrorMessage(code));
        link_.dropUnsent();
        closeSession(now, options_.closeTimeout);
        return;
    }
    if (state_ != State::awaitingTimeoutResult && state_ != State::awaitingInstallResult)
        return;
    // The result of `stim` leads straight to the first package; only an install result moves
    // current_. With two packages, the first success makes it 1 and sends the second, and the next
    // makes it 2 and closes the session.
    if (state_ == State::awaitingInstallResult) {
        const std::string where = owner_.empty() ? "the Newton" : owner_ + "'s Newton";
        installed_.push_back("Installed " + packages_[current_].fileName + " on " + where + ".");
        if (++current_ == packages_.size()) {
            closeSession(now, options_.closeTimeout);
            return;
        }
    }
    sendPackage(now);
}

// The Newton starts over from its link request: the packages it has installed stay installed,
// the one under way is sent again once it asks to dock again.
void InstallSession::restart(Millis now) {
    if (state_ == State::closing) {
        finish();
        return;
    }
    // With maxRestarts at 3, three restarts are followed and the fourth ends the session.
    if (++restarts_ > options_.maxRestarts) {
        fail(newtonKeptRestarting, "The Newton started the connection again " +
                                       std::to_string(restarts_) +
                                       " times; check the cable and try once more.");
        finish();
        return;
    }
    // Half a command from the old connection would otherwise be joined to the first bytes of the
    // new one.
    reader_ = CommandReader{};
    state_ = State::awaitingLink;
    deadline_ = now + options_.answerTimeout;
}

void InstallSession::sendPackage(Millis now) {
    // Taken before send() queues the command, so that it marks where the package's own bytes
    // start, after the 16-byte header. progress() subtracts it.
    packageStreamStart_ = link_.queuedBytes() + headerLength;
    state_ = State::awaitingInstallResult;
    link_.send(encodeCommand(loadPackage, packages_[current_].bytes), now);
}

void InstallSession::closeSession(Millis now, Millis timeout, bool onceTaken) {
    // The Newton answers `disc` with an LD; it is awaited only briefly.
    state_ = State::closing;
    closeOnceTaken_ = onceTaken;
    deadline_ = now + timeout;
    link_.send(encodeCommand(disconnect, Bytes{}), now);
}

void InstallSession::fail(int code, const std::string& message) {
    // The first failure is the cause; what follows from it, such as a disconnect or a timeout,
    // must not replace it.
    if (!failure_)
        failure_.emplace(std::string(dockDomain), code, message);
}

// For endings where the link still has to disconnect; where the link or line is already gone,
// state_ is set directly instead.
void InstallSession::finish() {
    link_.disconnect();
    state_ = State::finished;
}

void InstallSession::tick(Millis now) {
    now_ = std::max(now_, now);
    if (state_ == State::finished)
        return;
    // The link goes first: its own timeouts may end the session, and what it reports can move the
    // deadline tested below.
    link_.tick(now);
    handleLinkEvents(now);
    if (state_ == State::finished)
        return;
    if (now < sessionDeadline())
        return;
    // Running out of time while closing adds no failure, so a completed install stays a success
    // even if the Newton does not answer `disc`.
    if (state_ == State::awaitingLink && !link_.wasRequested())
        fail(noNewtonConnected,
             (peerConnected_ ? "Something connected, but no Newton asked for a link within "
                             : "No Newton connected within ") +
                 secondsText(options_.connectTimeout) + ".");
    else if (state_ != State::closing)
        fail(newtonStoppedAnswering, std::string(stoppedAnswering));
    finish();
}

// Connecting and closing have a fixed end. In between, the limit moves with the link's
// lastHeard(): heard at 100,000 ms with a 60,000 ms answerTimeout, it is 160,000 ms, so a long
// transfer is not cut off while the Newton keeps answering.
Millis InstallSession::sessionDeadline() const {
    if (state_ == State::awaitingLink || state_ == State::closing)
        return deadline_;
    return link_.lastHeard().value_or(deadline_) + options_.answerTimeout;
}

std::optional<Millis> InstallSession::nextDeadline() const {
    if (state_ == State::finished)
        return std::nullopt;
    const std::optional<Millis> link = link_.nextDeadline();
    return link ? std::min(*link, sessionDeadline()) : sessionDeadline();
}

void InstallSession::lineClosed() {
    if (state_ == State::finished)
        return;
    if (state_ != State::closing)
        fail(newtonEndedConnection, "The Newton ended the connection.");
    state_ = State::finished;
}

void InstallSession::peerConnected() {
    peerConnected_ = true;
}

// Once a link was requested, losing the peer ends the session. Before that, state_ and deadline_
// stay as they are, so the connect timeout still runs from start() however many peers come and go.
void InstallSession::peerLeft() {
    if (link_.wasRequested()) {
        lineClosed();
        return;
    }
    // Nothing of it counts: the next peer starts from a fresh link.
    link_ = mnp::DesktopLink(options_.link);
    peerConnected_ = false;
}

void InstallSession::cancel() {
    if (state_ == State::finished)
        return;
    // A session already ending keeps its outcome (every package installed, or what ended it):
    // only the wait for the Newton's LD is cut short.
    if (state_ == State::closing) {
        finish();
        return;
    }
    fail(cancelledByUser, "Sending was cancelled.");
    // Without a link there is nothing to carry `disc`, so there is no answer to wait for.
    if (!link_.isUp()) {
        finish();
        return;
    }
    link_.dropUnsent();
    closeSession(now_, options_.cancelTimeout, true);
}
SessionProgress InstallSession::progress() const {
    if (packages_.empty())
        return {};
    // After the last package current_ equals the package count; the index is held at the last one,
    // which is then shown as complete.
    const std::size_t index = std::min(current_, packages_.size() - 1);
    const std::uint64_t total = packages_[index].bytes.size();
    if (current_ == packages_.size())
        return {index, total, total};
    const std::uint64_t acknowledged = link_.acknowledgedBytes();
    // In other states, for example after a restart, packageStreamStart_ does not belong to a
    // transfer under way, so nothing counts as sent.
    const bool sending = state_ == State::awaitingInstallResult || state_ == State::closing;
    const std::uint64_t sent =
        sending && acknowledged > packageStreamStart_ ? acknowledged - packageStreamStart_ : 0;
    // The acknowledged bytes can include padding: a 5-byte package travels as 8, and the limit
    // keeps the count at 5.
    return {index, std::min(sent, total), total};
}

} // namespace kestrelbay::dock
