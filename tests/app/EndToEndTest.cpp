#include "app/ContentView.h"
#include "generation/TemplateSources.h"

#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

using namespace kestrelbay;

struct FolderChooser final : PackageGeneration::SaveDestinationChooser {
    QString folder;
    QString chooseSaveDestination(const QString& proposedFileName) override {
        return folder + '/' + proposedFileName;
    }
};

QImage photoLike(int width, int height) {
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(QColor(40, 90, 160));
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(QColor(230, 200, 60));
    painter.drawEllipse(QRectF(width * 0.2, height * 0.2, width * 0.5, height * 0.5));
    return image;
}

// The bundled template of each orientation, patched with a picture, passes the package checker.
TEST(EndToEnd, BundledTemplatesGiveValidPackages) {
    QTemporaryDir output;
    auto chooser = std::make_shared<FolderChooser>();
    chooser->folder = output.path();
    PackageGeneration::GenerationServices services;
    services.templates = PackageGeneration::bundledTemplates();
    services.destinations = chooser;
    ContentView view(std::make_shared<MemorySettingsStore>(), services);
    view.windowShown();
    view.setSelectedImage(Picture(photoLike(800, 600), QSize(800, 600)));

    for (const BackdropOrientation orientation : allOrientations) {
        SCOPED_TRACE(std::string(rawValue(orientation)));
        view.setOrientation(orientation);
        view.setPackageName(orientation == BackdropOrientation::vertical ? "Tall one" : "Wide/one");

        view.generatePackage();

        const QString name =
            orientation == BackdropOrientation::vertical ? "Tall one.pkg" : "Wide_one.pkg";
        ASSERT_EQ(view.statusText(), "Saved " + name + ".");
        EXPECT_EQ(view.statusLevel(), StatusLevel::ok);
        EXPECT_TRUE(view.caps());
        const QString saved = output.filePath(name);
        const auto templatePath = services.templates->locate(orientation);
        ASSERT_TRUE(templatePath);
        EXPECT_EQ(QFileInfo(saved).size(), QFileInfo(*templatePath).size());

        QProcess check;
        check.start(KB_PACKAGE_CHECKER, {saved});
        ASSERT_TRUE(check.waitForFinished(60000));
        EXPECT_EQ(check.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(check.exitCode(), 0) << check.readAllStandardOutput().toStdString()
                                       << check.readAllStandardError().toStdString();
    }
}

TEST(EndToEnd, GenerateWithoutPictureOnlyWarns) {
    ContentView view(std::make_shared<MemorySettingsStore>(), {});
    view.generatePackage();
    EXPECT_EQ(view.statusLevel(), StatusLevel::warning);
    EXPECT_EQ(view.statusText(), "Select an image first.");
}

} // namespace
