/*
 * Checks the reduction of stored rows to a gray canvas on inputs small enough to work out by hand.
 * The drawing tests go through drawn, which sets up a reduction, feeds it every row from the top
 * down and then composites onto a canvas filled with a background value. The last test draws
 * nothing and only asks which rows a crop needs.
 */
#include "decoder/GrayReduction.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <set>

namespace kestrelbay::PictureDecoder {
namespace {

constexpr WorkingPixel white{0xFFFF, 0xFFFF, 0xFFFF, opaque};
constexpr WorkingPixel black{0, 0, 0, opaque};

// The rows must not be empty and should be of equal length, since the stored width is taken from
// the first one.
std::vector<std::uint8_t> drawn(const std::vector<std::vector<WorkingPixel>>& rows,
                                PixelSize canvas, const CropRect& rect,
                                std::uint8_t background = 0) {
    const PixelSize stored{int(rows.front().size()), int(rows.size())};
    GrayReduction reduction(stored, {}, canvas, rect);
    for (int y = 0; y < stored.height; ++y)
        reduction.addRow(y, rows[std::size_t(y)]);
    std::vector<std::uint8_t> out(std::size_t(canvas.width) * std::size_t(canvas.height),
                                  background);
    reduction.composite(out);
    return out;
}

TEST(GrayReduction, ShrinkingAveragesTheAreaEachCanvasPixelCovers) {
    // Columns of 0, 255, 255, 255 halved: 127.5 rounds up, 255 stays.
    const std::vector<WorkingPixel> row{black, white, white, white};
    EXPECT_EQ(drawn({row, row}, {2, 1}, {0, 0, 2, 1}), (std::vector<std::uint8_t>{128, 255}));
}

TEST(GrayReduction, EnlargingIsSmoothNotBlocky) {
    const std::vector<std::uint8_t> ramp = drawn({{black, white}}, {8, 1}, {0, 0, 8, 1});
    EXPECT_EQ(ramp.front(), 0);
    EXPECT_EQ(ramp.back(), 255);
    EXPECT_TRUE(std::is_sorted(ramp.begin(), ramp.end()));
    // Repeating the two stored pixels would give just 2 distinct values; six or more across eight
    // canvas pixels need interpolation.
    EXPECT_GE(std::set<std::uint8_t>(ramp.begin(), ramp.end()).size(), 6u);
}

TEST(GrayReduction, PartlyCoveredAndTranslucentPixelsShowTheCanvasBeneath) {
    // White placed half a pixel to the right covers half of each canvas pixel: 255/2 + 100/2.
    EXPECT_EQ(drawn({{white}}, {2, 1}, {0.5, 0, 1, 1}, 100), (std::vector<std::uint8_t>{178, 178}));
    // 0x8000 is slightly more than half of 0xFFFF, so the result lies near 177.5 and the tolerance
    // of 1 admits either rounding.
    const WorkingPixel halfWhite{0xFFFF, 0xFFFF, 0xFFFF, 0x8000};
    const std::vector<std::uint8_t> over = drawn({{halfWhite}}, {1, 1}, {0, 0, 1, 1}, 100);
    EXPECT_NEAR(over.front(), 255 * 0.5 + 100 * 0.5, 1);
}

TEST(GrayReduction, RowsOutsideTheCropAreNotNeeded) {
    // The picture is drawn at scale 1 and moved up by 45, so canvas rows 0 to 9 show stored rows
    // 45 to 54.
    const GrayReduction reduction({10, 100}, {}, {10, 10}, {0, -45, 10, 100});
    EXPECT_EQ(reduction.firstRow(), 45);
    EXPECT_EQ(reduction.lastRow(), 54);
}

} // namespace
} // namespace kestrelbay::PictureDecoder
