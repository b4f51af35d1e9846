/*
 * Tests how packages and their companion files reach the disk, using real files in temporary
 * folders. Tests of writing compare the bytes and the full folder listing afterwards, so a
 * leftover temporary file shows up as an extra entry. Refused writes go through failureOf, which
 * turns the expected DomainError into its message for comparison.
 */
#include "SyntheticTemplate.h"
#include "generation/PackageGeneration.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <cerrno>
#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

// Names a table row by its label in test listings.
template <typename Case>
requires requires(const Case& c) {
    // The constraint limits this printer to types with a label; other types keep the printing they
    // have.
    c.label;
}
void PrintTo(const Case& c, std::ostream* out) {
    *out << c.label;
}

using namespace kestrelbay;
using namespace kestrelbay::PackageGeneration;

// Hidden entries are listed because a temporary file may start with a dot, and System entries
// because Qt leaves out pipes without that flag. The listing comes sorted by name, which the
// expected lists rely on.
QStringList entries(const QString& folder) {
    return QDir(folder).entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::Hidden |
                                  QDir::System);
}

// Returns the message of the DomainError that the write throws. If nothing is thrown, the test is
// marked as failed here and the empty result fails the caller's comparison too. Exceptions of
// other types pass through to the test framework.
std::string failureOf(const std::function<void()>& write) {
    try {
        write();
    } catch (const DomainError& error) {
        EXPECT_EQ(error.domain(), "File");
        return error.message();
    }
    ADD_FAILURE() << "the write succeeded";
    return {};
}

// Also a name at the file system's 255-byte limit: the temporary name beside it is shorter.
TEST(PackageFiles, ReplacesAnExistingFileCompletelyKeepingItsPermissions) {
    // 251 letters and the four of ".pkg" make 255 bytes.
    for (const QString& name : {QStringLiteral("Out.pkg"), QString(251, 'n') + ".pkg"}) {
        QTemporaryDir folder;
        const QString path = folder.filePath(name);
        // Much longer than the three bytes written later, so writing over the old file without
        // shortening it would leave a visible tail.
        fixtures::writeFile(path, ByteBuffer(1000, 0x55));
        // 0640 is neither the 0600 usual for temporary files nor the 0644 that a new file gets
        // under the common umask 022, so finding it afterwards points to the old file's mode being
        // carried over.
        ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0640), 0);

        writePackageAtomically(path, ByteBuffer{1, 2, 3});

        EXPECT_EQ(fixtures::readFile(path), (ByteBuffer{1, 2, 3}));
        EXPECT_EQ(entries(folder.path()), QStringList{name});
        struct stat written {};
        ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &written), 0);
        // The mask drops the file type bits and keeps the permissions with the setuid, setgid and
        // sticky bits.
        EXPECT_EQ(written.st_mode & 07777, 0640u);
    }
}

TEST(PackageFiles, ReplacesTheTargetOfASymbolicLink) {
    QTemporaryDir folder;
    const QString target = folder.filePath("target.pkg");
    fixtures::writeFile(target, ByteBuffer(10, 0x55));
    ASSERT_TRUE(QFile::link(target, folder.filePath("link.pkg")));

    writePackageAtomically(folder.filePath("link.pkg"), ByteBuffer{7});

    // Renaming a new file onto the link's own path would turn the link into a regular file; the
    // new bytes have to go to the target instead.
    EXPECT_TRUE(QFileInfo(folder.filePath("link.pkg")).isSymLink());
    EXPECT_EQ(fixtures::readFile(target), ByteBuffer{7});
    EXPECT_EQ(entries(folder.path()), (QStringList{"link.pkg", "target.pkg"}));
}

struct FailedWriteCase {
    // Also the suffix of the generated test name, so it may hold only letters, digits and
    // underscores.
    const char* label;
    QString name;
    // True if the test has to create a folder under the destination's name first.
    bool destinationIsAFolder;
    QString concerns; // the path the message names: the file, or the folder it was to go in
    // The system's error text, without the path that the test puts in front of it.
    std::string message;
};

class FailedWrite : public ::testing::TestWithParam<FailedWriteCase> {};

// Running as root ignores permissions, so the failures come from the destination itself.
TEST_P(FailedWrite, LeavesTheFolderAsItWasAndNoTemporaryFile) {
    const FailedWriteCase& c = GetParam();
    QTemporaryDir folder;
    // An unrelated file that must survive; in the ParentIsAFile case it is also the "folder" the
    // package was to go into.
    const ByteBuffer earlier(300, 0x42);
    fixtures::writeFile(folder.filePath("earlier.pkg"), earlier);
    if (c.destinationIsAFolder) {
        ASSERT_TRUE(QDir(folder.path()).mkdir(c.name));
    }
    // Taken after the setup, so a folder standing at the destination belongs to the expected
    // listing.
    const QStringList before = entries(folder.path());

    // The path in front of the error text can differ from the destination: for
    // "earlier.pkg/Out.pkg" it is "earlier.pkg", the part that is not a folder.
    EXPECT_EQ(failureOf([&] { writePackageAtomically(folder.filePath(c.name), ByteBuffer(64)); }),
              folder.filePath(c.concerns).toStdString() + ": " + c.message);

    EXPECT_EQ(entries(folder.path()), before);
    EXPECT_EQ(fixtures::readFile(folder.filePath("earlier.pkg")), earlier);
}

