#include "dock/MnpFrame.h"

#include <algorithm>

namespace kestrelbay::mnp {
namespace {

// LR parameter types.
constexpr std::uint8_t constantParameter2 = 0x01;
constexpr std::uint8_t framingModeParameter = 0x02;
constexpr std::uint8_t windowParameter = 0x03;
constexpr std::uint8_t infoFieldParameter = 0x04;
constexpr std::uint8_t optimisationParameter = 0x08;

constexpr std::uint8_t constantParameter1 = 0x02; // the byte right after the LR type
constexpr std::uint8_t octetFraming = 0x02;
constexpr std::uint8_t longFixedFields = 0x03; // 256-octet LTs + fixed-field LT and LA

std::optional<Frame> parseLinkRequest(Bytes body) {
    // LL 01 02 then parameters: type, length, value.
    if (body.size() < 3 || body[2] != constantParameter1)
        return std::nullopt;
    LinkRequest request;
    std::size_t at = 3;
    while (at < body.size()) {
        if (body.size() - at < 2 || body.size() - at - 2 < body[at + 1])
            return std::nullopt;
        const std::uint8_t type = body[at];
        const Bytes value = body.subspan(at + 2, body[at + 1]);
        request.parameterTypes.push_back(type);
        if (type == framingModeParameter && value.size() == 1)
            request.framingMode = value[0];
        else if (type == windowParameter && value.size() == 1)
            request.window = value[0];
        else if (type == infoFieldParameter && value.size() == 2)
            request.maxInfoField = static_cast<std::uint16_t>(value[0] | value[1] << 8);
        else if (type == optimisationParameter && value.size() == 1)
            request.optimisation = value[0];
        at += 2 + value.size();
    }
    return request;
}

std::optional<Frame> parseLinkTransfer(Bytes body) {
    // Fixed field: 02 04 ss; long form: 04 04 01 01 ss.
    std::size_t header = 0;
    if (body[0] == 2 && body.size() >= 3)
        header = 3;
    else if (body[0] == 4 && body.size() >= 5 && body[2] == 1 && body[3] == 1)
        header = 5;
    if (header == 0 || body.size() - header > maxInformationField)
        return std::nullopt;
    return LinkTransfer{body[header - 1], ByteBuffer(body.begin() + header, body.end())};
}

std::optional<Frame> parseLinkAcknowledge(Bytes body) {
    // Fixed field: 03 05 rr cc; long form: 07 05 01 01 rr 02 01 cc.
    if (body[0] == 3 && body.size() >= 4)
        return LinkAcknowledge{body[2], body[3]};
    if (body[0] == 7 && body.size() >= 8 && body[2] == 1 && body[3] == 1 && body[5] == 2 &&
        body[6] == 1)
        return LinkAcknowledge{body[4], body[7]};
    return std::nullopt;
}

std::optional<Frame> parseLinkDisconnect(Bytes body) {
    // LL 02 01 01 reason [02 01 user-code]
    const bool hasReason = body.size() >= 5 && body[2] == 1 && body[3] == 1;
    return LinkDisconnect{hasReason ? body[4] : std::uint8_t{0}};
}

} // namespace

std::uint16_t crc16(Bytes bytes, std::uint16_t crc) {
    for (const std::uint8_t byte : bytes) {
        crc ^= byte;
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 1) ? static_cast<std::uint16_t>((crc >> 1) ^ 0xA001) : crc >> 1;
    }
    return crc;
}

ByteBuffer encodeFrame(Bytes body) {
    ByteBuffer frame;
    frame.reserve(body.size() * 2 + 7);
    for (const std::uint8_t byte : {SYN, DLE, STX})
        frame.push_back(byte);
    for (const std::uint8_t byte : body) {
        frame.push_back(byte);
        if (byte == DLE)
            frame.push_back(DLE); // transparency: a DLE in the body goes twice
    }
    // The FCS covers the unescaped body and the ETX, and is itself sent raw.
    const std::uint8_t etx[] = {ETX};
    const std::uint16_t fcs = crc16(etx, crc16(body));
    for (const std::uint8_t byte :
         {DLE, ETX, static_cast<std::uint8_t>(fcs & 0xFF), static_cast<std::uint8_t>(fcs >> 8)})
        frame.push_back(byte);
    return frame;
}

