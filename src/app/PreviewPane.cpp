/*
 * Shows the crop preview with its mode buttons, zoom slider and centre button, and turns input on
 * them into changes of the ContentView. The handlers write to the view and leave the display
 * alone; refresh() reads the mode, placement, picture and options back and updates controls and
 * image. A change therefore becomes visible only once refresh() has run. The mode buttons and the
 * slider share number mappings with refresh(), so both directions have to agree.
 */
#include "app/PreviewPane.h"

#include "app/FinalCropPreview.h"
#include "app/WindowStyle.h"
#include "app/WindowWidgets.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QSignalBlocker>
#include <QSlider>
#include <QToolButton>
#include <QVBoxLayout>
#include <cmath>

namespace kestrelbay {
namespace {

constexpr PreviewMode allPreviewModes[] = {PreviewMode::colour, PreviewMode::newton};
constexpr int controlTextSize = 10;

QString modeLabel(PreviewMode mode) {
    return mode == PreviewMode::newton ? QStringLiteral("Newton") : QStringLiteral("Colour");
}

// Rounds instead of truncating, because a product can land just below a whole number: at 100 steps
// per unit, 1.15 gives 114.99999999999999, which must become 115, not 114.
int sliderValue(double zoom) {
    return static_cast<int>(std::lround(zoom * PreviewPane::zoomSliderSteps));
}

} // namespace

PreviewPane::PreviewPane(ContentView& view, QWidget* parent)
    : QWidget(parent), view_(view), preview_(new FinalCropPreview), modes_(new QButtonGroup(this)),
      zoom_(new QSlider(Qt::Horizontal)), centre_(new QToolButton) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(preview_);

    auto* modes = new ControlGroup(QStringLiteral("Preview view"));
    modes->setObjectName(QStringLiteral("previewView"));
    auto* modeRow = new QHBoxLayout(modes);
    modeRow->setContentsMargins(0, 0, 0, 0);
    modeRow->setSpacing(2);
    for (PreviewMode mode : allPreviewModes) {
        auto* button = new ChoiceButton;
        button->setText(mode == PreviewMode::newton ? QStringLiteral("N&ewton")
                                                    : QStringLiteral("&Colour"));
        button->setObjectName(QStringLiteral("previewMode") + modeLabel(mode));
        button->setCheckable(true);
        button->setFont(WindowStyle::systemFont(controlTextSize));
        // The mode's enum value is the button's id, so a click can be cast back to a mode and
        // refresh() can find the button for the current one.
        modes_->addButton(button, static_cast<int>(mode));
        modeRow->addWidget(button);
    }
    modeRow->addStretch(1);
    modes_->button(static_cast<int>(PreviewMode::colour))
        ->setToolTip(QStringLiteral("The crop in colour; transparent parts stay transparent"));
    modes_->button(static_cast<int>(PreviewMode::newton))
        ->setToolTip(QStringLiteral("The 16 grays the package holds, as the Newton shows them; "
                                    "transparent parts are black, as in the package"));
    // idClicked comes from clicks and not from setChecked, so refresh() can check a button without
    // writing to the view again.
    connect(modes_, &QButtonGroup::idClicked, this,
            [this](int id) { view_.setPreviewMode(static_cast<PreviewMode>(id)); });

    auto* placement = new QWidget;
    auto* placementRow = new QHBoxLayout(placement);
    placementRow->setContentsMargins(0, 0, 0, 0);
    placementRow->setSpacing(2);
    zoom_->setObjectName(QStringLiteral("previewZoom"));
    // Set before valueChanged is connected: raising the minimum to 100 moves the slider off its
    // initial 0, and that move must not reach the view as a zoom change.
    zoom_->setRange(sliderValue(CropLimits::minZoom), sliderValue(CropLimits::maxZoom));
    zoom_->setPageStep(zoomSliderSteps / 4);
    zoom_->setAccessibleName(QStringLiteral("Zoom"));
    zoom_->setMinimumWidth(0);
    connect(zoom_, &QSlider::valueChanged, this, [this](int value) {
        view_.setCropPlacement(zoomedTo(view_.cropPlacement(), double(value) / zoomSliderSteps));
    });
    placementRow->addWidget(zoom_, 1);

