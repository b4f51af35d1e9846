// The desktop's install session against the fake Newton, joined by an in-memory line on a
// simulated clock: every fault plays out in no time.
#include "dock/InstallSession.h"

#include "FakeNewton.h"

#include <gtest/gtest.h>

namespace kestrelbay::dock {
namespace {

using fake::FakeNewton;
using fake::FakeNewtonOptions;

ByteBuffer packageBytes(std::size_t size, std::uint8_t seed) {
    ByteBuffer bytes(size);
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<std::uint8_t>((i * 131 + seed) ^ (i >> 8)); // DLEs included
    return bytes;
}

struct Outcome {
    std::optional<DomainError> failure;
    std::vector<std::string> installed;
    std::vector<ByteBuffer> received;
    std::string violation;
    bool newtonDone = false;
    Millis took{0};
    std::uint64_t maxProgress = 0;
    SessionProgress finalProgress;
};

// Passes bytes both ways until neither side has anything to say, then moves the clock to the
// next deadline.
Outcome exchange(const std::vector<PackageToSend>& packages, FakeNewtonOptions newtonOptions,
                 bool newtonPresent = true) {
    InstallSession session(packages, SessionOptions{});
    FakeNewton newton(std::move(newtonOptions));
    Outcome run;
    Millis now{0};
    session.start(now);
    if (newtonPresent)
        newton.start(now);
    for (int step = 0; step < 1'000'000 && !session.isFinished(); ++step) {
        const ByteBuffer toNewton = session.takeOutput();
        const ByteBuffer toDesktop = newtonPresent ? newton.takeOutput() : ByteBuffer{};
        newton.receive(toNewton, now);
        session.receive(toDesktop, now);
        run.maxProgress = std::max(run.maxProgress, session.progress().sent);
        if (!toNewton.empty() || !toDesktop.empty())
            continue;
        std::optional<Millis> next = session.nextDeadline();
        if (newtonPresent && newton.nextDeadline())
            next = next ? std::min(*next, *newton.nextDeadline()) : newton.nextDeadline();
        now = std::max(now, next.value_or(now));
        session.tick(now);
        if (newtonPresent)
            newton.tick(now);
    }
    newton.receive(session.takeOutput(), now);
    EXPECT_TRUE(session.isFinished());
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
    options.owner = "Zo\u00eb";
    const Outcome run = exchange(packages, options);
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
    EXPECT_EQ(run.finalProgress.package, 1u);
    EXPECT_EQ(run.finalProgress.sent, packages[1].bytes.size());
    EXPECT_TRUE(run.newtonDone); // it saw `disc` and answered with its LD
}

struct FaultCase {
    const char* name;
    FakeNewtonOptions newton;
    bool installs;
    std::string message;
    int code = 0;
};

void PrintTo(const FaultCase& c, std::ostream* out) {
    *out << c.name;
}

class InstallSessionFaults : public ::testing::TestWithParam<FaultCase> {};

TEST_P(InstallSessionFaults, EndsWithTheRightOutcome) {
    const FaultCase& c = GetParam();
    const ByteBuffer package = packageBytes(3'000, 7);
    const Outcome run = exchange({{"Harbour.pkg", package}}, c.newton);
    EXPECT_EQ(run.violation, "");
    if (c.installs) {
        EXPECT_FALSE(run.failure) << run.failure->message();
        ASSERT_EQ(run.received.size(), 1u);
        EXPECT_EQ(run.received[0], package);
        return;
    }
    ASSERT_TRUE(run.failure);
    EXPECT_EQ(run.failure->message(), c.message);
    EXPECT_EQ(run.failure->code(), c.code);
    EXPECT_EQ(run.failure->domain(), dockDomain);
    EXPECT_TRUE(run.installed.empty());
}

FakeNewtonOptions with(auto change) {
    FakeNewtonOptions options;
    change(options);
    return options;
}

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
                  "The Newton refused the package: it is already installed (-10402).", -10402},
        FaultCase{"VanishesMidTransfer", with([](auto& o) { o.vanishAfter = 1'000; }), false,
                  "The Newton stopped answering.", newtonStoppedAnswering},
        FaultCase{"SendsDiscMidTransfer", with([](auto& o) {
                      o.vanishAfter = 1'000;
                      o.leaving = fake::Leaving::withDisc;
                  }),
                  false, "The Newton ended the connection.", newtonEndedConnection},
        FaultCase{"SendsLdMidTransfer", with([](auto& o) {
                      o.vanishAfter = 1'000;
                      o.leaving = fake::Leaving::withLd;
                  }),
                  false, "The Newton ended the connection.", newtonEndedConnection}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(InstallSession, ARefusedPackageEndsTheSessionWithDisc) {
    const Outcome run = exchange({{"A.pkg", packageBytes(100, 1)}, {"B.pkg", packageBytes(100, 2)}},
                                 with([](auto& o) { o.installResults = {-10402}; }));
    EXPECT_EQ(run.received.size(), 1u); // B is not sent after A was refused
    EXPECT_TRUE(run.newtonDone);
}

TEST(InstallSession, GivesUpWhenNoNewtonAsksForTheLink) {
    const Outcome run = exchange({{"A.pkg", packageBytes(100, 1)}}, {}, false);
    ASSERT_TRUE(run.failure);
    EXPECT_EQ(run.failure->message(), "No Newton connected within 60 seconds.");
    EXPECT_EQ(run.failure->code(), noNewtonConnected);
    EXPECT_EQ(run.took, Millis{60'000});
}

} // namespace
} // namespace kestrelbay::dock
