/*
 * Pins down the bytes of Dock commands in both directions, and what the desktop makes of the
 * Newton's answers. Commands are encoded, joined into a stream and cut apart again by a
 * CommandReader, which must not depend on where the stream is split and must stop for good at
 * malformed input. The remaining tests decode the owner's name from a newtonName payload and turn
 * result codes into messages. No state is shared between tests.
 */
#include "dock/DockCommand.h"

#include "Hex.h"
#include "dock/InstallSession.h"

#include <gtest/gtest.h>

namespace kestrelbay::dock {
namespace {

using docktest::hexBytes;

TEST(DockCommand, PadsDataToAMultipleOfFourButCountsOnlyTheData) {
    // The 16 header bytes are "newtdock", the code and a big-endian length. Five data bytes give
    // length 5, then three zeros fill up to eight.
    EXPECT_EQ(encodeCommand(loadPackage, hexBytes("01 02 03 04 05")),
              hexBytes("6e 65 77 74 64 6f 63 6b 6c 70 6b 67 00 00 00 05 01 02 03 04 05 00 00 00"));
    // A number travels as four big-endian bytes in two's complement: -10617 is ff ff d6 87, which
    // needs no padding.
    EXPECT_EQ(encodeCommand(result, -10617),
              hexBytes("6e 65 77 74 64 6f 63 6b 64 72 65 73 00 00 00 04 ff ff d6 87"));
}

TEST(CommandReader, CutsCommandsOutOfAStreamSplitAnywhere) {
    ByteBuffer stream = encodeCommand(hello, Bytes{});
    // Nine bytes, so three of padding follow and the reader must skip them to find the next
    // header.
    const ByteBuffer name = encodeCommand(newtonName, hexBytes("00 00 00 00 00 41 00 00 00"));
    const ByteBuffer dres = encodeCommand(result, -10402);
    stream.insert(stream.end(), name.begin(), name.end());
    stream.insert(stream.end(), dres.begin(), dres.end());

    // Both ends are included, so one of the two parts is empty at the first and last split.
    for (std::size_t split = 0; split <= stream.size(); ++split) {
        CommandReader reader;
        std::vector<Command> commands;
        for (const Bytes part : {Bytes(stream).first(split), Bytes(stream).subspan(split)}) {
            reader.push(part);
            // Drained after each part, so the reader also has to hold an incomplete command
            // between pushes.
            while (auto command = reader.next())
                commands.push_back(std::move(*command));
        }
        ASSERT_EQ(commands.size(), 3u) << "split at " << split;
        EXPECT_EQ(commands[0].code, hello);
        EXPECT_EQ(commands[1].data, hexBytes("00 00 00 00 00 41 00 00 00"));
        EXPECT_EQ(numberIn(commands[2]), -10402);
        EXPECT_FALSE(reader.isBroken());
    }
}

TEST(CommandReader, BreaksOnAForeignHeaderAnOverlongLengthOrStrictlyOnPadding) {
    struct Case {
        const char* stream;
        bool strict;
    };
    // The first stream breaks after eight bytes, before a full header; the second on its length
    // alone, before any data. The third has one data byte, then padding with a 07 in it, which is
    // tested in strict mode.
    for (const Case c : {
             Case{"6e 65 77 74 64 6f 63 00", false},                         // not 'dock'
             Case{"6e 65 77 74 64 6f 63 6b 6c 70 6b 67 00 01 00 01", false}, // 64 KiB + 1
             Case{"6e 65 77 74 64 6f 63 6b 64 72 65 73 00 00 00 01 00 00 07 00", true}, // padding
         }) {
        CommandReader reader(maxIncomingLength, c.strict);
        reader.push(hexBytes(c.stream));
        EXPECT_FALSE(reader.next().has_value()) << c.stream;
        EXPECT_TRUE(reader.isBroken()) << c.stream;
    }
}

TEST(OwnerName, ReadsTheNameAfterTheVersionBlockWhateverItsLength) {
    // A four-byte length, that many bytes of version block, then the name as UTF-16BE up to a NUL.
    EXPECT_EQ(ownerName(hexBytes("00 00 00 04 aa bb cc dd 00 5a 00 6f 00 eb 00 00")), "Zo\u00eb");
    EXPECT_EQ(ownerName(hexBytes("00 00 00 00 d8 3d de 00 00 00")), "\U0001F600");
    // A high surrogate without its low half becomes U+FFFD, and the A after it is kept.
    EXPECT_EQ(ownerName(hexBytes("00 00 00 00 d8 3d 00 41 00 00")), "\uFFFDA");
    EXPECT_EQ(ownerName(hexBytes("00 00 00 00")), "");
    EXPECT_FALSE(ownerName(hexBytes("00 00 00 05 aa bb cc dd")).has_value());
    // Adding 4 to this length in 32 bits would wrap to 3 and seem to fit.
    EXPECT_FALSE(ownerName(hexBytes("ff ff ff ff aa bb cc dd")).has_value());
    EXPECT_FALSE(ownerName(hexBytes("00 00")).has_value());
}

TEST(OwnerName, ReplacesControlCharactersSoTheNameCannotDriveATerminal) {
    // ESC [ 2 J, CSI, DEL, then A.
    EXPECT_EQ(ownerName(hexBytes("00 00 00 00 00 1b 00 5b 00 32 00 4a 00 9b 00 7f 00 41 00 00")),
              "\uFFFD[2J\uFFFD\uFFFDA");
}

TEST(RefusalMessage, NamesWhatTheNewtonSaidWithItsCode) {
    EXPECT_EQ(refusalMessage(-10617),
              "The Newton refused the package: not enough room on the Newton (-10617).");
    EXPECT_EQ(refusalMessage(-10402),
              "The Newton refused the package: it is already installed (-10402).");
    // A cancel gets its own sentence, since it is no refusal of the package.
    EXPECT_EQ(refusalMessage(-28013), "The install was cancelled on the Newton (-28013).");
    EXPECT_EQ(refusalMessage(-1), "The Newton refused the package: it gave an unknown error (-1).");
}

} // namespace
} // namespace kestrelbay::dock
