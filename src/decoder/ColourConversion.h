#pragma once

#include "decoder/GrayReduction.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <span>

namespace kestrelbay::PictureDecoder {

// The chromaticities of a picture's white point and primaries (CIE xy).
struct Chromaticities {
    double whiteX, whiteY, redX, redY, greenX, greenY, blueX, blueY;
};

// Converts working pixels from a picture's own colour space into sRGB, in place; alpha is kept.
// An empty conversion leaves pixels as they are (the picture is sRGB already, or its profile
// is not an RGB profile this system converts).
class ColourConversion {
public:
    ColourConversion() = default;
    // From an embedded ICC profile; empty when it is not a usable RGB profile.
    static ColourConversion fromIccProfile(std::span<const std::uint8_t> profile);
    // From a stored gamma (the exponent that encoded the samples, as PNG's gAMA gives it) and,
    // where known, the primaries; sRGB primaries otherwise.
    static ColourConversion fromGamma(double encodingGamma,
                                      const std::optional<Chromaticities>& primaries);

    explicit operator bool() const { return transform_ != nullptr; }
    void apply(std::span<WorkingPixel> pixels) const;

private:
    void adopt(void* transform);
    std::shared_ptr<void> transform_; // a Little CMS transform
};

} // namespace kestrelbay::PictureDecoder
