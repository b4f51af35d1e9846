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
constexpr std::int32_t cancelledOnTheNewton[] = {-28003, -28013};

std::string secondsText(Millis duration) {
    const auto seconds = std::max<long long>(
        1, std::chrono::duration_cast<std::chrono::seconds>(duration + Millis{500}).count());
    return std::to_string(seconds) + (seconds == 1 ? " second" : " seconds");
}

} // namespace

std::string refusalMessage(std::int32_t code) {
    const std::string number = " (" + std::to_string(code) + ").";
    if (std::find(std::begin(cancelledOnTheNewton), std::end(cancelledOnTheNewton), code) !=
        std::end(cancelledOnTheNewton))
        return "The install was cancelled on the Newton" + number;
    const auto known =
        std::find_if(std::begin(refusalReasons), std::end(refusalReasons),
                     [code](const ResultReason& reason) { return reason.code == code; });
    const std::string reason =
        known != std::end(refusalReasons) ? std::string(known->reason) : "it gave an unknown error";
    return "The Newton refused the package: " + reason + number;
}

InstallSession::InstallSession(std::vector<PackageToSend> packages, SessionOptions options)
    : packages_(std::move(packages)), options_(options), link_(options.link) {}

void InstallSession::start(Millis now) {
    state_ = packages_.empty() ? State::finished : State::awaitingLink;
    deadline_ = now + options_.connectTimeout;
}

void InstallSession::receive(Bytes bytes, Millis now) {
    if (state_ == State::finished)
        return;
    link_.receive(bytes, now);
    handleLinkEvents(now);
}

void InstallSession::handleLinkEvents(Millis now) {
    for (const mnp::LinkEvent& event : link_.takeEvents()) {
        if (state_ == State::finished)
            return;
        if (std::holds_alternative<mnp::LinkUp>(event)) {
            if (state_ == State::awaitingLink)
                state_ = State::awaitingRequest;
        } else if (const auto* data = std::get_if<mnp::DataReceived>(&event)) {
            reader_.push(data->data);
            while (state_ != State::finished) {
                const auto command = reader_.next();
                if (!command)
                    break;
                handleCommand(*command, now);
            }
            if (reader_.isBroken()) {
                fail(newtonSentGarbage, "The Newton sent something that is not a Dock command.");
                finish();
            }
        } else if (std::holds_alternative<mnp::PeerDisconnected>(event)) {
            if (state_ != State::closing)
                fail(newtonEndedConnection, "The Newton ended the connection.");
            state_ = State::finished;
        } else {
            fail(newtonStoppedAnswering, "The Newton stopped answering.");
            state_ = State::finished;
        }
    }
}

void InstallSession::handleCommand(const Command& command, Millis now) {
    switch (command.code) {
    case hello: // a keep-alive, wherever it comes
        return;
    case disconnect:
        if (state_ != State::closing)
            fail(newtonEndedConnection, "The Newton ended the connection.");
        finish();
        return;
    case requestToDock:
        // The Newton repeats `rtdk` when it has no answer yet; answer again.
        if (state_ == State::awaitingRequest || state_ == State::awaitingName) {
            link_.send(encodeCommand(initiateDocking, loadPackageSession), now);
            state_ = State::awaitingName;
        }
        return;
    case newtonName:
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
        if (const auto code = numberIn(command))
            handleResult(*code, now);
        return;
    default:
        return;
    }
}

void InstallSession::handleResult(std::int32_t code, Millis now) {
    if (state_ != State::awaitingTimeoutResult && state_ != State::awaitingInstallResult)
        return;
    if (code != 0) {
        fail(code, refusalMessage(code));
        closeSession(now);
        return;
    }
    if (state_ == State::awaitingInstallResult) {
        const std::string where = owner_.empty() ? "the Newton" : owner_ + "'s Newton";
        installed_.push_back("Installed " + packages_[current_].fileName + " on " + where + ".");
        if (++current_ == packages_.size()) {
            closeSession(now);
            return;
        }
    }
    sendPackage(now);
}

void InstallSession::sendPackage(Millis now) {
    packageStreamStart_ = link_.queuedBytes() + headerLength;
    state_ = State::awaitingInstallResult;
    link_.send(encodeCommand(loadPackage, packages_[current_].bytes), now);
}

void InstallSession::closeSession(Millis now) {
    // The Newton answers `disc` with an LD; it is awaited only briefly.
    state_ = State::closing;
    deadline_ = now + options_.closeTimeout;
    link_.send(encodeCommand(disconnect, Bytes{}), now);
}

void InstallSession::fail(int code, const std::string& message) {
    if (!failure_)
        failure_.emplace(std::string(dockDomain), code, message);
}

void InstallSession::finish() {
    link_.disconnect();
    state_ = State::finished;
}

void InstallSession::tick(Millis now) {
    if (state_ == State::finished)
        return;
    link_.tick(now);
    handleLinkEvents(now);
    if (state_ == State::finished)
        return;
    if (now < sessionDeadline())
        return;
    if (state_ == State::awaitingLink)
        fail(noNewtonConnected,
             "No Newton connected within " + secondsText(options_.connectTimeout) + ".");
    else if (state_ != State::closing)
        fail(newtonStoppedAnswering, "The Newton stopped answering.");
    finish();
}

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

void InstallSession::cancel() {
    if (state_ == State::finished)
        return;
    fail(cancelledByUser, "Sending was cancelled.");
    finish();
}

SessionProgress InstallSession::progress() const {
    if (packages_.empty())
        return {};
    const std::size_t index = std::min(current_, packages_.size() - 1);
    const std::uint64_t total = packages_[index].bytes.size();
    if (current_ == packages_.size())
        return {index, total, total};
    const std::uint64_t acknowledged = link_.acknowledgedBytes();
    const bool sending = state_ == State::awaitingInstallResult || state_ == State::closing;
    const std::uint64_t sent =
        sending && acknowledged > packageStreamStart_ ? acknowledged - packageStreamStart_ : 0;
    return {index, std::min(sent, total), total};
}

} // namespace kestrelbay::dock
