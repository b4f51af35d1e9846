// "Send to Newton" in the page: the core's install session, with the page moving its bytes
// over Web Serial and running its timers. Times are milliseconds of the page's own clock.
#include "dock/InstallSession.h"
#include "dock/PackageToSend.h"

#include <emscripten/bind.h>
#include <emscripten/val.h>
#include <optional>

namespace kestrelbay::web {
namespace {

using emscripten::val;

// Clock readings and timeouts both pass through here, so the session works in a single unit.
dock::Millis millis(double now) {
    return dock::Millis{static_cast<dock::Millis::rep>(now)};
}

// Add the packages first, then call start once; the methods after start dereference session_,
// which is empty until then. The object does no input or output itself: the page feeds it bytes
// and clock readings, and collects what is to be sent with takeOutput.
class PageSession {
public:
    // Checks the package as `send` does; the error's message, or "" when it can go.
    std::string addPackage(const std::string& fileName, const val& bytes) {
        // push_back runs only after packageToSend has returned, so a refused package leaves the
        // list unchanged.
        try {
            packages_.push_back(dock::packageToSend(
                fileName, emscripten::convertJSArrayToNumberVector<std::uint8_t>(bytes)));
        } catch (const std::exception& error) {
            return error.what();
        }
        return {};
    }

    // Starts the session; the timeouts (connecting, and each answer) as `send --timeout`.
    void start(double now, double timeoutSeconds) {
        dock::SessionOptions options;
        // One setting serves both timeouts: 30 seconds becomes 30000 milliseconds for each.
        options.connectTimeout = options.answerTimeout = millis(timeoutSeconds * 1000.0);
        // The packages are handed over here, so any added later do not reach this session.
        session_.emplace(std::move(packages_), options);
        session_->start(millis(now));
    }

    void receive(const val& bytes, double now) {
        const ByteBuffer received = emscripten::convertJSArrayToNumberVector<std::uint8_t>(bytes);
        session_->receive(received, millis(now));
    }
    void tick(double now) { session_->tick(millis(now)); }
    void lineClosed() { session_->lineClosed(); }
    void cancel() { session_->cancel(); }

    // The local buffer has to outlive the slice call, which copies the bytes out of module memory.
    val takeOutput() {
        const ByteBuffer output = session_->takeOutput();
        return val(emscripten::typed_memory_view(output.size(), output.data())).call<val>("slice");
    }
    // The time of the next deadline, or null.
    val nextDeadline() const {
        // The deadline is a point in time, not a delay: with 31000 returned and a clock at 30200,
        // the page waits 800.
        const auto next = session_->nextDeadline();
        return next ? val(double(next->count())) : val::null();
    }

    bool isFinished() const { return session_->isFinished(); }
    bool isConnected() const { return session_->isConnected(); }
    // An empty text also describes a session still running, so read it together with isFinished.
    std::string failure() const {
        return session_->failure() ? session_->failure()->message() : std::string();
    }
    val installedMessages() const {
        val messages = val::array();
        for (const std::string& message : session_->installedMessages())
            messages.call<void>("push", message);
        return messages;
    }
    // All three numbers come from one snapshot, so they belong together.
    val progress() const {
        const dock::SessionProgress progress = session_->progress();
        val result = val::object();
        result.set("package", double(progress.package));
        result.set("sent", double(progress.sent));
        result.set("total", double(progress.total));
        return result;
    }

private:
    std::vector<dock::PackageToSend> packages_;
    // Optional because the session is constructed with its package list, which is complete only at
    // start.
    std::optional<dock::InstallSession> session_;
};

} // namespace

// The page's InstallSession is the PageSession wrapper, not the core class of that name. The page
// should call delete() on an instance to free it.
EMSCRIPTEN_BINDINGS(kestrelbay_session) {
    emscripten::class_<PageSession>("InstallSession")
        .constructor<>()
        .function("addPackage", &PageSession::addPackage)
        .function("start", &PageSession::start)
        .function("receive", &PageSession::receive)
        .function("tick", &PageSession::tick)
        .function("lineClosed", &PageSession::lineClosed)
        .function("cancel", &PageSession::cancel)
        .function("takeOutput", &PageSession::takeOutput)
        .function("nextDeadline", &PageSession::nextDeadline)
        .function("isFinished", &PageSession::isFinished)
        .function("isConnected", &PageSession::isConnected)
        .function("failure", &PageSession::failure)
        .function("installedMessages", &PageSession::installedMessages)
        .function("progress", &PageSession::progress);
}

} // namespace kestrelbay::web
