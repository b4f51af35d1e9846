// The desktop's link on its own, fed frames by hand: the paths a well-behaved fake Newton never
// takes.
#include "dock/DesktopLink.h"

#include <gtest/gtest.h>

namespace kestrelbay::mnp {
namespace {

// The leading 0x17 counts the 23 bytes after it. Parameters are type, length, value: 03 01 08
// offers a window of 8, and 04 02 40 00 is 64, low byte first.
const ByteBuffer newtonRequest{0x17, LR,   0x02, 0x01, 0x06, 0x01, 0x00, 0x00,
                               0x00, 0x00, 0xFF, 0x02, 0x01, 0x02, 0x03, 0x01,
                               0x08, 0x04, 0x02, 0x40, 0x00, 0x08, 0x01, 0x03};

// Runs the wire bytes through the real decoder, so a test that reads its output here also checks
// framing and FCS. Bytes that complete no frame add nothing, hence the size ASSERTs before
// indexing.
std::vector<Frame> framesIn(const ByteBuffer& wire) {
    FrameDecoder decoder;
    std::vector<Frame> frames;
    for (const std::uint8_t byte : wire)
        if (const auto frame = decoder.push(byte)) {
            EXPECT_TRUE(frame->intact);
            frames.push_back(*parseFrame(frame->body));
        }
    return frames;
}

// Wraps a bare body in valid framing. Time stands at 0 unless given, which is why the timer test
// can expect deadlines at whole multiples of 1500 ms.
void deliver(DesktopLink& link, const ByteBuffer& body, Millis now = Millis{0}) {
    link.receive(encodeFrame(body), now);
}

// A link the Newton has confirmed with LA(0) and `credit`.
DesktopLink connected(std::uint8_t credit = 1) {
    DesktopLink link;
    deliver(link, newtonRequest);
    deliver(link, linkAcknowledgeBody(0, credit));
    // Drops the LR reply and whatever events the handshake raised, so what a test takes later
    // comes from its own steps.
    link.takeOutput();
    link.takeEvents();
    return link;
}

// Longer than maxInformationField, so one send has to be split over several LTs.
const ByteBuffer someData(300, 0x10);

std::uint8_t transferSequence(const Frame& frame) {
    EXPECT_TRUE(std::holds_alternative<LinkTransfer>(frame));
    // For a frame that is no LT, 0 is returned instead of letting std::get throw. The callers
    // expect 1 or 2, so their comparison fails as well.
    return std::holds_alternative<LinkTransfer>(frame) ? std::get<LinkTransfer>(frame).sequence : 0;
}

TEST(DesktopLink, AnswersARepeatedRequestUntilTheLinkIsConfirmed) {
    DesktopLink link;
    deliver(link, newtonRequest);
    deliver(link, newtonRequest);
    const auto replies = framesIn(link.takeOutput());
    ASSERT_EQ(replies.size(), 2u);
    // The desktop narrows the window to 1 although the request offers 8.
    EXPECT_EQ(std::get<LinkRequest>(replies[1]).window, 1);
    EXPECT_FALSE(link.isUp());
    deliver(link, linkAcknowledgeBody(0, 1));
    EXPECT_TRUE(link.isUp());
}

// No LD goes to a line on which no Newton has asked for a link.
TEST(DesktopLink, DisconnectsWithAnLdOnlyOnceTheNewtonHasAskedForTheLink) {
    DesktopLink idle;
    idle.disconnect();
    EXPECT_TRUE(idle.isClosed());
    EXPECT_TRUE(idle.takeOutput().empty());

    DesktopLink answered;
    deliver(answered, newtonRequest);
    // Takes the LR reply away, so the LD is the one frame left to find.
    answered.takeOutput();
    answered.disconnect();
    const auto frames = framesIn(answered.takeOutput());
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(std::get<LinkDisconnect>(frames[0]).reason, userDisconnect);
}

TEST(DesktopLink, SendsOneFrameAtATimeAndOnlyWithCredit) {
    DesktopLink link = connected(0);
    link.send(someData, Millis{0});
    EXPECT_TRUE(link.takeOutput().empty()); // credit 0: wait
    // Nothing is outstanding yet, so this LA(0) acknowledges no data and merely grants the credit
    // that the waiting data needs.
    deliver(link, linkAcknowledgeBody(0, 8));
    auto frames = framesIn(link.takeOutput());
    ASSERT_EQ(frames.size(), 1u); // the window is one frame, whatever the credit
    EXPECT_EQ(std::get<LinkTransfer>(frames[0]).data.size(), maxInformationField);
    deliver(link, linkAcknowledgeBody(1, 1));
    frames = framesIn(link.takeOutput());
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(transferSequence(frames[0]), 2);
    // LT 2 is still unacknowledged, so the count stops at the first full frame.
    EXPECT_EQ(link.acknowledgedBytes(), maxInformationField);
}

TEST(DesktopLink, SendsAgainAtOnceWhenTheNewtonRepeatsItsLastAcknowledgement) {
    DesktopLink link = connected();
    link.send(someData, Millis{0});
    link.takeOutput();
    deliver(link, linkAcknowledgeBody(0, 1)); // "still only up to 0"
    const auto frames = framesIn(link.takeOutput());
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(transferSequence(frames[0]), 1);
}

TEST(DesktopLink, RetransmitsOnTheTimerAndGivesUpWithAnLdAfterTen) {
    DesktopLink link = connected();
    link.send(someData, Millis{0});
    link.takeOutput();
    Millis now{0};
    for (int retransmission = 1; retransmission <= 10; ++retransmission) {
        now = *link.nextDeadline();
        // Each tick re-arms the timer from its own time: 1500, 3000, and so on up to 15000.
        EXPECT_EQ(now, Millis{1500} * retransmission);
        link.tick(now);
        const auto frames = framesIn(link.takeOutput());
        ASSERT_EQ(frames.size(), 1u);
        EXPECT_EQ(transferSequence(frames[0]), 1);
    }
    // The deadline after the tenth retransmission brings the LD instead of another LT.
    link.tick(*link.nextDeadline());
    const auto frames = framesIn(link.takeOutput());
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(std::get<LinkDisconnect>(frames[0]).reason, userDisconnect);
    const auto events = link.takeEvents();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_TRUE(std::holds_alternative<RetransmissionsExhausted>(events[0]));
    EXPECT_TRUE(link.isClosed());
}

TEST(DesktopLink, DeliversEachNewtonFrameOnceAndAcknowledgesEveryOne) {
    DesktopLink link = connected();
    const ByteBuffer data{1, 2, 3};
    ByteBuffer broken = encodeFrame(linkTransferBody(2, data));
    // Damaged after encoding, so the FCS no longer matches the contents.
    broken[5] ^= 0xFF;
    deliver(link, linkTransferBody(1, data));
    deliver(link, linkTransferBody(1, data)); // a repeat
    deliver(link, linkTransferBody(3, data)); // a gap
    link.receive(broken, Millis{0});          // a bad FCS
    deliver(link, linkTransferBody(2, data));

    const auto events = link.takeEvents();
    // One event for LT 1 and one for the good LT 2; the repeat, the gap and the damaged frame
    // raise none.
    ASSERT_EQ(events.size(), 2u);
    const auto frames = framesIn(link.takeOutput());
    std::vector<std::uint8_t> acknowledged;
    for (const Frame& frame : frames)
        acknowledged.push_back(std::get<LinkAcknowledge>(frame).sequence);
    // In order: LT 1, its repeat, the gap at 3 and the damaged frame all get LA(1), the last frame
    // received in sequence. The good LT 2 then moves it to 2.
    EXPECT_EQ(acknowledged, (std::vector<std::uint8_t>{1, 1, 1, 1, 2}));
}

} // namespace
} // namespace kestrelbay::mnp
