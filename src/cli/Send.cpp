// kestrelbay-cli send: installs packages on a Newton over a serial port or over TCP.
#include "cli/Commands.h"
#include "cli/Progress.h"
#include "generation/NativePath.h"
#include "transport/NewtonConnection.h"

#include <QEventLoop>
#include <QHostAddress>
#include <QSocketNotifier>
#include <csignal>
#include <fcntl.h>
#include <memory>
#include <unistd.h>

namespace kestrelbay::CommandLine {
namespace {

constexpr int maxTimeoutSeconds = 24 * 60 * 60;
constexpr int maxSpeed = 4'000'000;

// "Sending Harbour.pkg: 12.0 of 60.5 KB, 3.6 KB/s, 13 s left".
ProgressText sendingText(const QString& fileName) {
    // The name is captured by value because the returned function outlives this call. A KB is 1000
    // bytes here: 60,500 bytes read "60.5 KB".
    return [fileName](std::size_t sent, std::size_t total, double seconds) {
        QString text = QStringLiteral("Sending %1: %2 of %3 KB")
                           .arg(fileName)
                           .arg(double(sent) / 1000.0, 0, 'f', 1)
                           .arg(double(total) / 1000.0, 0, 'f', 1);
        if (sent == 0 || !(seconds > 0.0))
            return text;
        const double rate = double(sent) / seconds;
        text += QStringLiteral(", %1 KB/s").arg(rate / 1000.0, 0, 'f', 1);
        if (sent < total)
            text += QStringLiteral(", %1 left").arg(durationText(double(total - sent) / rate));
        return text;
    };
}

// Each file read whole and checked to be a Newton package, before anything goes to the Newton.
std::vector<dock::PackageToSend> readPackages(const QStringList& paths, QString& error) {
    std::vector<dock::PackageToSend> packages;
    try {
        for (const QString& path : paths)
            packages.push_back(dock::readPackageToSend(NativePath::toNative(path),
                                                       NativePath::readable(path).toStdString()));
    } catch (const DomainError& failure) {
        // One bad file also drops the packages read before it. The caller takes the empty list as
        // failure, which works because parseSend refuses a command without files.
        error = QString::fromStdString(failure.message());
        return {};
    }
    return packages;
}

// A signal handler gets no pointer of its own, so the descriptor has to be global; that allows one
// InterruptCancels at a time.
int interruptPipe = -1; // the write end, for the signal handler

// Ctrl-C or SIGTERM during a session cancels it, as the window's Cancel does, so that the
// Newton hears the disconnect instead of waiting for its own timeout.
class InterruptCancels {
public:
    // The handler may only do what is async-signal-safe, so it writes one byte to a pipe. The
    // event loop then finds the read end ready, and the notifier calls cancel() in ordinary code.
    explicit InterruptCancels(transport::NewtonConnection& connection) {
        // Non-blocking matters at both ends: a full pipe must not stall the handler, and the
        // draining loop below ends when the pipe is empty. Without a pipe the signals keep their
        // earlier behaviour.
        if (::pipe2(pipe_, O_CLOEXEC | O_NONBLOCK) != 0)
            return;
        // Set before the handlers are installed, so that they find a valid descriptor.
        interruptPipe = pipe_[1];
        notifier_ = std::make_unique<QSocketNotifier>(pipe_[0], QSocketNotifier::Read);
        QObject::connect(notifier_.get(), &QSocketNotifier::activated, [this, &connection] {
            char drained;
            // Bytes left in the pipe would activate the notifier again; several signals that
            // arrive together end in one cancel.
            while (::read(pipe_[0], &drained, 1) > 0) {
            }
            connection.cancel();
        });
        struct sigaction action {};
        action.sa_handler = [](int) {
            const char byte = 1;
            [[maybe_unused]] const ssize_t written = ::write(interruptPipe, &byte, 1);
        };
        sigemptyset(&action.sa_mask);
        ::sigaction(SIGINT, &action, &previousInterrupt_);
        ::sigaction(SIGTERM, &action, &previousTerminate_);
    }
    ~InterruptCancels() {
        // No notifier means the pipe could not be made: no handler was installed and there is
        // nothing to restore or close.
        if (!notifier_)
            return;
        ::sigaction(SIGINT, &previousInterrupt_, nullptr);
        ::sigaction(SIGTERM, &previousTerminate_, nullptr);
        // The old handlers are back by now, so no signal writes to a descriptor about to be
        // closed, and the notifier goes before the read end it watches.
        notifier_.reset();
        interruptPipe = -1;
        ::close(pipe_[0]);
        ::close(pipe_[1]);
    }
    // A copy would restore the handlers and close the pipe a second time.
    InterruptCancels(const InterruptCancels&) = delete;
    InterruptCancels& operator=(const InterruptCancels&) = delete;

private:
    int pipe_[2] = {-1, -1};
    std::unique_ptr<QSocketNotifier> notifier_;
    struct sigaction previousInterrupt_ {};
    struct sigaction previousTerminate_ {};
};

transport::LinkEndpoint endpointOf(const SendTarget& target) {
    // The narrowing loses nothing for a port from listenTarget, which admits 1 to 65535.
    if (target.listen)
        return transport::LinkEndpoint::tcp(target.host, static_cast<quint16>(target.port));
    return transport::LinkEndpoint::serial(target.device, target.speed);
}

} // namespace

SendTarget listenTarget(const QString& option, const QString& value) {
    SendTarget target;
    target.listen = true;
    // The last colon separates the port, so an IPv6 host keeps its own: "::1:5000" gives host
    // "::1" and port 5000.
    const qsizetype colon = value.lastIndexOf(':');
    if (colon >= 0) {
        target.host = value.left(colon);
        if (QHostAddress(target.host).isNull())
            usageError(QStringLiteral("%1 takes [HOST:]PORT with HOST an IP address, not \"%2\"")
                           .arg(option, value));
    }
    // Without a colon the index is -1, so mid(0) takes the whole value as the port and the host
    // keeps its default.
    target.port = wholeNumber(option, value.mid(colon + 1), 1, 65535);
    return target;
}

Command parseSend(const QStringList& arguments) {
    SendCommand command;
    bool portGiven = false;
    bool optionsEnded = false;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString& token = arguments[i];
        // A lone "-" counts as a file name, and so does everything after "--", which lets a file
        // name begin with a dash.
        if (optionsEnded || token.size() < 2 || !token.startsWith('-')) {
            command.packages.append(token);
            continue;
        }
        if (token == QStringLiteral("--")) {
            optionsEnded = true;
            continue;
        }
        if (token == QStringLiteral("--help"))
            return HelpCommand{"send"};
        if (token == QStringLiteral("-q") || token == QStringLiteral("--quiet")) {
            command.quiet = true;
            continue;
        }
        // Only long options take "=". The split is at the first one, so the value itself may
        // contain more.
        const qsizetype equals = token.startsWith(QStringLiteral("--")) ? token.indexOf('=') : -1;
        const QString option = equals < 0 ? token : token.left(equals);
        const bool known =
            option == QStringLiteral("--port") || option == QStringLiteral("--listen") ||
            option == QStringLiteral("--speed") || option == QStringLiteral("--timeout");
        if (!known)
            usageError(QStringLiteral("unknown option %1 for send").arg(option));
        if (equals < 0 && i + 1 == arguments.size())
            usageError(option + QStringLiteral(" needs a value"));
        // Taking the next argument advances i past it, so a value is not read again as an option
        // or file, even when it starts with a dash. The check above ensures that it exists.
        const QString value = equals >= 0 ? token.mid(equals + 1) : arguments[++i];
        if (option == QStringLiteral("--port") || option == QStringLiteral("--listen")) {
            // Both options share this flag, so giving both is refused just like giving one of them
            // twice.
            if (portGiven)
                usageError(QStringLiteral("send takes one of --port and --listen, once"));
            portGiven = true;
            if (option == QStringLiteral("--port")) {
                command.target.device = value;
            } else {
                // listenTarget returns a fresh target with default settings. Only its own three
                // fields are copied, so that a --speed or --timeout given earlier survives.
                const SendTarget tcp = listenTarget(option, value);
                command.target.listen = true;
                command.target.host = tcp.host;
                command.target.port = tcp.port;
            }
        } else if (option == QStringLiteral("--speed")) {
            command.target.speed = wholeNumber(option, value, 50, maxSpeed);
        } else {
            command.target.timeoutSeconds = wholeNumber(option, value, 1, maxTimeoutSeconds);
        }
    }
    if (!portGiven)
        usageError(QStringLiteral("send needs --port DEVICE or --listen [HOST:]PORT"));
    if (command.packages.isEmpty())
        usageError(QStringLiteral("missing FILE.pkg"));
    return command;
}

