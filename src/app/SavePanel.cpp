#include "app/SavePanel.h"

#include <QFileDialog>

namespace kestrelbay {

void configureSaveDialog(QFileDialog& dialog, const QString& proposedFileName) {
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setNameFilter(packageNameFilter);
    dialog.setDefaultSuffix(QStringLiteral("pkg"));
    dialog.selectFile(proposedFileName);
    dialog.setOption(QFileDialog::ReadOnly, false); // lets the user create folders
}

QString SavePanel::chooseSaveDestination(const QString& proposedFileName) {
    QFileDialog dialog(parent_);
    configureSaveDialog(dialog, proposedFileName);
    const bool accepted = dialog.exec() == QDialog::Accepted;
    const QStringList chosen = dialog.selectedFiles();
    if (!accepted || chosen.isEmpty() || chosen.constFirst().isEmpty())
        PackageGeneration::throwSaveCancelled();
    return chosen.constFirst();
}

} // namespace kestrelbay
