#include "decoder/ColourConversion.h"
#include "decoder/Formats.h"

#include <cstdarg>
#include <cstring>
#include <memory>
#include <string>
#include <tiffio.h>
#include <vector>

namespace kestrelbay::PictureDecoder {
namespace {

// No single allocation of libtiff's may exceed this (a strip, a tile, a table).
constexpr tmsize_t maxSingleAllocation = tmsize_t(256) << 20;

// libtiff's messages are gathered here; the first error decides how the picture is refused.
struct Diagnostics {
    std::string firstError;
};

int onError(TIFF*, void* user, const char*, const char* format, va_list arguments) {
    auto* diagnostics = static_cast<Diagnostics*>(user);
    if (diagnostics->firstError.empty()) {
        char text[512];
        std::vsnprintf(text, sizeof text, format, arguments);
        diagnostics->firstError = text;
    }
    return 1;
}

int onWarning(TIFF*, void*, const char*, const char*, va_list) {
    return 1; // unknown tags and the like are no reason to refuse a picture
}

// libtiff names a file cut short by the read that came up short (a directory, which writers
// often put last, or a strip or tile).
[[noreturn]] void failWith(const Diagnostics& diagnostics) {
    const std::string& error = diagnostics.firstError;
    for (const char* cut : {"Read error", "Not enough data", "Unexpected end", "Premature end",
                            "Can not read TIFF directory"})
        if (error.find(cut) != std::string::npos)
            fail(ErrorCode::endsEarly);
    fail(ErrorCode::damaged);
}

// libtiff reads through these from the open file, which stays the caller's to close.
tmsize_t readFile(thandle_t handle, void* data, tmsize_t size) {
    return tmsize_t(std::fread(data, 1, std::size_t(size), static_cast<std::FILE*>(handle)));
}
tmsize_t writeFile(thandle_t, void*, tmsize_t) {
    return 0;
}
toff_t seekFile(thandle_t handle, toff_t offset, int whence) {
    auto* file = static_cast<std::FILE*>(handle);
    if (offset > toff_t(INT64_MAX) || fseeko(file, off_t(offset), whence) != 0)
        return toff_t(-1);
    return toff_t(ftello(file));
}
int closeFile(thandle_t) {
    return 0;
}
toff_t fileSize(thandle_t handle) {
    auto* file = static_cast<std::FILE*>(handle);
    const off_t at = ftello(file);
    fseeko(file, 0, SEEK_END);
    const off_t size = ftello(file);
    fseeko(file, at, SEEK_SET);
    return toff_t(size);
}

struct TiffClose {
    void operator()(TIFF* tiff) const { TIFFClose(tiff); }
};
using Tiff = std::unique_ptr<TIFF, TiffClose>;

struct Opened {
    Tiff tiff;
    std::unique_ptr<Diagnostics> diagnostics;
};

Opened open(std::FILE* file) {
    auto diagnostics = std::make_unique<Diagnostics>();
    TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
    if (!options)
        throw std::bad_alloc();
    TIFFOpenOptionsSetMaxSingleMemAlloc(options, maxSingleAllocation);
    TIFFOpenOptionsSetErrorHandlerExtR(options, onError, diagnostics.get());
    TIFFOpenOptionsSetWarningHandlerExtR(options, onWarning, nullptr);
    // "m": no memory mapping; the picture is read as it is needed.
    Tiff tiff(TIFFClientOpenExt("picture", "rm", file, readFile, writeFile, seekFile, closeFile,
                                fileSize, nullptr, nullptr, options));
    TIFFOpenOptionsFree(options);
    if (!tiff)
        failWith(*diagnostics);
    return {std::move(tiff), std::move(diagnostics)};
}

PixelSize sizeOf(TIFF* tiff) {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &height);
    if (width > std::uint32_t(PictureLimits::maxSide) ||
        height > std::uint32_t(PictureLimits::maxSide))
        fail(ErrorCode::tooLarge);
    return {int(width), int(height)};
}

ColourConversion colourConversion(TIFF* tiff) {
    std::uint16_t photometric = PHOTOMETRIC_MINISBLACK;
    TIFFGetFieldDefaulted(tiff, TIFFTAG_PHOTOMETRIC, &photometric);
    std::uint32_t length = 0;
    void* profile = nullptr;
    if (photometric != PHOTOMETRIC_RGB && photometric != PHOTOMETRIC_YCBCR)
        return {};
    if (!TIFFGetField(tiff, TIFFTAG_ICCPROFILE, &length, &profile) || !profile)
        return {};
    return ColourConversion::fromIccProfile(
        std::span(static_cast<const std::uint8_t*>(profile), length));
}

// The rows read at once: a strip or a row of tiles, so that each is decoded once.
int bandHeight(TIFF* tiff, int height) {
    std::uint32_t rows = 0;
    if (TIFFIsTiled(tiff))
        TIFFGetField(tiff, TIFFTAG_TILELENGTH, &rows);
    else
        TIFFGetFieldDefaulted(tiff, TIFFTAG_ROWSPERSTRIP, &rows);
    return rows == 0 ? height : int(std::min<std::uint32_t>(rows, std::uint32_t(height)));
}

// libtiff's raster holds premultiplied 8-bit ABGR words.
std::uint16_t unpremultiplied(std::uint32_t value, std::uint32_t alpha) {
    if (alpha == 255)
        return std::uint16_t(value * 257);
    return alpha == 0
               ? 0
               : std::uint16_t(std::min<std::uint32_t>(65535, (value * 65535 + alpha / 2) / alpha));
}

void toWorking(const std::uint32_t* raster, std::vector<WorkingPixel>& row) {
    for (std::size_t x = 0; x < row.size(); ++x) {
        const std::uint32_t p = raster[x];
        const std::uint32_t alpha = TIFFGetA(p);
        row[x] = {unpremultiplied(TIFFGetR(p), alpha), unpremultiplied(TIFFGetG(p), alpha),
                  unpremultiplied(TIFFGetB(p), alpha), std::uint16_t(alpha * 257)};
    }
}

struct RgbaImage {
    TIFFRGBAImage image{};
    bool begun = false;
    ~RgbaImage() {
        if (begun)
            TIFFRGBAImageEnd(&image);
    }
};

} // namespace

