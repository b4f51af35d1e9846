/*
 * Checks MNP framing in both directions against fixed byte strings. encodeFrame turns a body into
 * SYN DLE STX, the body with each DLE doubled, DLE ETX and two FCS bytes. FrameDecoder takes such
 * bytes back one at a time and marks each frame it reports as intact or not; parseFrame then reads
 * a body into the struct for its type. The layers are tested apart, so the parser cases start from
 * bare bodies without framing or FCS.
 */
#include "dock/MnpFrame.h"

#include "Hex.h"

#include <gtest/gtest.h>
#include <string_view>

namespace kestrelbay::mnp {
namespace {

using docktest::hexBytes;

// Feeds one fresh decoder byte by byte, as a serial line would. A frame is collected at the byte
// that completes or breaks it, so one still open when the bytes run out does not appear in the
// result.
std::vector<ReceivedFrame> decodeAll(const ByteBuffer& wire) {
    FrameDecoder decoder;
    std::vector<ReceivedFrame> frames;
    for (const std::uint8_t byte : wire)
        if (auto frame = decoder.push(byte))
            frames.push_back(std::move(*frame));
    return frames;
}

TEST(Crc16, MatchesTheCheckValueAndTheCapturedFrames) {
    const std::string_view check = "123456789";
    EXPECT_EQ(crc16({reinterpret_cast<const std::uint8_t*>(check.data()), check.size()}), 0xBB3D);
    // The frame endings as a MessagePad sends them, and the write vector with a DLE inside.
    EXPECT_EQ(encodeFrame(hexBytes("F0 F1 F2 10 F3 F4")),
              hexBytes("16 10 02 F0 F1 F2 10 10 F3 F4 10 03 2E C9"));
    const ByteBuffer newtonRequest =
        hexBytes("26 01 02 01 06 01 00 00 00 00 ff 02 01 02 03 01 08 04 "
                 "02 40 00 08 01 03 09 01 01 0e 04 03 04 00 fa c5 06 "
                 "01 04 00 00 e1 00");
    const ByteBuffer wire = encodeFrame(newtonRequest);
    // The FCS is the last two bytes of the wire form, after DLE ETX.
    EXPECT_EQ(ByteBuffer(wire.end() - 2, wire.end()), hexBytes("B9 BF"));
}

TEST(FrameDecoder, ReadsFramesBetweenNoiseAndRejectsBrokenOnes) {
    // The body ends in 10 10 03, which goes out as 10 10 10 10 03. The 03 after the doubled DLEs
    // must be read as data; a decoder that loses count of the pairs would take it for the end of
    // the frame.
    const ByteBuffer good = encodeFrame(hexBytes("02 04 07 10 10 03"));
    ByteBuffer badFcs = encodeFrame(hexBytes("03 05 01 01"));
    // One flipped bit in the last FCS byte leaves the framing whole, so the checksum alone can
    // reject this frame.
    badFcs.back() ^= 0x01;
    // Noise, extra SYNs before DLE STX, a good frame with DLEs, a bad FCS, a DLE followed by
    // neither DLE nor ETX, a frame cut short by the start of the next, and the good frame again.
    ByteBuffer wire = hexBytes("00 FF 16 16 16");
    // The frame's own SYN is left out because the noise already ends in three of them.
    wire.insert(wire.end(), good.begin() + 1, good.end());
    wire.insert(wire.end(), badFcs.begin(), badFcs.end());
    wire.insert(wire.end(), {0x16, 0x10, 0x02, 0x03, 0x10, 0x41});
    wire.insert(wire.end(), {0x16, 0x10, 0x02, 0x02, 0x04});
    // Again without its SYN: the DLE STX inside the unfinished frame has to end that frame as
    // broken and open this one.
    wire.insert(wire.end(), good.begin() + 1, good.end());

    const auto frames = decodeAll(wire);
    // The leading noise counts for nothing; the three broken frames are each reported once,
    // between the two good ones.
    ASSERT_EQ(frames.size(), 5u);
    EXPECT_TRUE(frames[0].intact);
    EXPECT_EQ(frames[0].body, hexBytes("02 04 07 10 10 03"));
    EXPECT_FALSE(frames[1].intact);
    // A frame that fails its FCS hands out none of its bytes.
    EXPECT_TRUE(frames[1].body.empty());
    EXPECT_FALSE(frames[2].intact);
    EXPECT_FALSE(frames[3].intact);
    EXPECT_TRUE(frames[4].intact);
    EXPECT_EQ(frames[4].body, frames[0].body);
}

// A frame broken off right after a DLE, the next frame's SYN DLE STX straight behind it.
TEST(FrameDecoder, FindsTheFrameRightAfterADanglingDle) {
    // The last DLE pairs with the SYN of the next frame, which is neither DLE nor ETX. That SYN
    // breaks the first frame and must not cost the decoder the second.
    ByteBuffer wire = hexBytes("16 10 02 03 05 10");
    const ByteBuffer next = encodeFrame(hexBytes("03 05 02 01"));
    wire.insert(wire.end(), next.begin(), next.end());
    const auto frames = decodeAll(wire);
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_FALSE(frames[0].intact);
    EXPECT_TRUE(frames[1].intact);
    EXPECT_EQ(frames[1].body, hexBytes("03 05 02 01"));
}

TEST(FrameDecoder, TakesAnOverlongBodyForNoise) {
    // One byte over the limit, of a value that needs no doubling. The rest of the long body and
    // its ending must not produce a further frame, hence exactly two results.
    ByteBuffer wire = encodeFrame(ByteBuffer(maxBodyLength + 1, 0x41));
    const ByteBuffer next = encodeFrame(hexBytes("03 05 02 01"));
    wire.insert(wire.end(), next.begin(), next.end());
    const auto frames = decodeAll(wire);
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_FALSE(frames[0].intact);
    EXPECT_TRUE(frames[1].intact);
}

TEST(ParseFrame, ReadsEachTypeInBothFieldForms) {
    const auto request = parseFrame(hexBytes("26 01 02 01 06 01 00 00 00 00 ff 02 01 02 03 01 08 "
                                             "04 02 40 00 08 01 03 09 01 01 0e 04 03 04 00 fa c5 "
                                             "06 01 04 00 00 e1 00"));
    ASSERT_TRUE(request && std::holds_alternative<LinkRequest>(*request));
    const auto& lr = std::get<LinkRequest>(*request);
    EXPECT_EQ(lr.window, 8);
    // Two-byte values come low byte first: 40 00 is 0x0040, or 64.
    EXPECT_EQ(lr.maxInfoField, 64);
    EXPECT_EQ(lr.optimisation, 3);
    EXPECT_EQ(lr.framingMode, 2);
    // Parameters without a field of their own are still listed, in frame order. The first byte
    // counts 38 header bytes while 40 follow, so the last parameter, c5, runs two bytes past that
    // count and is accepted all the same.
    EXPECT_EQ(lr.parameterTypes, hexBytes("01 02 03 04 08 09 0e c5"));

    // The same LT in fixed form (header length 2, type 4, N(S) 9) and with N(S) as a parameter
    // (type 1, length 1, value 9). The data starts right behind the header, wherever its length
    // puts that.
    for (const char* lt : {"02 04 09 41 42", "04 04 01 01 09 41 42"}) {
        const auto frame = parseFrame(hexBytes(lt));
        ASSERT_TRUE(frame && std::holds_alternative<LinkTransfer>(*frame)) << lt;
        EXPECT_EQ(std::get<LinkTransfer>(*frame).sequence, 9);
        EXPECT_EQ(std::get<LinkTransfer>(*frame).data, hexBytes("41 42"));
    }
    for (const char* la : {"03 05 07 01", "07 05 01 01 07 02 01 01"}) {
        const auto frame = parseFrame(hexBytes(la));
        ASSERT_TRUE(frame && std::holds_alternative<LinkAcknowledge>(*frame)) << la;
        EXPECT_EQ(std::get<LinkAcknowledge>(*frame).sequence, 7);
        EXPECT_EQ(std::get<LinkAcknowledge>(*frame).credit, 1);
    }
    // The second form adds a user code after the reason, which must not disturb the reason.
    for (const char* ld : {"04 02 01 01 ff", "07 02 01 01 ff 02 01 00"}) {
        const auto frame = parseFrame(hexBytes(ld));
        ASSERT_TRUE(frame && std::holds_alternative<LinkDisconnect>(*frame)) << ld;
        EXPECT_EQ(std::get<LinkDisconnect>(*frame).reason, 0xFF);
    }
}

TEST(ParseFrame, RefusesBodiesWhoseLengthsDoNotFit) {
    ByteBuffer longTransfer = hexBytes("02 04 01");
    // Three header bytes, then one data byte more than an LT may carry; the header itself is
    // valid.
    longTransfer.resize(3 + maxInformationField + 1, 0x41);
    for (const ByteBuffer& body :
         {hexBytes(""), hexBytes("02"), hexBytes("09 05 01 01"), // header longer than body
          hexBytes("ff 01 02"),                                  // 16-bit header length
          hexBytes("03 01 05 01"),                               // LR without constant 2
          hexBytes("05 01 02 03 05 01"), // an LR parameter longer than the body
          hexBytes("03 04 01 01"),       // an LT header of another length
          hexBytes("02 05 01"),          // an LA too short
          hexBytes("02 06 00"),          // an attention frame
          longTransfer}) {
        EXPECT_FALSE(parseFrame(body).has_value()) << ::testing::PrintToString(body);
    }
}

} // namespace
} // namespace kestrelbay::mnp
