/*
 * Fits a picture, fed row by row, onto a gray canvas. The constructor works out for each upright
 * axis which source pixels reach the canvas. addRow() clips a stored row to them and passes it to
 * reduceRow(), which sums luminance and alpha by covered area, or, for an enlarged picture, to
 * keepRow(), which stores them for later sampling. composite() blends the result over what the
 * canvas already holds, so it belongs after the last row. mapped() and the transposed flag
 * translate between stored and upright positions.
 */
#include "decoder/GrayReduction.h"

#include <algorithm>
#include <cmath>

namespace kestrelbay::PictureDecoder {
namespace {

// Rec. 709 luminance in 16-bit fixed point; the weights sum to one, so gray stays gray.
constexpr std::uint32_t lumaRed = 13933;
constexpr std::uint32_t lumaGreen = 46871;
constexpr std::uint32_t lumaBlue = 4732;
// A larger sum could also overflow the 32-bit luma: white gives 65535 * 65536, just below 2^32.
static_assert(lumaRed + lumaGreen + lumaBlue == 1u << 16);

// Premultiplied luminance is summed as luma (16.16 fixed point) times alpha (16 bits); this
// turns it into 8-bit gray.
constexpr double lumaAlphaPerGray = 65536.0 * 257.0 * 65535.0;
constexpr double fullAlpha = 65535.0;

// Luma is below 2^32 and alpha below 2^16: the product, and sums of a few thousand of them,
// are integers a double holds exactly.
std::uint64_t premultipliedLuma(const WorkingPixel& pixel) {
    const std::uint32_t luma =
        lumaRed * pixel.red + lumaGreen * pixel.green + lumaBlue * pixel.blue;
    return std::uint64_t(luma) * pixel.alpha;
}

// The gray byte of a canvas pixel: the picture's share, and the canvas where it is uncovered.
// Halves round up, like the 8-bit arithmetic the 1:1 case must match; the small allowance keeps
// an exact half from falling below it through the divisions.
std::uint8_t grayOver(double luma, double alpha, std::uint8_t below) {
    // The luma is already multiplied by alpha, so only the canvas share is scaled here. Black at
    // half alpha over 255 gives 0 + 127.5, which becomes 128.
    const double gray = luma / lumaAlphaPerGray + below * (1.0 - alpha / fullAlpha);
    return std::uint8_t(std::clamp(std::floor(gray + 0.5 + 1e-9), 0.0, 255.0));
}

// The stored index `index` of an axis of `length`, met in reverse or not.
int mapped(int index, int length, bool reversed) {
    // The mapping is its own inverse, so it serves from stored to upright and back: in a length of
    // 10, 0 becomes 9 and 9 becomes 0.
    return reversed ? length - 1 - index : index;
}

} // namespace

PixelSize uprightSize(PixelSize stored, Orientation orientation) {
    return orientation.transposed() ? PixelSize{stored.height, stored.width} : stored;
}

GrayReduction::Axis GrayReduction::reduceAxis(int canvasLength, int sourceLength, double origin,
                                              double scale) {
    Axis axis;
    axis.canvasLength = canvasLength;
    axis.sourceLength = sourceLength;
    axis.cell.assign(std::size_t(sourceLength), -1);
    axis.share.assign(std::size_t(sourceLength), 0.0);
    axis.nextShare.assign(std::size_t(sourceLength), 0.0);
    int first = sourceLength;
    int last = -1;
    // Stored pixel i covers [origin + i * scale, origin + (i + 1) * scale): at most two cells
    // while the scale is at most 1.
    for (int i = 0; i < sourceLength; ++i) {
        // With origin 0 and scale 0.4, pixel 2 covers 0.8 to 1.2: a share of 0.2 in cell 0 and 0.2
        // in cell 1.
        const double left = origin + i * scale;
        const double right = origin + (i + 1) * scale;
        const double start = std::floor(left);
        double share = std::min(right, start + 1.0) - left;
        double next = std::max(0.0, right - (start + 1.0));
        // Parts beyond the canvas are cropped, not pushed into the edge cell. A pixel across the
        // left edge has start -1 and keeps only its next share, for cell 0.
        if (start < 0.0 || start >= canvasLength)
            share = 0.0;
        if (start + 1.0 < 0.0 || start + 1.0 >= canvasLength)
            next = 0.0;
        // Clamped so that cell + 1 and cell + 2 are valid slots in the line buffers, also for
        // pixels off the canvas.
        axis.cell[std::size_t(i)] = int(std::clamp(start, -1.0, double(canvasLength - 1)));
        axis.share[std::size_t(i)] = share;
        axis.nextShare[std::size_t(i)] = next;
        if (share > 0.0 || next > 0.0) {
            first = std::min(first, i);
            last = i;
        }
    }
    // When no pixel reaches the canvas these stay at sourceLength and -1; last below first is how
    // the other methods recognise an empty range.
    axis.firstSource = first;
    axis.lastSource = last;
    return axis;
}

// Bilinear sampling for an enlarged axis: canvas cell c samples the picture at its centre.
GrayReduction::Axis GrayReduction::enlargeAxis(int canvasLength, int sourceLength, double origin,
                                               double scale) {
    Axis axis;
    axis.canvasLength = canvasLength;
    axis.sourceLength = sourceLength;
    axis.enlarged = true;
    axis.sample.assign(std::size_t(canvasLength), 0);
    axis.weight.assign(std::size_t(canvasLength), 0.0);
    axis.coverage.assign(std::size_t(canvasLength), 0.0);
    int first = sourceLength;
    int last = -1;
    const double end = origin + sourceLength * scale;
    for (int c = 0; c < canvasLength; ++c) {
        const double covered = std::min(end, c + 1.0) - std::max(origin, double(c));
        if (covered <= 0.0)
            continue;
        // Pixel centres lie at half positions. With origin 0 and scale 2, cell 1 gives 1.5 / 2 -
        // 0.5 = 0.25: pixel 0 with a quarter of pixel 1 mixed in.
        const double at = (c + 0.5 - origin) / scale - 0.5;
        double index = std::floor(at);
        double fraction = at - index;
        // Outside the outermost pixel centres there is no second neighbour, so the edge pixel is
        // used alone. In the same example cell 0 gives -0.25 and takes pixel 0.
        if (index < 0.0) {
            index = 0.0;
            fraction = 0.0;
        } else if (index >= sourceLength - 1) {
            index = sourceLength - 1;
            fraction = 0.0;
        }
        const auto i = std::size_t(c);
        axis.sample[i] = int(index);
        axis.weight[i] = fraction;
        axis.coverage[i] = std::min(1.0, covered);
        first = std::min(first, int(index));
        // The right neighbour is kept only if it has weight; compositeEnlarged() clamps to this
        // limit when it looks for one.
        last = std::max(last, int(index) + (fraction > 0.0 ? 1 : 0));
    }
    axis.firstSource = first;
    axis.lastSource = last;
    return axis;
}

GrayReduction::GrayReduction(PixelSize stored, Orientation orientation, PixelSize canvas,
                             const CropRect& rect)
    : canvas_(canvas), storedHeight_(stored.height), orientation_(orientation) {
    const PixelSize upright = uprightSize(stored, orientation);
    const double scaleX = rect.width / upright.width;
    const double scaleY = rect.height / upright.height;
    // One enlarged axis puts both in sampling mode. The two must agree, because the other methods
    // ask only x_, and reduceAxis() needs a scale of at most 1.
    const bool enlarged = std::max(scaleX, scaleY) > 1.0;
    if (enlarged) {
        x_ = enlargeAxis(canvas.width, upright.width, rect.x, scaleX);
        y_ = enlargeAxis(canvas.height, upright.height, rect.y, scaleY);
    } else {
        x_ = reduceAxis(canvas.width, upright.width, rect.x, scaleX);
        y_ = reduceAxis(canvas.height, upright.height, rect.y, scaleY);
    }
    // A stored row runs along one upright axis and successive rows move across the other. When the
    // picture is transposed, a stored row becomes a canvas column, so it runs along y.
    const Axis& along = orientation.transposed() ? y_ : x_;
    const Axis& across = orientation.transposed() ? x_ : y_;
    if (across.lastSource >= across.firstSource && along.lastSource >= along.firstSource) {
        const int a = mapped(across.firstSource, across.sourceLength, orientation.rowsReversed());
        const int b = mapped(across.lastSource, across.sourceLength, orientation.rowsReversed());
        // Reversed rows swap the two ends, so they are put in order again.
        firstRow_ = std::min(a, b);
        lastRow_ = std::max(a, b);
    }
    if (enlarged) {
        // Only the source pixels that get sampled are stored. An empty range has a negative
        // length, which must become 0 before the cast to an unsigned size.
        const std::size_t kept = std::size_t(std::max(0, x_.lastSource - x_.firstSource + 1)) *
                                 std::size_t(std::max(0, y_.lastSource - y_.firstSource + 1));
        luma_.assign(kept, 0.0);
        alpha_.assign(kept, 0.0);
    } else {
        luma_.assign(std::size_t(canvas.width) * std::size_t(canvas.height), 0.0);
        alpha_.assign(luma_.size(), 0.0);
        // One spare slot at each end takes what falls left or right of the canvas, so the inner
        // loop of reduceRow() needs no bounds test.
        lineLuma_.assign(std::size_t(along.canvasLength) + 2, 0.0);
        lineAlpha_.assign(lineLuma_.size(), 0.0);
    }
}

void GrayReduction::addRow(int row, std::span<const WorkingPixel> pixels, int firstColumn,
                           int columnStep) {
    // The tap gets the row as delivered, before anything off the canvas is dropped.
    if (tap_)
        tap_(row, pixels, firstColumn, columnStep);
    // A step of zero would divide by zero below and keep the column loops from advancing.
    if (row < firstRow_ || row > lastRow_ || columnStep <= 0 || firstColumn < 0)
        return;
    const bool transposed = orientation_.transposed();
    const int across =
        mapped(row, transposed ? x_.sourceLength : y_.sourceLength, orientation_.rowsReversed());
    const Axis& along = transposed ? y_ : x_;
    // The stored columns that reach the canvas, from the first this row holds.
    const int a = mapped(along.firstSource, along.sourceLength, orientation_.rowReversed());
    const int b = mapped(along.lastSource, along.sourceLength, orientation_.rowReversed());
    const int last = std::min({std::max(a, b), int(pixels.size()) - 1, along.sourceLength - 1});
    int first = firstColumn;
    // Skips ahead in whole steps, so that only columns this row really holds are read. From column
    // 2 with step 8 and a first needed column of 20, three steps lead to 26.
    if (first < std::min(a, b))
        first += (std::min(a, b) - first + columnStep - 1) / columnStep * columnStep;
    if (first > last)
        return;
    const Columns columns{first, last, columnStep};
    if (x_.enlarged)
        keepRow(across, pixels, columns);
    else
        reduceRow(across, pixels, columns);
}

void GrayReduction::reduceRow(int across, std::span<const WorkingPixel> pixels,
                              const Columns& columns) {
    const bool transposed = orientation_.transposed();
    const Axis& alongAxis = transposed ? y_ : x_;
    const Axis& acrossAxis = transposed ? x_ : y_;
    const auto at = std::size_t(across);
    const double acrossShare = acrossAxis.share[at];
    const double acrossNext = acrossAxis.nextShare[at];
    if (acrossShare == 0.0 && acrossNext == 0.0)
        return;

    // Pixels that lie wholly in one cell with the same share are summed exactly in integers
    // first, and their run is added to the line once.
    const bool reversed = orientation_.rowReversed();
    // The first run is empty, so flushing it when the first pixel differs adds nothing.
    std::size_t runCell = 0;
    double runShare = 0.0;
    std::uint64_t runLuma = 0;
    std::uint64_t runAlpha = 0;
    const auto flushRun = [&] {
        lineLuma_[runCell] += runShare * double(runLuma);
        lineAlpha_[runCell] += runShare * double(runAlpha);
        runLuma = 0;
        runAlpha = 0;
    };
    for (int column = columns.first; column <= columns.last; column += columns.step) {
        const WorkingPixel& pixel = pixels[std::size_t(column)];
        const auto u = std::size_t(mapped(column, alongAxis.sourceLength, reversed));
        // Slots are shifted by one, so cell -1, left of the canvas, lands in spare slot 0.
        const auto cell = std::size_t(alongAxis.cell[u] + 1);
        const double share = alongAxis.share[u];
        const double next = alongAxis.nextShare[u];
        // An exact comparison of shares is intended: a run may be multiplied once only if its
        // pixels have the very same share.
        if (cell != runCell || share != runShare) {
            flushRun();
            runCell = cell;
            runShare = share;
        }
        // Each product is below 2^48, so a 64-bit run has room for 65536 pixels.
        const std::uint64_t luma = premultipliedLuma(pixel);
        runLuma += luma;
        runAlpha += pixel.alpha;
        // The part that spills into the next cell has a share of its own and bypasses the run.
        if (next != 0.0) {
            lineLuma_[cell + 1] += next * double(luma);
            lineAlpha_[cell + 1] += next * double(pixel.alpha);
        }
    }
    // No change of cell follows the last run, so it has to be flushed here.
    flushRun();

    // The line is one canvas row (or, for a turned picture, one column) wide; its cells go into
    // the one or two canvas lines the stored row covers.
    const int lines = acrossAxis.canvasLength;
    const int length = alongAxis.canvasLength;
    // On a canvas 320 wide, an upright row fills neighbouring bytes and the next line is 320
    // further on; for a transposed picture the two strides trade places.
    const std::size_t lineStride = transposed ? 1 : std::size_t(canvas_.width);
    const std::size_t cellStride = transposed ? std::size_t(canvas_.width) : 1;
    const int target = acrossAxis.cell[at];
    for (const auto& [line, share] : {std::pair{target, acrossShare}, {target + 1, acrossNext}}) {
        if (share == 0.0 || line < 0 || line >= lines)
            continue;
        const std::size_t base = std::size_t(line) * lineStride;
        for (int c = 0; c < length; ++c) {
            const std::size_t i = base + std::size_t(c) * cellStride;
            // The + 1 undoes the slot shift. The spare slots at both ends are not read, which
            // drops the cropped pixels.
            luma_[i] += share * lineLuma_[std::size_t(c) + 1];
            alpha_[i] += share * lineAlpha_[std::size_t(c) + 1];
        }
    }
    // The line buffers are reused by the next row, which adds to them and so must find zeros.
    std::fill(lineLuma_.begin(), lineLuma_.end(), 0.0);
    std::fill(lineAlpha_.begin(), lineAlpha_.end(), 0.0);
}

void GrayReduction::keepRow(int across, std::span<const WorkingPixel> pixels,
                            const Columns& columns) {
    const bool transposed = orientation_.transposed();
    const Axis& alongAxis = transposed ? y_ : x_;
    const std::size_t keptWidth = std::size_t(x_.lastSource - x_.firstSource + 1);
    for (int column = columns.first; column <= columns.last; column += columns.step) {
        const WorkingPixel& pixel = pixels[std::size_t(column)];
        const int u = mapped(column, alongAxis.sourceLength, orientation_.rowReversed());
        const int ux = transposed ? across : u;
        const int uy = transposed ? u : across;
        if (ux < x_.firstSource || ux > x_.lastSource || uy < y_.firstSource || uy > y_.lastSource)
            continue;
        const std::size_t i =
            std::size_t(uy - y_.firstSource) * keptWidth + std::size_t(ux - x_.firstSource);
        // Each source pixel has its own slot, so it is stored rather than added, and without
        // weights: those come in with the sampling.
        luma_[i] = double(premultipliedLuma(pixel));
        alpha_[i] = pixel.alpha;
    }
}

void GrayReduction::composite(std::span<std::uint8_t> canvas) const {
    if (x_.enlarged) {
        compositeEnlarged(canvas);
        return;
    }
    // The canvas byte is both background and result, so compositing a second time would blend the
    // picture over itself.
    for (std::size_t i = 0; i < luma_.size() && i < canvas.size(); ++i)
        canvas[i] = grayOver(luma_[i], alpha_[i], canvas[i]);
}

void GrayReduction::compositeEnlarged(std::span<std::uint8_t> canvas) const {
    if (x_.lastSource < x_.firstSource || y_.lastSource < y_.firstSource)
        return;
    const std::size_t keptWidth = std::size_t(x_.lastSource - x_.firstSource + 1);
    const auto kept = [&](const std::vector<double>& values, int ux, int uy) {
        return values[std::size_t(uy - y_.firstSource) * keptWidth +
                      std::size_t(ux - x_.firstSource)];
    };
    const auto bilinear = [&](const std::vector<double>& values, int x0, int x1, double fx, int y0,
                              int y1, double fy) {
        // Luma and alpha are interpolated while premultiplied, so a fully transparent neighbour
        // adds no colour of its own to an edge.
        const double top = kept(values, x0, y0) * (1.0 - fx) + kept(values, x1, y0) * fx;
        const double bottom = kept(values, x0, y1) * (1.0 - fx) + kept(values, x1, y1) * fx;
        return top * (1.0 - fy) + bottom * fy;
    };
    for (int y = 0; y < canvas_.height; ++y) {
        const auto row = std::size_t(y);
        if (y_.coverage[row] == 0.0)
            continue;
        const int y0 = y_.sample[row];
        // At the last kept pixel the neighbour has no weight; the clamp only keeps the index
        // inside the stored area.
        const int y1 = std::min(y0 + 1, y_.lastSource);
        for (int x = 0; x < canvas_.width; ++x) {
            const auto column = std::size_t(x);
            // A cell half covered in both directions gets 0.25. Scaling luma and alpha alike lets
            // grayOver() fill the other three quarters from the canvas.
            const double coverage = x_.coverage[column] * y_.coverage[row];
            if (coverage == 0.0)
                continue;
            const int x0 = x_.sample[column];
            const int x1 = std::min(x0 + 1, x_.lastSource);
            const double fx = x_.weight[column];
            const double fy = y_.weight[row];
            const double luma = coverage * bilinear(luma_, x0, x1, fx, y0, y1, fy);
            const double alpha = coverage * bilinear(alpha_, x0, x1, fx, y0, y1, fy);
            std::uint8_t& pixel = canvas[row * std::size_t(canvas_.width) + column];
            pixel = grayOver(luma, alpha, pixel);
        }
    }
}

} // namespace kestrelbay::PictureDecoder
