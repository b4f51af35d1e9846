#pragma once

#include "core/Types.h"

#include <cstdint>
#include <optional>
#include <span>
#include <variant>

// MNP frames in octet mode, as the Newton's serial link speaks them: a frame is
// SYN DLE STX, the body with every DLE doubled, DLE ETX and the CRC-16 low byte first.
namespace kestrelbay::mnp {

using Bytes = std::span<const std::uint8_t>;

inline constexpr std::uint8_t SYN = 0x16;
inline constexpr std::uint8_t DLE = 0x10;
inline constexpr std::uint8_t STX = 0x02;
inline constexpr std::uint8_t ETX = 0x03;

// Frame types: the second byte of a body.
inline constexpr std::uint8_t LR = 0x01; // link request
inline constexpr std::uint8_t LD = 0x02; // link disconnect
inline constexpr std::uint8_t LT = 0x04; // link transfer (data)
inline constexpr std::uint8_t LA = 0x05; // link acknowledge

// An LT carries at most 256 data bytes once both sides allow the long information field.
inline constexpr std::size_t maxInformationField = 256;
// No frame of the Dock comes near this; a longer body is taken for line noise.
inline constexpr std::size_t maxBodyLength = 1024;

// LD reasons.
inline constexpr std::uint8_t userDisconnect = 0xFF;

// CRC-16/ARC: polynomial 0x8005 reflected (0xA001), initial value 0, no final XOR.
std::uint16_t crc16(Bytes bytes, std::uint16_t crc = 0);

// The whole frame on the wire around `body`.
ByteBuffer encodeFrame(Bytes body);

struct ReceivedFrame {
    bool intact = false; // false: bad FCS, bad escape or too long; nothing in it may be used
    ByteBuffer body;
};

// Finds frames in a byte stream. Bytes between frames, and extra SYNs before DLE STX, are
// skipped.
class FrameDecoder {
public:
    std::optional<ReceivedFrame> push(std::uint8_t byte);

private:
    enum class State { hunt, syn, synDle, body, bodyDle, fcsLow, fcsHigh };
    std::optional<ReceivedFrame> broken();

    State state_ = State::hunt;
    ByteBuffer body_;
    std::uint8_t fcsLow_ = 0;
};

struct LinkRequest {
    std::uint8_t window = 1;        // k: LT frames that may be outstanding
    std::uint16_t maxInfoField = 0; // N401
    std::uint8_t optimisation = 0;  // bit 0: 256-octet LTs, bit 1: fixed-field LT and LA
    std::uint8_t framingMode = 0;
    ByteBuffer parameterTypes; // in the order sent
};
struct LinkTransfer {
    std::uint8_t sequence = 0; // N(S)
    ByteBuffer data;
};
struct LinkAcknowledge {
    std::uint8_t sequence = 0; // N(R): the last LT received in order
    std::uint8_t credit = 0;   // N(k): further LTs the receiver takes
};
struct LinkDisconnect {
    std::uint8_t reason = 0;
};
using Frame = std::variant<LinkRequest, LinkTransfer, LinkAcknowledge, LinkDisconnect>;

// The frame an intact body holds; nothing for an unknown type or a malformed body.
std::optional<Frame> parseFrame(Bytes body);

// The desktop's answer to an LR: the constants echoed, octet framing, window `k`, N401 64 and
// 256-octet fixed-field frames; no compression and no speed change.
ByteBuffer linkRequestReplyBody(std::uint8_t window);
ByteBuffer linkTransferBody(std::uint8_t sequence, Bytes data);
ByteBuffer linkAcknowledgeBody(std::uint8_t sequence, std::uint8_t credit);
ByteBuffer linkDisconnectBody(std::uint8_t reason);

} // namespace kestrelbay::mnp
