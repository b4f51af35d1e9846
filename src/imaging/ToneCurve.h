#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>

namespace kestrelbay {

// The tone controls. They act on the gray canvas, before quantising, through one table of 256
// entries; at the defaults nothing is applied at all.
struct ToneSettings {
    int brightness = 0; // -100 ... 100, added as a fraction of white
    int contrast = 0;   // -100 ... 100, the slope around mid-gray in percent
    double gamma = 1.0; // 0.20 ... 5.00; above 1 lightens the mid-tones
    bool autoLevels = false;

    bool isDefault() const { return *this == ToneSettings{}; }
    friend bool operator==(const ToneSettings&, const ToneSettings&) = default;
};

namespace ToneLimits {
inline constexpr int minBrightness = -100;
inline constexpr int maxBrightness = 100;
inline constexpr int minContrast = -100;
inline constexpr int maxContrast = 100;
inline constexpr double minGamma = 0.2;
inline constexpr double maxGamma = 5.0;
} // namespace ToneLimits

bool isInRange(const ToneSettings& tone);

// The gray values that auto levels stretches to black and white: the darkest and the lightest
// value once 0.5 % of the pixels are set aside at each end. None for an empty canvas.
struct LevelsRange {
    int lo;
    int hi;
    friend bool operator==(const LevelsRange&, const LevelsRange&) = default;
};
std::optional<LevelsRange> autoLevelsRange(std::span<const std::uint8_t> canvas);

using ToneTable = std::array<std::uint8_t, 256>;

// The new gray byte for every gray byte. `levels` is used only with auto levels on.
ToneTable toneTable(const ToneSettings& tone, std::optional<LevelsRange> levels);

// The canvas through its tone table; left untouched at the defaults.
void applyTone(std::span<std::uint8_t> canvas, const ToneSettings& tone);

} // namespace kestrelbay
