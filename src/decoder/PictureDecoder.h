#pragma once

#include "decoder/GrayReduction.h"
#include "imaging/NewtonImageEncoder.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string_view>

// Kestrelbay's own picture decoder: PNG, JPEG and TIFF files streamed row by row, in one
// working format, straight into the gray canvas of a crop. No picture is ever held whole.
namespace kestrelbay::PictureDecoder {

inline constexpr std::string_view errorDomain = "PictureDecoder";

enum class ErrorCode {
    notAPicture = 1, // no format this decoder reads, or the file cannot be opened
    endsEarly = 2,   // the file stops before its picture data does
    damaged = 3,     // the picture data breaks its format's rules
    tooLarge = 4,    // the header claims more pixels than the limits allow
    otherFormat = 5, // a picture of a format this decoder does not read (GIF, BMP, WebP)
};

// What the formats' own libraries report, turned into the system's messages.
[[noreturn]] void fail(ErrorCode code);

namespace PictureLimits {
// Headers claiming more than this are refused before any pixel is read.
inline constexpr std::int64_t maxPixelCount = 200'000'000;
inline constexpr int maxSide = 100'000;
} // namespace PictureLimits

enum class PictureFormat { png, jpeg, tiff };

// The file name extensions of pictures, lower case: those of the formats read here, and those
// of the formats refused with a message naming the formats that are read.
inline constexpr std::string_view pictureExtensions[] = {"png",  "jpg", "jpeg", "jpe", "tif",
                                                         "tiff", "gif", "bmp",  "webp"};

struct PictureHeader {
    PictureFormat format;
    PixelSize stored;    // as the file holds it
    int orientation = 1; // EXIF orientation, 1-8
    // About how many bytes decoding takes at its peak, beyond the canvas.
    std::int64_t workingBytes = 0;
    PixelSize upright() const;
};

// The format named by a file's first bytes; none for any other file.
std::optional<PictureFormat> formatOf(std::span<const std::uint8_t> firstBytes);

// About how many bytes decoding the picture in this file takes at its peak; 0 when it is not a
// picture this decoder reads.
std::int64_t decodingFootprint(const std::filesystem::path& path);

// A picture file on disk. Opening reads its header (and refuses a file that is no picture of a
// readable format, or claims too many pixels); every drawing decodes the file again, so nothing
// of the picture stays in memory between drawings.
class PictureFile final : public GrayRasterSource {
public:
    // Throws DomainError of errorDomain.
    explicit PictureFile(std::filesystem::path path);

    const PictureHeader& header() const { return header_; }

    // Keeps the rows of the last decoding in memory when they take at most `maxBytes`, so that
    // drawing the picture again at the same decoding scale (a crop moved, another orientation)
    // reduces them again instead of decoding the file: the same canvas, far sooner. Off unless
    // asked for; the command line never holds a picture.
    void keepDecodedRows(std::size_t maxBytes) { keptLimit_ = maxBytes; }

    // Every row of the picture, in stored order, as decoded at the JPEG scale 1/2^halvings
    // (other formats at full size): decoded now and kept, unless they would take more than
    // keepDecodedRows allows. Throws DomainError as drawGray does.
    struct DecodedRows {
        PixelSize delivered;
        std::span<const WorkingPixel> pixels;
    };
    std::optional<DecodedRows> decodedRows(int halvings) const;
    const std::filesystem::path& path() const { return path_; }

    // The upright size.
    std::optional<PixelSize> bitmapPixelSize() const override;
    // Decodes the picture into `rect` on the canvas. Throws DomainError when its data turn out
    // damaged or cut short.
    bool drawGray(std::span<std::uint8_t> canvas, int width, int height,
                  const CropRect& rect) const override;

private:
    struct KeptRows {
        int halvings;
        PixelSize delivered;
        std::vector<WorkingPixel> pixels;
    };
    void replay(const KeptRows& rows, std::span<std::uint8_t> canvas, PixelSize size,
                const CropRect& rect) const;
    void decode(std::span<std::uint8_t> canvas, PixelSize size, const CropRect& rect,
                int halvings) const;

    std::filesystem::path path_;
    PictureHeader header_;
    std::size_t keptLimit_ = 0;
    mutable std::shared_ptr<const KeptRows> kept_;
};

} // namespace kestrelbay::PictureDecoder
