#include "app/FinalCropPreview.h"

#include "app/WindowStyle.h"

#include <QPainter>
#include <QVBoxLayout>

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

// The preview scaled to fit, keeping its aspect, inside an outline that follows the box. The box
// takes the room a larger window gives it.
class FinalCropPreview::Box final : public QWidget {
public:
    Box() {
        setMinimumHeight(boxHeight);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    }

    void setImage(const QImage& image) {
        if (image.cacheKey() == image_.cacheKey())
            return;
        image_ = image;
        update();
    }
    const QImage& image() const { return image_; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.setRenderHint(QPainter::Antialiasing);
        if (!image_.isNull()) {
            QSizeF fitted = QSizeF(image_.size()).scaled(size(), Qt::KeepAspectRatio);
            QRectF target(QPointF(), fitted);
            target.moveCenter(QRectF(rect()).center());
            painter.drawImage(target, image_);
        }
        painter.setPen(QPen(outlineGreen, 1));
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
    }

private:
    QImage image_;
};

FinalCropPreview::FinalCropPreview(QWidget* parent)
    : QWidget(parent), box_(new Box), caption_(centredLabel({}, captionSize)), crop_(new QWidget),
      empty_(new QWidget) {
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
    crop->addWidget(caption_);
    crop->addSpacing(captionSpaceBelow);
    layout->addWidget(crop_);

    empty_->setObjectName(QStringLiteral("previewEmpty"));
    empty_->setMinimumHeight(emptyMinimumHeight);
    empty_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
    auto* empty = new QVBoxLayout(empty_);
    empty->setContentsMargins(0, 0, 0, 0);
    empty->setSpacing(0);
    empty->addStretch(1);
    empty->addWidget(centredLabel(QStringLiteral("No preview."), emptyTitleSize));
    empty->addWidget(centredLabel(
        QStringLiteral("Upload or drag an image to see the final crop preview."), emptyTextSize));
    empty->addStretch(1);
    layout->addWidget(empty_);

    showCrop(std::nullopt, BackdropOrientation::vertical);
}

const std::optional<QImage>& FinalCropPreview::rendered(const Picture& picture,
                                                        BackdropOrientation orientation) {
    const qint64 key = picture.decoded().cacheKey();
    if (renderedPicture_ != key) {
        renders_ = {};
        renderedPicture_ = key;
    }
    Rendered& render = renders_[slot(orientation)];
    if (!render.done) {
        const BitmapSize size = targetBitmapSize(orientation);
        render.image = renderFinalCropPreview(picture, size.width, size.height);
        render.done = true;
    }
    return render.image;
}

void FinalCropPreview::showCrop(const std::optional<Picture>& picture,
                                BackdropOrientation orientation) {
    const std::optional<QImage>* image = picture ? &rendered(*picture, orientation) : nullptr;
    const bool shown = image && image->has_value();
    if (shown) {
        box_->setImage(**image);
        const BitmapSize size = targetBitmapSize(orientation);
        caption_->setText(sizeText(size));
        box_->setAccessibleName(
            QStringLiteral("Final crop preview, %1 by %2").arg(size.width).arg(size.height));
    } else {
        box_->setImage({});
    }
    // Hidden first, so the section's size never counts both.
    (shown ? empty_ : crop_)->hide();
    (shown ? crop_ : empty_)->show();
}

std::optional<QImage> FinalCropPreview::preview() const {
    if (!crop_->isVisibleTo(this))
        return std::nullopt;
    return box_->image();
}

} // namespace kestrelbay
