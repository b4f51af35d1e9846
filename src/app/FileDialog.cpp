/*
 * Runs the dialog modally, then reactivates its parent window, if it has one.
 */
#include "app/FileDialog.h"

#include <QFileDialog>

namespace kestrelbay {

int execFileDialog(QFileDialog& dialog) {
    const int result = dialog.exec();
    if (QWidget* window = dialog.parentWidget())
        window->activateWindow();
    return result;
}

} // namespace kestrelbay
