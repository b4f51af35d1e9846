/*
 * Shows either the crop with its caption or an empty state, switched by show(). showCrop() takes a
 * picture and draws its crop through rendered(), which keeps one result per orientation;
 * showNewtonView() takes an image that is already made. Both hand the image to the inner box,
 * which works out its place and scale in imageRect(). Painting, drag distances and the tooltip all
 * derive from that rectangle. The box changes no crop itself: gestures leave as signals, and the
 * drawing changes when a show function delivers a new image.
 */
#include "app/FinalCropPreview.h"

#include "app/WindowStyle.h"
#include "app/WindowWidgets.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QResizeEvent>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>

namespace kestrelbay {
namespace {

constexpr int sectionSpacing = 6;
constexpr int captionSpaceAbove = 10;
constexpr int captionSpaceBelow = 11;
constexpr int headingSize = 11;
constexpr int captionSize = 11;
constexpr int emptyTitleSize = 12;
constexpr int emptyTextSize = 11;
const QColor outlineGreen{52, 199, 89};

QString sizeText(BitmapSize size) {
    return QStringLiteral("%1x%2").arg(size.width).arg(size.height);
}

QLabel* centredLabel(const QString& text, int size) {
    QLabel* label = WindowStyle::secondaryLabel(text, size);
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    return label;
}

std::size_t slot(BackdropOrientation orientation) {
    return static_cast<std::size_t>(orientation);
}

} // namespace

// The preview scaled to fit, keeping its aspect, inside an outline that follows the box; or the
// Newton view at a whole factor, in a box of the picture's own shape, outlined around it. The
// box takes the room a larger window gives it, and turns mouse and key gestures into the
// preview's signals.
class FinalCropPreview::Box final : public QWidget {
public:
    explicit Box(FinalCropPreview* owner) : owner_(owner) {
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
        setFocusPolicy(Qt::StrongFocus);
        setCursor(Qt::OpenHandCursor);
        fitHeight();
    }

    QSize sizeHint() const override { return {0, boxHeight}; }

    void setImage(const QImage& image, bool pixelExact) {
        // Copies of a QImage share their cache key, so an unchanged image is recognised without
        // comparing pixels, and neither the height nor the painting is redone.
        if (image.cacheKey() == image_.cacheKey() && pixelExact == pixelExact_)
            return;
        image_ = image;
        pixelExact_ = pixelExact;
        fitHeight();
        update();
    }
    void setHeightLimit(int height) {
        limit_ = height;
        fitHeight();
    }
    const QImage& image() const { return image_; }

    // Where the image is drawn: centred, at a whole factor in the Newton view when it fits.
    QRectF imageRect() const {
        if (image_.isNull())
            return {};
        // Example for the Newton view: a 480 by 320 picture in a 1000 by 800 box fits at 1000 by
        // 666.7, a factor of 2.08. Rounded down to 2 it is drawn at 960 by 640, with its corner at
        // (20, 80).
        QSizeF shown = QSizeF(image_.size()).scaled(size(), Qt::KeepAspectRatio);
        // Below a factor of 1 rounding down would give 0, so a picture that does not fit keeps the
        // fractional scale.
        if (pixelExact_ && shown.width() >= image_.width())
            shown = QSizeF(image_.size()) * std::floor(shown.width() / image_.width());
        QRectF target(QPointF(), shown);
        target.moveCenter(QRectF(rect()).center());
        // Centring can leave half a pixel over; whole coordinates keep the picture's pixels on the
        // widget's grid.
        if (pixelExact_)
            target.moveTopLeft(QPointF(std::floor(target.x()), std::floor(target.y())));
        return target;
    }
    // Box pixels per image pixel; 1 without an image, so dividing a drag distance by it stays
    // defined.
    double scale() const { return image_.isNull() ? 1.0 : imageRect().width() / image_.width(); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        const QRectF target = imageRect();
        // At a whole factor smoothing would blur the pixel edges; when the picture is reduced it
        // blends the pixels that have to share one.
        const bool smooth = !pixelExact_ || target.width() < image_.width();
        painter.setRenderHint(QPainter::SmoothPixmapTransform, smooth);
        if (!image_.isNull())
            painter.drawImage(target, image_);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(outlineGreen, 1));
        painter.setBrush(Qt::NoBrush);
        // The Newton outline lies one pixel outside the picture, and the intersection pulls it
        // back in where the picture reaches the box's edge.
        const QRectF outline =
            pixelExact_ ? target.adjusted(-1, -1, 1, 1) & QRectF(rect()) : QRectF(rect());
        // Moving the line inwards by half its width keeps the one-pixel pen on whole pixels, so
        // antialiasing does not spread it over two.
        painter.drawRect(outline.adjusted(0.5, 0.5, -0.5, -0.5));
        if (hasFocus()) { // the keys place the crop: show where they go
            painter.setPen(QPen(palette().color(QPalette::Highlight), 2));
            painter.drawRect(QRectF(rect()).adjusted(2, 2, -2, -2));
        }
    }
    void focusInEvent(QFocusEvent* event) override {
        QWidget::focusInEvent(event);
        update();
    }
    void focusOutEvent(QFocusEvent* event) override {
        QWidget::focusOutEvent(event);
        update();
    }

