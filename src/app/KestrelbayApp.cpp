#include "app/KestrelbayApp.h"

#include "app/ContentView.h"
#include "app/MainWindow.h"
#include "app/PictureInput.h"
#include "app/SavePanel.h"
#include "app/SettingsStore.h"
#include "generation/TemplateSources.h"

#include <QFileInfo>
#include <QPointer>

namespace kestrelbay {
namespace {

// The save dialog, run over the main window once there is one.
class WindowSavePanel final : public PackageGeneration::SaveDestinationChooser {
public:
    void attach(QWidget* window) { window_ = window; }
    QString chooseSaveDestination(const QString& proposedFileName) override {
        return SavePanel(window_).chooseSaveDestination(proposedFileName);
    }

private:
    QPointer<QWidget> window_;
};

} // namespace

KestrelbayApp::KestrelbayApp(int& argc, char** argv) : QApplication(argc, argv) {
    setOrganizationName(QStringLiteral("Kestrelbay"));
    setApplicationName(QStringLiteral("Kestrelbay"));
}

int KestrelbayApp::run() {
    auto savePanel = std::make_shared<WindowSavePanel>();
    PackageGeneration::GenerationServices services;
    services.templates = PackageGeneration::bundledTemplates();
    services.destinations = savePanel;
    ContentView view(std::make_shared<QSettingsStore>(), std::move(services));
    MainWindow window(view);
    savePanel->attach(&window);
    window.show();

    if (const QStringList args = arguments(); args.size() > 1) {
        const QString path = QFileInfo(args.at(1)).absoluteFilePath();
        PictureInput::loadImage(view, QUrl::fromLocalFile(path));
    }
    return exec();
}

} // namespace kestrelbay
