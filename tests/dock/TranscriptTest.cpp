// The install of a 16-byte package exactly as the Dock protocol description writes it out,
// frame by frame: what the Newton sends goes in, and what the desktop answers must be the
// bytes written there.
#include "Hex.h"
#include "dock/InstallSession.h"

#include <gtest/gtest.h>

namespace kestrelbay::dock {
namespace {

using docktest::hexBytes;

enum Side { newton, desktop };
// One frame of the dialogue. Entries are played in array order, so their order is part of the
// test.
struct TranscriptFrame {
    Side side;
    // Shown in the failure message for desktop frames; the comparison does not use it.
    const char* what;
    // The whole frame as hex text, with SYN, doubled DLEs and FCS.
    const char* wire;
};

// Desktop frames in a row form one answer to the Newton frame before them: after the Newton's LT 1
// come LA 1 and the desktop's own LT 1. Each side numbers its LTs from 1 independently. Where two
// Newton frames follow each other, as LA 0 and LT 1 do, the desktop must stay silent in between.
constexpr TranscriptFrame transcript[] = {
    {newton, "LR  (Newton's link request)",
     "16 10 02 26 01 02 01 06 01 00 00 00 00 ff 02 01 02 03 01 08 04 02 40 00 08 01 03 09 01 01 0e "
     "04 03 04 00 fa c5 06 01 04 00 00 e1 00 10 03 b9 bf"},
    {desktop, "LR  (desktop's reply: k=1, N401=64, opt=3)",
     "16 10 02 17 01 02 01 06 01 00 00 00 00 ff 02 01 02 03 01 01 04 02 40 00 08 01 03 10 03 9a "
     "1b"},
    {newton, "LA  N(R)=0 credit 1: link up", "16 10 02 03 05 00 01 10 03 05 5d"},
    {newton, "LT 1  'rtdk' version 9",
     "16 10 02 02 04 01 6e 65 77 74 64 6f 63 6b 72 74 64 6b 00 00 00 04 00 00 00 09 10 03 b4 89"},
    {desktop, "LA 1", "16 10 02 03 05 01 01 10 03 54 9d"},
    {desktop, "LT 1  'dock' session 4 (load package)",
     "16 10 02 02 04 01 6e 65 77 74 64 6f 63 6b 64 6f 63 6b 00 00 00 04 00 00 00 04 10 03 b9 1f"},
    {newton, "LA 1", "16 10 02 03 05 01 01 10 03 54 9d"},
    {newton, "LT 2  'name' (72-byte version info + \"Fake Newton\")",
     "16 10 02 02 04 02 6e 65 77 74 64 6f 63 6b 6e 61 6d 65 00 00 00 64 00 00 00 48 0f a1 ce 01 01 "
     "00 00 00 10 10 00 30 00 00 02 00 02 00 00 80 00 00 40 00 00 00 00 01 e0 00 00 01 40 00 00 00 "
     "00 00 00 00 01 01 02 03 04 00 00 00 64 00 00 00 64 00 00 00 04 00 00 00 00 00 00 00 00 00 00 "
     "00 00 00 00 00 00 00 46 00 61 00 6b 00 65 00 20 00 4e 00 65 00 77 00 74 00 6f 00 6e 00 00 10 "
     "03 b3 b8"},
    {desktop, "LA 2", "16 10 02 03 05 02 01 10 03 a4 9d"},
    {desktop, "LT 2  'stim' 30 s",
     "16 10 02 02 04 02 6e 65 77 74 64 6f 63 6b 73 74 69 6d 00 00 00 04 00 00 00 1e 10 03 11 5e"},
    {newton, "LA 2", "16 10 02 03 05 02 01 10 03 a4 9d"},
    {newton, "LT 3  'dres' 0",
     "16 10 02 02 04 03 6e 65 77 74 64 6f 63 6b 64 72 65 73 00 00 00 04 00 00 00 00 10 03 aa dd"},
    {desktop, "LA 3", "16 10 02 03 05 03 01 10 03 f5 5d"},
    {desktop, "LT 3  'lpkg' length 16 + 16 package bytes",
     "16 10 02 02 04 03 6e 65 77 74 64 6f 63 6b 6c 70 6b 67 00 00 00 10 10 70 61 63 6b 61 67 65 30 "
     "00 00 00 00 10 10 00 00 00 10 03 de 08"},
    {newton, "LA 3", "16 10 02 03 05 03 01 10 03 f5 5d"},
    {newton, "LT 4  'dres' 0 (installed)",
     "16 10 02 02 04 04 6e 65 77 74 64 6f 63 6b 64 72 65 73 00 00 00 04 00 00 00 00 10 03 9c 3b"},
    {desktop, "LA 4", "16 10 02 03 05 04 01 10 03 44 9c"},
    {desktop, "LT 4  'disc'",
     "16 10 02 02 04 04 6e 65 77 74 64 6f 63 6b 64 69 73 63 00 00 00 00 10 03 e2 cc"},
    {newton, "LA 4", "16 10 02 03 05 04 01 10 03 44 9c"},
    {newton, "LD  reason 255 (user), user code 0", "16 10 02 07 02 01 01 ff 02 01 00 10 03 b2 95"},
};

TEST(Transcript, TheDesktopAnswersEveryNewtonFrameWithTheDocumentedBytes) {
    // The 0x10 at offset 12 is a DLE on the wire, as is the last byte of the length 16, so the
    // 'lpkg' frame shows both doubled.
    const ByteBuffer package = hexBytes("70 61 63 6B 61 67 65 30 00 00 00 00 10 00 00 00");
    InstallSession session({{"fake.pkg", package}}, SessionOptions{});
    session.start(Millis{0});

    ByteBuffer expected;
    std::string expectedFrames;
    // Compares the output gathered since the last check with the desktop frames collected
    // meanwhile, then empties the collection. This works because takeOutput hands over just the
    // bytes that are new since its previous call.
    const auto checkAnswer = [&] {
        EXPECT_EQ(session.takeOutput(), expected) << "desktop frames: " << expectedFrames;
        expected.clear();
        expectedFrames.clear();
    };
    Millis now{0};
    for (const TranscriptFrame& frame : transcript) {
        const ByteBuffer wire = hexBytes(frame.wire);
        if (frame.side == desktop) {
            expected.insert(expected.end(), wire.begin(), wire.end());
            expectedFrames += std::string(frame.what) + "; ";
            continue;
        }
        // The answer to the previous Newton frame must be complete before the next one goes in.
        // Ahead of the first frame the expected bytes are empty, so start() may not send anything.
        checkAnswer();
        // Time moves on a little with each Newton frame; the eleventh and last arrives at 55 ms.
        now += Millis{5};
        session.receive(wire, now);
    }
    // The transcript ends with the Newton's LD, so this checks that the session sends nothing
    // after it.
    checkAnswer();

    EXPECT_TRUE(session.isFinished());
    // The streamed message is evaluated only if the expectation fails, when the optional does hold
    // a failure.
    EXPECT_FALSE(session.failure().has_value()) << session.failure()->message();
    // Taken from the 'name' command, whose 100 bytes are a 4-byte length, 72 bytes of version info
    // and 24 bytes of UTF-16: eleven characters and the terminator.
    EXPECT_EQ(session.owner(), "Fake Newton");
    EXPECT_EQ(session.installedMessages(),
              std::vector<std::string>{"Installed fake.pkg on Fake Newton's Newton."});
}

} // namespace
} // namespace kestrelbay::dock