INSTANTIATE_TEST_SUITE_P(
    Destinations, FailedWrite,
    ::testing::Values(FailedWriteCase{"Folder", "Out.pkg", true, "Out.pkg", std::strerror(EISDIR)},
                      FailedWriteCase{"ParentIsAFile", "earlier.pkg/Out.pkg", false, "earlier.pkg",
                                      std::strerror(ENOTDIR)},
                      FailedWriteCase{"MissingFolder", "missing/Out.pkg", false, "missing/Out.pkg",
                                      std::strerror(ENOENT)}),
    [](const auto& info) { return std::string(info.param.label); });

// A pipe (as a device such as /dev/null) stays what it is.
TEST(PackageFiles, RefusesToReplaceWhatIsNotARegularFile) {
    QTemporaryDir folder;
    const QString pipe = folder.filePath("pipe.pkg");
    // Nobody reads from this pipe, and opening one for writing normally waits for a reader. The
    // file type therefore has to be noticed before such an open, or the test would hang.
    ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);

    EXPECT_EQ(failureOf([&] { writePackageAtomically(pipe, ByteBuffer(64)); }),
              pipe.toStdString() + " is not a regular file.");

    struct stat after {};
    // lstat looks at the entry itself and would not follow a link put in its place.
    ASSERT_EQ(::lstat(QFile::encodeName(pipe).constData(), &after), 0);
    EXPECT_TRUE(S_ISFIFO(after.st_mode));
    EXPECT_EQ(entries(folder.path()), QStringList{"pipe.pkg"});
}

// Without replacing, an existing file at either destination keeps both destinations as they
// were, and the message names the file.
TEST(PackageFiles, KeepsExistingFilesWhenToldNotToReplace) {
    QTemporaryDir folder;
    const QString package = folder.filePath("Out.pkg");
    const QString preview = folder.filePath("Out.png");
    const ByteBuffer earlier(20, 0x42);
    const ByteBuffer bytes(64, 0x01);
    // The second round matters most: the package could be written, but the preview already exists,
    // so that has to be found out before the package appears.
    for (const QString& existing : {package, preview}) {
        SCOPED_TRACE(existing.toStdString());
        // Both go, since the first round leaves its existing file behind.
        QFile::remove(package);
        QFile::remove(preview);
        fixtures::writeFile(existing, earlier);
        const OutputFile files[] = {{package, bytes}, {preview, bytes}};

        EXPECT_EQ(failureOf([&] { writeFilesAtomically(files, ExistingFile::keep); }),
                  existing.toStdString() + " already exists.");

        EXPECT_EQ(entries(folder.path()), QStringList{QFileInfo(existing).fileName()});
        EXPECT_EQ(fixtures::readFile(existing), earlier);
    }
}

// The second file cannot be written: the first destination keeps its earlier bytes.
TEST(PackageFiles, SeveralFilesAreWrittenAllOrNone) {
    QTemporaryDir folder;
    const QString package = folder.filePath("Out.pkg");
    const ByteBuffer earlier(20, 0x42);
    fixtures::writeFile(package, earlier);
    const ByteBuffer bytes(64, 0x01);
    // The writable file comes first on purpose. Replacing it before the second one has been
    // prepared would lose its earlier bytes.
    const OutputFile failing[] = {{package, bytes}, {folder.filePath("missing/Out.png"), bytes}};

    EXPECT_EQ(failureOf([&] { writeFilesAtomically(failing, ExistingFile::replace); }),
              folder.filePath("missing/Out.png").toStdString() + ": " + std::strerror(ENOENT));
    EXPECT_EQ(fixtures::readFile(package), earlier);
    EXPECT_EQ(entries(folder.path()), QStringList{"Out.pkg"});

    // The two files get different contents, so mixing them up would be noticed.
    const OutputFile both[] = {{package, bytes}, {folder.filePath("Out.png"), earlier}};
    writeFilesAtomically(both, ExistingFile::replace);
    EXPECT_EQ(fixtures::readFile(package), bytes);
    EXPECT_EQ(fixtures::readFile(folder.filePath("Out.png")), earlier);
    EXPECT_EQ(entries(folder.path()), (QStringList{"Out.pkg", "Out.png"}));
}

TEST(PackageFiles, ReadFailureCarriesThePlatformMessage) {
    QTemporaryDir folder;
    try {
        PackageGeneration::readPackageFile(folder.filePath("missing.pkg"));
        FAIL() << "the read succeeded";
    } catch (const DomainError& error) {
        // The expected text comes from Qt itself, by opening the same missing file, because its
        // wording depends on the platform. Unlike the write errors, this message carries no path.
        QFile missing(folder.filePath("missing.pkg"));
        missing.open(QIODevice::ReadOnly);
        EXPECT_EQ(error.domain(), "File");
        EXPECT_EQ(error.message(), missing.errorString().toStdString());
    }
}

} // namespace
