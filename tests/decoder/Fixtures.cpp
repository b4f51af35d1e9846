/*
 * Draws synthetic pictures from formulas, passes them to ImageMagick's convert as PAM files, and
 * reads convert's own decoding back through a pipe. The usual path is to draw an image, save it
 * with writePam, store it in the format under test with convert, then reduce the result of
 * referenceDecode with grayOverBlack and compare canvases with largestDifference. Both routes to
 * convert build their shell line in commandLine, so the quoting is done in one place. A
 * ScratchFolder has to outlive every use of the files in it, because its destructor deletes them.
 */
#include "Fixtures.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <random>
#include <stdexcept>
#include <sys/wait.h>

namespace kestrelbay::fixtures {
namespace {

// Inside single quotes the shell interprets nothing, so only a single quote needs care: it closes
// the string, adds an escaped quote and opens a new string. The argument it's becomes 'it'\''s'.
std::string quoted(const std::string& argument) {
    std::string out = "'";
    for (const char c : argument)
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

std::string commandLine(const std::vector<std::string>& arguments) {
    std::string line = "convert";
    for (const std::string& argument : arguments)
        line += ' ' + quoted(argument);
    return line;
}

// Clamping comes first so that the rounded value fits 16 bits: 0.5 gives 32767.5, which lround
// takes to 32768, and 1.2 gives 65535.
std::uint16_t ramp(double fraction) {
    return std::uint16_t(std::lround(std::clamp(fraction, 0.0, 1.0) * 65535.0));
}

} // namespace

ScratchFolder::ScratchFolder() {
    std::random_device random;
    path_ = std::filesystem::temp_directory_path() /
            ("kb-decoder-" + std::to_string(random()) + std::to_string(random()));
    std::filesystem::create_directories(path_);
}

ScratchFolder::~ScratchFolder() {
    // With an error_code, remove_all reports failure instead of throwing; an exception leaving a
    // destructor would end the program.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

Image colourful(int width, int height, bool alpha) {
    Image image{width, height, std::vector<Rgba16>(std::size_t(width) * std::size_t(height))};
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // Pixel centres are sampled, so with a width of 48 fx runs from 0.5/48 to 47.5/48 and
            // never reaches 0 or 1.
            const double fx = (x + 0.5) / width;
            const double fy = (y + 0.5) / height;
            // Cells of 7 by 5 pixels, of which every third along a row or column has its green
            // ramp reversed: x = 7, y = 10 gives 1 + 2 = 3, so that cell is flipped.
            const bool edge = (x / 7 + y / 5) % 3 == 0;
            // Opaque up to 0.25 from the centre, then falling; at the corners, about 0.707 away,
            // some 0.09 is left.
            const double edgeAlpha =
                alpha ? std::clamp(1.5 - 2.0 * std::hypot(fx - 0.5, fy - 0.5), 0.0, 1.0) : 1.0;
            image.at(x, y) = {ramp(fx), ramp(edge ? 1.0 - fy : fy),
                              ramp(0.5 + 0.5 * std::sin(6 * fx * fy)), ramp(edgeAlpha)};
        }
    }
    return image;
}

Image grayOnly(int width, int height) {
    Image image = colourful(width, height, false);
    // Works in 8-bit steps and scales back by 257, so the grays survive storage in 8 bits exactly.
    // Red 65535 with green 0 gives 255 * 3 / 4 = 191, stored as 191 * 257 = 49087.
    for (Rgba16& pixel : image.pixels)
        pixel.g = pixel.b = pixel.r = std::uint16_t((pixel.r / 257 * 3 + pixel.g / 257) / 4 * 257);
    return image;
}

Image checkerboard(int width, int height) {
    Image image{width, height, std::vector<Rgba16>(std::size_t(width) * std::size_t(height))};
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // Every block of two by two pixels holds two white and two black ones, so its average
            // is middle gray.
            const std::uint16_t v = (x + y) % 2 ? 65535 : 0;
            image.at(x, y) = {v, v, v, 65535};
        }
    return image;
}