    void resizeEvent(QResizeEvent* event) override {
        QWidget::resizeEvent(event);
        // Of the box's size only the width matters to fitHeight(), so height changes, including
        // those it causes, do not call it again. The scale may change either way, so the caption
        // is updated on every resize.
        if (event->size().width() != event->oldSize().width())
            fitHeight();
        owner_->updateCaption();
    }

    void mousePressEvent(QMouseEvent* event) override {
        if (event->button() != Qt::LeftButton)
            return QWidget::mousePressEvent(event);
        dragFrom_ = event->position();
        setCursor(Qt::ClosedHandCursor);
        setFocus(Qt::MouseFocusReason);
    }
    void mouseMoveEvent(QMouseEvent* event) override {
        if (!dragFrom_ || !(event->buttons() & Qt::LeftButton))
            return QWidget::mouseMoveEvent(event);
        // Each move reports the distance since the previous one, not since the press. Dividing by
        // the scale turns box pixels into image pixels: 30 pixels at a scale of 2 are reported as
        // 15.
        const QPointF delta = event->position() - *dragFrom_;
        dragFrom_ = event->position();
        emit owner_->dragged(delta / scale());
    }
    void mouseReleaseEvent(QMouseEvent* event) override {
        if (event->button() != Qt::LeftButton)
            return QWidget::mouseReleaseEvent(event);
        dragFrom_.reset();
        setCursor(Qt::OpenHandCursor);
    }
    void mouseDoubleClickEvent(QMouseEvent* event) override {
        if (event->button() != Qt::LeftButton)
            return QWidget::mouseDoubleClickEvent(event);
        // The second press arrives here instead of in mousePressEvent(), so dragFrom_ stays empty
        // and moving the pointer before the release drags nothing.
        emit owner_->centreRequested();
    }
    void wheelEvent(QWheelEvent* event) override {
        constexpr double unitsPerNotch = 120.0;
        // Fine-grained wheels report parts of a notch: 30 units give a step of 0.25. A purely
        // sideways scroll has no vertical part and is passed on.
        const double steps = event->angleDelta().y() / unitsPerNotch;
        if (steps == 0.0)
            return QWidget::wheelEvent(event);
        emit owner_->zoomStepped(steps);
        event->accept();
    }
    void keyPressEvent(QKeyEvent* event) override {
        const double step = arrowStep;
        switch (event->key()) {
        case Qt::Key_Plus:
        case Qt::Key_Equal:
            emit owner_->zoomStepped(1);
            break;
        case Qt::Key_Minus:
            emit owner_->zoomStepped(-1);
            break;
        case Qt::Key_Left:
            emit owner_->dragged({-step, 0});
            break;
        case Qt::Key_Right:
            emit owner_->dragged({step, 0});
            break;
        case Qt::Key_Up:
            emit owner_->dragged({0, -step});
            break;
        case Qt::Key_Down:
            emit owner_->dragged({0, step});
            break;
        default:
            return QWidget::keyPressEvent(event);
        }
        event->accept();
    }

private:
    // No taller than the limit; in the Newton view no taller than the picture at the box's
    // width, so the box has the picture's shape.
    void fitHeight() {
        // The height is rounded up: a 480 by 320 picture at a width of 500 needs 333.3, so it gets
        // 334. The width then remains the limiting side, and imageRect() can use all of it.
        int tallest = limit_;
        if (pixelExact_ && !image_.isNull())
            tallest = std::min(tallest,
                               (width() * image_.height() + image_.width() - 1) / image_.width());
        // A limit below smallestHeight lowers the minimum too, so the minimum does not exceed the
        // maximum. The minimum is set first because the next line reads it back.
        setMinimumHeight(std::min(smallestHeight, tallest));
        setMaximumHeight(std::max(tallest, minimumHeight()));
    }

