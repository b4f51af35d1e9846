// Arbitrary bytes from the Newton's side into the desktop's install session. The first byte
// chooses how to read the rest: as raw line bytes, or (bit 0 set) as Dock payloads that arrive
// in intact LT frames after a proper link set-up, so that the command reader and the session
// are reached. Each later byte below 0x08 in raw mode also moves the clock on. Whatever comes
// in, every frame the desktop sends must be intact and well formed, and the session must end
// within its deadlines.
#include "dock/InstallSession.h"

#include <cstdlib>
#include <optional>

namespace {

using namespace kestrelbay;
using namespace kestrelbay::dock;

void require(bool condition) {
    if (!condition)
        std::abort();
}

// Checks the desktop's frames; returns the number of its last LT, if any.
std::optional<std::uint8_t> checkDesktopOutput(const ByteBuffer& output) {
    std::optional<std::uint8_t> lastTransfer;
    mnp::FrameDecoder decoder;
    for (const std::uint8_t byte : output) {
        if (const auto frame = decoder.push(byte)) {
            require(frame->intact);
            const auto parsed = mnp::parseFrame(frame->body);
            require(parsed.has_value());
            if (const auto* transfer = std::get_if<mnp::LinkTransfer>(&*parsed)) {
                require(!transfer->data.empty() &&
                        transfer->data.size() <= mnp::maxInformationField);
                lastTransfer = transfer->sequence;
            }
        }
    }
    return lastTransfer;
}

ByteBuffer framed(const ByteBuffer& body) {
    return mnp::encodeFrame(body);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0)
        return 0;
    const bool asPayloads = data[0] & 1;
    const std::span<const std::uint8_t> input(data + 1, size - 1);

    InstallSession session({{"Fuzz.pkg", ByteBuffer(600, 0x10)}}, SessionOptions{});
    Millis now{0};
    session.start(now);
    std::uint8_t desktopSequence = 0;
    const auto deliver = [&](const ByteBuffer& bytes) {
        session.receive(bytes, now);
        desktopSequence = checkDesktopOutput(session.takeOutput()).value_or(desktopSequence);
    };

    if (asPayloads) {
        const ByteBuffer request = {0x26, 0x01, 0x02, 0x01, 0x06, 0x01, 0x00, 0x00,
                                    0x00, 0x00, 0xFF, 0x02, 0x01, 0x02, 0x03, 0x01,
                                    0x08, 0x04, 0x02, 0x40, 0x00, 0x08, 0x01, 0x03};
        deliver(framed(request));
        deliver(framed(mnp::linkAcknowledgeBody(0, 1)));
        // Each payload: a length byte, then up to that many bytes, in the next LT.
        std::uint8_t sequence = 1;
        for (std::size_t at = 0; at < input.size();) {
            const std::size_t length = std::min<std::size_t>(input[at], input.size() - at - 1);
            deliver(framed(mnp::linkTransferBody(sequence++, input.subspan(at + 1, length))));
            // Acknowledge whatever the desktop has in flight.
            deliver(framed(mnp::linkAcknowledgeBody(desktopSequence, 1)));
            at += 1 + length;
        }
    } else {
        for (const std::uint8_t byte : input) {
            if (byte < 0x08) {
                now += Millis{byte * 700};
                session.tick(now);
                checkDesktopOutput(session.takeOutput());
            }
            deliver({byte});
        }
    }

    // However it stands, the session ends once its deadlines pass.
    for (int step = 0; step < 64 && !session.isFinished(); ++step) {
        const auto next = session.nextDeadline();
        require(next.has_value() && *next >= now);
        now = *next;
        session.tick(now);
        checkDesktopOutput(session.takeOutput());
    }
    require(session.isFinished());
    return 0;
}
