#include "decoder/ColourConversion.h"
#include "decoder/Exif.h"
#include "decoder/Formats.h"

#include <csetjmp>
#include <cstdlib>
#include <cstring>
#include <vector>
// clang-format off
#include <jpeglib.h>
#include <jerror.h>
// clang-format on

namespace kestrelbay::PictureDecoder {
namespace {

constexpr int exifMarker = JPEG_APP0 + 1;
constexpr int iccMarker = JPEG_APP0 + 2;
constexpr std::size_t maxMarkerLength = 0xFFFF;
constexpr std::uint8_t exifSignature[] = {'E', 'x', 'i', 'f', 0, 0};

// libjpeg reports failures by calling back; they jump out of the library to the call that
// started the work, which turns them into the system's errors.
struct Errors {
    jpeg_error_mgr manager;
    std::jmp_buf jump;
    ErrorCode code = ErrorCode::damaged;
};

[[noreturn]] void jumpOut(j_common_ptr info, ErrorCode code) {
    auto* errors = reinterpret_cast<Errors*>(info->err);
    errors->code = code;
    std::longjmp(errors->jump, 1);
}

[[noreturn]] void onError(j_common_ptr info) {
    const int code = info->err->msg_code;
    jumpOut(info, code == JERR_INPUT_EMPTY || code == JERR_INPUT_EOF ? ErrorCode::endsEarly
                                                                     : ErrorCode::damaged);
}

// Warnings about damaged data are borne, as other readers bear them; a file that ends before
// its data would otherwise come out padded with gray.
void onMessage(j_common_ptr info, int level) {
    if (level < 0 && info->err->msg_code == JWRN_JPEG_EOF)
        jumpOut(info, ErrorCode::endsEarly);
}

// Runs one libjpeg call; its failure throws. Nothing with a destructor lives inside `call`.
template <typename Call>
void guarded(Errors& errors, Call&& call) {
    if (setjmp(errors.jump))
        fail(errors.code);
    call();
}

class Decompression {
public:
    explicit Decompression(std::FILE* file) {
        info_.err = jpeg_std_error(&errors_.manager);
        errors_.manager.error_exit = onError;
        errors_.manager.emit_message = onMessage;
        guarded(errors_, [&] { jpeg_create_decompress(&info_); });
        jpeg_stdio_src(&info_, file);
        try {
            guarded(errors_, [&] {
                jpeg_save_markers(&info_, exifMarker, maxMarkerLength);
                jpeg_save_markers(&info_, iccMarker, maxMarkerLength);
                jpeg_read_header(&info_, TRUE);
            });
        } catch (...) {
            // No destructor runs for an object whose constructor failed.
            jpeg_destroy_decompress(&info_);
            throw;
        }
    }
    ~Decompression() { jpeg_destroy_decompress(&info_); }
    Decompression(const Decompression&) = delete;
    Decompression& operator=(const Decompression&) = delete;