    FinalCropPreview* owner_;
    QImage image_;
    bool pixelExact_ = false;
    int limit_ = QWIDGETSIZE_MAX;
    // The last pointer position of a drag; holds a value only between a left press and its
    // release.
    std::optional<QPointF> dragFrom_;
};

// Both the crop section and the empty state are built once and stay in the layout; show() only
// switches their visibility. Widgets created without a parent get one when their layout takes them
// in.
FinalCropPreview::FinalCropPreview(QWidget* parent)
    : QWidget(parent), box_(new Box(this)), caption_(centredLabel({}, captionSize)),
      crop_(new QWidget), empty_(new QWidget) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(sectionSpacing);
    QLabel* heading = centredLabel(QStringLiteral("Final crop (what gets converted)"), headingSize);
    heading->setObjectName(QStringLiteral("previewHeading"));
    layout->addWidget(heading);

    box_->setObjectName(QStringLiteral("previewBox"));
    caption_->setObjectName(QStringLiteral("previewCaption"));
    auto* crop = new QVBoxLayout(crop_);
    crop->setContentsMargins(0, 0, 0, 0);
    crop->setSpacing(0);
    crop->addWidget(box_);
    crop->addSpacing(captionSpaceAbove);
    captionRow_ = new QHBoxLayout;
    captionRow_->setContentsMargins(0, 0, 0, 0);
    captionRow_->setSpacing(0);
    captionRow_->addWidget(caption_, 1);
    crop->addLayout(captionRow_);
    crop->addSpacing(captionSpaceBelow);
    layout->addWidget(crop_);

    empty_->setObjectName(QStringLiteral("previewEmpty"));
    empty_->setMinimumHeight(smallestHeight);
    empty_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
    auto* empty = new QVBoxLayout(empty_);
    empty->setContentsMargins(0, 0, 0, 0);
    empty->setSpacing(0);
    // The spaces around the texts prefer the empty state's height between them, and give way
    // where the room is short.
    auto space = [] {
        return new QSpacerItem(0, emptyMinimumHeight / 2, QSizePolicy::Minimum,
                               QSizePolicy::Expanding);
    };
    empty->addItem(space());
    empty->addWidget(centredLabel(QStringLiteral("No preview."), emptyTitleSize));
    empty->addWidget(centredLabel(
        QStringLiteral("Upload or drag an image to see the final crop preview."), emptyTextSize));
    empty->addItem(space());
    layout->addWidget(empty_);

    showCrop(std::nullopt, BackdropOrientation::vertical);
}

const std::optional<QImage>& FinalCropPreview::rendered(const Picture& picture,
                                                        BackdropOrientation orientation,
                                                        const CropPlacement& placement) {
    // The key changes with the decoded pixels, so a new picture, or the same file decoded again
    // for another zoom, drops the results for every orientation.
    const qint64 key = picture.decoded().cacheKey();
    if (renderedPicture_ != key) {
        renders_ = {};
        renderedPicture_ = key;
    }
    Rendered& render = renders_[slot(orientation)];
    // An empty result is marked done as well, so a failed render is not repeated until the picture
    // or placement changes. The returned reference points into renders_, and a later call may
    // overwrite it.
    if (!render.done || render.placement != placement) {
        const BitmapSize size = targetBitmapSize(orientation);
        render.image = renderFinalCropPreview(picture, size.width, size.height, placement);
        render.placement = placement;
        render.done = true;
    }
    return render.image;
}

