#pragma once

#include "core/Types.h"

#include <cstddef>
#include <optional>
#include <span>

// UnpackBits as Apple TN1023 describes it: header h (signed) 0 ... 127 copies h + 1 literal
// bytes, -127 ... -1 repeats the next byte 1 - h times, -128 is a no-op. Empty when the
// data ends inside a packet.
namespace kestrelbay::PackBitsReader {

inline std::optional<ByteBuffer> unpackBits(std::span<const std::uint8_t> data) {
    ByteBuffer out;
    std::size_t i = 0;
    while (i < data.size()) {
        const auto header = static_cast<std::int8_t>(data[i++]);
        if (header == -128)
            continue;
        if (header >= 0) {
            const auto length = static_cast<std::size_t>(header) + 1;
            if (length > data.size() - i)
                return std::nullopt;
            out.insert(out.end(), data.begin() + static_cast<std::ptrdiff_t>(i),
                       data.begin() + static_cast<std::ptrdiff_t>(i + length));
            i += length;
            continue;
        }
        if (i >= data.size())
            return std::nullopt;
        out.insert(out.end(), static_cast<std::size_t>(1 - header), data[i++]);
    }
    return out;
}

} // namespace kestrelbay::PackBitsReader
