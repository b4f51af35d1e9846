#pragma once

#include "decoder/PictureDecoder.h"
#include "imaging/NewtonImageEncoder.h"

#include <QImage>
#include <QSize>
#include <QString>
#include <memory>
#include <optional>

class QIODevice;

namespace kestrelbay {

// A loaded picture: what was decoded for the screen (upright, sRGB, first frame; possibly at a
// reduced scale when the file is far larger than any target needs) and the file's full pixel
// size, which is the size every crop is computed from. A picture in a format the core's decoder
// reads is drawn gray by that decoder from its file, so the window converts it exactly as the
// command line does. Copies are cheap: QImage shares its pixels.
class Picture final : public GrayRasterSource {
public:
    Picture(QImage decoded, QSize fullPixelSize,
            std::shared_ptr<const PictureDecoder::PictureFile> file = nullptr);

    const QImage& decoded() const { return decoded_; }
    QSize fullPixelSize() const { return fullPixelSize_; }

    // The full pixel size; none when nothing was decoded.
    std::optional<PixelSize> bitmapPixelSize() const override;
    // The decoded image mapped onto `rect` and composited over the canvas, converted to gray
    // with Rec. 709 luminance weights. False when the canvas is smaller than width x height or
    // no drawing surface of that size can be made.
    bool drawGray(std::span<std::uint8_t> canvas, int width, int height,
                  const CropRect& rect) const override;

private:
    QImage decoded_;
    QSize fullPixelSize_;
    std::shared_ptr<const PictureDecoder::PictureFile> file_;
};

namespace PictureLimits {
// Headers claiming more than this are refused before any pixel is read.
inline constexpr qint64 maxPixelCount = PictureDecoder::PictureLimits::maxPixelCount;
inline constexpr int maxSide = PictureDecoder::PictureLimits::maxSide;
// The decoder's allocation ceiling: room for a 100 MP picture at 4 bytes per pixel.
inline constexpr int allocationLimitMegabytes = 512;
} // namespace PictureLimits

// A large picture is decoded at a reduced scale that still gives every target two decoded
// pixels per drawn pixel at zooms up to 2. Beyond, it is decoded for this power of two at or
// above half the zoom (1 up to zoom 2, 2 up to 4, 4 up to 8), so a zoomed crop is never drawn
// from fewer decoded pixels than it shows.
double decodingZoom(double zoom);

// The picture in a local file, decoded for the crop zoom, or none when the file is not a
// readable picture.
std::optional<Picture> loadPicture(const QString& path, double zoom = 1.0);
// The same from an open, readable device (its format is decided from its content).
std::optional<Picture> loadPicture(QIODevice& device, double zoom = 1.0);

// Why the file at `path` gives no picture, to follow its name: the system's reason where it
// cannot be read ("Permission denied"), or "not a picture Kestrelbay can read: " and the
// decoder's. Nothing but a regular file is opened, so a pipe never makes it wait.
QString pictureProblem(const QString& path);

// About how many bytes loading the picture in a local file for the crop zoom takes at its peak:
// its decoded pixels at 4 bytes each, and the whole picture besides where the format cannot be
// decoded at a reduced scale; 0 when the file states no plausible size.
qint64 loadingFootprint(const QString& path, double zoom = 1.0);

// The picture drawn in colour into its final crop on a transparent canvas of the target size
// (Format_ARGB32_Premultiplied); none when it cannot be rasterised.
std::optional<QImage> renderFinalCropPreview(const Picture& picture, int width, int height,
                                             const CropPlacement& placement = {});

} // namespace kestrelbay