void FinalCropPreview::showCrop(const std::optional<Picture>& picture,
                                BackdropOrientation orientation, const CropPlacement& placement) {
    static const std::optional<QImage> none;
    show(picture ? rendered(*picture, orientation, placement) : none, orientation, false);
}

void FinalCropPreview::showNewtonView(const std::optional<QImage>& view,
                                      BackdropOrientation orientation) {
    show(view, orientation, true);
}

void FinalCropPreview::show(const std::optional<QImage>& image, BackdropOrientation orientation,
                            bool newton) {
    const bool shown = image.has_value() && !image->isNull();
    // The image, size and mode must be in place before updateCaption(), which reads all three.
    box_->setImage(shown ? *image : QImage(), newton);
    shownSize_ = targetBitmapSize(orientation);
    newton_ = newton;
    updateCaption();
    if (shown) {
        setAccessibleDescriptionIfChanged(
            box_, (newton ? QStringLiteral("The 16 grays the package holds, as the Newton shows "
                                           "them; transparent parts are black. ")
                          : QStringLiteral("The part of the picture that gets converted, in "
                                           "colour. ")) +
                      QStringLiteral("Arrow keys move the crop, plus and minus zoom, a "
                                     "double-click centres it."));
        setAccessibleNameIfChanged(box_, QStringLiteral("%1, %2 by %3")
                                             .arg(newton ? QStringLiteral("Newton view preview")
                                                         : QStringLiteral("Final crop preview"))
                                             .arg(shownSize_.width)
                                             .arg(shownSize_.height));
    }
    // Hidden first, so the section's size never counts both.
    (shown ? empty_ : crop_)->hide();
    (shown ? crop_ : empty_)->show();
}

// The target size; in the Newton view the box also tells how large its pixels are shown.
void FinalCropPreview::updateCaption() {
    caption_->setText(sizeText(shownSize_));
    QString scaleText;
    if (newton_ && !box_->image().isNull()) {
        const double scale = box_->scale();
        // imageRect() makes factors from 1 upwards whole, so the cast loses nothing there; below 1
        // the percentage is cut off, for example 0.756 to 75 %.
        scaleText = scale >= 1.0 ? QStringLiteral("Newton view at %1:1").arg(int(scale))
                                 : QStringLiteral("Newton view reduced to %1 % to fit; enlarge "
                                                  "the window to see it pixel for pixel")
                                       .arg(int(scale * 100.0));
    }
    box_->setToolTip(scaleText);
}

void FinalCropPreview::setCaptionSides(QWidget* left, QWidget* right) {
    captionLeft_ = left;
    captionRight_ = right;
    captionRow_->insertWidget(0, left);
    captionRow_->addWidget(right);
    left->installEventFilter(this);
    right->installEventFilter(this);
    fitCaptionSides();
}

// Equally wide, as wide as the left one wants and the right one needs, so the caption stays
// centred on the box. Measured again whenever what they hold changes size, as it does when a
// style sheet reaches them once the window is shown.
void FinalCropPreview::fitCaptionSides() {
    const int width =
        std::max(captionLeft_->sizeHint().width(), captionRight_->minimumSizeHint().width());
    captionLeft_->setFixedWidth(width);
    captionRight_->setFixedWidth(width);
}

bool FinalCropPreview::eventFilter(QObject* watched, QEvent* event) {
    // A layout request means the contents may want another size. The event is only observed and
    // still reaches its widget.
    if ((watched == captionLeft_ || watched == captionRight_) &&
        event->type() == QEvent::LayoutRequest)
        fitCaptionSides();
    return QWidget::eventFilter(watched, event);
}

void FinalCropPreview::setHeightLimit(int height) {
    box_->setHeightLimit(height);
    // The empty state has a fixed minimum of smallestHeight, so its maximum may not go below that;
    // the box lowers its own minimum instead.
    empty_->setMaximumHeight(std::max(height, smallestHeight));
}

double FinalCropPreview::displayScale() const {
    return box_->scale();
}

std::optional<QImage> FinalCropPreview::preview() const {
    // isVisibleTo() tells whether the crop section is switched on even while the window itself is
    // not shown yet; isVisible() would be false then.
    if (!crop_->isVisibleTo(this))
        return std::nullopt;
    return box_->image();
}

} // namespace kestrelbay
