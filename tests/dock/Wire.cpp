/*
 * Turns recorded line bytes back into frames and into the joined LT data, so that tests can
 * compare a short text such as "LR LA0 LT1" or look for a Dock command in the stream. readWire
 * fills both views in one pass; the methods of Wire then only read them.
 */
#include "Wire.h"

#include <algorithm>

namespace kestrelbay::fake {
namespace {

std::string nameOf(const mnp::Frame& frame) {
    if (const auto* transfer = std::get_if<mnp::LinkTransfer>(&frame))
        return "LT" + std::to_string(transfer->sequence);
    if (const auto* acknowledge = std::get_if<mnp::LinkAcknowledge>(&frame))
        return "LA" + std::to_string(acknowledge->sequence);
    return std::holds_alternative<mnp::LinkRequest>(frame) ? "LR" : "LD";
}

} // namespace

// Frames that are broken or cannot be parsed are left out of both views. An LT repeated directly
// after itself stays in the frame list but adds its data once: LT1 LT2 LT2 shows three frames and
// the data of two.
Wire readWire(mnp::Bytes bytes) {
    Wire wire;
    mnp::FrameDecoder decoder;
    int last = -1; // the last LT's N(S); -1: none yet
    for (const std::uint8_t byte : bytes) {
        const auto received = decoder.push(byte);
        if (!received || !received->intact)
            continue;
        const auto frame = mnp::parseFrame(received->body);
        if (!frame)
            continue;
        if (std::holds_alternative<mnp::LinkRequest>(*frame))
            last = -1; // a new link numbers its frames from 1 again
        if (const auto* transfer = std::get_if<mnp::LinkTransfer>(&*frame);
            transfer && transfer->sequence != last) {
            last = transfer->sequence;
            wire.stream.insert(wire.stream.end(), transfer->data.begin(), transfer->data.end());
        }
        wire.frames.push_back(*frame);
    }
    return wire;
}

std::string Wire::shape() const {
    return tail(frames.size());
}

std::string Wire::tail(std::size_t count) const {
    std::string text;
    // Limiting the count keeps the unsigned subtraction from wrapping when more frames are asked
    // for than exist.
    for (std::size_t i = frames.size() - std::min(count, frames.size()); i < frames.size(); ++i)
        text += (text.empty() ? "" : " ") + nameOf(frames[i]);
    return text;
}

std::size_t Wire::commandAt(dock::CommandCode code, std::size_t from) const {
    const ByteBuffer header = dock::encodeCommand(code, mnp::Bytes{});
    // A start beyond the stream is pulled back to its end, where the search finds nothing.
    const auto start = stream.begin() + static_cast<std::ptrdiff_t>(std::min(from, stream.size()));
    // The signature and the code; the length that follows differs between commands.
    const auto found = std::search(start, stream.end(), header.begin(), header.begin() + 12);
    // The position counts from the start of the stream, not from `from`.
    return found == stream.end() ? std::string::npos
                                 : static_cast<std::size_t>(found - stream.begin());
}

} // namespace kestrelbay::fake
