#pragma once

#include "core/Types.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

// The template's picture as a stream of row records (a count byte, then that many bytes of
// PackBits data), found by its structure alone, and the new rows written into its slots.
namespace kestrelbay::NewtonBackdropBitmapPatcher {

inline constexpr std::string_view errorDomain = "NewtonBackdropBitmapPatcher";

struct RowLayout {
    std::int64_t payloadOffset; // first payload byte, right after the count byte
    std::int64_t payloadLen;    // the count byte's value, 1 ... 255
    friend bool operator==(const RowLayout&, const RowLayout&) = default;
};

struct StreamLocation {
    std::int64_t start; // the first record's count byte
    std::int64_t total; // sum of the counts of its records
    friend bool operator==(const StreamLocation&, const StreamLocation&) = default;
};

std::optional<StreamLocation> locateBitmapStream(std::span<const std::uint8_t> package,
                                                 int rowCount);
std::vector<RowLayout> parseRowLayouts(std::span<const std::uint8_t> package, std::int64_t start,
                                       int rowCount);
ByteBuffer packBitsRow(std::span<const std::uint8_t> row);
ByteBuffer patchBitmap(ByteBuffer package, BackdropOrientation orientation,
                       const ByteBuffer& packedBitmap);

} // namespace kestrelbay::NewtonBackdropBitmapPatcher
