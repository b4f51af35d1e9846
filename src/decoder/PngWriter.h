#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace kestrelbay::PictureDecoder {

// An 8-bit gray PNG of width x height from one byte per pixel, rows from the top. Throws
// std::invalid_argument when the bytes do not match the size, DomainError when encoding fails.
std::vector<std::uint8_t> encodeGrayPng(std::span<const std::uint8_t> gray, int width, int height);

} // namespace kestrelbay::PictureDecoder
