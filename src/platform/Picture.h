#pragma once

#include "imaging/NewtonImageEncoder.h"

#include <QImage>
#include <QSize>
#include <QString>

#include <optional>

namespace kestrelbay {

// A loaded picture: what was decoded (upright, sRGB, first frame; possibly at a reduced scale
// when the file is far larger than any target needs) and the file's full pixel size, which is
// the size every crop is computed from. Copies are cheap: QImage shares its pixels.
class Picture final : public GrayRasterSource {
public:
    Picture(QImage decoded, QSize fullPixelSize);

    const QImage& decoded() const { return decoded_; }
    QSize fullPixelSize() const { return fullPixelSize_; }

    std::optional<PixelSize> bitmapPixelSize() const override;
    bool drawGray(std::span<std::uint8_t> canvas, int width, int height,
                  const CropRect& rect) const override;

private:
    QImage decoded_;
    QSize fullPixelSize_;
};

// The picture in a local file, or none when the file is not a readable picture.
std::optional<Picture> loadPicture(const QString& path);

// The picture drawn in colour into its final crop on a transparent canvas of the target size;
// none when it cannot be rasterised.
std::optional<QImage> renderFinalCropPreview(const Picture& picture, int width, int height);

} // namespace kestrelbay
