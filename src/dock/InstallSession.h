#pragma once

#include "dock/DesktopLink.h"
#include "dock/DockCommand.h"
#include "dock/PackageToSend.h"

#include <string>
#include <vector>

// A protocol-9 package install, the desktop side: the Newton asks to dock, the desktop starts a
// load-package session, learns the owner's name, sets the idle timeout, sends each package
// with `lpkg`, reads each result and says `disc`. No I/O of its own, like the link beneath it.
namespace kestrelbay::dock {

using mnp::Millis;

inline constexpr std::string_view dockDomain = "Dock";

// The codes of the failures that carry no code of the Newton's.
enum SessionErrorCode {
    noNewtonConnected = 1,
    newtonStoppedAnswering = 2,
    newtonEndedConnection = 3,
    newtonSentGarbage = 4,
    cancelledByUser = 5,
    // A refusal carries the Newton's own (negative) result code instead.
};

struct SessionOptions {
    Millis connectTimeout{60'000}; // for the Newton to ask for the link
    Millis answerTimeout{60'000};  // for each answer once connected
    Millis closeTimeout{3'000};    // for the Newton's LD after `disc`
    std::int32_t idleSeconds = 30; // the `stim` value
    mnp::LinkTiming link;
};

struct SessionProgress {
    std::size_t package = 0; // index of the package being sent
    std::uint64_t sent = 0;  // its bytes the Newton has acknowledged
    std::uint64_t total = 0;
};

// What a Newton's result code other than 0 means, as a whole sentence with the code, for example
// "The Newton refused the package: it is already installed (-10402).".
std::string refusalMessage(std::int32_t code);

class InstallSession {
public:
    InstallSession(std::vector<PackageToSend> packages, SessionOptions options);

    void start(Millis now);
    void receive(Bytes bytes, Millis now);
    void tick(Millis now);
    // The line itself went away: end of file on the socket, the port gone.
    void lineClosed();
    // The user gave up: disconnect at once.
    void cancel();

    ByteBuffer takeOutput() { return link_.takeOutput(); }
    std::optional<Millis> nextDeadline() const;

    bool isFinished() const { return state_ == State::finished; }
    bool isConnected() const { return link_.isUp(); }
    const std::optional<DomainError>& failure() const { return failure_; }
    // One line per package the Newton has installed, in order.
    const std::vector<std::string>& installedMessages() const { return installed_; }
    const std::string& owner() const { return owner_; }
    SessionProgress progress() const;

private:
    enum class State {
        awaitingLink,
        awaitingRequest, // rtdk
        awaitingName,
        awaitingTimeoutResult,
        awaitingInstallResult,
        closing,
        finished
    };

    void handleLinkEvents(Millis now);
    void handleCommand(const Command& command, Millis now);
    void handleResult(std::int32_t code, Millis now);
    void sendPackage(Millis now);
    void fail(int code, const std::string& message);
    void closeSession(Millis now);
    void finish();
    Millis sessionDeadline() const;

    std::vector<PackageToSend> packages_;
    SessionOptions options_;
    mnp::DesktopLink link_;
    CommandReader reader_;
    State state_ = State::awaitingLink;
    Millis deadline_{0};
    std::size_t current_ = 0;
    std::uint64_t packageStreamStart_ = 0;
    std::string owner_;
    std::vector<std::string> installed_;
    std::optional<DomainError> failure_;
};

} // namespace kestrelbay::dock
