#pragma once

#include <cstdint>

namespace kestrelbay {

// Rec. 709 luminance in 16-bit fixed point; the weights sum to one, so gray stays gray.
inline constexpr std::uint32_t lumaRed = 13933;
inline constexpr std::uint32_t lumaGreen = 46871;
inline constexpr std::uint32_t lumaBlue = 4732;
static_assert(lumaRed + lumaGreen + lumaBlue == 1u << 16);

// The gray of a colour, rounded to the nearest byte.
constexpr std::uint32_t luma(std::uint32_t red, std::uint32_t green, std::uint32_t blue) {
    return (lumaRed * red + lumaGreen * green + lumaBlue * blue + (1u << 15)) >> 16;
}

} // namespace kestrelbay