    jpeg_decompress_struct& info() { return info_; }
    Errors& errors() { return errors_; }

private:
    jpeg_decompress_struct info_{};
    Errors errors_{};
};

int orientationOf(const jpeg_decompress_struct& info) {
    for (jpeg_saved_marker_ptr marker = info.marker_list; marker; marker = marker->next) {
        if (marker->marker == exifMarker && marker->data_length > sizeof exifSignature &&
            std::memcmp(marker->data, exifSignature, sizeof exifSignature) == 0)
            return exifOrientation(
                std::span(marker->data, marker->data_length).subspan(sizeof exifSignature));
    }
    return 1;
}

ColourConversion colourConversion(Decompression& jpeg) {
    JOCTET* profile = nullptr;
    unsigned int length = 0;
    bool found = false;
    guarded(jpeg.errors(), [&] { found = jpeg_read_icc_profile(&jpeg.info(), &profile, &length); });
    if (!found)
        return {};
    const ColourConversion conversion =
        ColourConversion::fromIccProfile(std::span(profile, length));
    std::free(profile);
    return conversion;
}

std::uint16_t widened(std::uint8_t value) {
    return std::uint16_t(value * 257);
}

// Adobe's CMYK JPEGs store inverted inks: each stored value is the share of light left, so
// red is "cyan" times "black".
std::uint16_t inkProduct(std::uint8_t ink, std::uint8_t black) {
    // 255 x 255 x 65535 needs 32 bits without a sign.
    return std::uint16_t((std::uint32_t(ink) * black * 65535u + 255 * 255 / 2) / (255 * 255));
}

void toWorking(const std::vector<JSAMPLE>& samples, J_COLOR_SPACE space,
               std::vector<WorkingPixel>& row) {
    for (std::size_t x = 0; x < row.size(); ++x) {
        WorkingPixel& pixel = row[x];
        if (space == JCS_GRAYSCALE) {
            const std::uint16_t gray = widened(samples[x]);
            pixel = {gray, gray, gray, opaque};
        } else if (space == JCS_CMYK) {
            const JSAMPLE* p = &samples[x * 4];
            pixel = {inkProduct(p[0], p[3]), inkProduct(p[1], p[3]), inkProduct(p[2], p[3]),
                     opaque};
        } else {
            const JSAMPLE* p = &samples[x * 3];
            pixel = {widened(p[0]), widened(p[1]), widened(p[2]), opaque};
        }
    }
}

} // namespace

PictureHeader readJpegHeader(std::FILE* file) {
    Decompression jpeg(file);
    const jpeg_decompress_struct& info = jpeg.info();
    const std::int64_t width = info.image_width;
    // A row group of every component; a progressive JPEG keeps every coefficient, at full
    // size whatever the scale it is decoded at.
    const std::int64_t rows = width * 16 * 3 * 2;
    const std::int64_t coefficients =
        info.progressive_mode
            ? width * std::int64_t(info.image_height) * 2 * std::int64_t(info.num_components)
            : 0;
    return {PictureFormat::jpeg,
            {int(info.image_width), int(info.image_height)},
            orientationOf(info),
            rows + coefficients};
}

void drawJpeg(std::FILE* file, const PictureHeader& header, const ReductionMaker& reduction,
              std::span<std::uint8_t> canvas, int halvings) {
    Decompression jpeg(file);
    jpeg_decompress_struct& info = jpeg.info();
    if (int(info.image_width) != header.stored.width ||
        int(info.image_height) != header.stored.height)
        fail(ErrorCode::damaged);
    const ColourConversion toSrgb = info.jpeg_color_space == JCS_GRAYSCALE ||
                                            info.jpeg_color_space == JCS_CMYK ||
                                            info.jpeg_color_space == JCS_YCCK
                                        ? ColourConversion{}
                                        : colourConversion(jpeg);

    info.scale_num = 1;
    info.scale_denom = 1u << halvings;
    info.out_color_space = info.jpeg_color_space == JCS_GRAYSCALE ? JCS_GRAYSCALE
                           : info.jpeg_color_space == JCS_CMYK || info.jpeg_color_space == JCS_YCCK
                               ? JCS_CMYK
                               : JCS_RGB;
    guarded(jpeg.errors(), [&] { jpeg_start_decompress(&info); });
    const int width = int(info.output_width);
    const int height = int(info.output_height);
    GrayReduction reduced = reduction({width, height});

    std::vector<JSAMPLE> samples(std::size_t(width) * std::size_t(info.output_components));
    std::vector<WorkingPixel> row(static_cast<std::size_t>(width));
    // Rows above the crop are skipped and rows below it read without being converted: their
    // data is still decoded, so a file cut short is found wherever it ends.
    const int first = std::clamp(reduced.firstRow(), 0, height);
    const int end = std::clamp(reduced.lastRow() + 1, first, height);
    guarded(jpeg.errors(), [&] { jpeg_skip_scanlines(&info, JDIMENSION(first)); });
    JSAMPROW rows[1] = {samples.data()};
    for (int y = first; y < height; ++y) {
        guarded(jpeg.errors(), [&] { jpeg_read_scanlines(&info, rows, 1); });
        if (y >= end)
            continue;
        toWorking(samples, info.out_color_space, row);
        toSrgb.apply(row);
        reduced.addRow(y, row);
    }
    guarded(jpeg.errors(), [&] { jpeg_finish_decompress(&info); });
    reduced.composite(canvas);
}

} // namespace kestrelbay::PictureDecoder
