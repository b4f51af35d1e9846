/*
 * Draws a repeatable test picture in memory: sine-blended colour gradients plus pseudo-random
 * grain from a fixed seed, so equal arguments give equal pixels.
 */
#pragma once

#include <QImage>
#include <algorithm>
#include <cmath>
#include <cstdint>

namespace kestrelbay::bench {

// Smooth colour fields with grain, like a photograph of a sky over a landscape.
inline QImage photographLike(int width, int height, bool withAlpha) {
    QImage image(width, height, withAlpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    std::uint32_t seed = 12345;
    for (int y = 0; y < height; ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        const double v = double(y) / height;
        for (int x = 0; x < width; ++x) {
            const double u = double(x) / width;
            seed = seed * 1664525u + 1013904223u;
            // The top four bits give 0 to 15, so the grain runs from -8 to 7.
            const int grain = int(seed >> 28) - 8;
            const double wave = std::sin(u * 9.0 + v * 4.0) * 0.5 + 0.5;
            const int r = std::clamp(int(40 + 180 * v * wave) + grain, 0, 255);
            const int g = std::clamp(int(90 + 120 * wave * (1 - v)) + grain, 0, 255);
            const int b = std::clamp(int(200 - 150 * v) + grain, 0, 255);
            // Alpha stays 255 up to u = 0.2, then falls to about 51 at the right edge; u = 0.5
            // gives 178.
            const int a = withAlpha ? std::clamp(int(255 * (1.2 - u)), 0, 255) : 255;
            line[x] = qRgba(r, g, b, a);
        }
    }
    return image;
}

} // namespace kestrelbay::bench
