#pragma once

#include "core/Types.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

// Dock commands as they travel inside the MNP data stream: 'newt' 'dock', a four-letter
// command, a big-endian 32-bit length without padding, the data, and zero bytes up to the next
// multiple of four.
namespace kestrelbay::dock {

using Bytes = std::span<const std::uint8_t>;
using CommandCode = std::uint32_t;

constexpr CommandCode commandCode(const char (&letters)[5]) {
    return static_cast<CommandCode>(static_cast<std::uint8_t>(letters[0])) << 24 |
           static_cast<CommandCode>(static_cast<std::uint8_t>(letters[1])) << 16 |
           static_cast<CommandCode>(static_cast<std::uint8_t>(letters[2])) << 8 |
           static_cast<CommandCode>(static_cast<std::uint8_t>(letters[3]));
}

inline constexpr CommandCode requestToDock = commandCode("rtdk");
inline constexpr CommandCode initiateDocking = commandCode("dock");
inline constexpr CommandCode newtonName = commandCode("name");
inline constexpr CommandCode setTimeout = commandCode("stim");
inline constexpr CommandCode result = commandCode("dres");
inline constexpr CommandCode loadPackage = commandCode("lpkg");
inline constexpr CommandCode disconnect = commandCode("disc");
inline constexpr CommandCode hello = commandCode("helo");
// The Newton cancels what is going on; the desktop acknowledges.
inline constexpr CommandCode operationCanceled = commandCode("opca");
inline constexpr CommandCode operationCanceledAck = commandCode("ocaa");

inline constexpr std::size_t headerLength = 16;
// The Newton's own commands in an install are a few hundred bytes at most.
inline constexpr std::uint32_t maxIncomingLength = 0x10000;

std::string codeText(CommandCode code);

struct Command {
    CommandCode code = 0;
    ByteBuffer data;
};

ByteBuffer encodeCommand(CommandCode code, Bytes data);
// A command whose data is one signed 32-bit number, as `dock`, `stim` and `dres` are.
ByteBuffer encodeCommand(CommandCode code, std::int32_t value);
std::optional<std::int32_t> numberIn(const Command& command);

// The owner's name from the data of `name`: a version block of the length it gives, then
// NUL-terminated UTF-16BE, as UTF-8. Nothing when the lengths do not fit.
std::optional<std::string> ownerName(Bytes nameData);

// Cuts the byte stream into commands. A stream that does not start with 'newt' 'dock' where a
// command must start, or announces more than its longest command, is broken for good.
class CommandReader {
public:
    // A strict reader also takes padding that is not zero for a broken stream.
    explicit CommandReader(std::uint32_t maxLength = maxIncomingLength, bool strict = false)
        : maxLength_(maxLength), strict_(strict) {}
    std::optional<Command> next();
    void push(Bytes bytes);
    bool isBroken() const { return broken_; }

private:
    ByteBuffer buffer_;
    std::size_t at_ = 0;
    std::uint32_t maxLength_;
    bool strict_;
    bool broken_ = false;
};

} // namespace kestrelbay::dock
