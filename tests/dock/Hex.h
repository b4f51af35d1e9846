/*
 * Turns hex text into bytes by pairing digits in the order they come: `1` waits in high until `6`
 * makes it 0x16.
 */
#pragma once

#include "core/Types.h"

#include <string_view>

namespace kestrelbay::docktest {

// "16 10 02" as bytes; anything but hex digits separates.
inline ByteBuffer hexBytes(std::string_view text) {
    ByteBuffer bytes;
    int high = -1;
    for (const char c : text) {
        const int digit = c >= '0' && c <= '9'   ? c - '0'
                          : c >= 'a' && c <= 'f' ? c - 'a' + 10
                          : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                                 : -1;
        // Skipped without touching high; a digit still waiting at the end of the text adds no
        // byte.
        if (digit < 0)
            continue;
        if (high < 0) {
            high = digit;
        } else {
            bytes.push_back(static_cast<std::uint8_t>(high << 4 | digit));
            high = -1;
        }
    }
    return bytes;
}

} // namespace kestrelbay::docktest
