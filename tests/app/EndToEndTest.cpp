/*
 * Drives the view from a picture and a name to a saved package and then examines the file on disk.
 * A chooser that answers without asking and a fixed identifier suffix make the result predictable,
 * while the templates are the bundled ones. One view serves every pairing of orientation and name,
 * so its state carries over between rounds.
 */
#include "app/ContentView.h"
#include "generation/TemplateSources.h"
#include "package/BackdropCheck.h"

#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

using namespace kestrelbay;

// Keeps the proposed name, so the view's own clean-up of file names decides what lands on disk.
// `folder` must be set before generating, or the path would start at the root.
struct FolderChooser final : PackageGeneration::SaveDestinationChooser {
    QString folder;
    QString chooseSaveDestination(const QString& proposedFileName) override {
        return folder + '/' + proposedFileName;
    }
};

// Gives the conversion flat areas and soft edges. At 800 by 600 the ellipse fills a 400 by 300 box
// at (160, 120).
QImage photoLike(int width, int height) {
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(QColor(40, 90, 160));
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(QColor(230, 200, 60));
    painter.drawEllipse(QRectF(width * 0.2, height * 0.2, width * 0.5, height * 0.5));
    return image;
}

// Resumes one byte after each hit, so overlapping matches and those at odd offsets count too: "aa"
// occurs twice in "aaa".
int occurrences(const QByteArray& haystack, const QByteArray& needle) {
    int count = 0;
    for (qsizetype at = haystack.indexOf(needle); at >= 0; at = haystack.indexOf(needle, at + 1))
        ++count;
    return count;
}

// High byte first, so "A" becomes 00 41; a surrogate pair is written as its two units.
QByteArray utf16BE(const QString& text) {
    QByteArray bytes;
    for (const QChar unit : text)
        bytes.append(char(unit.unicode() >> 8)).append(char(unit.unicode() & 0xFF));
    return bytes;
}

struct NameCase {
    QString typed;
    QString fileName;
};

// The bundled template of each orientation, patched with a picture, is a valid backdrop package
// and holds the identifier exactly once, also when the name itself spells the identifier's
// prefix "A!:", directly or across UTF-16 units.
TEST(EndToEnd, BundledTemplatesGiveValidPackages) {
    // The last name holds the prefix off by one byte: its units give 01 00 41 00 21 00 3A 00,
    // which contains 00 41 00 21 00 3A, the bytes of "A!:".
    const NameCase names[] = {
        {"Tall one", "Tall one.pkg"},
        {"Wide/one", "Wide_one.pkg"},
        {"A!:my name", "A!_my name.pkg"},
        {QString::fromUtf16(u"\u0100\u4100\u2100\u3A00"),
         QString::fromUtf16(u"\u0100\u4100\u2100\u3A00.pkg")},
    };
    QTemporaryDir output;
    auto chooser = std::make_shared<FolderChooser>();
    chooser->folder = output.path();
    PackageGeneration::GenerationServices services;
    services.templates = PackageGeneration::bundledTemplates();
    services.destinations = chooser;
    services.identifierSuffix = [] { return std::string("0123456789ab"); };
    ContentView view(std::make_shared<MemorySettingsStore>(), services);
    view.windowShown();
    view.setSelectedImage(Picture(photoLike(800, 600), QSize(800, 600)));

    for (const BackdropOrientation orientation : allOrientations) {
        for (const NameCase& name : names) {
            SCOPED_TRACE(std::string(rawValue(orientation)) + " " + name.typed.toStdString());
            view.setOrientation(orientation);
            view.setPackageName(name.typed);

            view.generatePackage();

            // Ends the test on failure, since the checks below need the saved file.
            ASSERT_EQ(view.statusText(), "Saved " + name.fileName + ".");
            EXPECT_EQ(view.statusLevel(), StatusLevel::ok);
            EXPECT_TRUE(view.caps());
            const QString saved = output.filePath(name.fileName);
            const auto templatePath = services.templates->locate(orientation);
            ASSERT_TRUE(templatePath);
            // Equal sizes show that picture and name were patched in without lengthening or
            // shortening the template, whatever the name's length.
            EXPECT_EQ(QFileInfo(saved).size(), QFileInfo(*templatePath).size());
            QFile savedFile(saved);
            ASSERT_TRUE(savedFile.open(QIODevice::ReadOnly));
            const QByteArray bytes = savedFile.readAll();
            EXPECT_EQ(occurrences(bytes, utf16BE("A!:0123456789ab")), 1);

            const auto check = PackageReader::checkBackdropPackage(
                std::span(reinterpret_cast<const std::uint8_t*>(bytes.constData()),
                          static_cast<std::size_t>(bytes.size())));
            // GoogleTest evaluates the streamed message only on failure, so `front()` is not
            // called for a valid package.
            EXPECT_TRUE(check.valid()) << PackageReader::describe(check.faults.front());
        }
    }
}

// Works with empty services because the missing picture is reported before any of them is needed.
TEST(EndToEnd, GenerateWithoutPictureOnlyWarns) {
    ContentView view(std::make_shared<MemorySettingsStore>(), {});
    view.generatePackage();
    EXPECT_EQ(view.statusLevel(), StatusLevel::warning);
    EXPECT_EQ(view.statusText(), "Select an image first.");
}

} // namespace
