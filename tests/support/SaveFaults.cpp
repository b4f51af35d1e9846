#include "SaveFaults.h"

#include "FaultShim.h"
#include "template/PackageHeader.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <stdexcept>
#include <sys/resource.h>
#include <unistd.h>

namespace kestrelbay::savefaults {
namespace {

using faultshim::appearing;
using faultshim::failing;

const QByteArray earlierPackage = QByteArray("an earlier package ").repeated(50);
const QByteArray earlierPreview = QByteArray("an earlier preview ").repeated(20);
const QString noteName = QStringLiteral("note.txt");

QString message(int error) {
    return QString::fromUtf8(std::strerror(error));
}

const QString saved = QStringLiteral("Saved ") + destinationName + '.';
const QString tooLarge = QStringLiteral("Error: %d: ") + message(EFBIG);
const QString full = QStringLiteral("Error: %d: ") + message(ENOSPC);
const QString ioError = QStringLiteral("Error: %d: ") + message(EIO);
const QString raced = QStringLiteral("Error: %d already exists. Use --force to replace it.");

const std::string destinationPart = destinationName.toStdString();
const std::string previewPart = previewName.toStdString();

// The vertical package is 61,952 bytes: a limit of 60 KiB (61,440) cuts it in its last row
// slots, one of 61 KiB (62,464) lets it through. A tmpfs of 64 KiB (16 pages) holds the new
// package (16 pages) alone, but not beside the earlier one (1 page), which an atomic
// replacement keeps until the new one is complete.
const Row table[] = {
    {.label = "FileSizeLimit8KiB", .fileSizeLimitKiB = 8, .status = tooLarge},
    {.label = "FileSizeLimit56KiB", .fileSizeLimitKiB = 56, .status = tooLarge},
    {.label = "FileSizeLimit60KiB", .fileSizeLimitKiB = 60, .status = tooLarge},
    {.label = "FileSizeLimit61KiB",
     .fileSizeLimitKiB = 61,
     .status = saved,
     .afterwards = Afterwards::newPackage},
    {.label = "Tmpfs32KiB", .tmpfsKiB = 32, .status = full},
    {.label = "Tmpfs60KiB", .tmpfsKiB = 60, .status = full},
    {.label = "Tmpfs64KiBBesideTheEarlierPackage", .tmpfsKiB = 64, .status = full},
    {.label = "Tmpfs64KiBEmpty",
     .layout = Layout::empty,
     .tmpfsKiB = 64,
     .status = saved,
     .afterwards = Afterwards::newPackage},
    // The package fits, its preview does not: neither is put in place.
    {.label = "Tmpfs64KiBWithPreview",
     .layout = Layout::empty,
     .tmpfsKiB = 64,
     .preview = true,
     .status = QStringLiteral("Error: %p: ") + message(ENOSPC)},
    {.label = "ReadOnlyFolder", .readOnlyFolder = true, .status = QStringLiteral("Error: %f: %r")},
    {.label = "DestinationIsAFolder",
     .layout = Layout::destinationIsAFolder,
     .status = QStringLiteral("Error: %d: ") + message(EISDIR)},
    {.label = "ParentIsAFile",
     .layout = Layout::parentIsAFile,
     .status = QStringLiteral("Error: %f: ") + message(ENOTDIR)},
    {.label = "FsyncFails", .faults = failing("fsync", destinationPart, EIO), .status = ioError},
    // A file system that offers no syncing at all still saves.
    {.label = "FsyncUnsupported",
     .faults = failing("fsync", destinationPart, EINVAL),
     .status = saved,
     .afterwards = Afterwards::newPackage},
    {.label = "RenameFails",
     .faults = failing("renameat2", destinationPart, EIO),
     .status = ioError},
    // A file system that cannot exchange two names: the plain rename still replaces whole.
    {.label = "WithoutExchange",
     .faults = failing("renameat2", destinationPart, EINVAL),
     .status = saved,
     .afterwards = Afterwards::newPackage},
    {.label = "PreviewWriteFails",
     .faults = failing("write", previewPart, ENOSPC),
     .preview = true,
     .status = QStringLiteral("Error: %p: ") + message(ENOSPC)},
    // The package is already in place when the preview's rename fails: it is taken back.
    {.label = "PreviewRenameFails",
     .faults = failing("renameat2", previewPart, EIO),
     .preview = true,
     .status = QStringLiteral("Error: %p: ") + message(EIO)},
    // Without exchange the package's earlier file is linked aside, and put back from there.
    {.label = "PreviewRenameFailsWithoutExchange",
     .faults = faultshim::both(failing("renameat2", destinationPart, EINVAL),
                               failing("renameat2", previewPart, EIO)),
     .preview = true,
     .status = QStringLiteral("Error: %p: ") + message(EIO)},
    // A file appears at the destination after the check for it and before the rename.
    {.label = "RaceWithoutForce",
     .layout = Layout::empty,
     .faults = appearing(destinationPart),
     .force = false,
     .status = raced,
     .afterwards = Afterwards::appeared},
    // Without rename flags (NFS) a hard link keeps the file that appeared just as well.
    {.label = "RaceWithoutRenameFlags",
     .layout = Layout::empty,
     .faults =
         faultshim::both(failing("renameat2", destinationPart, EINVAL), appearing(destinationPart)),
     .force = false,
     .status = raced,
     .afterwards = Afterwards::appeared},
    {.label = "NewFileWithoutRenameFlags",
     .layout = Layout::empty,
     .faults = failing("renameat2", destinationPart, EINVAL),
     .force = false,
     .status = saved,
     .afterwards = Afterwards::newPackage},
};

void writeFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        throw std::runtime_error("cannot write " + path.toStdString());
}

QByteArray readFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(unreadable)");
}