PictureHeader readTiffHeader(std::FILE* file) {
    const Opened opened = open(file);
    std::uint16_t orientation = ORIENTATION_TOPLEFT;
    TIFFGetFieldDefaulted(opened.tiff.get(), TIFFTAG_ORIENTATION, &orientation);
    const PixelSize size = sizeOf(opened.tiff.get());
    // A band as libtiff decodes it and as its 32-bit raster.
    const std::int64_t band = bandHeight(opened.tiff.get(), std::max(1, size.height));
    return {PictureFormat::tiff, size, orientation >= 1 && orientation <= 8 ? int(orientation) : 1,
            std::int64_t(size.width) * band * 4 * 2};
}

void drawTiff(std::FILE* file, const PictureHeader& header, const ReductionMaker& reduction,
              std::span<std::uint8_t> canvas) {
    const Opened opened = open(file);
    TIFF* tiff = opened.tiff.get();
    if (sizeOf(tiff) != header.stored)
        fail(ErrorCode::damaged);
    const ColourConversion toSrgb = colourConversion(tiff);
    char message[1024] = {};
    RgbaImage rgba;
    if (!TIFFRGBAImageOK(tiff, message) || !TIFFRGBAImageBegin(&rgba.image, tiff, 1, message))
        failWith(*opened.diagnostics);
    rgba.begun = true;
    // The rows come as stored; the orientation is applied with every other format's.
    rgba.image.req_orientation = rgba.image.orientation;

    const int width = header.stored.width;
    const int height = header.stored.height;
    GrayReduction reduced = reduction(header.stored);
    const int band = bandHeight(tiff, height);
    std::vector<std::uint32_t> raster(std::size_t(width) * std::size_t(band));
    std::vector<WorkingPixel> row(static_cast<std::size_t>(width));
    for (int top = 0; top < height; top += band) {
        const int rows = std::min(band, height - top);
        rgba.image.row_offset = top;
        rgba.image.col_offset = 0;
        if (!TIFFRGBAImageGet(&rgba.image, raster.data(), std::uint32_t(width),
                              std::uint32_t(rows)))
            failWith(*opened.diagnostics);
        for (int y = 0; y < rows; ++y) {
            toWorking(raster.data() + std::size_t(y) * std::size_t(width), row);
            toSrgb.apply(row);
            reduced.addRow(top + y, row);
        }
    }
    reduced.composite(canvas);
}

} // namespace kestrelbay::PictureDecoder
