#pragma once

namespace kestrelbay {

// Where a picture is drawn on a canvas of the target size, unrounded.
struct CropRect {
    double x;
    double y;
    double width;
    double height;
    friend bool operator==(const CropRect&, const CropRect&) = default;
};

// Which part of the picture the crop keeps. The focus says where the cut excess goes: 0 keeps
// the left (top) edge, 1 the right (bottom) edge, 0.5 cuts equally on both sides. The zoom
// enlarges the picture beyond just covering the canvas.
struct CropPlacement {
    double focusX = 0.5;
    double focusY = 0.5;
    double zoom = 1.0;

    bool isDefault() const { return *this == CropPlacement{}; }
    friend bool operator==(const CropPlacement&, const CropPlacement&) = default;
};

namespace CropLimits {
inline constexpr double minZoom = 1.0;
inline constexpr double maxZoom = 8.0;
} // namespace CropLimits

bool isInRange(const CropPlacement& placement);

// Aspect fill times the zoom, placed by the focus. At the default placement the picture just
// covers the canvas, centred.
CropRect finalCropRect(double canvasWidth, double canvasHeight, double pictureWidth,
                       double pictureHeight, const CropPlacement& placement = {});

// The placement once the drawn picture is moved by (dx, dy) canvas pixels; the focus stays in
// [0, 1], so the picture always covers the canvas.
CropPlacement movedBy(const CropPlacement& placement, double canvasWidth, double canvasHeight,
                      double pictureWidth, double pictureHeight, double dx, double dy);

// The placement with its zoom set, kept within the zoom limits; the focus is kept.
CropPlacement zoomedTo(const CropPlacement& placement, double zoom);

} // namespace kestrelbay
