#pragma once

#include "app/ContentView.h"
#include "app/RememberedFolder.h"

#include <QPointer>
#include <QString>
#include <QUrl>
#include <QWidget>
#include <memory>
#include <optional>

class QFileDialog;
class QMimeData;

// The two ways a picture reaches the window, the open dialog and a drop, and the one loader
// both end in.
namespace kestrelbay::PictureInput {

inline const QString imageNameFilter = QStringLiteral("Images (*.png *.jpg *.jpeg *.tif *.tiff)");

// Asks for one picture file; none when the user cancels.
class OpenDialog {
public:
    virtual ~OpenDialog() = default;
    virtual std::optional<QString> chooseImageFile() = 0;
    // Told once the file it chose was loaded as the picture.
    virtual void pictureLoaded(const QString&) {}
};

// The desktop's file dialog (its native one where it has one), run modally over its window.
// With a remembered folder it starts in the folder of the last picture loaded through it.
class FileOpenDialog final : public OpenDialog {
public:
    explicit FileOpenDialog(std::shared_ptr<RememberedFolder> folder = nullptr)
        : folder_(std::move(folder)) {}
    void attach(QWidget* window) { window_ = window; }
    std::optional<QString> chooseImageFile() override;
    void pictureLoaded(const QString& path) override;

private:
    std::shared_ptr<RememberedFolder> folder_;
    QPointer<QWidget> window_;
};

// One existing file, PNG, JPEG or TIFF.
void configureOpenDialog(QFileDialog& dialog);

// The "Upload image" action.
void uploadImage(ContentView& view, OpenDialog& dialog);

// The first URL of a drop, when it names a local file; other URLs of the drop are ignored.
std::optional<QUrl> droppedFileUrl(const QMimeData& data);

// Accepts a drop whose first URL is a local file and loads that file once control returns to
// the event loop; refuses anything else and leaves the state untouched.
bool handleDrop(ContentView& view, const QMimeData& data);

// Replaces the window's picture with the file's, or reports that it could not be read, naming
// the file and why; true when it was loaded.
bool loadImage(ContentView& view, const QUrl& url);

} // namespace kestrelbay::PictureInput
