#pragma once

#include <QApplication>

namespace kestrelbay {

// The application: one main window over the user's settings and the bundled templates.
class KestrelbayApp final : public QApplication {
    Q_OBJECT

public:
    KestrelbayApp(int& argc, char** argv);

    // Shows the main window, loads the picture named by the first argument if there is one,
    // and runs until the user quits.
    int run();
};

} // namespace kestrelbay
