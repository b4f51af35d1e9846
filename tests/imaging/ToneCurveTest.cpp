#include "imaging/ToneCurve.h"

#include <gtest/gtest.h>
#include <vector>

namespace kestrelbay {
namespace {

TEST(ToneTable, MapsGrayValuesByTheFormula) {
    // x = g / 255 (stretched first by auto levels), x^(1 / gamma), (x - 0.5) * (1 + c / 100)
    // + 0.5, + b / 100; the byte is x * 255 rounded half away from zero, clamped.
    struct Case {
        ToneSettings tone;
        std::optional<LevelsRange> levels;
        int gray;
        int expected;
    };
    const LevelsRange range{10, 240};
    const Case cases[] = {
        {{0, 0, 1.0, false}, {}, 77, 77},        // defaults: the identity
        {{20, 0, 1.0, false}, {}, 0, 51},        // 0 + 0.2 * 255
        {{20, 0, 1.0, false}, {}, 100, 151},     // 100 + 51
        {{20, 0, 1.0, false}, {}, 220, 255},     // 271, clamped
        {{-20, 0, 1.0, false}, {}, 30, 0},       // -21, clamped
        {{0, 50, 1.0, false}, {}, 51, 13},       // (0.2 - 0.5) * 1.5 + 0.5 = 0.05 -> 12.75
        {{0, 50, 1.0, false}, {}, 204, 242},     // 0.95 -> 242.25
        {{0, -100, 1.0, false}, {}, 3, 128},     // everything 0.5 -> 127.5, half away
        {{0, 0, 2.0, false}, {}, 64, 128},       // sqrt(64 / 255) * 255 = 127.75
        {{0, 0, 0.5, false}, {}, 128, 64},       // (128 / 255)^2 * 255 = 64.25
        {{-30, 20, 1.5, false}, {}, 128, 91},    // 0.6317 -> 0.6580 -> 0.3580 -> 91.27
        {{0, 0, 1.0, true}, range, 5, 0},        // below lo: black
        {{0, 0, 1.0, true}, range, 10, 0},       // lo
        {{0, 0, 1.0, true}, range, 128, 131},    // 118 * 255 / 230 = 130.83
        {{0, 0, 1.0, true}, range, 240, 255},    // hi
        {{10, -20, 0.8, true}, range, 128, 140}, // 0.5130^1.25 = 0.4342 -> 0.4474 -> 0.5474
        {{0, 0, 1.0, true}, LevelsRange{90, 90}, 128, 128}, // nothing to stretch
    };
    for (const Case& c : cases) {
        const ToneTable table = toneTable(c.tone, c.levels);
        EXPECT_EQ(table[static_cast<std::size_t>(c.gray)], c.expected)
            << "b " << c.tone.brightness << " c " << c.tone.contrast << " gamma " << c.tone.gamma
            << " auto " << c.tone.autoLevels << " gray " << c.gray;
    }
}

TEST(AutoLevels, SetsAsideHalfAPercentAtEachEnd) {
    // 1000 pixels: 3 at 0 and 3 at 10 (0.6 % up to 10), 988 at 128, 1 at 240 and 5 at 255
    // (0.5 % at 255 alone is not more than 0.5 %).
    std::vector<std::uint8_t> canvas;
    canvas.insert(canvas.end(), 3, 0);
    canvas.insert(canvas.end(), 3, 10);
    canvas.insert(canvas.end(), 988, 128);
    canvas.insert(canvas.end(), 1, 240);
    canvas.insert(canvas.end(), 5, 255);
    EXPECT_EQ(autoLevelsRange(canvas), (LevelsRange{10, 240}));

    EXPECT_EQ(autoLevelsRange(std::vector<std::uint8_t>(50, 77)), (LevelsRange{77, 77}));
    EXPECT_EQ(autoLevelsRange({}), std::nullopt);
}

TEST(ApplyTone, LeavesTheCanvasAloneAtTheDefaultsAndStretchesItsOwnHistogram) {
    std::vector<std::uint8_t> canvas{0, 1, 2, 100, 250, 255};
    const std::vector<std::uint8_t> before = canvas;
    applyTone(canvas, {});
    EXPECT_EQ(canvas, before);

    // Auto levels on a canvas of 50 to 150: 50 becomes black, 150 white, 100 mid-gray.
    std::vector<std::uint8_t> narrow(300, 100);
    std::fill(narrow.begin(), narrow.begin() + 100, 50);
    std::fill(narrow.end() - 100, narrow.end(), 150);
    applyTone(narrow, {0, 0, 1.0, true});
    EXPECT_EQ(narrow.front(), 0);
    EXPECT_EQ(narrow[150], 128); // 50 * 255 / 100 = 127.5
    EXPECT_EQ(narrow.back(), 255);
}

TEST(ToneSettings, RangesAreInclusive) {
    EXPECT_TRUE(isInRange({-100, 100, 0.2, true}));
    EXPECT_TRUE(isInRange({100, -100, 5.0, false}));
    EXPECT_FALSE(isInRange({101, 0, 1.0, false}));
    EXPECT_FALSE(isInRange({0, -101, 1.0, false}));
    EXPECT_FALSE(isInRange({0, 0, 0.19, false}));
    EXPECT_FALSE(isInRange({0, 0, 5.01, false}));
}

} // namespace
} // namespace kestrelbay
