#pragma once

#include "app/ContentView.h"
#include "platform/NewtonView.h"

#include <QWidget>

class QButtonGroup;
class QSlider;
class QToolButton;

namespace kestrelbay {

class FinalCropPreview;

// The preview box with its view switch ("Colour" or "Newton") and the crop placement: the
// gestures of the box, a zoom slider and "Centre". Everything it shows comes from the window
// state; every control writes through it.
class PreviewPane final : public QWidget {
    Q_OBJECT

public:
    static constexpr double zoomStepFactor = 1.25; // per wheel notch or + / - key
    static constexpr int zoomSliderSteps = 100;    // slider steps per unit of zoom

    explicit PreviewPane(ContentView& view, QWidget* parent = nullptr);

    void refresh();
    // The tallest the preview box may grow.
    void setHeightLimit(int height);

    // The zoom after `steps` steps from `zoom`, on the slider's grid and within the limits.
    static double steppedZoom(double zoom, double steps);

private:
    void moveBy(QPointF targetDelta);

    ContentView& view_;
    FinalCropPreview* preview_;
    QButtonGroup* modes_;
    QSlider* zoom_;
    QToolButton* centre_;
    NewtonViewRenderer newtonView_;
};

} // namespace kestrelbay
