#include "HostileFiles.h"
#include "generation/PackageGeneration.h"
#include "generation/TemplateSources.h"

#include <QDir>
#include <QProcess>
#include <QSaveFile>
#include <QTemporaryDir>
#include <cstdio>
#include <cstring>
#include <functional>
#include <gtest/gtest.h>

// A write that cannot happen, or fails halfway, ends with "Error: " and a message, leaves no
// partial or temporary file beside the destination and leaves an existing destination as it was.
namespace kestrelbay::hostile {
namespace {

struct Destination {
    QStringList arguments;     // after "generate PICTURE"
    QStringList entriesBefore; // what the folder holds, and must still hold afterwards
};

struct FailingWriteCase {
    const char* label;
    // Prepares the folder and says how the command line names the destination in it.
    std::function<Destination(const QString& folder)> prepare;
    std::optional<rlim_t> fileSizeLimit;
};

void PrintTo(const FailingWriteCase& c, std::ostream* out) {
    *out << c.label;
}

const QByteArray existingPackage = QByteArray("an earlier package ").repeated(50);

QString writtenPicture(const QTemporaryDir& inputs) {
    const QString path = QDir(inputs.path()).filePath("picture.png");
    writeFile(path, encoded(noisyPicture(64, 48), "png"));
    return path;
}

Destination existingFile(const QString& folder) {
    writeFile(QDir(folder).filePath("out.pkg"), existingPackage);
    return {{"-o", QDir(folder).filePath("out.pkg"), "--force"}, {"out.pkg"}};
}

const FailingWriteCase failingWriteCases[] = {
    {"MissingFolder",
     [](const QString& folder) {
         return Destination{{"-o", QDir(folder).filePath("missing/out.pkg")}, {}};
     },
     std::nullopt},
    // The folder receives the proposed name, and a folder already has that name.
    {"DestinationIsAFolder",
     [](const QString& folder) {
         QDir(folder).mkdir("Backdrop01H.pkg");
         return Destination{{"-o", folder, "--force"}, {"Backdrop01H.pkg"}};
     },
     std::nullopt},
    // The file-size limit fails the write once 16 KiB of the package are on disk.
    {"FullAfterSixteenKilobytes", existingFile, rlim_t(16 * 1024)},
};

void expectCleanWriteFailure(const ChildRun& run, const QString& folder,
                             const QStringList& entriesBefore) {
    ASSERT_FALSE(run.timedOut) << qPrintable(run.summary());
    EXPECT_TRUE(run.exitedWith(1)) << qPrintable(run.summary());
    const QString line = run.lastErrorLine();
    EXPECT_TRUE(line.startsWith(QStringLiteral("Error: ")) && line.size() > 7) << qPrintable(line);
    EXPECT_EQ(entries(folder), entriesBefore);
    for (const QString& entry : entriesBefore) {
        const QString path = QDir(folder).filePath(entry);
        if (QFileInfo(path).isDir()) {
            EXPECT_EQ(entries(path), QStringList{}) << qPrintable(entry);
        } else {
            EXPECT_EQ(readFile(path), existingPackage) << qPrintable(entry);
        }
    }
}

class FailingWrite : public ::testing::TestWithParam<FailingWriteCase> {};

TEST_P(FailingWrite, ReportsTheErrorAndLeavesTheFolderAsItWas) {
    const FailingWriteCase& c = GetParam();
    QTemporaryDir inputs;
    QTemporaryDir folder;
    ASSERT_TRUE(inputs.isValid() && folder.isValid());
    const QString picture = writtenPicture(inputs);
    const Destination destination = c.prepare(folder.path());
    ASSERT_EQ(entries(folder.path()), destination.entriesBefore);

    Limits limits;
    limits.fileSizeBytes = c.fileSizeLimit;
    const ChildRun run =
        runCli(QStringList{"generate", picture} + destination.arguments, folder.path(), limits);
    std::printf("[ outcome  ] %s: %s\n", c.label, qPrintable(run.summary()));

    expectCleanWriteFailure(run, folder.path(), destination.entriesBefore);
}

INSTANTIATE_TEST_SUITE_P(Destinations, FailingWrite, ::testing::ValuesIn(failingWriteCases),
                         [](const auto& info) { return std::string(info.param.label); });

TEST(FailingWrite, FullDiskNamesItsCause) {
    QTemporaryDir inputs;
    QTemporaryDir folder;
    const QString picture = writtenPicture(inputs);
    Limits limits;
    limits.fileSizeBytes = 16 * 1024;
    const ChildRun run =
        runCli(QStringList{"generate", picture} + existingFile(folder.path()).arguments,
               folder.path(), limits);
    EXPECT_EQ(run.lastErrorLine(),
              QStringLiteral("Error: ") + QString::fromUtf8(std::strerror(EFBIG)));
}

// Unmounts the small file system when the test ends, before its folder is removed.
class SmallTmpfs {
public:
    explicit SmallTmpfs(const QString& mountPoint) : mountPoint_(mountPoint) {
        QProcess mount;
        mount.start(QStringLiteral("mount"),
                    {"-t", "tmpfs", "-o", "size=32k", "tmpfs", mountPoint_});
        mounted_ = mount.waitForFinished(10'000) && mount.exitStatus() == QProcess::NormalExit &&
                   mount.exitCode() == 0;
        failure_ = QString::fromUtf8(mount.readAllStandardError()).trimmed();
    }
    ~SmallTmpfs() {
        if (mounted_)
            QProcess::execute(QStringLiteral("umount"), {mountPoint_});
    }
    SmallTmpfs(const SmallTmpfs&) = delete;
    SmallTmpfs& operator=(const SmallTmpfs&) = delete;

    bool mounted() const { return mounted_; }
    const QString& failure() const { return failure_; }

private:
    QString mountPoint_;
    bool mounted_ = false;
    QString failure_;
};

// 32 KiB holds the earlier package but not a new one of some 60 KB beside it.
TEST(FailingWrite, FullFileSystemLeavesTheEarlierPackage) {
    QTemporaryDir inputs;
    QTemporaryDir folder;
    ASSERT_TRUE(inputs.isValid() && folder.isValid());
    const QString picture = writtenPicture(inputs);
    const SmallTmpfs tmpfs(folder.path());
    if (!tmpfs.mounted())
        GTEST_SKIP() << "mounting a tmpfs is not permitted here (it needs root): "
                     << qPrintable(tmpfs.failure());
    const Destination destination = existingFile(folder.path());

    const ChildRun run =
        runCli(QStringList{"generate", picture} + destination.arguments, folder.path());
    std::printf("[ outcome  ] FullFileSystem: %s\n", qPrintable(run.summary()));

    expectCleanWriteFailure(run, folder.path(), destination.entriesBefore);
}

// The generation state of one run, with the settings the command-line program defaults to.
class RunState final : public PackageGeneration::GenerationState {
public:
    explicit RunState(Picture picture) : picture_(std::move(picture)) {}
    std::optional<Picture> selectedImage() const override { return picture_; }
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
    Picture picture_;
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
