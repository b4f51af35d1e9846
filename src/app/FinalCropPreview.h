#pragma once

#include "core/Types.h"
#include "platform/Picture.h"

#include <QImage>
#include <QWidget>
#include <array>
#include <optional>

class QLabel;

namespace kestrelbay {

// The picture drawn into its final crop, scaled to fit a fixed box with a green outline and the
// target size beneath it; an empty state when there is no picture or it cannot be drawn. Each
// picture is rendered once per orientation, so redrawing the window costs nothing.
class FinalCropPreview final : public QWidget {
    Q_OBJECT

public:
    static constexpr int boxHeight = 304; // at the default window size; it grows with the window
    static constexpr int emptyMinimumHeight = 345;

    explicit FinalCropPreview(QWidget* parent = nullptr);

    void showCrop(const std::optional<Picture>& picture, BackdropOrientation orientation);

    // The shown preview; none in the empty state.
    std::optional<QImage> preview() const;

private:
    struct Rendered {
        bool done = false;
        std::optional<QImage> image;
    };
    const std::optional<QImage>& rendered(const Picture& picture, BackdropOrientation orientation);

    class Box;
    Box* box_;
    QLabel* caption_;
    QWidget* crop_;
    QWidget* empty_;
    std::optional<qint64> renderedPicture_;
    std::array<Rendered, std::size(allOrientations)> renders_;
};

} // namespace kestrelbay
