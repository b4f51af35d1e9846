#include "platform/Picture.h"

#include "imaging/Luma.h"

#include <QColorSpace>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QPainter>
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>

namespace kestrelbay {

Picture::Picture(QImage decoded, QSize fullPixelSize,
                 std::shared_ptr<const PictureDecoder::PictureFile> file)
    : decoded_(std::move(decoded)), fullPixelSize_(fullPixelSize), file_(std::move(file)) {}

std::optional<PixelSize> Picture::bitmapPixelSize() const {
    if (decoded_.isNull() || fullPixelSize_.isEmpty()) {
        return std::nullopt;
    }
    return PixelSize{fullPixelSize_.width(), fullPixelSize_.height()};
}

namespace {

// The decoded rows the window keeps to draw a moved crop again without decoding the file: a
// 24 MP JPEG takes 12 MB at the scale a whole crop is decoded at, 48 MB at zoom 2.
constexpr std::size_t keptRowBytes = std::size_t(64) << 20;

// Every target is drawn from at least this many decoded pixels per drawn pixel and side.
constexpr double coverOversampling = 2.0;

bool isPlausible(QSize claimed) {
    using namespace PictureLimits;
    return claimed.width() > 0 && claimed.height() > 0 && claimed.width() <= maxSide &&
           claimed.height() <= maxSide &&
           qint64(claimed.width()) * qint64(claimed.height()) <= maxPixelCount;
}

// How many times the picture can be halved and still cover every target at twice its
// resolution, enlarged by the decoding zoom. Halving keeps JPEG on its DCT scales and rounds the
// same in either orientation.
int reductionHalvings(QSize upright, double zoom) {
    double needed = 0.0;
    for (BackdropOrientation orientation : allOrientations) {
        const BitmapSize target = targetBitmapSize(orientation);
        const double cover = std::max(double(target.width) / upright.width(),
                                      double(target.height) / upright.height());
        needed = std::max(needed, coverOversampling * cover * decodingZoom(zoom));
    }
    int halvings = 0;
    while (halvings < 16 && needed * double(1 << (halvings + 1)) <= 1.0) {
        ++halvings;
    }
    return halvings;
}

QSize halved(QSize size, int halvings) {
    const int divisor = 1 << halvings;
    return {(size.width() + divisor - 1) / divisor, (size.height() + divisor - 1) / divisor};
}

// The size the reader is asked for: the stored size halved as often as every target allows at
// the crop zoom.
QSize decodeSize(QSize stored, bool turned, double zoom) {
    return halved(stored, reductionHalvings(turned ? stored.transposed() : stored, zoom));
}

bool isTurned(QImageReader& reader) {
    return reader.transformation().testFlag(QImageIOHandler::TransformationRotate90);
}

qint64 pixelCount(QSize size) {
    return qint64(size.width()) * size.height();
}

// What a decoded pixel takes; a format the reader cannot tell in advance counts as 32-bit.
qint64 bytesPerPixel(QImage::Format format) {
    if (format == QImage::Format_Invalid) {
        return 4;
    }
    return (QImage::toPixelFormat(format).bitsPerPixel() + 7) / 8;
}

// Qt's smooth reduction works on these formats as they are, and on a 32-bit or, for deep
// pixels, 64-bit copy of any other.
bool isReducedAsItIs(QImage::Format format) {
    return format == QImage::Format_RGB32 || format == QImage::Format_ARGB32_Premultiplied ||
           format == QImage::Format_RGBX64 || format == QImage::Format_RGBA64_Premultiplied;
}

qint64 reductionBytesPerPixel(QImage::Format format) {
    const bool deep = format == QImage::Format_Grayscale16 || bytesPerPixel(format) > 4;
    return deep ? 8 : 4;
}

// Whether the reader decodes a picture of `format` at a reduced scale itself. Qt's JPEG reader
// has libjpeg do so for every pixel format; the others that offer it (PNG, WebP) do so only for
// 32-bit pixels and decode any other whole before reducing it.
bool decodesReduced(QImageReader& reader, QImage::Format format) {
    return reader.supportsOption(QImageIOHandler::ScaledSize) &&
           (reader.format() == "jpeg" || bytesPerPixel(format) == 4);
}

QImage inSrgb(QImage image) {
    const QColorSpace space = image.colorSpace();
    if (!space.isValid() || space == QColorSpace(QColorSpace::SRgb)) {
        return image;
    }
    if (image.format() == QImage::Format_Indexed8) {
        image.convertTo(image.hasAlphaChannel() ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    }
    image.convertToColorSpace(QColorSpace::SRgb);
    return image;
}

// The part of `source` that lands on the canvas, with a pixel of margin for the filter.
QRect visibleSourceRect(const QImage& source, int width, int height, const CropRect& rect) {
    const double scaleX = rect.width / source.width();
    const double scaleY = rect.height / source.height();
    const auto span = [](double from, double to, double scale, int limit) {
        const double first = std::clamp(std::floor((from) / scale) - 1.0, 0.0, double(limit));
        const double last = std::clamp(std::ceil((to) / scale) + 1.0, 0.0, double(limit));
        return std::pair{int(first), int(last)};
    };
    const auto [left, right] = span(-rect.x, width - rect.x, scaleX, source.width());
    const auto [top, bottom] = span(-rect.y, height - rect.y, scaleY, source.height());
    return QRect(QPoint(left, top), QPoint(right - 1, bottom - 1));
}

// The pixels of `visible` without copying them, where the format allows a view that starts at
// any column; a copy of them otherwise.
QImage visiblePart(const QImage& source, const QRect& visible) {
    if (visible == source.rect()) {
        return source;
    }
    if (source.depth() < 8 || source.format() == QImage::Format_Indexed8) {
        return source.copy(visible);
    }
    const uchar* first = source.constScanLine(visible.y()) + visible.x() * (source.depth() / 8);
    return QImage(first, visible.width(), visible.height(), source.bytesPerLine(), source.format());
}

// A transparent canvas of width x height with `source` drawn into `rect`: reductions are
// area-averaged first, the remaining fractional placement is filtered and antialiased.
QImage renderCrop(const QImage& source, int width, int height, const CropRect& rect) {
    if (source.isNull() || width <= 0 || height <= 0 || !(rect.width > 0) || !(rect.height > 0)) {
        return {};
    }
    QImage canvas(width, height, QImage::Format_ARGB32_Premultiplied);
    if (canvas.isNull()) {
        return {};
    }
    canvas.fill(Qt::transparent);

    const QRect visible = visibleSourceRect(source, width, height, rect);
    if (visible.isEmpty()) {
        return canvas;
    }
    const double scaleX = rect.width / source.width();
    const double scaleY = rect.height / source.height();
    const QRectF target(rect.x + visible.x() * scaleX, rect.y + visible.y() * scaleY,
                        visible.width() * scaleX, visible.height() * scaleY);
    QImage part = visiblePart(source, visible);
    if (scaleX < 1.0 || scaleY < 1.0) {
        const QSize reduced(std::max(1, int(std::ceil(target.width() - 1e-6))),
                            std::max(1, int(std::ceil(target.height() - 1e-6))));
        part = part.scaled(reduced, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    }
    if (part.isNull()) {
        return {};
    }
    QPainter painter(&canvas);
    if (!painter.isActive()) {
        return {};
    }
    painter.setRenderHints(QPainter::SmoothPixmapTransform | QPainter::Antialiasing);
    painter.drawImage(target, part);
    return canvas;
}

// Premultiplied colour is already the colour composited over black; what the picture leaves
// uncovered lets the canvas's own gray through.
std::uint8_t grayOver(QRgb premultiplied, std::uint8_t below) {
    const std::uint32_t gray =
        luma(qRed(premultiplied), qGreen(premultiplied), qBlue(premultiplied));
    const std::uint32_t uncovered = 255u - std::uint32_t(qAlpha(premultiplied));
    return std::uint8_t(gray + (below * uncovered + 127u) / 255u);
}

} // namespace

bool Picture::drawGray(std::span<std::uint8_t> canvas, int width, int height,
                       const CropRect& rect) const {
    if (width <= 0 || height <= 0 || canvas.size() < std::size_t(width) * std::size_t(height)) {
        return false;
    }
    if (file_) {
        return file_->drawGray(canvas, width, height, rect);
    }
    const QImage colour = renderCrop(decoded_, width, height, rect);
    if (colour.isNull()) {
        return false;
    }
    for (int y = 0; y < height; ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(colour.constScanLine(y));
        std::uint8_t* row = canvas.data() + std::size_t(y) * std::size_t(width);
        for (int x = 0; x < width; ++x) {
            row[x] = grayOver(line[x], row[x]);
        }
    }
    return true;
}

double decodingZoom(double zoom) {
    double decoding = 1.0;
    while (decoding * coverOversampling < zoom && decoding < CropLimits::maxZoom)
        decoding *= 2.0;
    return decoding;
}

std::optional<Picture> loadPicture(QIODevice& device, double zoom) {
    QImageReader reader(&device);
    reader.setDecideFormatFromContent(true);
    reader.setAutoTransform(true);
    reader.setAllocationLimit(PictureLimits::allocationLimitMegabytes);

    const QSize stored = reader.size();
    if (stored.isValid() && !isPlausible(stored)) {
        return std::nullopt;
    }
    const bool turned = isTurned(reader);
    if (stored.isValid()) {
        const QSize wanted = decodeSize(stored, turned, zoom);
        if (wanted != stored) {
            reader.setScaledSize(wanted);
        }
    }
    QImage image = reader.read();
    if (image.isNull()) {
        return std::nullopt;
    }
    // Without a size in the header the decoded image is the full picture.
    const QSize full = stored.isValid() ? (turned ? stored.transposed() : stored) : image.size();
    return Picture(inSrgb(std::move(image)), full);
}

qint64 loadingFootprint(const QString& path, double zoom) {
    QImageReader reader(path);
    reader.setDecideFormatFromContent(true);
    const QSize stored = reader.size();
    if (!stored.isValid() || !isPlausible(stored)) {
        return 0;
    }
    const QSize wanted = decodeSize(stored, isTurned(reader), zoom);
    const QImage::Format format = reader.imageFormat();
    const qint64 decoded = bytesPerPixel(format);
    if (wanted == stored || decodesReduced(reader, format)) {
        return pixelCount(wanted) * decoded;
    }
    // Decoded whole, converted into a format the reduction takes unless it takes this one, reduced.
    // Qt converts a copy of the decoded pixels, which the reader still holds: the decoded size
    // twice, and the converted picture, are in memory together.
    if (isReducedAsItIs(format)) {
        return (pixelCount(stored) + pixelCount(wanted)) * decoded;
    }
    const qint64 converted = reductionBytesPerPixel(format);
    return pixelCount(stored) * (2 * decoded + converted) + pixelCount(wanted) * converted;
}

// The decoder's rows as the picture shown on screen: upright, premultiplied 8-bit colour.
QImage screenImage(const PictureDecoder::PictureFile::DecodedRows& rows, int orientation) {
    const PictureDecoder::Orientation turn{orientation};
    const PixelSize stored = rows.delivered;
    const PixelSize upright = PictureDecoder::uprightSize(stored, turn);
    QImage image(upright.width, upright.height, QImage::Format_ARGB32_Premultiplied);
    if (image.isNull()) {
        return {};
    }
    const auto eight = [](std::uint16_t sample) { return (sample + 128) / 257; };
    auto* bits = reinterpret_cast<QRgb*>(image.bits());
    const auto stride = std::size_t(image.bytesPerLine()) / sizeof(QRgb);
    for (int y = 0; y < stored.height; ++y) {
        const int across = turn.rowsReversed() ? stored.height - 1 - y : y;
        for (int x = 0; x < stored.width; ++x) {
            const int along = turn.rowReversed() ? stored.width - 1 - x : x;
            const PictureDecoder::WorkingPixel& p =
                rows.pixels[std::size_t(y) * std::size_t(stored.width) + std::size_t(x)];
            const int ux = turn.transposed() ? across : along;
            const int uy = turn.transposed() ? along : across;
            bits[std::size_t(uy) * stride + std::size_t(ux)] =
                qPremultiply(qRgba(eight(p.red), eight(p.green), eight(p.blue), eight(p.alpha)));
        }
    }
    return image;
}

// A JPEG whose rows at the screen's scale fit what is kept is decoded once, by the decoder,
// for both the screen and the package.
std::optional<Picture> decodedOnce(std::shared_ptr<PictureDecoder::PictureFile> decoder,
                                   double zoom) {
    const PictureDecoder::PictureHeader& header = decoder->header();
    if (header.format != PictureDecoder::PictureFormat::jpeg) {
        return std::nullopt;
    }
    const PixelSize upright = header.upright();
    const int halvings = std::min(3, reductionHalvings(QSize(upright.width, upright.height), zoom));
    const auto rows = decoder->decodedRows(halvings);
    if (!rows) {
        return std::nullopt;
    }
    QImage image = screenImage(*rows, header.orientation);
    if (image.isNull()) {
        return std::nullopt;
    }
    return Picture(std::move(image), QSize(upright.width, upright.height), std::move(decoder));
}

std::optional<Picture> loadPicture(const QString& path, double zoom) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    try {
        auto decoder = std::make_shared<PictureDecoder::PictureFile>(
            std::filesystem::path(QFile::encodeName(path).toStdString()));
        decoder->keepDecodedRows(keptRowBytes);
        if (std::optional<Picture> once = decodedOnce(decoder, zoom)) {
            return once;
        }
    } catch (const DomainError&) {
        // refused or not for the decoder: decided below
    }
    std::optional<Picture> picture = loadPicture(file, zoom);
    if (!picture) {
        return std::nullopt;
    }
    try {
        auto decoder = std::make_shared<PictureDecoder::PictureFile>(
            std::filesystem::path(QFile::encodeName(path).toStdString()));
        decoder->keepDecodedRows(keptRowBytes);
        const PixelSize upright = decoder->header().upright();
        return Picture(picture->decoded(), QSize(upright.width, upright.height),
                       std::move(decoder));
    } catch (const DomainError& error) {
        // GIF, BMP, WebP are drawn gray from what Qt decoded; a PNG, JPEG or TIFF that the
        // decoder refuses is refused here too, as the command line refuses it.
        using PictureDecoder::ErrorCode;
        const auto code = ErrorCode(error.code());
        if (code == ErrorCode::otherFormat || code == ErrorCode::notAPicture)
            return picture;
        return std::nullopt;
    }
}

QString pictureProblem(const QString& path) {
    const QFileInfo info(path);
    if (!info.exists())
        return QString::fromLocal8Bit(std::strerror(ENOENT));
    if (info.isDir())
        return QString::fromLocal8Bit(std::strerror(EISDIR));
    if (!info.isFile())
        return QStringLiteral("not a regular file");
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return file.errorString();
    const QString unreadable = QStringLiteral("not a picture Kestrelbay can read: ");
    QImageReader reader(&file);
    reader.setDecideFormatFromContent(true);
    const QSize stored = reader.size();
    if (stored.isValid() && !isPlausible(stored))
        return unreadable + QStringLiteral("%1x%2 pixels, more than %3 megapixels or %4 on a side")
                                .arg(stored.width())
                                .arg(stored.height())
                                .arg(PictureLimits::maxPixelCount / 1'000'000)
                                .arg(PictureLimits::maxSide);
    if (reader.canRead())
        reader.read();
    return unreadable + reader.errorString();
}

std::optional<QImage> renderFinalCropPreview(const Picture& picture, int width, int height,
                                             const CropPlacement& placement) {
    const std::optional<PixelSize> size = picture.bitmapPixelSize();
    if (!size) {
        return std::nullopt;
    }
    const CropRect rect = finalCropRect(width, height, size->width, size->height, placement);
    QImage preview = renderCrop(picture.decoded(), width, height, rect);
    if (preview.isNull()) {
        return std::nullopt;
    }
    return preview;
}

} // namespace kestrelbay