ExitStatus runSend(const SendCommand& command) {
    QString error;
    std::vector<dock::PackageToSend> packages = readPackages(command.packages, error);
    // An empty list can only come from a failed read here, so error holds the reason.
    if (packages.empty()) {
        printLine(stderr, QStringLiteral("Error: ") + error);
        return failure;
    }
    // The names are copied out now because the packages are moved into the connection below, while
    // the progress lines still need them.
    std::vector<QString> names;
    for (const auto& package : packages)
        names.push_back(QString::fromStdString(package.fileName));

    dock::SessionOptions options;
    options.connectTimeout = options.answerTimeout =
        std::chrono::seconds{command.target.timeoutSeconds};
    const transport::LinkEndpoint endpoint = endpointOf(command.target);
    transport::NewtonConnection connection(endpoint, std::move(packages), options);

    // The progress line goes to stderr and the install messages to stdout, so redirecting stdout
    // keeps the line visible and out of the output.
    const bool shown = !command.quiet && ::isatty(::fileno(stderr));
    std::unique_ptr<Progress> progress;
    // One past the last index matches no package, so the first step reported creates a Progress
    // before it is used.
    std::size_t shownPackage = names.size();
    QEventLoop loop;
    QObject::connect(&connection, &transport::NewtonConnection::waitingForNewton, [&] {
        if (command.quiet)
            return;
        printLine(stderr,
                  QStringLiteral("Waiting for the Newton on %1. %2")
                      .arg(transport::describe(endpoint), transport::newtonSteps(endpoint)));
    });
    QObject::connect(&connection, &transport::NewtonConnection::progressed,
                     [&](dock::SessionProgress step) {
                         if (!connection.session().isConnected())
                             return; // no line while the user is still connecting the Newton
                         // Each package gets a Progress of its own, so its speed and time left
                         // count from its own start.
                         if (step.package != shownPackage) {
                             progress.reset(); // clears the last package's line first
                             shownPackage = step.package;
                             progress = std::make_unique<Progress>(
                                 stderr, shown, step.total, sendingText(names[step.package]));
                         }
                         progress->update(step.sent);
                     });
    QObject::connect(&connection, &transport::NewtonConnection::packageInstalled,
                     [&](const QString& message) {
                         if (command.quiet)
                             return;
                         // Progress::print takes the status line away before the message and can
                         // put it back after; printing directly would write over it.
                         if (progress)
                             progress->print(stdout, message);
                         else
                             printLine(stdout, message);
                         std::fflush(stdout);
                     });
    // start() may report the end before the loop runs. A quit() at that point has no effect on a
    // later exec(), which would then wait for good, so the flag decides whether to enter the loop.
    bool finished = false;
    QObject::connect(&connection, &transport::NewtonConnection::finished,
                     [&](const QString& failure) {
                         error = failure;
                         finished = true;
                         loop.quit();
                     });
    // Declared after the connection and so destroyed before it: the cancelling callback holds a
    // reference to the connection.
    const InterruptCancels interrupts(connection);
    connection.start();
    if (!finished)
        loop.exec();
    // The line is cleared before an error is printed, so the message does not land on top of it.
    progress.reset();
    // error is still empty from the successful read, so text in it now comes from the finished
    // signal.
    if (error.isEmpty())
        return success;
    printLine(stderr, QStringLiteral("Error: ") + error);
    return failure;
}

} // namespace kestrelbay::CommandLine
