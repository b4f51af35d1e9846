#pragma once

#include "core/Types.h"

#include <initializer_list>
#include <string_view>

// Byte-building helpers for hand-made package fixtures, independent of the code under test.
namespace kestrelbay::testing {

inline ByteBuffer join(std::initializer_list<ByteBuffer> parts) {
    ByteBuffer out;
    for (const auto& part : parts) {
        out.insert(out.end(), part.begin(), part.end());
    }
    return out;
}

inline ByteBuffer repeat(std::size_t count, std::uint8_t value) {
    return ByteBuffer(count, value);
}

inline ByteBuffer ascii(std::string_view text) {
    return ByteBuffer(text.begin(), text.end());
}

// UTF-16BE of plain ASCII text: a 0x00 before every character.
inline ByteBuffer be16(std::string_view text) {
    ByteBuffer out;
    for (const char c : text) {
        out.push_back(0x00);
        out.push_back(static_cast<std::uint8_t>(c));
    }
    return out;
}

inline const ByteBuffer utf16Nul{0x00, 0x00};

} // namespace kestrelbay::testing
