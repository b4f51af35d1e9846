#include "dock/DockCommand.h"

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

constexpr std::size_t padded(std::size_t length) {
    return (length + 3) & ~std::size_t{3};
}

void appendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | c >> 6);
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | c >> 12);
        out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | c >> 18);
        out += static_cast<char>(0x80 | (c >> 12 & 0x3F));
        out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// A name from the line is printed to a terminal and the status line: a control character
// (C0, DEL, C1) could move the cursor or start an escape sequence there.
bool isControl(char32_t c) {
    return c < 0x20 || (c >= 0x7F && c < 0xA0);
}

// NUL-terminated (or ending) UTF-16BE as UTF-8; a lone surrogate or a control character
// becomes U+FFFD.
std::string utf8FromUtf16BE(Bytes text) {
    std::string out;
    for (std::size_t at = 0; at + 1 < text.size(); at += 2) {
        char32_t unit = static_cast<char32_t>(text[at] << 8 | text[at + 1]);
        if (unit == 0)
            break;
        if (unit >= 0xD800 && unit < 0xDC00 && at + 3 < text.size()) {
            const char32_t low = static_cast<char32_t>(text[at + 2] << 8 | text[at + 3]);
            if (low >= 0xDC00 && low < 0xE000) {
                unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
                at += 2;
            }
        }
        const bool lone = unit >= 0xD800 && unit < 0xE000;
        appendUtf8(out, lone || isControl(unit) ? U'\uFFFD' : unit);
    }
    return out;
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
    if (versionLength > nameData.size() - 4)
        return std::nullopt;
    return utf8FromUtf16BE(nameData.subspan(4 + versionLength));
}

void CommandReader::push(Bytes bytes) {
    if (broken_)
        return;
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
    const std::size_t signatureSeen = std::min(rest.size(), std::size(signature));
    if (!std::equal(rest.begin(), rest.begin() + static_cast<std::ptrdiff_t>(signatureSeen),
                    std::begin(signature))) {
        broken_ = true;
        return std::nullopt;
    }
    if (rest.size() < headerLength)
        return std::nullopt;
    const std::uint32_t length = bigEndian32(rest.subspan(12));
    if (length > maxLength_) {
        broken_ = true;
        return std::nullopt;
    }
    if (rest.size() < headerLength + padded(length))
        return std::nullopt;
    const Bytes padding = rest.subspan(headerLength + length, padded(length) - length);
    if (strict_ && std::ranges::any_of(padding, [](std::uint8_t byte) { return byte != 0; })) {
        broken_ = true;
        return std::nullopt;
    }
    Command command{bigEndian32(rest.subspan(8)),
                    ByteBuffer(rest.begin() + headerLength, rest.begin() + headerLength + length)};
    at_ += headerLength + padded(length);
    return command;
}

} // namespace kestrelbay::dock
