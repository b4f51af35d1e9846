/*
 * Recognises a picture by its first bytes, reads its header and draws it in gray into a crop of a
 * canvas. Constructing a PictureFile settles format and size; drawing reopens the path and hands
 * the format's reader a callback that builds the GrayReduction once the delivered size is known.
 * Rows that fit keptLimit_ are also copied, before reduction, into kept_, so a later draw at the
 * same halving replays them without opening the file. Failures here go through fail, which throws
 * DomainError.
 */
#include "decoder/PictureDecoder.h"

#include "core/Types.h"
#include "decoder/Formats.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>

namespace kestrelbay::PictureDecoder {
namespace {

// Every drawing is decoded from at least this many pixels per drawn pixel and side; JPEG's DCT
// scales reduce by halving down to 1/8.
constexpr double decodedPerDrawn = 2.0;
constexpr int maxJpegHalvings = 3;

// unique_ptr calls its deleter only for a non-null pointer, so fclose never receives null.
struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// Only regular files are opened: a FIFO or device would block or never end.
File openPicture(const std::filesystem::path& path) {
    std::error_code error;
    // With an error_code this overload returns false instead of throwing, so a missing path ends
    // as notAPicture too.
    if (!std::filesystem::is_regular_file(path, error))
        fail(ErrorCode::notAPicture);
    File file(std::fopen(path.c_str(), "rb"));
    if (!file)
        fail(ErrorCode::notAPicture);
    return file;
}

bool startsWith(std::span<const std::uint8_t> bytes, std::string_view signature) {
    return bytes.size() >= signature.size() &&
           std::equal(signature.begin(), signature.end(), bytes.begin(),
                      [](char a, std::uint8_t b) { return std::uint8_t(a) == b; });
}

// GIF, BMP and WebP by their signatures ("RIFF" and, at 8, "WEBP").
bool isOtherPicture(std::span<const std::uint8_t> first) {
    return startsWith(first, "GIF8") || startsWith(first, "BM") || startsWith(first, "RIFF");
}

PictureFormat sniff(std::FILE* file) {
    std::array<std::uint8_t, 8> first{};
    const std::size_t read = std::fread(first.data(), 1, first.size(), file);
    // The format's reader gets this same handle and must start at byte 0.
    std::rewind(file);
    const auto bytes = std::span(first).first(read);
    const auto format = formatOf(bytes);
    if (format)
        return *format;
    fail(isOtherPicture(bytes) ? ErrorCode::otherFormat : ErrorCode::notAPicture);
}

// How often a JPEG can be halved while every drawn pixel still has two decoded ones.
int jpegHalvings(const CropRect& rect, PixelSize upright) {
    // The larger ratio is the side reduced least, so it limits the halving for both. For 4000 x
    // 3000 drawn at 500 x 375 the scale is 0.125; the tests give 0.5, 1.0, then 2.0, so it stops
    // at 2 halvings, and 1000 x 750 is decoded, two pixels per drawn one.
    const double scale = std::max(rect.width / upright.width, rect.height / upright.height);
    int halvings = 0;
    // 2 << halvings is the divisor that one more halving would give.
    while (halvings < maxJpegHalvings && decodedPerDrawn * scale * double(2 << halvings) <= 1.0)
        ++halvings;
    return halvings;
}

} // namespace

void fail(ErrorCode code) {
    const char* message = "Could not read image.";
    switch (code) {
    case ErrorCode::notAPicture:
        break;
    case ErrorCode::endsEarly:
        message = "Could not read image: the picture data ends early.";
        break;
    case ErrorCode::damaged:
        message = "Could not read image: the picture data is damaged.";
        break;
    case ErrorCode::otherFormat:
        message = "Could not read image: only PNG, JPEG and TIFF pictures can be read.";
        break;
    case ErrorCode::tooLarge:
        message = "Could not read image: the picture is larger than 200 megapixels or 100,000 "
                  "pixels on a side.";
        break;
    }
    throw DomainError(std::string(errorDomain), int(code), message);
}

void checkClaimedSize(PixelSize size) {
    using namespace PictureLimits;
    if (size.width <= 0 || size.height <= 0)
        fail(ErrorCode::damaged);
    // The product is taken in 64 bits because two sides of 100,000 make 10,000,000,000, more than
    // a 32-bit int holds.
    if (size.width > maxSide || size.height > maxSide ||
        std::int64_t(size.width) * size.height > maxPixelCount)
        fail(ErrorCode::tooLarge);
}

PixelSize PictureHeader::upright() const {
    return uprightSize(stored, Orientation{orientation});
}

std::optional<PictureFormat> formatOf(std::span<const std::uint8_t> first) {
    const auto starts = [&](std::initializer_list<std::uint8_t> signature) {
        return first.size() >= signature.size() &&
               std::equal(signature.begin(), signature.end(), first.begin());
    };
    if (starts({0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'}))
        return PictureFormat::png;
    if (starts({0xFF, 0xD8, 0xFF}))
        return PictureFormat::jpeg;
    // TIFF comes in two byte orders, and the number 42 is stored in the order that the letters
    // announce.
    if (starts({'I', 'I', 42, 0}) || starts({'M', 'M', 0, 42}))
        return PictureFormat::tiff;
    return std::nullopt;
}

// The file is closed again when the constructor ends; only the path and the header stay for later
// drawing.
PictureFile::PictureFile(std::filesystem::path path) : path_(std::move(path)) {
    const File file = openPicture(path_);
    switch (sniff(file.get())) {
    case PictureFormat::png:
        header_ = readPngHeader(file.get());
        break;
    case PictureFormat::jpeg:
        header_ = readJpegHeader(file.get());
        break;
    case PictureFormat::tiff:
        header_ = readTiffHeader(file.get());
        break;
    }
    checkClaimedSize(header_.stored);
}

// A picture that cannot be read counts as 0 bytes; exceptions other than DomainError still reach
// the caller.
std::int64_t decodingFootprint(const std::filesystem::path& path) {
    try {
        return PictureFile(path).header().workingBytes;
    } catch (const DomainError&) {
        return 0;
    }
}

std::optional<PixelSize> PictureFile::bitmapPixelSize() const {
    return header_.upright();
}

void PictureFile::replay(const KeptRows& rows, std::span<std::uint8_t> canvas, PixelSize size,
                         const CropRect& rect) const {
    // Kept rows are in stored order and unreduced, so any canvas size and crop can be drawn from
    // them. No tap is set here, so only the rows that reach the canvas are visited.
    GrayReduction reduced(rows.delivered, Orientation{header_.orientation}, size, rect);
    const auto width = std::size_t(rows.delivered.width);
    for (int y = reduced.firstRow(); y <= reduced.lastRow(); ++y)
        reduced.addRow(y, std::span(rows.pixels).subspan(std::size_t(y) * width, width));
    reduced.composite(canvas);
}

bool PictureFile::drawGray(std::span<std::uint8_t> canvas, int width, int height,
                           const CropRect& rect) const {
    // The signs are tested first, since a negative side cast to size_t would become huge. On false
    // the canvas is untouched.
    if (width <= 0 || height <= 0 || canvas.size() < std::size_t(width) * std::size_t(height))
        return false;
    const auto target = canvas.first(std::size_t(width) * std::size_t(height));
    const int halvings =
        header_.format == PictureFormat::jpeg ? jpegHalvings(rect, header_.upright()) : 0;
    if (kept_ && kept_->halvings == halvings) {
        replay(*kept_, target, {width, height}, rect);
        return true;
    }
    decode(target, {width, height}, rect, halvings);
    return true;
}

std::optional<PictureFile::DecodedRows> PictureFile::decodedRows(int halvings) const {
    if (header_.format != PictureFormat::jpeg)
        halvings = 0;
    // Sides round up, as libjpeg's scaled output does: 4001 wide at 2 halvings gives (4001 + 3) /
    // 4 = 1001.
    const int divisor = 1 << halvings;
    const std::size_t pixels = std::size_t((header_.stored.width + divisor - 1) / divisor) *
                               std::size_t((header_.stored.height + divisor - 1) / divisor);
    if (!(kept_ && kept_->halvings == halvings)) {
        if (pixels > keptLimit_ / sizeof(WorkingPixel))
            return std::nullopt;
        // Drawn beside a canvas of one pixel, so that nothing is reduced: the rows are only kept.
        std::uint8_t ignored = 0;
        // The tap set in decode makes the reduction ask for every row, although none reaches this
        // canvas.
        decode({&ignored, 1}, {1, 1}, {-2.0, -2.0, 1.0, 1.0}, halvings);
    }
    // decode keeps rows only if the size actually delivered fits the limit; otherwise kept_ may
    // still be empty or hold another halving.
    if (!kept_ || kept_->halvings != halvings)
        return std::nullopt;
    return DecodedRows{kept_->delivered, kept_->pixels};
}

void PictureFile::decode(std::span<std::uint8_t> target, PixelSize size, const CropRect& rect,
                         int halvings) const {
    const File file = openPicture(path_);
    // Held outside the callback so that the rows outlive the reduction whose tap writes to them.
    std::shared_ptr<KeptRows> keeping;
    const ReductionMaker reduction = [&](PixelSize delivered) {
        GrayReduction reduced(delivered, Orientation{header_.orientation}, size, rect);
        const std::size_t pixels = std::size_t(delivered.width) * std::size_t(delivered.height);
        // Dividing the limit avoids a product that could overflow. With 8-byte pixels, a limit of
        // 8,000,000 admits 1,000,000 pixels.
        if (keptLimit_ > 0 && pixels <= keptLimit_ / sizeof(WorkingPixel)) {
            keeping = std::make_shared<KeptRows>(
                KeptRows{halvings, delivered, std::vector<WorkingPixel>(pixels)});
            // The raw pointer stays valid when the reduction is moved, because the KeptRows live
            // on the heap.
            reduced.setRowTap([rows = keeping.get()](int y, std::span<const WorkingPixel> row,
                                                     int first, int step) {
                const auto width = std::size_t(rows->delivered.width);
                WorkingPixel* kept = rows->pixels.data() + std::size_t(y) * width;
                // An interlaced pass fills only its own columns, so copying the whole row would
                // overwrite those of earlier passes. First 4 and step 8 write columns 4, 12, 20
                // and so on.
                for (std::size_t x = std::size_t(first); x < width && x < row.size();
                     x += std::size_t(step))
                    kept[x] = row[x];
            });
        }
        return reduced;
    };
    switch (header_.format) {
    case PictureFormat::png:
        drawPng(file.get(), header_, reduction, target);
        break;
    case PictureFormat::jpeg:
        drawJpeg(file.get(), header_, reduction, target, halvings);
        break;
    case PictureFormat::tiff:
        drawTiff(file.get(), header_, reduction, target);
        break;
    }
    // Published only after the reader has finished: if it throws, the previous kept_ remains and
    // no half-filled rows are replayed.
    if (keeping)
        kept_ = std::move(keeping);
}

} // namespace kestrelbay::PictureDecoder
