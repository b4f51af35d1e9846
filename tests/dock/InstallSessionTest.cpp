// The desktop's install session against the fake Newton, joined by an in-memory line on a
// simulated clock: every fault plays out in no time.
#include "dock/InstallSession.h"

#include "FakeNewton.h"
#include "Wire.h"

#include <functional>
#include <gtest/gtest.h>

namespace kestrelbay::dock {
namespace {

using fake::FakeNewton;
using fake::FakeNewtonOptions;

// Shared by both silence cases; the session's text has to match it to the letter.
constexpr std::string_view stoppedAnswering =
    "The Newton stopped answering. Check the cable, and that Dock on the Newton is still "
    "connected.";

// The same size and seed give the same bytes. i * 131 alone would repeat in its low byte every 256
// bytes; the XOR with i >> 8 changes each such block, so a lost or swapped stretch shows up. With
// seed 1, byte 0 is 1 and byte 256 is 0.
ByteBuffer packageBytes(std::size_t size, std::uint8_t seed) {
    ByteBuffer bytes(size);
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<std::uint8_t>((i * 131 + seed) ^ (i >> 8)); // DLEs included
    return bytes;
}

// What one exchange() leaves behind for the checks, gathered from the session, the Newton and the
// bytes between them. Times are on the simulated clock, which starts at 0.
struct Outcome {
    std::optional<DomainError> failure;
    std::vector<std::string> installed;
    std::vector<ByteBuffer> received;
    std::string violation;
    bool newtonDone = false;
    Millis took{0};
    // Kept apart from finalProgress because `sent` counts within one package and starts again with
    // the next.
    std::uint64_t maxProgress = 0;
    SessionProgress finalProgress;
    fake::Wire wire; // what the desktop sent
    bool sawCancelAcknowledged = false;
    bool sawDisc = false;
    Millis cancelledAt{0};
    Millis discAcknowledgedAt{0}; // when the Newton took the desktop's `disc`
};

struct Exchange {
    FakeNewtonOptions newton{};
    bool newtonPresent = true;
    // Compared with progress().sent, so it counts package bytes, not all bytes on the line.
    std::optional<std::uint64_t> cancelAfter{}; // the user cancels once this much is sent
    bool cancelOnceInstalled = false;           // ... or once every package is installed
};

// Passes bytes both ways until neither side has anything to say, then moves the clock to the
// next deadline.
Outcome exchange(const std::vector<PackageToSend>& packages, Exchange setup) {
    // The session and the Newton never call each other: this loop carries bytes between them and
    // is their only source of time. A run is therefore repeatable, and its length can be checked
    // to the millisecond.
    InstallSession session(packages, SessionOptions{});
    FakeNewton newton(std::move(setup.newton));
    const bool newtonPresent = setup.newtonPresent;
    Outcome run;
    ByteBuffer wire;
    Millis now{0};
    session.start(now);
    if (newtonPresent)
        newton.start(now);
    // The step limit ends a run in which the two sides would go on forever; the isFinished() check
    // after the loop then reports it.
    for (int step = 0; step < 1'000'000 && !session.isFinished(); ++step) {
        const bool allInstalled = session.installedMessages().size() == packages.size();
        if ((setup.cancelAfter && session.progress().sent >= *setup.cancelAfter) ||
            (setup.cancelOnceInstalled && allInstalled)) {
            // Both triggers are cleared so that the cancel happens once, though their conditions
            // stay true on later passes.
            setup.cancelAfter.reset();
            setup.cancelOnceInstalled = false;
            run.cancelledAt = now;
            // cancel() takes no time, so this tick gives the session the current one first.
            session.tick(now);
            session.cancel();
        }
        const ByteBuffer toNewton = session.takeOutput();
        wire.insert(wire.end(), toNewton.begin(), toNewton.end());
        // Both outputs are taken before either is delivered, so an answer travels on the next
        // pass, still at the same simulated time.
        const ByteBuffer toDesktop = newtonPresent ? newton.takeOutput() : ByteBuffer{};
        newton.receive(toNewton, now);
        if (newton.sawDisc() && !run.sawDisc) {
            run.sawDisc = true;
            run.discAcknowledgedAt = now;
        }
        session.receive(toDesktop, now);
        run.maxProgress = std::max(run.maxProgress, session.progress().sent);
        // Time stands still while bytes are moving. Only a pass with nothing to carry goes on to
        // the timers.
        if (!toNewton.empty() || !toDesktop.empty())
            continue;
        std::optional<Millis> next = session.nextDeadline();
        if (newtonPresent && newton.nextDeadline())
            next = next ? std::min(*next, *newton.nextDeadline()) : newton.nextDeadline();
        // A deadline already past must not turn the clock back, and with no deadline at all it
        // stays where it is.
        now = std::max(now, next.value_or(now));
        session.tick(now);
        if (newtonPresent)
            newton.tick(now);
    }
    // The session may finish with bytes still to send, such as its closing LD. They belong in the
    // wire record, and the Newton must see them before its state is read.
    const ByteBuffer last = session.takeOutput();
    wire.insert(wire.end(), last.begin(), last.end());
    newton.receive(last, now);
    EXPECT_TRUE(session.isFinished());
    run.wire = fake::readWire(wire);
    run.sawCancelAcknowledged = newton.sawCancelAcknowledged();
    run.failure = session.failure();
    run.installed = session.installedMessages();
    run.received = newton.packages();
    run.violation = newton.violation();
    run.newtonDone = newton.isDone();
    run.took = now;
    run.finalProgress = session.progress();
    return run;
}

TEST(InstallSession, InstallsTwoPackagesInOneSessionByteForByte) {
    const std::vector<PackageToSend> packages{{"One.pkg", packageBytes(61'952, 1)},
                                              {"Two.pkg", packageBytes(1'001, 2)}};
    FakeNewtonOptions options;
    // A letter outside ASCII, so the expected messages also check that the owner's name survives
    // its trip through the protocol.
    options.owner = "Zo\u00eb";
    const Outcome run = exchange(packages, {options});
    EXPECT_FALSE(run.failure) << run.failure->message();
    EXPECT_EQ(run.violation, "");
    EXPECT_EQ(run.installed, (std::vector<std::string>{"Installed One.pkg on Zo\u00eb's Newton.",
                                                       "Installed Two.pkg on Zo\u00eb's Newton."}));
    ASSERT_EQ(run.received.size(), 2u);
    EXPECT_EQ(run.received[0], packages[0].bytes); // over 255 frames: the numbers wrap
    EXPECT_EQ(run.received[1], packages[1].bytes);
    // Progress counts acknowledged package bytes; the last LA of One and its result arrive
    // together, so its last frame shows as Two begins.
    EXPECT_GT(run.maxProgress, packages[0].bytes.size() - 256);
    // The package index counts from 0, and `sent` is the second package's own 1'001 bytes, not the
    // sum of both.
    EXPECT_EQ(run.finalProgress.package, 1u);
    EXPECT_EQ(run.finalProgress.sent, packages[1].bytes.size());
    EXPECT_TRUE(run.newtonDone); // it saw `disc` and answered with its LD
}

// One fault and its outcome. message and code are compared only when `installs` is false; a fault
// the link recovers from must still deliver the package whole.
struct FaultCase {
    const char* name;
    FakeNewtonOptions newton;
    bool installs;
    std::string message;
    int code = 0;
};

// GoogleTest finds this by argument-dependent lookup and prints the name in place of the object's
// raw bytes.
void PrintTo(const FaultCase& c, std::ostream* out) {
    *out << c.name;
}

class InstallSessionFaults : public ::testing::TestWithParam<FaultCase> {};

TEST_P(InstallSessionFaults, EndsWithTheRightOutcome) {
    const FaultCase& c = GetParam();
    const ByteBuffer package = packageBytes(3'000, 7);
    const Outcome run = exchange({{"Harbour.pkg", package}}, {c.newton});
    // Checked before the branch: even when the install is refused, the desktop must have kept to
    // the protocol.
    EXPECT_EQ(run.violation, "");
    if (c.installs) {
        EXPECT_FALSE(run.failure) << run.failure->message();
        ASSERT_EQ(run.received.size(), 1u);
        EXPECT_EQ(run.received[0], package);
        return;
    }
    // ASSERT leaves the test here if there is no failure, so the lines below can dereference it.
    ASSERT_TRUE(run.failure);
    EXPECT_EQ(run.failure->message(), c.message);
    EXPECT_EQ(run.failure->code(), c.code);
    EXPECT_EQ(run.failure->domain(), dockDomain);
    EXPECT_TRUE(run.installed.empty());
}

// Builds options that differ from the defaults only in what `change` sets, so a table row shows
// just its fault.
FakeNewtonOptions with(auto change) {
    FakeNewtonOptions options;
    change(options);
    return options;
}

// The rows' names become part of the test names, so they must be unique and hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Table, InstallSessionFaults,
    ::testing::Values(
        FaultCase{"BadFcsFromTheNewton", with([](auto& o) { o.corruptFrame = 2; }), true, ""},
        FaultCase{"CorruptedResult", with([](auto& o) { o.corruptFrame = 4; }), true, ""},
        FaultCase{"LostAcknowledgement", with([](auto& o) { o.loseAcknowledgement = 4; }), true,
                  ""},
        FaultCase{"HeloBeforeTheResult", with([](auto& o) { o.heloBeforeResult = true; }), true,
                  ""},
        FaultCase{"NoRoom", with([](auto& o) { o.installResults = {-10617}; }), false,
                  "The Newton refused the package: not enough room on the Newton (-10617).",
                  -10617},
        FaultCase{"AlreadyInstalled", with([](auto& o) { o.installResults = {-10402}; }), false,
                  "The Newton refused the package: it is already installed (-10402).", -10402}),
    [](const auto& info) { return std::string(info.param.name); });

// How each ending reaches the Newton: read from the bytes the desktop put on the line.
struct EndingCase {
    const char* name;
    // The test passes a copy to exchange(), which moves from it and clears its cancel triggers;
    // the table itself stays as written.
    Exchange setup;
    std::string message; // empty: every package installed
    int code = 0;
    // Runs after the common checks, for successful and failed endings alike.
    std::function<void(const Outcome&)> onTheWire;
};

void PrintTo(const EndingCase& c, std::ostream* out) {
    *out << c.name;
}

// Counts whole frame names in the wire's shape. The spaces added at both ends let the first and
// last names match too. Searching on from at + 1 lets neighbours share a space: in ` LR LR ` the
// name is found at 0 and again at 3, which makes 2.
std::size_t countOf(const fake::Wire& wire, std::string_view frame) {
    std::size_t count = 0;
    const std::string shape = " " + wire.shape() + " ";
    for (std::size_t at = shape.find(" " + std::string(frame) + " "); at != std::string::npos;
         at = shape.find(" " + std::string(frame) + " ", at + 1))
        ++count;
    return count;
}

// Looks at the desktop's frames only, so a Newton's LD doesn't count.
bool endsWithLd(const Outcome& run) {
    return !run.wire.frames.empty() &&
           std::holds_alternative<mnp::LinkDisconnect>(run.wire.frames.back());
}

// The Newton goes after 1'000 data bytes, well before the 3'000-byte package is complete. `change`
// runs last and can override anything set here.
Exchange leavingAfter(fake::Leaving leaving, auto change) {
    Exchange setup;
    setup.newton.vanishAfter = 1'000;
    setup.newton.leaving = leaving;
    change(setup);
    return setup;
}

Exchange leavingAfter(fake::Leaving leaving) {
    return leavingAfter(leaving, [](Exchange&) {});
}

// Each row gives the name, the setup, the expected message and code, and a check of its own on the
// result.
const EndingCase endings[] = {
    {"SilenceUntilTheRetransmissionLimit", leavingAfter(fake::Leaving::silently),
     std::string(stoppedAnswering), newtonStoppedAnswering,
     [](const Outcome& run) {
         EXPECT_TRUE(endsWithLd(run)) << run.wire.tail(3);
         // Eleven waits of 1'500 ms make 16'500 ms: one after the first transmission and one after
         // each of the ten repeats. The equality holds because everything before the silence takes
         // no simulated time.
         EXPECT_EQ(run.took, Millis{1500} * 11); // ten retransmissions, then the LD
     }},
    {"SilenceUntilTheInactivityLimit",
     {.newton = with([](auto& o) { o.resultDelay = Millis{90'000}; })},
     std::string(stoppedAnswering),
     newtonStoppedAnswering,
     [](const Outcome& run) {
         EXPECT_TRUE(endsWithLd(run)) << run.wire.tail(3);
         // The result would come after 90 s, so ending sooner shows that the session gave up
         // without it.
         EXPECT_LT(run.took, Millis{90'000});
     }},
    {"KeepAlivesThroughALongInstall",
     {.newton = with([](auto& o) {
          // The same 90 s that end the session in the case above. Here an LA every 2.4 s, 37 full
          // intervals in that time, keeps it waiting until the result arrives.
          o.resultDelay = Millis{90'000};
          o.keepAliveEvery = Millis{2'400};
      })},
     "",
     0,
     [](const Outcome& run) { EXPECT_GE(run.took, Millis{90'000}); }},
    {"DiscFromTheNewton", leavingAfter(fake::Leaving::withDisc), "Ended on the Newton.",
     endedOnTheNewton,
     [](const Outcome& run) {
         // The LT that carried `disc` is acknowledged, then the LD follows.
         EXPECT_EQ(run.wire.tail(2).substr(0, 2), "LA") << run.wire.tail(2);
         EXPECT_TRUE(endsWithLd(run)) << run.wire.tail(2);
     }},
    {"LdFromTheNewton", leavingAfter(fake::Leaving::withLd), "The Newton ended the connection.",
     newtonEndedConnection,
     [](const Outcome& run) { EXPECT_FALSE(endsWithLd(run)) << run.wire.tail(2); }},
    {"OpcaFromTheNewton", leavingAfter(fake::Leaving::withOpca),
     "Installation cancelled on the Newton.", cancelledOnTheNewton,
     [](const Outcome& run) {
         // The position of `ocaa` is where the search for `disc` starts, so the check covers their
         // order as well as their presence.
         const std::size_t ocaa = run.wire.commandAt(operationCanceledAck);
         ASSERT_NE(ocaa, std::string::npos);
         EXPECT_NE(run.wire.commandAt(disconnect, ocaa), std::string::npos);
         EXPECT_TRUE(run.sawCancelAcknowledged);
         EXPECT_TRUE(run.newtonDone); // it answered `disc` with its LD
     }},
    {"ResultInPlaceOfTheName",
     {.newton = with([](auto& o) { o.nameResult = -28025; })},
     "The Newton ended the session: its battery is low (-28025).",
     -28025,
     [](const Outcome& run) {
         // The desktop must not go on with the session after this result: neither the timeout nor
         // a package goes out, only `disc`.
         EXPECT_EQ(run.wire.commandAt(setTimeout), std::string::npos);
         EXPECT_EQ(run.wire.commandAt(loadPackage), std::string::npos);
         EXPECT_NE(run.wire.commandAt(disconnect), std::string::npos);
         EXPECT_TRUE(run.newtonDone);
     }},
    // The Newton's LD after `disc` is awaited 3 s; then the desktop's own ends the link.
    {"RefusedAndNoLdFromTheNewton",
     {.newton = with([](auto& o) {
          o.installResults = {-10402};
          o.answersDisc = false;
      })},
     "The Newton refused the package: it is already installed (-10402).",
     -10402,
     [](const Outcome& run) {
         EXPECT_TRUE(run.sawDisc);
         EXPECT_TRUE(endsWithLd(run)) << run.wire.tail(3);
         // Counted from when the Newton received `disc`, so the time spent before it doesn't
         // matter.
         EXPECT_EQ(run.took, run.discAcknowledgedAt + Millis{3'000});
     }},
    {"NewLinkMidSession", leavingAfter(fake::Leaving::withNewLink), "", 0,
     [](const Outcome& run) {
         EXPECT_EQ(countOf(run.wire, "LR"), 2u); // the desktop answered both link requests
         // One package though the session ran twice: the first link ended before its package was
         // complete.
         EXPECT_EQ(run.received.size(), 1u);
         // The second session starts from `rtdk` again: `dock` answers it.
         EXPECT_NE(run.wire.commandAt(initiateDocking, run.wire.commandAt(loadPackage) + 1),
                   std::string::npos);
     }},
    {"NewLinkFourTimes",
     leavingAfter(fake::Leaving::withNewLink, [](Exchange& e) { e.newton.restarts = 4; }),
     "The Newton started the connection again 4 times; check the cable and try once more.",
     newtonKeptRestarting, [](const Outcome& run) { EXPECT_TRUE(endsWithLd(run)); }},
    {"CancelledByTheUser",
     {.cancelAfter = 1'000},
     "Sending was cancelled.",
     cancelledByUser,
     [](const Outcome& run) {
         EXPECT_NE(run.wire.commandAt(disconnect), std::string::npos);
         EXPECT_TRUE(endsWithLd(run)) << run.wire.tail(3);
         // The limit is simulated time from the cancel itself, so it leaves out how long the
         // sending had taken before.
         EXPECT_LE(run.took - run.cancelledAt, Millis{1'000});
     }},
    // Cancelled while the Newton's LD is awaited after the last install: still all installed,
    // and the desktop's own LD goes at once.
    {"CancelledAfterTheLastInstall",
     {.newton = with([](auto& o) { o.answersDisc = false; }), .cancelOnceInstalled = true},
     "",
     0,
     [](const Outcome& run) {
         EXPECT_NE(run.wire.commandAt(disconnect), std::string::npos);
         EXPECT_TRUE(endsWithLd(run)) << run.wire.tail(3);
         // Equal times mean that no timer ran between the cancel and the end.
         EXPECT_EQ(run.took, run.cancelledAt);
     }},
};

class InstallSessionEndings : public ::testing::TestWithParam<EndingCase> {};

// Plays one ending with a single 3'000-byte package. An empty message in the row stands for
// success, and then the Newton must hold exactly that package.
TEST_P(InstallSessionEndings, SendWhatTheNewtonExpects) {
    const EndingCase& c = GetParam();
    const ByteBuffer package = packageBytes(3'000, 7);
    const Outcome run = exchange({{"Harbour.pkg", package}}, c.setup);
    EXPECT_EQ(run.violation, "");
    if (c.message.empty()) {
        EXPECT_FALSE(run.failure) << run.failure->message();
        ASSERT_EQ(run.received.size(), 1u);
        EXPECT_EQ(run.received.back(), package);
    } else {
        ASSERT_TRUE(run.failure);
        EXPECT_EQ(run.failure->message(), c.message);
        EXPECT_EQ(run.failure->code(), c.code);
    }
    c.onTheWire(run);
}

INSTANTIATE_TEST_SUITE_P(Table, InstallSessionEndings, ::testing::ValuesIn(endings),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(InstallSession, ARefusedPackageEndsTheSessionWithDisc) {
    const Outcome run = exchange({{"A.pkg", packageBytes(100, 1)}, {"B.pkg", packageBytes(100, 2)}},
                                 {with([](auto& o) { o.installResults = {-10402}; })});
    // Only the first result is a refusal; a second package would have got 0 and been installed, so
    // the count shows where the session stopped.
    EXPECT_EQ(run.received.size(), 1u); // B is not sent after A was refused
    EXPECT_TRUE(run.newtonDone);
}

TEST(InstallSession, GivesUpWhenNoNewtonAsksForTheLink) {
    // The Newton is never started and its output is never taken, so the desktop hears nothing.
    const Outcome run = exchange({{"A.pkg", packageBytes(100, 1)}}, {.newtonPresent = false});
    ASSERT_TRUE(run.failure);
    EXPECT_EQ(run.failure->message(), "No Newton connected within 60 seconds.");
    EXPECT_EQ(run.failure->code(), noNewtonConnected);
    // Exact, because with no bytes to carry the clock jumps from one session deadline to the next.
    EXPECT_EQ(run.took, Millis{60'000});
}

} // namespace
} // namespace kestrelbay::dock
