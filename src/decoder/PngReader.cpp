#include "decoder/ColourConversion.h"
#include "decoder/Exif.h"
#include "decoder/Formats.h"

#include <memory>
#include <spng.h>
#include <vector>

namespace kestrelbay::PictureDecoder {
namespace {

// Chunks beyond this (a profile, text, EXIF) are refused rather than held in memory.
constexpr std::size_t maxChunkBytes = 16u << 20;
constexpr std::size_t maxChunkCache = 64u << 20;
// cHRM and gAMA store their values times 100,000.
constexpr double pngFixedPoint = 100000.0;

// Adam7: where each pass's columns start and how far apart they are.
constexpr int adam7FirstColumn[7] = {0, 4, 0, 2, 0, 1, 0};
constexpr int adam7ColumnStep[7] = {8, 8, 4, 4, 2, 2, 1};

struct ContextFree {
    void operator()(spng_ctx* context) const { spng_ctx_free(context); }
};
using Context = std::unique_ptr<spng_ctx, ContextFree>;

[[noreturn]] void failWith(int error) {
    // A stream that ends before the image data does, inside a chunk or inside the IDAT stream.
    if (error == SPNG_IO_EOF || error == SPNG_EIDAT_TOO_SHORT)
        fail(ErrorCode::endsEarly);
    if (error == SPNG_EWIDTH || error == SPNG_EHEIGHT || error == SPNG_EUSER_WIDTH ||
        error == SPNG_EUSER_HEIGHT || error == SPNG_EOVERFLOW)
        fail(ErrorCode::tooLarge);
    fail(ErrorCode::damaged);
}

void check(int result) {
    if (result != 0)
        failWith(result);
}

Context open(std::FILE* file) {
    Context context(spng_ctx_new(0));
    if (!context)
        throw std::bad_alloc();
    // Like other PNG readers: a damaged ancillary chunk is dropped, a damaged critical one fails.
    check(spng_set_crc_action(context.get(), SPNG_CRC_ERROR, SPNG_CRC_DISCARD));
    check(spng_set_image_limits(context.get(), PictureLimits::maxSide, PictureLimits::maxSide));
    check(spng_set_chunk_limits(context.get(), maxChunkBytes, maxChunkCache));
    check(spng_set_png_file(context.get(), file));
    return context;
}

// An ancillary chunk the picture may lack: absent is no failure.
template <typename Get>
bool present(Get get) {
    const int result = get();
    if (result == SPNG_ECHUNKAVAIL)
        return false;
    check(result);
    return true;
}

// The picture's colour space: an ICC profile first, then sRGB as declared, then gAMA (with
// cHRM where present); sRGB when it says nothing.
ColourConversion colourConversion(spng_ctx* context) {
    spng_iccp iccp{};
    if (present([&] { return spng_get_iccp(context, &iccp); }))
        return ColourConversion::fromIccProfile(
            std::span(reinterpret_cast<const std::uint8_t*>(iccp.profile), iccp.profile_len));
    std::uint8_t intent = 0;
    if (present([&] { return spng_get_srgb(context, &intent); }))
        return {};
    double gamma = 0.0;
    if (!present([&] { return spng_get_gama(context, &gamma); }))
        return {};
    std::optional<Chromaticities> primaries;
    spng_chrm_int chrm{};
    if (present([&] { return spng_get_chrm_int(context, &chrm); })) {
        const auto value = [](std::uint32_t stored) { return stored / pngFixedPoint; };
        primaries = Chromaticities{value(chrm.white_point_x), value(chrm.white_point_y),
                                   value(chrm.red_x),         value(chrm.red_y),
                                   value(chrm.green_x),       value(chrm.green_y),
                                   value(chrm.blue_x),        value(chrm.blue_y)};
    }
    return ColourConversion::fromGamma(gamma, primaries);
}

// 8-bit RGBA samples into working pixels: v becomes v * 257.
void widen(std::span<const std::uint8_t> samples, std::vector<WorkingPixel>& row) {
    for (std::size_t x = 0; x < row.size(); ++x) {
        const std::uint8_t* p = &samples[x * 4];
        row[x] = {std::uint16_t(p[0] * 257), std::uint16_t(p[1] * 257), std::uint16_t(p[2] * 257),
                  std::uint16_t(p[3] * 257)};
    }
}

} // namespace

PictureHeader readPngHeader(std::FILE* file) {
    const Context context = open(file);
    spng_ihdr ihdr{};
    check(spng_get_ihdr(context.get(), &ihdr));
    PictureHeader header{PictureFormat::png, {int(ihdr.width), int(ihdr.height)}};
    checkClaimedSize(header.stored);
    // Two rows of the widest pixels (the decoder's and the working one) and the inflate window.
    header.workingBytes = std::int64_t(ihdr.width) * 8 * 3 + (64 << 10);
    spng_exif exif{};
    if (present([&] { return spng_get_exif(context.get(), &exif); }))
        header.orientation = exifOrientation(
            std::span(reinterpret_cast<const std::uint8_t*>(exif.data), exif.length));
    return header;
}

void drawPng(std::FILE* file, const PictureHeader& header, const ReductionMaker& reduction,
             std::span<std::uint8_t> canvas) {
    const Context context = open(file);
    spng_ihdr ihdr{};
    check(spng_get_ihdr(context.get(), &ihdr));
    if (int(ihdr.width) != header.stored.width || int(ihdr.height) != header.stored.height)
        fail(ErrorCode::damaged);
    const ColourConversion toSrgb = colourConversion(context.get());
    GrayReduction reduced = reduction(header.stored);

    // Every colour type and bit depth, palette and colour key, arrives as RGBA: 16-bit samples
    // as they are, the others as 8-bit ones widened here (libspng's own widening is slower).
    const bool deep = ihdr.bit_depth == 16;
    check(spng_decode_image(
        context.get(), nullptr, 0,
        deep ? SPNG_FMT_RGBA16
             : (ihdr.color_type == SPNG_COLOR_TYPE_TRUECOLOR_ALPHA ? SPNG_FMT_PNG : SPNG_FMT_RGBA8),
        SPNG_DECODE_TRNS | SPNG_DECODE_PROGRESSIVE));
    const bool interlaced = ihdr.interlace_method != SPNG_INTERLACE_NONE;
    std::vector<WorkingPixel> row(ihdr.width, WorkingPixel{0, 0, 0, opaque});
    std::vector<std::uint8_t> narrow(deep ? 0 : std::size_t(ihdr.width) * 4);
    while (true) {
        spng_row_info info{};
        int result = spng_get_row_info(context.get(), &info);
        if (result == SPNG_EOI)
            break;
        check(result);
        result = deep
                     ? spng_decode_row(context.get(), row.data(), row.size() * sizeof(WorkingPixel))
                     : spng_decode_row(context.get(), narrow.data(), narrow.size());
        if (result != 0 && result != SPNG_EOI)
            failWith(result);
        if (!deep)
            widen(narrow, row);
        const int pass = interlaced ? info.pass : 6;
        toSrgb.apply(row);
        reduced.addRow(int(info.row_num), row, adam7FirstColumn[pass], adam7ColumnStep[pass]);
        if (result == SPNG_EOI)
            break;
    }
    reduced.composite(canvas);
}

} // namespace kestrelbay::PictureDecoder