QStringList entries(const QString& folder) {
    return QDir(folder).entryList(
        QDir::NoDotAndDotDot | QDir::AllEntries | QDir::Hidden | QDir::System, QDir::Name);
}

bool runs(const QString& program, const QStringList& arguments, QString* failure) {
    QProcess process;
    process.start(program, arguments);
    const bool ok = process.waitForFinished(10'000) &&
                    process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
    if (!ok && failure) {
        // The first line the program said (mount adds a hint to read dmesg), or else why it did
        // not run or how it ended: one reason.
        const QString said =
            QString::fromUtf8(process.readAllStandardError()).trimmed().section('\n', 0, 0);
        if (!said.isEmpty())
            *failure = said;
        else if (process.error() != QProcess::UnknownError)
            *failure = process.errorString();
        else
            *failure = QStringLiteral("exit status %1").arg(process.exitCode());
    }
    return ok;
}

} // namespace

std::span<const Row> rows() {
    return table;
}

Scene::Scene(const Row& row) : row_(row) {
    if (!folder_.isValid())
        throw std::runtime_error("no temporary folder");
    prepare();
}

Scene::~Scene() {
    if (mounted_)
        runs(QStringLiteral("umount"), {folder()}, nullptr);
    QFile::setPermissions(folder(),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

bool Scene::mount(const QStringList& arguments) {
    QString failure;
    if (runs(QStringLiteral("mount"), arguments, &failure))
        return true;
    skipReason_ =
        "mounting a tmpfs is not permitted here (it needs root): " + failure.toStdString();
    return false;
}

void Scene::prepare() {
    if (row_.tmpfsKiB || (row_.readOnlyFolder && ::geteuid() == 0)) {
        const int kib = row_.tmpfsKiB.value_or(1024);
        mounted_ =
            mount({"-t", "tmpfs", "-o", QStringLiteral("size=%1k").arg(kib), "tmpfs", folder()});
        if (!mounted_)
            return;
    }
    switch (row_.layout) {
    case Layout::earlierPackage:
        writeFile(destination(), earlierPackage);
        if (row_.preview)
            writeFile(preview(), earlierPreview);
        break;
    case Layout::empty:
        break;
    case Layout::destinationIsAFolder:
        QDir(folder()).mkdir(destinationName);
        break;
    case Layout::parentIsAFile:
        writeFile(QDir(folder()).filePath(noteName), earlierPackage);
        break;
    }
    entriesBefore_ = entries(folder());
    if (!row_.readOnlyFolder)
        return;
    // Root writes through permissions, so for root the folder is a file system mounted
    // read-only; anyone else gets a folder without write permission.
    if (mounted_) {
        if (!mount({"-o", "remount,ro", folder()}))
            return;
        readOnlyMessage_ = message(EROFS);
    } else {
        QFile::setPermissions(folder(), QFileDevice::ReadOwner | QFileDevice::ExeOwner);
        readOnlyMessage_ = message(EACCES);
    }
}

QString Scene::destination() const {
    const QString parent =
        row_.layout == Layout::parentIsAFile ? QDir(folder()).filePath(noteName) : folder();
    return QDir(parent).filePath(destinationName);
}

QString Scene::preview() const {
    return QDir(folder()).filePath(previewName);
}

QString Scene::expectedStatus() const {
    QString status = row_.status;
    return status.replace("%d", destination())
        .replace("%f", QFileInfo(destination()).path())
        .replace("%p", preview())
        .replace("%r", readOnlyMessage_);
}

void Scene::expectOutcome(const QString& status) const {
    EXPECT_EQ(status.toStdString(), expectedStatus().toStdString());
    QStringList expectedEntries = entriesBefore_;
    if (row_.afterwards != Afterwards::asBefore && !expectedEntries.contains(destinationName)) {
        expectedEntries.append(destinationName);
        if (row_.preview)
            expectedEntries.append(previewName);
        expectedEntries.sort();
    }
    // No temporary file, hidden or not, and nothing else new.
    EXPECT_EQ(entries(folder()).join(' ').toStdString(), expectedEntries.join(' ').toStdString());

    const QByteArray after = readFile(destination());
    switch (row_.afterwards) {
    case Afterwards::asBefore:
        if (row_.layout == Layout::earlierPackage) {
            EXPECT_TRUE(after == earlierPackage) << "the earlier package changed";
        }
        if (row_.layout == Layout::earlierPackage && row_.preview) {
            EXPECT_TRUE(readFile(preview()) == earlierPreview) << "the preview changed";
        }
        if (row_.layout == Layout::parentIsAFile) {
            EXPECT_TRUE(readFile(QDir(folder()).filePath(noteName)) == earlierPackage);
        }
        break;
    case Afterwards::newPackage: {
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(after.constData());
        EXPECT_TRUE(NewtonPackage::isComplete({bytes, std::size_t(after.size())}))
            << "not a whole package: " << after.size() << " bytes";
        break;
    }
    case Afterwards::appeared:
        EXPECT_EQ(after.toStdString(), std::string(faultshim::appearedBytes));
        break;
    }
}

FileSizeLimit::FileSizeLimit(std::optional<int> kib) {
    if (!kib)
        return;
    rlimit limit{};
    if (getrlimit(RLIMIT_FSIZE, &limit) != 0)
        throw std::runtime_error("getrlimit failed");
    previous_ = limit.rlim_cur;
    limit.rlim_cur = rlim_t(*kib) * 1024;
    previousHandler_ = std::signal(SIGXFSZ, SIG_IGN);
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0)
        throw std::runtime_error("setrlimit failed");
    set_ = true;
}

FileSizeLimit::~FileSizeLimit() {
    if (!set_)
        return;
    rlimit limit{};
    getrlimit(RLIMIT_FSIZE, &limit);
    limit.rlim_cur = previous_;
    setrlimit(RLIMIT_FSIZE, &limit);
    std::signal(SIGXFSZ, previousHandler_);
}

Faults::Faults(const std::string& faults) {
    if (!faults.empty())
        ::setenv(faultshim::variable, faults.c_str(), 1);
}

Faults::~Faults() {
    ::unsetenv(faultshim::variable);
}

} // namespace kestrelbay::savefaults
