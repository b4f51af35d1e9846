/*
 * Runs a save dialog in a loop until the user settles on a path that is free or may be replaced,
 * or gives up. The suffix is added before the overwrite question, so the question is about the
 * very path that is returned. The folder is remembered in packageSaved(), not when a path is
 * chosen, so a choice alone does not change where the next dialog starts.
 */
#include "app/SavePanel.h"

#include "app/FileDialog.h"
#include "app/OverrideCursor.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QPushButton>

namespace kestrelbay {
namespace {

const QString packageSuffix = QStringLiteral(".pkg");

} // namespace

void configureSaveDialog(QFileDialog& dialog, const QString& proposedFileName) {
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setNameFilter(packageNameFilter);
    dialog.setDefaultSuffix(QStringLiteral("pkg"));
    dialog.selectFile(proposedFileName);
    dialog.setOption(QFileDialog::ReadOnly, false); // lets the user create folders
    // The dialog would ask about the name as typed; the question is asked about the final one.
    dialog.setOption(QFileDialog::DontConfirmOverwrite, true);
}

QString withPackageSuffix(const QString& path) {
    // "photo.PKG" stays as it is, while "photo.png" becomes "photo.png.pkg".
    return path.endsWith(packageSuffix, Qt::CaseInsensitive) ? path : path + packageSuffix;
}

bool SavePanel::mayReplace(const QString& path) const {
    const QFileInfo file(path);
    if (!file.exists())
        return true;
    QMessageBox question(
        QMessageBox::Warning, QStringLiteral("Replace File"),
        QStringLiteral("A file named \u201C%1\u201D already exists in \u201C%2\u201D. "
                       "Do you want to replace it?")
            .arg(file.fileName(), file.dir().dirName()),
        QMessageBox::Cancel, parent_);
    QPushButton* replace = question.addButton(QStringLiteral("Replace"), QMessageBox::AcceptRole);
    // Enter therefore keeps the existing file; only a click on Replace itself makes the comparison
    // below true.
    question.setDefaultButton(QMessageBox::Cancel);
    question.exec();
    return question.clickedButton() == replace;
}

QString SavePanel::chooseSaveDestination(const QString& proposedFileName) {
    const OverrideCursor usual(Qt::ArrowCursor); // over whatever busy work asked
    QFileDialog dialog(parent_);
    if (folder_)
        dialog.setDirectory(folder_->folder());
    configureSaveDialog(dialog, proposedFileName);
    // Declining to replace a file goes back to the dialog, as its own question would.
    for (;;) {
        const bool accepted = execFileDialog(dialog) == QDialog::Accepted;
        const QStringList chosen = dialog.selectedFiles();
        if (!accepted || chosen.isEmpty() || chosen.constFirst().isEmpty())
            PackageGeneration::throwSaveCancelled();
        const QString path = withPackageSuffix(chosen.constFirst());
        if (mayReplace(path))
            return path;
        // The final name goes back into the dialog, suffix included, so the user edits the name
        // the question was about.
        dialog.selectFile(QFileInfo(path).fileName());
    }
}

void SavePanel::packageSaved(const QString& path) {
    if (folder_)
        folder_->rememberFileIn(path);
}

} // namespace kestrelbay
