// The project's fake Newton in the browser, behind the tests' stand-in serial port.
#include "FakeNewton.h"

#include <emscripten/bind.h>
#include <emscripten/val.h>

namespace kestrelbay::fake {
namespace {

using emscripten::val;

// JavaScript passes its times as doubles; they are converted to the count type of Millis here.
Millis millis(double now) {
    return Millis{static_cast<Millis::rep>(now)};
}

// The memory view points straight into WebAssembly memory. slice() copies it into an array that
// JavaScript owns, which stays valid after the buffer is freed, as the temporary from takeOutput()
// soon is.
val uint8Array(const ByteBuffer& bytes) {
    return val(emscripten::typed_memory_view(bytes.size(), bytes.data())).call<val>("slice");
}

// Keeps no clock of its own: the page passes the current time into start, receive and tick, so a
// test decides how fast time runs.
class PageFakeNewton {
public:
    // options: {owner, vanishAfter}
    explicit PageFakeNewton(const val& options) : newton_(optionsOf(options)) {}

    void start(double now) { newton_.start(millis(now)); }
    void receive(const val& bytes, double now) {
        const ByteBuffer received = emscripten::convertJSArrayToNumberVector<std::uint8_t>(bytes);
        newton_.receive(received, millis(now));
    }
    void tick(double now) { newton_.tick(millis(now)); }
    val takeOutput() { return uint8Array(newton_.takeOutput()); }
    val nextDeadline() const {
        const auto next = newton_.nextDeadline();
        // Passed as a double so that the page gets an ordinary number; null means that nothing is
        // due.
        return next ? val(double(next->count())) : val::null();
    }
    bool isDone() const { return newton_.isDone(); }
    bool hasVanished() const { return newton_.hasVanished(); }
    std::string violation() const { return newton_.violation(); }
    val packages() const {
        val list = val::array();
        for (const ByteBuffer& package : newton_.packages())
            list.call<void>("push", uint8Array(package));
        return list;
    }

private:
    // A field that is absent or of another type leaves the default of FakeNewtonOptions in place.
    // options itself must be an object, since indexing undefined throws.
    static FakeNewtonOptions optionsOf(const val& options) {
        FakeNewtonOptions result;
        if (options["owner"].isString())
            result.owner = options["owner"].as<std::string>();
        if (options["vanishAfter"].isNumber())
            result.vanishAfter = std::int64_t(options["vanishAfter"].as<double>());
        return result;
    }

    FakeNewton newton_;
};

} // namespace

// The quoted names are what the page's scripts call. An instance made there lives until the script
// calls delete() on it.
EMSCRIPTEN_BINDINGS(fake_newton) {
    emscripten::class_<PageFakeNewton>("FakeNewton")
        .constructor<val>()
        .function("start", &PageFakeNewton::start)
        .function("receive", &PageFakeNewton::receive)
        .function("tick", &PageFakeNewton::tick)
        .function("takeOutput", &PageFakeNewton::takeOutput)
        .function("nextDeadline", &PageFakeNewton::nextDeadline)
        .function("isDone", &PageFakeNewton::isDone)
        .function("hasVanished", &PageFakeNewton::hasVanished)
        .function("violation", &PageFakeNewton::violation)
        .function("packages", &PageFakeNewton::packages);
}

} // namespace kestrelbay::fake
