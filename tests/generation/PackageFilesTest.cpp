#include "SyntheticTemplate.h"
#include "generation/PackageGeneration.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Names a table row by its label in test listings.
template <typename Case>
requires requires(const Case& c) {
    c.label;
}
void PrintTo(const Case& c, std::ostream* out) {
    *out << c.label;
}

using namespace kestrelbay;
using kestrelbay::PackageGeneration::writePackageAtomically;

QStringList entries(const QString& folder) {
    return QDir(folder).entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::Hidden);
}

TEST(PackageFiles, ReplacesAnExistingFileCompletely) {
    QTemporaryDir folder;
    const QString path = folder.filePath("Out.pkg");
    fixtures::writeFile(path, ByteBuffer(1000, 0x55));

    writePackageAtomically(path, ByteBuffer{1, 2, 3});

    EXPECT_EQ(fixtures::readFile(path), (ByteBuffer{1, 2, 3}));
    EXPECT_EQ(entries(folder.path()), QStringList{"Out.pkg"});
}

struct FailedWriteCase {
    const char* label;
    QString name;
    bool isFolder; // else an existing file
};

class FailedWrite : public ::testing::TestWithParam<FailedWriteCase> {};

// Running as root ignores permissions, so the failures come from the destination itself: a
// folder, or a file whose name leaves no room for a temporary name beside it.
TEST_P(FailedWrite, LeavesTheDestinationAsItWasAndNoTemporaryFile) {
    const FailedWriteCase& c = GetParam();
    QTemporaryDir folder;
    const QString path = folder.filePath(c.name);
    const ByteBuffer before(300, 0x42);
    if (c.isFolder) {
        ASSERT_TRUE(QDir().mkdir(path));
    } else {
        fixtures::writeFile(path, before);
    }

    try {
        writePackageAtomically(path, ByteBuffer(64, 0x01));
        FAIL() << "the write succeeded";
    } catch (const DomainError& error) {
        EXPECT_EQ(error.domain(), "File");
        EXPECT_FALSE(error.message().empty());
    }

    EXPECT_EQ(entries(folder.path()), QStringList{c.name});
    if (!c.isFolder) {
        EXPECT_EQ(fixtures::readFile(path), before);
    }
}

INSTANTIATE_TEST_SUITE_P(Destinations, FailedWrite,
                         ::testing::Values(FailedWriteCase{"Folder", "Out.pkg", true},
                                           FailedWriteCase{"NameAtTheLengthLimit",
                                                           QString(251, 'n') + ".pkg", false}),
                         [](const auto& info) { return std::string(info.param.label); });

TEST(PackageFiles, ReadFailureCarriesThePlatformMessage) {
    QTemporaryDir folder;
    try {
        PackageGeneration::readPackageFile(folder.filePath("missing.pkg"));
        FAIL() << "the read succeeded";
    } catch (const DomainError& error) {
        QFile missing(folder.filePath("missing.pkg"));
        missing.open(QIODevice::ReadOnly);
        EXPECT_EQ(error.domain(), "File");
        EXPECT_EQ(error.message(), missing.errorString().toStdString());
    }
}

} // namespace
