#pragma once

#include <cstdint>
#include <span>

namespace kestrelbay::PictureDecoder {

// The Orientation tag (0x0112) of EXIF data laid out as a TIFF file ("II*\0" or "MM\0*" first,
// as a PNG eXIf chunk holds it, or a JPEG APP1 segment after its "Exif\0\0"); 1 when the data
// holds none or the value is not 1-8.
int exifOrientation(std::span<const std::uint8_t> tiff);

} // namespace kestrelbay::PictureDecoder
