/*
 * Checks the geometry that lays a picture over a canvas it must cover. A focus of 0 to 1 on both
 * axes and a zoom become the rectangle the whole picture is drawn into, in canvas units. The first
 * test goes from placement to rectangle, the second turns a drag back into a placement, and the
 * third covers the limits of the values.
 */
#include "imaging/Crop.h"

#include <gtest/gtest.h>

namespace kestrelbay {
namespace {

// EXPECT rather than ASSERT lets one failing case report all its wrong numbers together, labelled
// with the case name.
void expectRect(const CropRect& actual, const CropRect& expected, const char* what) {
    EXPECT_DOUBLE_EQ(actual.x, expected.x) << what;
    EXPECT_DOUBLE_EQ(actual.y, expected.y) << what;
    EXPECT_DOUBLE_EQ(actual.width, expected.width) << what;
    EXPECT_DOUBLE_EQ(actual.height, expected.height) << what;
}

TEST(CropPlacement, FocusAndZoomPlaceTheCoveringPicture) {
    struct Case {
        const char* what;
        double canvasW, canvasH, pictureW, pictureH;
        CropPlacement placement;
        CropRect expected;
    };
    // Focus sets the share of the overhang cut from the left or top. At zoom 2 the square is 870
    // wide, 435 more than the canvas, so focus 0.5 gives x = -0.5 * 435 = -217.5.
    const Case cases[] = {
        // 1000 x 1000 on 435 x 250: scale 0.435, 185 rows to cut.
        {"square centred", 435, 250, 1000, 1000, {}, {0, -92.5, 435, 435}},
        {"square top", 435, 250, 1000, 1000, {0, 0, 1}, {0, 0, 435, 435}},
        {"square bottom", 435, 250, 1000, 1000, {1, 1, 1}, {0, -185, 435, 435}},
        {"square zoom 2", 435, 250, 1000, 1000, {0.5, 0.5, 2}, {-217.5, -310, 870, 870}},
        {"square zoom 2 corner", 435, 250, 1000, 1000, {1, 0, 2}, {-435, 0, 870, 870}},
        // 6000 x 4000 on 320 x 365: scale 0.09125, 227.5 columns to cut.
        {"photo centred", 320, 365, 6000, 4000, {}, {-113.75, 0, 547.5, 365}},
        {"photo left", 320, 365, 6000, 4000, {0, 0, 1}, {0, 0, 547.5, 365}},
        {"photo right", 320, 365, 6000, 4000, {1, 1, 1}, {-227.5, 0, 547.5, 365}},
        {"photo zoom 2", 320, 365, 6000, 4000, {0.5, 0.5, 2}, {-387.5, -182.5, 1095, 730}},
        {"photo zoom 2 corner", 320, 365, 6000, 4000, {1, 1, 2}, {-775, -365, 1095, 730}},
        // Twice the target at zoom 2: scale exactly 1, whole offsets.
        {"double size", 435, 250, 870, 500, {1, 0, 2}, {-435, 0, 870, 500}},
    };
    for (const Case& c : cases)
        expectRect(finalCropRect(c.canvasW, c.canvasH, c.pictureW, c.pictureH, c.placement),
                   c.expected, c.what);
}

TEST(CropPlacement, MovingKeepsThePictureOverTheCanvas) {
    struct Case {
        const char* what;
        CropPlacement from;
        double dx, dy;
        CropPlacement expected;
    };
    // 6000 x 4000 on 320 x 365 at zoom 1 is drawn at x = -113.75 of -227.5; only x can move.
    const Case cases[] = {
        {"to the left edge", {}, 113.75, 40, {0, 0.5, 1}},
        {"half way right", {}, -56.875, 0, {0.75, 0.5, 1}},
        {"past the right edge", {}, -1000, 0, {1, 0.5, 1}},
        // At zoom 2 it is 1095 x 730 at (-387.5, -182.5): both move.
        {"zoomed", {0.5, 0.5, 2}, 387.5, -182.5, {0, 1, 2}},
    };
    // The drag is added to the offset and the sum divided by the overhang: -113.75 - 56.875 =
    // -170.625, and -170.625 / -227.5 = 0.75. An axis without overhang keeps its focus, so the 40
    // in y has no effect.
    for (const Case& c : cases) {
        const CropPlacement moved = movedBy(c.from, 320, 365, 6000, 4000, c.dx, c.dy);
        EXPECT_DOUBLE_EQ(moved.focusX, c.expected.focusX) << c.what;
        EXPECT_DOUBLE_EQ(moved.focusY, c.expected.focusY) << c.what;
        EXPECT_EQ(moved.zoom, c.expected.zoom) << c.what;
    }
}

TEST(CropPlacement, ZoomStaysWithinItsLimits) {
    // Zoom is clamped to 1 to 8 and the focus passes through unchanged.
    EXPECT_EQ(zoomedTo({0.2, 0.7, 3}, 0.5), (CropPlacement{0.2, 0.7, 1}));
    EXPECT_EQ(zoomedTo({0.2, 0.7, 3}, 9), (CropPlacement{0.2, 0.7, 8}));
    EXPECT_EQ(zoomedTo({}, 2.5).zoom, 2.5);
    EXPECT_TRUE(isInRange({0, 1, 8}));
    EXPECT_FALSE(isInRange({-0.1, 0.5, 1}));
    EXPECT_FALSE(isInRange({0.5, 0.5, 0.9}));
}

} // namespace
} // namespace kestrelbay
