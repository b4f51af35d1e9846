/*
 * Turns tone settings into a lookup table and maps a gray canvas through it in place. With auto
 * levels on, a histogram of the untouched canvas supplies the range to stretch, so measuring has
 * to come before the pixels are rewritten.
 */
#include "imaging/ToneCurve.h"

#include <algorithm>
#include <cmath>

namespace kestrelbay {
namespace {

constexpr int grayCount = 256;
constexpr double white = 255.0;
// Auto levels sets aside 1 pixel in 200 (0.5 %) at each end of the histogram.
constexpr std::uint64_t clippedShare = 200;

using Histogram = std::array<std::uint64_t, grayCount>;

Histogram histogram(std::span<const std::uint8_t> canvas) {
    Histogram counts{};
    for (std::uint8_t gray : canvas)
        ++counts[gray];
    return counts;
}

// The first value, walking from `from` by `step`, whose running count exceeds the share.
int firstBeyondShare(const Histogram& counts, std::uint64_t total, int from, int step) {
    std::uint64_t running = 0;
    for (int gray = from; gray >= 0 && gray < grayCount; gray += step) {
        running += counts[static_cast<std::size_t>(gray)];
        // Multiplying avoids the rounding of total / 200: of 1000 pixels the count must reach 6,
        // since 5 * 200 does not exceed 1000. Below 200 pixels the first occupied value already
        // qualifies.
        if (running * clippedShare > total)
            return gray;
    }
    return from;
}

} // namespace

bool isInRange(const ToneSettings& tone) {
    using namespace ToneLimits;
    // A NaN gamma fails these comparisons and so counts as out of range.
    return tone.brightness >= minBrightness && tone.brightness <= maxBrightness &&
           tone.contrast >= minContrast && tone.contrast <= maxContrast && tone.gamma >= minGamma &&
           tone.gamma <= maxGamma;
}

std::optional<LevelsRange> autoLevelsRange(std::span<const std::uint8_t> canvas) {
    if (canvas.empty())
        return std::nullopt;
    const Histogram counts = histogram(canvas);
    return LevelsRange{firstBeyondShare(counts, canvas.size(), 0, 1),
                       firstBeyondShare(counts, canvas.size(), grayCount - 1, -1)};
}

ToneTable toneTable(const ToneSettings& tone, std::optional<LevelsRange> levels) {
    // A canvas of a single gray has lo equal to hi, which would divide by zero below.
    const bool stretch = tone.autoLevels && levels && levels->hi > levels->lo;
    // Gamma must not be 0 here. Gamma 2 takes gray 64 to 128.
    const double exponent = 1.0 / tone.gamma;
    const double slope = 1.0 + tone.contrast / 100.0;
    const double lift = tone.brightness / 100.0;
    ToneTable table{};
    for (int gray = 0; gray < grayCount; ++gray) {
        double g = gray;
        // With lo 20 and hi 220, gray 120 becomes 127.5 and gray 10 is held at 0; a negative value
        // would make pow return NaN for a fractional exponent.
        if (stretch)
            g = std::clamp((g - levels->lo) * white / (levels->hi - levels->lo), 0.0, white);
        double x = std::pow(g / white, exponent);
        // Contrast -100 gives slope 0, so every gray meets at 0.5. Values may leave 0 to 1 here;
        // the clamp comes only after the lift.
        x = (x - 0.5) * slope + 0.5;
        x += lift;
        // std::round takes halves away from zero.
        table[static_cast<std::size_t>(gray)] =
            static_cast<std::uint8_t>(std::clamp(std::round(x * white), 0.0, white));
    }
    return table;
}

void applyTone(std::span<std::uint8_t> canvas, const ToneSettings& tone) {
    if (tone.isDefault())
        return;
    const ToneTable table =
        toneTable(tone, tone.autoLevels ? autoLevelsRange(canvas) : std::nullopt);
    std::transform(canvas.begin(), canvas.end(), canvas.begin(),
                   [&table](std::uint8_t gray) { return table[gray]; });
}

} // namespace kestrelbay
