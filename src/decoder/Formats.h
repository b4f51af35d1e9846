#pragma once

#include "decoder/GrayReduction.h"
#include "decoder/PictureDecoder.h"

#include <cstdio>
#include <functional>

// The format readers behind PictureFile. Each reads from an open file positioned at its start.
namespace kestrelbay::PictureDecoder {

// Refuses a header claiming a size beyond the limits.
void checkClaimedSize(PixelSize size);

PictureHeader readPngHeader(std::FILE* file);
PictureHeader readJpegHeader(std::FILE* file);
PictureHeader readTiffHeader(std::FILE* file);

// Decodes the picture into the reduction made by `reduction` for the size the format delivers
// its rows at (JPEG reduces by its DCT scales where the crop allows), then composites it.
using ReductionMaker = std::function<GrayReduction(PixelSize delivered)>;
void drawPng(std::FILE* file, const PictureHeader& header, const ReductionMaker& reduction,
             std::span<std::uint8_t> canvas);
void drawJpeg(std::FILE* file, const PictureHeader& header, const ReductionMaker& reduction,
              std::span<std::uint8_t> canvas, int halvings);
void drawTiff(std::FILE* file, const PictureHeader& header, const ReductionMaker& reduction,
              std::span<std::uint8_t> canvas);

} // namespace kestrelbay::PictureDecoder
