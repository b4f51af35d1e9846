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
    endedOnTheNewton = 6,     // its `disc`
    cancelledOnTheNewton = 7, // its `opca`
    newtonKeptRestarting = 8, // more new link requests than maxRestarts
    // A refusal carries the Newton's own (negative) result code instead.
};

struct SessionOptions {
    Millis connectTimeout{60'000}; // for the Newton to ask for the link
    Millis answerTimeout{60'000};  // for each answer once connected
    Millis closeTimeout{3'000};    // for the Newton's LD after `disc`
    Millis cancelTimeout{1'000};   // for the Newton to take `disc` when the user cancels
    int maxRestarts = 3;           // new link requests in one session before giving up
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
// The same for a result that ends the session before any package was sent, for example
// "The Newton ended the session: its battery is low (-28025).".
std::string sessionErrorMessage(std::int32_t code);

class InstallSession {
public:
    InstallSession(std::vector<PackageToSend> packages, SessionOptions options);

    void start(Millis now);
    void receive(Bytes bytes, Millis now);
    void tick(Millis now);
    // The line itself went away: end of file on the socket, the port gone.
    void lineClosed();
    // A TCP peer came, or went before it asked for a link: until a link is asked for, the
    // session waits for the next one until its connect timeout.
    void peerConnected();
    void peerLeft();
    // The user gave up: `disc` goes out at once, then the LD, within cancelTimeout of the last
    // time the session was given.
    void cancel();

    ByteBuffer takeOutput() { return link_.takeOutput(); }
    // The same bytes, one frame per element.
    std::vector<ByteBuffer> takeFrames() { return link_.takeFrames(); }
    std::optional<Millis> nextDeadline() const;

    bool isFinished() const { return state_ == State::finished; }
    bool isConnected() const { return link_.isUp(); }
    bool isLinkRequested() const { return link_.wasRequested(); }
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
    void restart(Millis now);
    void sendPackage(Millis now);
    void fail(int code, const std::string& message);
    // `disc` (after what else ends the session), then the Newton's LD or ours after `timeout`;
    // with `once taken`, ours as soon as the Newton has acknowledged the `disc`.
    void closeSession(Millis now, Millis timeout, bool onceTaken = false);
    void finish();
    Millis sessionDeadline() const;

    std::vector<PackageToSend> packages_;
    SessionOptions options_;
    mnp::DesktopLink link_;
    CommandReader reader_;
    State state_ = State::awaitingLink;
    bool closeOnceTaken_ = false;
    bool peerConnected_ = false;
    int restarts_ = 0;
    Millis deadline_{0};
    Millis now_{0}; // the last time given
    std::size_t current_ = 0;
    std::uint64_t packageStreamStart_ = 0;
    std::string owner_;
    std::vector<std::string> installed_;
    std::optional<DomainError> failure_;
};

} // namespace kestrelbay::dock
