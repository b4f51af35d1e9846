#pragma once

class QFileDialog;

namespace kestrelbay {

// Runs a file dialog and gives the keyboard back to the window it belongs to. A name typed
// while the dialog's completion list is open is accepted with the list still holding the
// keyboard; the window would not take keys again until it was clicked.
int execFileDialog(QFileDialog& dialog);

} // namespace kestrelbay