    centre_->setObjectName(QStringLiteral("previewCentre"));
    centre_->setText(QStringLiteral("Cent&re"));
    centre_->setFont(WindowStyle::systemFont(controlTextSize));
    centre_->setToolTip(QStringLiteral("Centre the crop at zoom 1 (or double-click the preview)"));
    // A default placement resets the position along with the zoom; the next refresh() then
    // disables this button.
    connect(centre_, &QToolButton::clicked, this, [this] { view_.setCropPlacement({}); });
    placementRow->addWidget(centre_);
    preview_->setCaptionSides(modes, placement);

    connect(preview_, &FinalCropPreview::dragged, this, &PreviewPane::moveBy);
    connect(preview_, &FinalCropPreview::zoomStepped, this, [this](double steps) {
        const CropPlacement placement = view_.cropPlacement();
        view_.setCropPlacement(zoomedTo(placement, steppedZoom(placement.zoom, steps)));
    });
    connect(preview_, &FinalCropPreview::centreRequested, this,
            [this] { view_.setCropPlacement({}); });
}

// Each step multiplies the zoom, so negative steps shrink it and fractional ones work too. The
// product is rounded to the slider's grid so that the slider can show it exactly, then clamped: at
// 100 steps per unit, 1.3333 becomes 1.33, and 0.87 is raised to 1.
double PreviewPane::steppedZoom(double zoom, double steps) {
    const double stepped = zoom * std::pow(zoomStepFactor, steps);
    const double onGrid = std::round(stepped * zoomSliderSteps) / zoomSliderSteps;
    return std::clamp(onGrid, CropLimits::minZoom, CropLimits::maxZoom);
}

void PreviewPane::moveBy(QPointF targetDelta) {
    const std::optional<Picture> picture = view_.selectedImage();
    // The move is worked out from the target bitmap's size and the picture's full size, so without
    // a picture a drag does nothing.
    if (!picture)
        return;
    const BitmapSize target = targetBitmapSize(view_.orientation());
    const QSize full = picture->fullPixelSize();
    view_.setCropPlacement(movedBy(view_.cropPlacement(), target.width, target.height, full.width(),
                                   full.height(), targetDelta.x(), targetDelta.y()));
}

void PreviewPane::setHeightLimit(int height) {
    preview_->setHeightLimit(height);
}

void PreviewPane::refresh() {
    const PreviewMode mode = view_.previewMode();
    modes_->button(static_cast<int>(mode))->setChecked(true);
    const CropPlacement placement = view_.cropPlacement();
    {
        // setValue emits valueChanged as well, and its handler would write the rounded zoom back
        // to the view: a zoom of 1.234 sits at position 123 and would return as 1.23.
        const QSignalBlocker quiet(zoom_);
        zoom_->setValue(sliderValue(placement.zoom));
    }
    const QString zoomText = QString::number(placement.zoom, 'f', 2);
    zoom_->setToolTip(
        QStringLiteral("Zoom %1 (1.00 to 8.00; or the wheel, + and - over the preview)")
            .arg(zoomText));
    // A screen reader reads the slider's steps (100 to 800) as its value; the zoom is told too.
    setAccessibleDescriptionIfChanged(zoom_, zoomText);
    const std::optional<Picture> picture = view_.selectedImage();
    zoom_->setEnabled(picture.has_value());
    // Centring a default placement would change nothing, so the button also needs a crop that was
    // moved or zoomed.
    centre_->setEnabled(picture.has_value() && !placement.isDefault());

    const BackdropOrientation orientation = view_.orientation();
    // Rendering needs a picture, so without one Newton mode takes this path too and passes on the
    // empty optional, while its button stays checked.
    if (mode == PreviewMode::colour || !picture) {
        preview_->showCrop(picture, orientation, placement);
        return;
    }
    // These settings go into the Newton rendering alone; showCrop gets none of them, so changing
    // the dithering or tone leaves the colour view as it was.
    const BitmapOptions options{view_.invertGrayscaleStored(), view_.swapNibblesStored(),
                                view_.ditherMode(), view_.toneSettings()};
    preview_->showNewtonView(
        newtonView_.render(*picture, targetBitmapSize(orientation), placement, options),
        orientation);
}

} // namespace kestrelbay
