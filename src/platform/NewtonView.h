#pragma once

#include "core/Types.h"
#include "platform/Picture.h"

#include <QImage>
#include <optional>
#include <vector>

namespace kestrelbay {

// A packed 4-bit bitmap as the Newton shows it: a stored level k is the gray 255 - 17k (0 is
// white), and the even column is read from the high nibble whatever order it was packed in, so
// swapped nibbles show as swapped columns. Format_Grayscale8; null when the bitmap does not
// have the size's packed length.
QImage newtonViewImage(const ByteBuffer& packedBitmap, BitmapSize size);

// The options of the packed bitmap besides the picture, its target and its crop.
struct BitmapOptions {
    bool invert = true;
    bool swapNibbles = false;
    DitherMode dither = DitherMode::floyd;
    ToneSettings tone;
    friend bool operator==(const BitmapOptions&, const BitmapOptions&) = default;
};

// What Generate writes for a picture, as the Newton shows it, by the encoder's own steps. The
// gray canvas is kept for the last picture, size and placement, so a change of the options
// only quantises again.
class NewtonViewRenderer {
public:
    // None when the picture cannot be drawn.
    std::optional<QImage> render(const Picture& picture, BitmapSize size,
                                 const CropPlacement& placement, const BitmapOptions& options);

private:
    struct CanvasKey {
        qint64 picture;
        int width;
        int height;
        CropPlacement placement;
        friend bool operator==(const CanvasKey&, const CanvasKey&) = default;
    };
    const std::optional<std::vector<std::uint8_t>>& canvas(const Picture& picture,
                                                           const CanvasKey& key);

    std::optional<CanvasKey> canvasKey_;
    std::optional<std::vector<std::uint8_t>> canvas_; // none when the picture could not be drawn
    std::optional<BitmapOptions> viewOptions_;
    std::optional<QImage> view_;
};

} // namespace kestrelbay