void writePam(const Image& image, const std::filesystem::path& path) {
    std::ofstream out(path, std::ios::binary);
    out << "P7\nWIDTH " << image.width << "\nHEIGHT " << image.height
        << "\nDEPTH 4\nMAXVAL 65535\nTUPLTYPE RGB_ALPHA\nENDHDR\n";
    for (const Rgba16& pixel : image.pixels)
        for (const std::uint16_t v : {pixel.r, pixel.g, pixel.b, pixel.a}) {
            // Splitting by shifts writes the most significant byte first, as PAM requires,
            // whatever the byte order of the machine.
            const char bytes[2] = {char(v >> 8), char(v & 0xFF)};
            out.write(bytes, 2);
        }
    if (!out)
        throw std::runtime_error("cannot write " + path.string());
}

bool convert(const std::vector<std::string>& arguments) {
    const std::string line = commandLine(arguments) + " 2>/dev/null";
    const int status = std::system(line.c_str());
    // A shell that cannot find the program exits with 127, so a missing ImageMagick is caught by
    // the exit status, not by the -1.
    return status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

Image referenceDecode(const std::filesystem::path& picture,
                      const std::vector<std::string>& conversion) {
    // ImageMagick prints the size first, then the raw samples.
    std::vector<std::string> arguments{picture.string() + "[0]", "-auto-orient"};
    // These options follow the orientation and precede the size output, so a rotation among them
    // also changes the width and height read below.
    arguments.insert(arguments.end(), conversion.begin(), conversion.end());
    arguments.insert(arguments.end(), {"-format", "%w %h\n", "-write", "info:-", "-depth", "16",
                                       "-endian", "MSB", "-colorspace", "sRGB", "rgba:-"});
    const std::string line = commandLine(arguments);
    std::FILE* pipe = popen(line.c_str(), "r");
    if (!pipe)
        throw std::runtime_error("cannot run convert");
    Image image;
    if (std::fscanf(pipe, "%d %d\n", &image.width, &image.height) != 2) {
        pclose(pipe);
        throw std::runtime_error("convert could not read " + picture.string());
    }
    image.pixels.resize(std::size_t(image.width) * std::size_t(image.height));
    for (Rgba16& pixel : image.pixels) {
        std::uint8_t bytes[8];
        // When the stream ends early, the remaining pixels keep the zeros that resize gave them.
        if (std::fread(bytes, 1, 8, pipe) != 8)
            break;
        // The raw samples are most significant byte first.
        const auto sample = [&](int i) {
            return std::uint16_t(bytes[2 * i] << 8 | bytes[2 * i + 1]);
        };
        pixel = {sample(0), sample(1), sample(2), sample(3)};
    }
    pclose(pipe);
    return image;
}

std::vector<std::uint8_t> grayOverBlack(const Image& image) {
    std::vector<std::uint8_t> gray;
    gray.reserve(image.pixels.size());
    for (const Rgba16& p : image.pixels) {
        // The weights add up to 1, so white gives 65535 / 257 = 255. Black beneath adds nothing,
        // hence the plain product with alpha: white at alpha 32768 gives 127.502, rounded to 128.
        const double luma = (0.2126 * p.r + 0.7152 * p.g + 0.0722 * p.b) / 257.0;
        gray.push_back(std::uint8_t(std::lround(luma * p.a / 65535.0)));
    }
    return gray;
}

int largestDifference(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b) {
    // Two bytes differ by 255 at most, so 256 exceeds any tolerance that real differences could
    // meet.
    if (a.size() != b.size())
        return 256;
    int largest = 0;
    for (std::size_t i = 0; i < a.size(); ++i)
        largest = std::max(largest, std::abs(int(a[i]) - int(b[i])));
    return largest;
}

} // namespace kestrelbay::fixtures
