#pragma once

#include "core/Types.h"
#include "platform/Picture.h"

#include <QImage>
#include <QPointF>
#include <QWidget>
#include <array>
#include <optional>

class QHBoxLayout;
class QLabel;

namespace kestrelbay {

// The picture drawn into its final crop, scaled to fit a fixed box with a green outline and the
// target size beneath it; an empty state when there is no picture or it cannot be drawn. Each
// picture is rendered once per orientation and placement, so redrawing the window costs
// nothing. The box also shows the Newton view, pixel for pixel, and takes the gestures that
// place the crop: dragging moves the picture, the wheel and the + and - keys zoom, the arrow
// keys move it step by step and a double-click centres it again.
class FinalCropPreview final : public QWidget {
    Q_OBJECT

public:
    static constexpr int boxHeight = 304; // at the default window size; it grows with the window
    static constexpr int emptyMinimumHeight = 345;
    // Where the window has less room than at its default size, the box and the empty state
    // give way down to this.
    static constexpr int smallestHeight = 150;
    static constexpr int arrowStep = 10; // target pixels per arrow key press

    explicit FinalCropPreview(QWidget* parent = nullptr);

    // The colour crop.
    void showCrop(const std::optional<Picture>& picture, BackdropOrientation orientation,
                  const CropPlacement& placement = {});
    // The Newton view of the target size, enlarged by the largest whole factor that fits the box
    // and never smoothed; reduced to fit, smoothly, only when the box is smaller than 1:1.
    void showNewtonView(const std::optional<QImage>& view, BackdropOrientation orientation);

    // The shown preview; none in the empty state.
    std::optional<QImage> preview() const;
    // Box pixels per target pixel as shown.
    double displayScale() const;
    // The tallest the box or the empty state may grow.
    void setHeightLimit(int height);
    // Controls beside the caption, left and right of it, both as wide as the left one wants;
    // shown with the crop.
    void setCaptionSides(QWidget* left, QWidget* right);

signals:
    void dragged(QPointF targetDelta); // in target pixels
    void zoomStepped(double steps);    // wheel notches or key presses, + zooms in
    void centreRequested();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Rendered {
        bool done = false;
        CropPlacement placement;
        std::optional<QImage> image;
    };
    const std::optional<QImage>& rendered(const Picture& picture, BackdropOrientation orientation,
                                          const CropPlacement& placement);
    void show(const std::optional<QImage>& image, BackdropOrientation orientation, bool newton);
    void updateCaption();
    void fitCaptionSides();

    class Box;
    Box* box_;
    QLabel* caption_;
    QHBoxLayout* captionRow_ = nullptr;
    QWidget* captionLeft_ = nullptr;
    QWidget* captionRight_ = nullptr;
    QWidget* crop_;
    QWidget* empty_;
    BitmapSize shownSize_ = targetBitmapSize(BackdropOrientation::vertical);
    bool newton_ = false;
    std::optional<qint64> renderedPicture_;
    std::array<Rendered, std::size(allOrientations)> renders_;
};

} // namespace kestrelbay
