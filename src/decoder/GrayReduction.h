#pragma once

#include "imaging/Crop.h"
#include "imaging/NewtonImageEncoder.h"

#include <cstdint>
#include <functional>
#include <span>
#include <vector>

namespace kestrelbay::PictureDecoder {

// The one pixel format every decoder delivers before any arithmetic: sRGB, straight alpha,
// 16 bits per channel. An 8-bit value v becomes v * 257, so 8-bit pictures lose nothing.
struct WorkingPixel {
    std::uint16_t red;
    std::uint16_t green;
    std::uint16_t blue;
    std::uint16_t alpha;
};

inline constexpr std::uint16_t opaque = 0xFFFF;

// How the stored rows map onto the upright picture, by the EXIF orientation values 1-8.
struct Orientation {
    int value = 1;

    bool transposed() const { return value >= 5; }
    // Whether a stored row runs against the upright axis it lands on.
    bool rowReversed() const { return value == 2 || value == 3 || value == 7 || value == 8; }
    // Whether the stored rows are met in the opposite order on the other axis.
    bool rowsReversed() const { return value == 3 || value == 4 || value == 6 || value == 7; }
};

PixelSize uprightSize(PixelSize stored, Orientation orientation);

// Draws a picture, streamed row by row in stored order, into its crop on a gray canvas: area
// averaging where the picture is reduced (every stored pixel adds its exact share of each
// canvas pixel it covers, so rows may come in any order, as interlaced passes do), bilinear
// filtering where it is enlarged. Colour becomes Rec. 709 luminance of premultiplied sRGB, and
// whatever the picture leaves uncovered shows the canvas beneath it.
class GrayReduction {
public:
    // `stored` is the size of the rows that will be delivered; `rect` places the upright
    // picture on the canvas of `canvas` size.
    GrayReduction(PixelSize stored, Orientation orientation, PixelSize canvas,
                  const CropRect& rect);

    // The stored rows to deliver: those that reach the canvas, or every row while a tap is set.
    int firstRow() const { return tap_ ? 0 : firstRow_; }
    int lastRow() const { return tap_ ? storedHeight_ - 1 : lastRow_; }

    // Receives every row delivered, as addRow does, before it is reduced.
    using RowTap = std::function<void(int row, std::span<const WorkingPixel> pixels,
                                      int firstColumn, int columnStep)>;
    void setRowTap(RowTap tap) { tap_ = std::move(tap); }

    // One stored row, `pixels[c]` being stored column c; an interlaced pass holds only the
    // columns firstColumn + k * columnStep of it.
    void addRow(int row, std::span<const WorkingPixel> pixels, int firstColumn = 0,
                int columnStep = 1);

    // The reduced picture composited over the canvas (width x height bytes, row 0 at the top).
    void composite(std::span<std::uint8_t> canvas) const;

private:
    // Where the stored pixels of one axis land on the canvas.
    struct Axis {
        int canvasLength = 0;
        int sourceLength = 0;
        bool enlarged = false;
        // Reduction: stored index -> first canvas cell and its share, and the share of the next.
        std::vector<int> cell;
        std::vector<double> share;
        std::vector<double> nextShare;
        // Enlargement: canvas cell -> nearer source index, its weight, and the cell's coverage.
        std::vector<int> sample;
        std::vector<double> weight;
        std::vector<double> coverage;
        int firstSource = 0; // the stored indices that reach the canvas
        int lastSource = -1;
    };
    static Axis reduceAxis(int canvasLength, int sourceLength, double origin, double scale);
    static Axis enlargeAxis(int canvasLength, int sourceLength, double origin, double scale);

    // The stored columns of a row that reach the canvas.
    struct Columns {
        int first;
        int last;
        int step;
    };
    void reduceRow(int across, std::span<const WorkingPixel> pixels, const Columns& columns);
    void keepRow(int across, std::span<const WorkingPixel> pixels, const Columns& columns);
    void compositeEnlarged(std::span<std::uint8_t> canvas) const;

    PixelSize canvas_;
    int storedHeight_;
    Orientation orientation_;
    RowTap tap_;
    Axis x_; // upright axes
    Axis y_;
    int firstRow_ = 0;
    int lastRow_ = -1;
    // Reduction: premultiplied luminance and alpha summed per canvas pixel, and one line.
    std::vector<double> luma_;
    std::vector<double> alpha_;
    std::vector<double> lineLuma_;
    std::vector<double> lineAlpha_;
};

} // namespace kestrelbay::PictureDecoder
