#include "imaging/Crop.h"

#include <algorithm>

namespace kestrelbay {
namespace {

// The focus that puts the picture's edge at `origin`, when the picture overhangs the canvas.
double focusFor(double origin, double excess, double current) {
    if (!(excess < 0.0))
        return current; // nothing is cut along this side, so nothing moves
    return std::clamp(origin / excess, 0.0, 1.0);
}

} // namespace

bool isInRange(const CropPlacement& placement) {
    const auto unit = [](double value) { return value >= 0.0 && value <= 1.0; };
    return unit(placement.focusX) && unit(placement.focusY) &&
           placement.zoom >= CropLimits::minZoom && placement.zoom <= CropLimits::maxZoom;
}

CropRect finalCropRect(double canvasWidth, double canvasHeight, double pictureWidth,
                       double pictureHeight, const CropPlacement& placement) {
    // The larger scale covers the canvas; the focus shares the excess between the two sides.
    const double scale =
        std::max(canvasWidth / pictureWidth, canvasHeight / pictureHeight) * placement.zoom;
    const double drawnWidth = pictureWidth * scale;
    const double drawnHeight = pictureHeight * scale;
    return {(canvasWidth - drawnWidth) * placement.focusX,
            (canvasHeight - drawnHeight) * placement.focusY, drawnWidth, drawnHeight};
}

CropPlacement movedBy(const CropPlacement& placement, double canvasWidth, double canvasHeight,
                      double pictureWidth, double pictureHeight, double dx, double dy) {
    const CropRect rect =
        finalCropRect(canvasWidth, canvasHeight, pictureWidth, pictureHeight, placement);
    CropPlacement moved = placement;
    moved.focusX = focusFor(rect.x + dx, canvasWidth - rect.width, placement.focusX);
    moved.focusY = focusFor(rect.y + dy, canvasHeight - rect.height, placement.focusY);
    return moved;
}

CropPlacement zoomedTo(const CropPlacement& placement, double zoom) {
    CropPlacement zoomed = placement;
    zoomed.zoom = std::clamp(zoom, CropLimits::minZoom, CropLimits::maxZoom);
    return zoomed;
}

} // namespace kestrelbay
