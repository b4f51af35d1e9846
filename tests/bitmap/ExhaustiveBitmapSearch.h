#pragma once

#include "bitmap/NewtonBackdropBitmapPatcher.h"

#include <cstdint>
#include <optional>
#include <span>

// The search by its plain definition: every start s < n - 2 reads rowCount records one after
// another; the largest total wins, the earliest start among equal totals. It reads up to
// n * rowCount bytes and serves as the reference for the fast search.
namespace kestrelbay::ExhaustiveBitmapSearch {

inline std::optional<NewtonBackdropBitmapPatcher::StreamLocation>
locate(std::span<const std::uint8_t> package, int rowCount) {
    const auto n = static_cast<std::int64_t>(package.size());
    if (rowCount <= 0 || n < 10)
        return std::nullopt;
    std::optional<NewtonBackdropBitmapPatcher::StreamLocation> best;
    for (std::int64_t s = 0; s < n - 2; ++s) {
        std::int64_t p = s;
        std::int64_t total = 0;
        bool candidate = true;
        for (int row = 0; row < rowCount && candidate; ++row) {
            const std::int64_t count = p < n ? package[static_cast<std::size_t>(p)] : 0;
            candidate = count != 0 && p + 1 + count <= n;
            total += count;
            p += 1 + count;
        }
        if (candidate && (!best || total > best->total))
            best = NewtonBackdropBitmapPatcher::StreamLocation{s, total};
    }
    return best;
}

} // namespace kestrelbay::ExhaustiveBitmapSearch
