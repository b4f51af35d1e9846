// Frames for a serial line leave one at a time, each after the line has carried the one before
// and stayed quiet for 2 ms: an acknowledgement and a data frame are never one write.
#include "dock/FramePacer.h"

#include <gtest/gtest.h>

namespace kestrelbay::mnp {
namespace {

TEST(FramePacer, LeavesTheLineQuietBetweenFrames) {
    FramePacer pacer(38400);
    pacer.push({ByteBuffer(11, 0xA0), ByteBuffer(266, 0xB0)}); // an LA, then a full LT
    const auto first = pacer.next(Micros{1'000});
    ASSERT_TRUE(first);
    EXPECT_EQ(first->size(), 11u);
    // 11 bytes of 10 bits at 38400 bit/s take 2864 µs; then 2 ms of quiet.
    EXPECT_EQ(pacer.nextTime(), Micros{1'000 + 2'864 + 2'000});
    EXPECT_FALSE(pacer.next(Micros{5'863}));
    const auto second = pacer.next(Micros{5'864});
    ASSERT_TRUE(second);
    EXPECT_EQ(second->size(), 266u);
    EXPECT_FALSE(pacer.nextTime());

    // A frame pushed long after the line went quiet goes at once.
    pacer.push({ByteBuffer(11, 0xC0)});
    EXPECT_TRUE(pacer.next(Micros{1'000'000}));
}

// A pseudo-terminal carries a frame as it is written: only the pause stays.
TEST(FramePacer, OnAnInstantLineKeepsOnlyThePause) {
    FramePacer pacer(0);
    pacer.push({ByteBuffer(11), ByteBuffer(266)});
    ASSERT_TRUE(pacer.next(Micros{0}));
    EXPECT_EQ(pacer.nextTime(), frameGap);
    EXPECT_FALSE(pacer.next(frameGap - Micros{1}));
    EXPECT_TRUE(pacer.next(frameGap));
}

} // namespace
} // namespace kestrelbay::mnp
