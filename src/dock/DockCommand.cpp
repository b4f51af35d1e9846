/*
 * Turns Dock commands into bytes and bytes back into commands. encodeCommand() writes signature,
 * code, unpadded length, data and zero fill. CommandReader takes bytes in whatever pieces push()
 * is given, and next() gives one whole command per call, so a caller repeats it until it gives
 * nothing. Nothing means that more bytes are needed or that the stream is broken; isBroken() tells
 * which. numberIn() and ownerName() read the data of a command already cut out.
 */
#include "dock/DockCommand.h"

#include "package/ShownText.h"

#include <algorithm>

namespace kestrelbay::dock {
namespace {

constexpr std::uint8_t signature[] = {'n', 'e', 'w', 't', 'd', 'o', 'c', 'k'};

std::uint32_t bigEndian32(Bytes bytes) {
    return static_cast<std::uint32_t>(bytes[0]) << 24 | static_cast<std::uint32_t>(bytes[1]) << 16 |
           static_cast<std::uint32_t>(bytes[2]) << 8 | static_cast<std::uint32_t>(bytes[3]);
}

void appendBigEndian32(ByteBuffer& out, std::uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(static_cast<std::uint8_t>(value >> shift));
}

// Rounds up to a multiple of 4: 5 becomes 8, while 0 and 4 stay as they are.
constexpr std::size_t padded(std::size_t length) {
    return (length + 3) & ~std::size_t{3};
}

} // namespace

std::string codeText(CommandCode code) {
    std::string text;
    for (int shift = 24; shift >= 0; shift -= 8) {
        const char c = static_cast<char>(code >> shift & 0xFF);
        text += c >= 0x20 && c < 0x7F ? c : '?';
    }
    return text;
}

ByteBuffer encodeCommand(CommandCode code, Bytes data) {
    ByteBuffer out(std::begin(signature), std::end(signature));
    out.reserve(headerLength + padded(data.size()));
    appendBigEndian32(out, code);
    appendBigEndian32(out, static_cast<std::uint32_t>(data.size()));
    out.insert(out.end(), data.begin(), data.end());
    out.resize(headerLength + padded(data.size()), 0); // the next command starts on a multiple of 4
    return out;
}

ByteBuffer encodeCommand(CommandCode code, std::int32_t value) {
    ByteBuffer data;
    appendBigEndian32(data, static_cast<std::uint32_t>(value));
    return encodeCommand(code, data);
}

// Exactly four bytes make a number; FF FF FF FE reads as -2.
std::optional<std::int32_t> numberIn(const Command& command) {
    if (command.data.size() != 4)
        return std::nullopt;
    return static_cast<std::int32_t>(bigEndian32(command.data));
}

std::optional<std::string> ownerName(Bytes nameData) {
    // L, then L bytes of version info, then the name.
    if (nameData.size() < 4)
        return std::nullopt;
    const std::uint32_t versionLength = bigEndian32(nameData);
    // The subtraction cannot wrap after the size check above; a length equal to the remainder
    // leaves an empty name.
    if (versionLength > nameData.size() - 4)
        return std::nullopt;
    return PackageReader::shownText(nameData.subspan(4 + versionLength));
}

void CommandReader::push(Bytes bytes) {
    if (broken_)
        return;
    // next() only moves at_ forward; the bytes it has passed are erased here, once for however
    // many commands were read.
    if (at_ > 0) {
        buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(at_));
        at_ = 0;
    }
    buffer_.insert(buffer_.end(), bytes.begin(), bytes.end());
}

std::optional<Command> CommandReader::next() {
    if (broken_)
        return std::nullopt;
    const Bytes rest = Bytes(buffer_).subspan(at_);
    // A signature cut short is compared as far as it goes: `new` waits for more, `nex` breaks the
    // stream at once.
    const std::size_t signatureSeen = std::min(rest.size(), std::size(signature));
    if (!std::equal(rest.begin(), rest.begin() + static_cast<std::ptrdiff_t>(signatureSeen),
                    std::begin(signature))) {
        broken_ = true;
        return std::nullopt;
    }
    if (rest.size() < headerLength)
        return std::nullopt;
    const std::uint32_t length = bigEndian32(rest.subspan(12));
    // Checked before waiting for the data, so an oversized length breaks the stream instead of
    // filling the buffer.
    if (length > maxLength_) {
        broken_ = true;
        return std::nullopt;
    }
    if (rest.size() < headerLength + padded(length))
        return std::nullopt;
    const Bytes padding = rest.subspan(headerLength + length, padded(length) - length);
    if (strict_ &&
        std::any_of(padding.begin(), padding.end(), [](std::uint8_t byte) { return byte != 0; })) {
        broken_ = true;
        return std::nullopt;
    }
    Command command{bigEndian32(rest.subspan(8)),
                    ByteBuffer(rest.begin() + headerLength, rest.begin() + headerLength + length)};
    at_ += headerLength + padded(length);
    return command;
}

} // namespace kestrelbay::dock
