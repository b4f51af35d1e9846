#include "FaultShim.h"
#include "HostileFiles.h"
#include "SaveFaults.h"
#include "generation/PackageGeneration.h"
#include "generation/TemplateSources.h"
#include "platform/Picture.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>
#include <QTemporaryDir>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>

// A write that cannot happen, or fails halfway, ends with "Error: " and a message, leaves no
// partial or temporary file beside the destination and leaves an existing destination as it was.
namespace kestrelbay::hostile {
namespace {

const QByteArray existingPackage = QByteArray("an earlier package ").repeated(50);

QString writtenPicture(const QTemporaryDir& inputs) {
    const QString path = QDir(inputs.path()).filePath("picture.png");
    writeFile(path, encoded(noisyPicture(64, 48), "png"));
    return path;
}

// LD_PRELOAD set while it lives, so that the child processes started meanwhile load the shim.
class ShimPreloaded {
public:
    ShimPreloaded() { ::setenv("LD_PRELOAD", KB_FAULT_SHIM_PATH, 1); }
    ~ShimPreloaded() { ::unsetenv("LD_PRELOAD"); }
    ShimPreloaded(const ShimPreloaded&) = delete;
    ShimPreloaded& operator=(const ShimPreloaded&) = delete;
};

// A folder as --output receives the proposed name, so a destination that is a folder is named
// by the folder it is in.
QStringList arguments(const savefaults::Row& row, const savefaults::Scene& scene,
                      const QString& picture) {
    const QString destination = scene.destination();
    const QString parent = QFileInfo(destination).path();
    QStringList arguments{"generate", "-o", QFileInfo(parent).isDir() ? parent : destination};
    if (row.force)
        arguments << "--force";
    if (row.preview)
        arguments << "--preview" << scene.preview();
    return arguments << picture;
}

class SaveFaultTable : public ::testing::TestWithParam<savefaults::Row> {};

// Every row of the fault table through kestrelbay-cli: its status line on the right stream, its
// exit code, and the folder afterwards.
TEST_P(SaveFaultTable, EndsWithTheRowsStatusExitCodeAndFiles) {
    const savefaults::Row& row = GetParam();
    QTemporaryDir inputs;
    ASSERT_TRUE(inputs.isValid());
    const QString picture = writtenPicture(inputs);
    const savefaults::Scene scene(row);
    if (scene.skipReason())
        GTEST_SKIP() << *scene.skipReason();

    Limits limits;
    if (row.fileSizeLimitKiB)
        limits.fileSizeBytes = rlim_t(*row.fileSizeLimitKiB) * 1024;
    ChildRun run;
    {
        const ShimPreloaded shim;
        const savefaults::Faults faults(row.faults);
        run = runCli(arguments(row, scene, picture), inputs.path(), limits);
    }
    std::printf("[ outcome  ] %s: %s\n", row.label, qPrintable(run.summary()));

    ASSERT_FALSE(run.timedOut) << qPrintable(run.summary());
    const bool saved = scene.expectedStatus().startsWith("Saved ");
    EXPECT_TRUE(run.exitedWith(saved ? 0 : 1)) << qPrintable(run.summary());
    scene.expectOutcome((saved ? run.out : run.err).trimmed());
    EXPECT_EQ((saved ? run.err : run.out).toStdString(), "");
}

INSTANTIATE_TEST_SUITE_P(Faults, SaveFaultTable,
                         ::testing::ValuesIn(savefaults::rows().begin(), savefaults::rows().end()),
                         [](const auto& info) { return std::string(info.param.label); });

// The picture extracted by the check command is written the same way: cut short by a file-size
// limit, it is an error and the earlier picture stays.
TEST(FailingWrite, ExtractedPictureIsWholeOrNotWritten) {
    QTemporaryDir inputs;
    QTemporaryDir folder;
    ASSERT_TRUE(inputs.isValid() && folder.isValid());
    const QString package = QDir(inputs.path()).filePath("out.pkg");
    ASSERT_TRUE(
        runCli({"generate", "-o", package, writtenPicture(inputs)}, inputs.path()).exitedWith(0));
    const QString picture = QDir(folder.path()).filePath("picture.png");
    writeFile(picture, existingPackage);

    Limits limits;
    limits.fileSizeBytes = 4 * 1024;
    const ChildRun run =
        runCli({"check", "--extract-picture", picture, "-f", package}, inputs.path(), limits);

    EXPECT_TRUE(run.exitedWith(1)) << qPrintable(run.summary());
    EXPECT_EQ(run.lastErrorLine(), "Error: " + picture + ": " + std::strerror(EFBIG));
    EXPECT_EQ(entries(folder.path()), QStringList{"picture.png"});
    EXPECT_EQ(readFile(picture), existingPackage);
}

// A batch on a system with fewer threads to spare than workers goes on with fewer workers rather
// than waiting for ever for those that never started.
TEST(FailingWrite, BatchGoesOnWithTheThreadsItGets) {
    QTemporaryDir inputs;
    ASSERT_TRUE(inputs.isValid());
    const QString picture = writtenPicture(inputs);
    const QStringList copies{"copy1.png", "copy2.png", "copy3.png"};
    for (const QString& copy : copies)
        ASSERT_TRUE(QFile::copy(picture, QDir(inputs.path()).filePath(copy)));
    ChildRun run;
    {
        // Room for the main thread and two workers of the four asked for.
        const ShimPreloaded shim;
        const savefaults::Faults faults(faultshim::threadsAtMost(3, EAGAIN));
        run = runCli(QStringList{"generate", "-j", "4", "--mkdir", "-o", "out", picture} + copies,
                     inputs.path());
    }
    ASSERT_FALSE(run.timedOut) << qPrintable(run.summary());
    EXPECT_TRUE(run.exitedWith(0)) << qPrintable(run.summary());
    EXPECT_EQ(run.out, "Saved 4 packages.\n");
    EXPECT_EQ(entries(QDir(inputs.path()).filePath("out")),
              QStringList({"copy1.pkg", "copy2.pkg", "copy3.pkg", "picture.pkg"}));
}

// The generation state of one run, with the settings the command-line program defaults to.
class RunState final : public PackageGeneration::GenerationState {
public:
    explicit RunState(Picture picture) : picture_(std::make_shared<Picture>(std::move(picture))) {}
    std::shared_ptr<const GrayRasterSource> pictureToConvert() const override { return picture_; }
    BackdropOrientation orientation() const override { return BackdropOrientation::vertical; }
    std::optional<TemplateCaps> caps() const override { return caps_; }
    void setCaps(std::optional<TemplateCaps> caps) override { caps_ = caps; }
    QString displayNameStored() const override { return QStringLiteral("Backdrop01H"); }
    bool invertGrayscaleStored() const override { return true; }
    bool swapNibblesStored() const override { return false; }
    QString ditherModeRawStored() const override { return QStringLiteral("floyd"); }
    void setStatus(StatusLevel level, const QString& text) override {
        level_ = level;
        text_ = text;
    }

