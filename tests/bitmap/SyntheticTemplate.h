#pragma once

#include "bitmap/NewtonBackdropBitmapPatcher.h"

#include <cstdint>
#include <vector>

// A stand-in for a template package: a few junk bytes, one row record per slot length (its
// payload all zero, so no chain can start inside it), then the same junk again. Every
// record read from the junk lands on one of its zero bytes.
namespace kestrelbay::SyntheticTemplate {

struct Package {
    ByteBuffer bytes;
    std::int64_t start = 0;
    std::vector<NewtonBackdropBitmapPatcher::RowLayout> slots;
};

inline const ByteBuffer junk = {0x00, 0x01, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00};

inline Package make(const std::vector<int>& slotLengths) {
    Package result;
    result.bytes = junk;
    result.start = static_cast<std::int64_t>(result.bytes.size());
    for (const int length : slotLengths) {
        result.bytes.push_back(static_cast<std::uint8_t>(length));
        result.slots.push_back({static_cast<std::int64_t>(result.bytes.size()), length});
        result.bytes.insert(result.bytes.end(), static_cast<std::size_t>(length), 0);
    }
    result.bytes.insert(result.bytes.end(), junk.begin(), junk.end());
    return result;
}

inline Package make(int rowCount, int slotLength) {
    return make(std::vector<int>(static_cast<std::size_t>(rowCount), slotLength));
}

} // namespace kestrelbay::SyntheticTemplate
