#pragma once

#include "imaging/NewtonImageEncoder.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

// Pictures for the decoder tests: drawn here as 16-bit RGBA, stored in every kind of file by
// ImageMagick, and read back by ImageMagick as the independent reference.
namespace kestrelbay::fixtures {

struct Rgba16 {
    std::uint16_t r, g, b, a;
    friend bool operator==(const Rgba16&, const Rgba16&) = default;
};

struct Image {
    int width = 0;
    int height = 0;
    std::vector<Rgba16> pixels;
    Rgba16& at(int x, int y) {
        return pixels[std::size_t(y) * std::size_t(width) + std::size_t(x)];
    }
};

// A folder of its own under the test's temporary directory, removed with the object.
class ScratchFolder {
public:
    ScratchFolder();
    ~ScratchFolder();
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;
    std::filesystem::path file(const std::string& name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

// Smooth colour ramps with a soft transparent edge when `alpha`, and a few hard edges.
Image colourful(int width, int height, bool alpha);
// A picture of gray only: every pixel has red = green = blue.
Image grayOnly(int width, int height);
// Black and white squares of one pixel.
Image checkerboard(int width, int height);

// Writes the image as a 16-bit PAM file, the lossless input every conversion starts from.
void writePam(const Image& image, const std::filesystem::path& path);

// Runs `convert` with these arguments; false when it fails or ImageMagick is missing.
bool convert(const std::vector<std::string>& arguments);
// The picture as ImageMagick decodes it, made upright by its orientation, as 16-bit RGBA.
Image referenceDecode(const std::filesystem::path& picture,
                      const std::vector<std::string>& conversion = {});

// The gray canvas that a picture drawn 1:1 gives: Rec. 709 luminance of the premultiplied
// colour over black.
std::vector<std::uint8_t> grayOverBlack(const Image& image);

// The largest difference between two canvases of the same size.
int largestDifference(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b);

} // namespace kestrelbay::fixtures