    StatusLevel level_ = StatusLevel::ok;
    QString text_;

private:
    std::shared_ptr<const Picture> picture_;
    std::optional<TemplateCaps> caps_;
};

class FixedDestination final : public PackageGeneration::SaveDestinationChooser {
public:
    explicit FixedDestination(QString path) : path_(std::move(path)) {}
    QString chooseSaveDestination(const QString&) override { return path_; }

private:
    QString path_;
};

// The disk fills up halfway through the package: the writer has put half of it into the
// temporary file beside the destination when the device gives up.
TEST(WriterSeam, FailureMidWriteIsReportedAndLeavesTheDestination) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString destination = folder.filePath("out.pkg");
    writeFile(destination, existingPackage);
    const QImage image = noisyPicture(64, 48);
    RunState state(Picture(image, image.size()));
    std::size_t offered = 0;

    PackageGeneration::GenerationServices services;
    services.templates = std::make_shared<PackageGeneration::TemplateFolder>(KB_TEMPLATES_DIR);
    services.destinations = std::make_shared<FixedDestination>(destination);
    services.writePackage = [&](const QString& path, const ByteBuffer& package) {
        offered = package.size();
        QSaveFile file(path);
        if (!file.open(QIODevice::WriteOnly))
            throw DomainError("File", 1, "cannot open the temporary file");
        file.write(reinterpret_cast<const char*>(package.data()), qint64(package.size() / 2));
        file.cancelWriting();
        throw DomainError(std::string(PackageGeneration::fileDomain), QFileDevice::ResourceError,
                          "No space left on device");
    };
    PackageGeneration::generatePackage(state, services);

    EXPECT_EQ(offered, std::size_t(bundledTemplate(BackdropOrientation::vertical).size()));
    EXPECT_EQ(state.level_, StatusLevel::error);
    EXPECT_EQ(state.text_, QStringLiteral("Error: No space left on device"));
    EXPECT_EQ(entries(folder.path()), QStringList{"out.pkg"});
    EXPECT_EQ(readFile(destination), existingPackage);
}

} // namespace
} // namespace kestrelbay::hostile