std::optional<ReceivedFrame> FrameDecoder::broken() {
    body_.clear();
    return ReceivedFrame{false, {}};
}

std::optional<ReceivedFrame> FrameDecoder::push(std::uint8_t byte) {
    switch (state_) {
    case State::hunt:
        if (byte == SYN)
            state_ = State::syn;
        return std::nullopt;
    case State::syn:
        state_ = byte == DLE ? State::synDle : byte == SYN ? State::syn : State::hunt;
        return std::nullopt;
    case State::synDle:
        state_ = byte == STX ? State::body : byte == SYN ? State::syn : State::hunt;
        body_.clear();
        return std::nullopt;
    case State::body:
        if (byte == DLE) {
            state_ = State::bodyDle;
            return std::nullopt;
        }
        if (body_.size() == maxBodyLength) {
            state_ = State::hunt;
            return broken();
        }
        body_.push_back(byte);
        return std::nullopt;
    case State::bodyDle:
        if (byte == DLE && body_.size() < maxBodyLength) {
            body_.push_back(DLE);
            state_ = State::body;
            return std::nullopt;
        }
        if (byte == ETX) {
            state_ = State::fcsLow;
            return std::nullopt;
        }
        // The frame was cut short: DLE STX inside a body begins a new one, and a SYN may be the
        // start of the next frame's SYN DLE STX.
        state_ = byte == STX ? State::body : byte == SYN ? State::syn : State::hunt;
        return broken();
    case State::fcsLow:
        fcsLow_ = byte;
        state_ = State::fcsHigh;
        return std::nullopt;
    case State::fcsHigh: {
        state_ = State::hunt;
        const std::uint8_t etx[] = {ETX};
        const std::uint16_t fcs = static_cast<std::uint16_t>(fcsLow_ | byte << 8);
        ReceivedFrame frame{crc16(etx, crc16(body_)) == fcs, std::move(body_)};
        body_.clear();
        if (!frame.intact)
            frame.body.clear();
        return frame;
    }
    }
    return std::nullopt;
}

std::optional<Frame> parseFrame(Bytes body) {
    // Header length, then type; the header must lie inside the body.
    if (body.size() < 2 || body[0] == 0xFF || std::size_t{body[0]} + 1 > body.size())
        return std::nullopt;
    switch (body[1]) {
    case LR:
        return parseLinkRequest(body);
    case LT:
        return parseLinkTransfer(body);
    case LA:
        return parseLinkAcknowledge(body);
    case LD:
        return parseLinkDisconnect(body);
    default:
        return std::nullopt;
    }
}

ByteBuffer linkRequestReplyBody(std::uint8_t window) {
    // The header, then each parameter as its type, length and value. One list, not a list grown
    // by inserts: GCC 12 at -O3 warns falsely about inserting into a vector of bytes.
    // clang-format off
    return ByteBuffer{
        0x17, LR, constantParameter1,
        constantParameter2, 6, 0x01, 0x00, 0x00, 0x00, 0x00, 0xFF,
        framingModeParameter, 1, octetFraming,
        windowParameter, 1, window,
        infoFieldParameter, 2, 0x40, 0x00, // N401 = 64, little-endian
        optimisationParameter, 1, longFixedFields,
    };
    // clang-format on
}

ByteBuffer linkTransferBody(std::uint8_t sequence, Bytes data) {
    ByteBuffer body(3 + data.size());
    body[0] = 2;
    body[1] = LT;
    body[2] = sequence;
    std::copy(data.begin(), data.end(), body.begin() + 3);
    return body;
}

ByteBuffer linkAcknowledgeBody(std::uint8_t sequence, std::uint8_t credit) {
    return {3, LA, sequence, credit};
}

ByteBuffer linkDisconnectBody(std::uint8_t reason) {
    return {4, LD, 1, 1, reason};
}

} // namespace kestrelbay::mnp
