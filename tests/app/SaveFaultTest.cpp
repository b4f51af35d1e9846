#include "SaveFaults.h"
#include "app/ContentView.h"
#include "generation/TemplateSources.h"

#include <QImage>
#include <gtest/gtest.h>
#include <vector>

// The fault table through the window's Generate Package action with the real writer: the
// status line the user reads, and the folder afterwards.
namespace kestrelbay {
namespace {

using namespace savefaults;

struct FixedDestination final : PackageGeneration::SaveDestinationChooser {
    explicit FixedDestination(QString path) : path(std::move(path)) {}
    QString chooseSaveDestination(const QString&) override { return path; }
    QString path;
};

QImage busyPicture() {
    QImage image(64, 48, QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x)
            image.setPixel(x, y, qRgb((x * 37 + y * 11) % 256, (x * y) % 256, (y * 53) % 256));
    }
    return image;
}

// The window has no preview file, and its save panel confirms a replacement before the write.
std::vector<Row> windowRows() {
    std::vector<Row> out;
    for (const Row& row : rows()) {
        if (!row.commandLineOnly())
            out.push_back(row);
    }
    return out;
}

class WindowSave : public ::testing::TestWithParam<Row> {};

TEST_P(WindowSave, EndsWithTheRowsStatusAndFiles) {
    const Row& row = GetParam();
    const Scene scene(row);
    if (scene.skipReason())
        GTEST_SKIP() << *scene.skipReason();
    PackageGeneration::GenerationServices services;
    services.templates = PackageGeneration::bundledTemplates();
    services.destinations = std::make_shared<FixedDestination>(scene.destination());
    ContentView view(std::make_shared<MemorySettingsStore>(), services);
    view.windowShown();
    view.setSelectedImage(Picture(busyPicture(), QSize(64, 48)));

    {
        const FileSizeLimit limit(row.fileSizeLimitKiB);
        const Faults faults(row.faults);
        view.generatePackage();
    }

    scene.expectOutcome(view.statusText());
    EXPECT_EQ(view.statusLevel(),
              view.statusText().startsWith("Saved ") ? StatusLevel::ok : StatusLevel::error);
}

INSTANTIATE_TEST_SUITE_P(Faults, WindowSave, ::testing::ValuesIn(windowRows()),
                         [](const auto& info) { return std::string(info.param.label); });

} // namespace
} // namespace kestrelbay
