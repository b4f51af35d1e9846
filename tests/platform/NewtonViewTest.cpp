#include "platform/NewtonView.h"

#include <gtest/gtest.h>

namespace kestrelbay {
namespace {

TEST(NewtonView, ShowsLevelsAsGraysInTheNewtonsNibbleOrder) {
    // Three pixels in two bytes: levels 0, 15, then 7 and an unused nibble.
    const ByteBuffer packed{0x0F, 0x70, 0x5A, 0x10};
    const QImage image = newtonViewImage(packed, {3, 2});
    ASSERT_EQ(image.format(), QImage::Format_Grayscale8);
    ASSERT_EQ(image.size(), QSize(3, 2));
    const int expected[2][3] = {{255, 0, 136}, {170, 85, 238}};
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x)
            EXPECT_EQ(image.constScanLine(y)[x], expected[y][x]) << x << "," << y;

    EXPECT_TRUE(newtonViewImage(ByteBuffer(3), {3, 2}).isNull());
}

} // namespace
} // namespace kestrelbay
