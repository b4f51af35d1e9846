#pragma once

#include <QApplication>
#include <optional>

namespace kestrelbay {

// The application: one main window over the user's settings and the bundled templates.
class KestrelbayApp final : public QApplication {
    Q_OBJECT

public:
    // The program: answers --help and --version, says so when there is no display (exit 1),
    // refuses unknown arguments (exit 2), and otherwise runs the window until the user quits.
    static int start(int argc, char** argv);

    KestrelbayApp(int& argc, char** argv);

    // Names kestrelbay.desktop and its icon, so window managers and docks match the windows to
    // the desktop entry.
    static void matchDesktopEntry(QGuiApplication& app);

    // Shows the main window, loads `picture` if there is one (a picture that cannot be loaded
    // is reported on standard error, and the window stays open) or opens "Send to Newton…" with
    // it when it is a Newton package, and runs until the user quits.
    int run(const std::optional<QString>& picture);
};

} // namespace kestrelbay
