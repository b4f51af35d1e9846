/*
 * Turns a file picked in a dialog or dropped on the window into the view's selected picture. Both
 * routes end in loadImage, which writes the URL, the picture and a status to the ContentView, or
 * just an error status when reading fails. A picked file is loaded at once, a dropped one in a
 * later turn of the event loop.
 */
#include "app/PictureInput.h"

#include "app/FileDialog.h"
#include "app/OverrideCursor.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMimeData>
#include <QTimer>

namespace kestrelbay::PictureInput {

void configureOpenDialog(QFileDialog& dialog) {
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setNameFilter(imageNameFilter);
}

std::optional<QString> FileOpenDialog::chooseImageFile() {
    QFileDialog dialog(window_);
    if (folder_)
        dialog.setDirectory(folder_->folder());
    configureOpenDialog(dialog);
    if (execFileDialog(dialog) != QDialog::Accepted)
        return std::nullopt;
    const QStringList chosen = dialog.selectedFiles();
    // An accepted dialog with nothing usable selected counts as cancelled, so a returned path is
    // never empty.
    if (chosen.isEmpty() || chosen.constFirst().isEmpty())
        return std::nullopt;
    return chosen.constFirst();
}

void FileOpenDialog::pictureLoaded(const QString& path) {
    if (folder_)
        folder_->rememberFileIn(path);
}

void uploadImage(ContentView& view, OpenDialog& dialog) {
    if (const auto path = dialog.chooseImageFile()) {
        // The dialog hears only of a successful load, so an unreadable file leaves the remembered
        // folder alone. The return below keeps loadImage's own status from being replaced by
        // "Upload cancelled."
        if (loadImage(view, QUrl::fromLocalFile(*path)))
            dialog.pictureLoaded(*path);
        return;
    }
    view.setStatus(StatusLevel::warning, QStringLiteral("Upload cancelled."));
}

std::optional<QUrl> droppedFileUrl(const QMimeData& data) {
    if (!data.hasUrls())
        return std::nullopt;
    const QList<QUrl> urls = data.urls();
    if (urls.isEmpty() || !urls.constFirst().isLocalFile())
        return std::nullopt;
    return urls.constFirst();
}

bool handleDrop(ContentView& view, const QMimeData& data) {
    const auto url = droppedFileUrl(data);
    if (!url)
        return false;
    // The URL is captured by copy because the drop's data need not outlive this call. With the
    // view as context, the load is dropped if the view is destroyed first.
    QTimer::singleShot(0, &view, [&view, url = *url] { loadImage(view, url); });
    return true;
}

bool loadImage(ContentView& view, const QUrl& url) {
    const OverrideCursor busy(Qt::WaitCursor); // decoding and drawing a large picture take a while
    const QString path = url.toLocalFile();
    // Only a regular file is opened: a pipe would keep the window waiting for a writer.
    std::optional<Picture> picture =
        url.isLocalFile() && QFileInfo(path).isFile() ? loadPicture(path) : std::nullopt;
    if (!picture) {
        view.setStatus(StatusLevel::error,
                       QStringLiteral("Could not read image. %1: %2.")
                           .arg(QDir::toNativeSeparators(path), pictureProblem(path)));
        return false;
    }
    view.setSelectedImageURL(url);
    view.setSelectedImage(std::move(picture));
    view.setStatus(StatusLevel::ok, QStringLiteral("Image loaded."));
    return true;
}

} // namespace kestrelbay::PictureInput
