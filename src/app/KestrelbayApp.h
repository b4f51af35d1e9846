#pragma once

#include <QApplication>
#include <optional>

namespace kestrelbay {

class ContentView;
class MainWindow;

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

    // Shows the main window, opens `picture` in it if there is one (openStartFile), and runs
    // until the user quits.
    int run(const std::optional<QString>& picture);

    // The file named on the command line: a Newton package opens "Send to Newton…" with it, any
    // other file is loaded as the picture; one that cannot be loaded is reported on standard
    // error, and the window stays open.
    static void openStartFile(MainWindow& window, ContentView& view, const QString& file);
};

} // namespace kestrelbay
