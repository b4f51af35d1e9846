/*
 * Takes the program from its command line to the event loop. start first answers what needs no
 * display, then builds the QApplication under a temporary message handler that turns a fatal
 * platform failure into plain text and an exit status. The arguments Qt leaves over are parsed
 * after that and handed to run, which joins settings, save panel, view and window and opens the
 * start file. Both file dialogs are made before the window and get it through attach.
 */
#include "app/KestrelbayApp.h"

#include "app/ContentView.h"
#include "app/MainWindow.h"
#include "app/PictureInput.h"
#include "app/SavePanel.h"
#include "app/SendDialog.h"
#include "app/SettingsStore.h"
#include "app/StartOptions.h"
#include "generation/TemplateSources.h"

#include <QFileInfo>
#include <QPointer>
#include <cstdio>
#include <cstdlib>

namespace kestrelbay {
namespace {

// The save dialog, run over the main window once there is one.
class WindowSavePanel final : public PackageGeneration::SaveDestinationChooser {
public:
    // The window comes later, through attach, because the generation services need this chooser
    // before the window exists. Until then, and once the window is gone, the QPointer hands a null
    // window to the panel.
    explicit WindowSavePanel(std::shared_ptr<RememberedFolder> folder)
        : folder_(std::move(folder)) {}
    void attach(QWidget* window) { window_ = window; }
    QString chooseSaveDestination(const QString& proposedFileName) override {
        return SavePanel(window_, folder_).chooseSaveDestination(proposedFileName);
    }
    void packageSaved(const QString& path) override {
        SavePanel(window_, folder_).packageSaved(path);
    }

private:
    std::shared_ptr<RememberedFolder> folder_;
    QPointer<QWidget> window_;
};

constexpr int usageStatus = 2;

void print(std::FILE* stream, std::string_view text) {
    std::fwrite(text.data(), 1, text.size(), stream);
}

void printLine(std::FILE* stream, const QString& line) {
    print(stream,
          (QString::fromUtf8(StartOptions::programName) + ": " + line + '\n').toStdString());
}

// Asks the kernel for the running binary, since argv[0] may be a bare name found through PATH;
// argv[0] serves where the link cannot be read.
std::filesystem::path ownFile(const char* argv0) {
    std::error_code error;
    std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::filesystem::path(argv0) : self;
}

// Qt ends the program when its platform cannot start, even with a display named; say what to
// do instead and exit with the failure status rather than abort.
std::string noDisplayText;
QtMessageHandler qtMessageHandler = nullptr;

void endWithoutDisplay(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (type != QtFatalMsg) {
        qtMessageHandler(type, context, message);
        return;
    }
    print(stderr, message.toStdString() + '\n' + noDisplayText);
    // _Exit runs no destructors or exit handlers, so nothing touches the half-built QApplication,
    // and Qt never gets to its own abort.
    std::_Exit(EXIT_FAILURE);
}

void reportUnloadedPicture(const QString& picture) {
    printLine(stderr, QStringLiteral("%1: %2.").arg(picture, pictureProblem(picture)));
}

} // namespace

int KestrelbayApp::start(int argc, char** argv) {
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    switch (StartOptions::earlyAnswer(arguments)) {
    case StartOptions::EarlyAnswer::help:
        print(stdout, StartOptions::helpText);
        return EXIT_SUCCESS;
    case StartOptions::EarlyAnswer::version:
        print(stdout, std::string(StartOptions::programName) + " " KB_VERSION "\n");
        return EXIT_SUCCESS;
    case StartOptions::EarlyAnswer::none:
        break;
    }
    // Filled before the handler is installed, because the handler prints it from inside the
    // QApplication constructor.
    noDisplayText = StartOptions::noDisplayMessage(ownFile(argv[0]));
    if (!StartOptions::displayNamed(arguments)) {
        print(stderr, noDisplayText);
        return EXIT_FAILURE;
    }

    qtMessageHandler = qInstallMessageHandler(endWithoutDisplay);
    KestrelbayApp app(argc, argv);
    // The special handler covers the constructor alone: a later fatal message is no display
    // problem and must not be reported as one.
    qInstallMessageHandler(qtMessageHandler);

    // QApplication has by now taken out the options it handles itself, such as -platform, so they
    // are not refused as unknown; mid(1) drops the program name.
    const StartOptions::WindowRequest request =
        StartOptions::windowRequest(KestrelbayApp::arguments().mid(1));
    if (request.usageError) {
        printLine(stderr, *request.usageError);
        printLine(stderr, QStringLiteral("try kestrelbay --help"));
        return usageStatus;
    }
    return app.run(request.picture);
}

KestrelbayApp::KestrelbayApp(int& argc, char** argv) : QApplication(argc, argv) {
    setOrganizationName(QStringLiteral("Kestrelbay"));
    setApplicationName(QStringLiteral("Kestrelbay"));
    matchDesktopEntry(*this);
}

void KestrelbayApp::matchDesktopEntry(QGuiApplication& app) {
    app.setDesktopFileName(QStringLiteral("kestrelbay"));
    app.setWindowIcon(MainWindow::icon());
}

int KestrelbayApp::run(const std::optional<QString>& picture) {
    auto settings = std::make_shared<QSettingsStore>();
    auto savePanel = std::make_shared<WindowSavePanel>(std::make_shared<RememberedFolder>(
        settings, RememberedFolder::packageKey, QStandardPaths::DocumentsLocation));
    PackageGeneration::GenerationServices services;
    services.templates = PackageGeneration::bundledTemplates();
    services.destinations = savePanel;
    ContentView view(settings, std::move(services));
    auto openDialog =
        std::make_shared<PictureInput::FileOpenDialog>(std::make_shared<RememberedFolder>(
            settings, RememberedFolder::pictureKey, QStandardPaths::PicturesLocation));
    // Declared after the view, so it is destroyed first, while the view it refers to still exists.
    MainWindow window(view, openDialog);
    openDialog->attach(&window);
    savePanel->attach(&window);
    window.show();

    if (picture)
        openStartFile(window, view, *picture);
    return exec();
}

void KestrelbayApp::openStartFile(MainWindow& window, ContentView& view, const QString& file) {
    const QString path = QFileInfo(file).absoluteFilePath();
    // A package has to exist as a file to open the dialog; a missing one goes on to loadImage,
    // whose failure is reported.
    if (QFileInfo(path).isFile() && isPackageFile(path)) {
        window.openSendDialog(path);
        return;
    }
    if (!PictureInput::loadImage(view, QUrl::fromLocalFile(path)))
        reportUnloadedPicture(file);
}

} // namespace kestrelbay
