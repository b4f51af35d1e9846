// What makes file managers offer Kestrelbay: the desktop entry, valid by the desktop-file
// tools' own check, and the Newton package type, installed into the test's own data folder
// and read back through the shared MIME database as a file manager reads it.
#include "TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QMimeDatabase>
#include <QProcess>
#include <gtest/gtest.h>

namespace {

constexpr int processTimeoutMs = 60'000;
const QString packageType = QStringLiteral("application/x-newton-package");

struct ToolRun {
    int exitCode = -1;
    QString output; // standard output and standard error
};

ToolRun run(const QString& program, const QStringList& arguments) {
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    if (!process.waitForFinished(processTimeoutMs))
        return {};
    return {process.exitCode(), QString::fromUtf8(process.readAll())};
}

void write(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

TEST(DesktopEntry, IsValidAndOffersPicturesAndPackages) {
    const ToolRun validated =
        run(QStringLiteral("desktop-file-validate"), {QStringLiteral(KB_DESKTOP_FILE)});
    EXPECT_EQ(validated.exitCode, 0) << validated.output.toStdString();
    EXPECT_TRUE(validated.output.isEmpty()) << validated.output.toStdString();

    QFile entry(QStringLiteral(KB_DESKTOP_FILE));
    ASSERT_TRUE(entry.open(QIODevice::ReadOnly | QIODevice::Text));
    const QStringList lines = QString::fromUtf8(entry.readAll()).split('\n');
    EXPECT_TRUE(lines.contains(QStringLiteral("Exec=kestrelbay %f")));
    const QString mimeLine = QStringLiteral("MimeType=");
    QStringList types;
    for (const QString& line : lines) {
        if (line.startsWith(mimeLine))
            types = line.mid(mimeLine.size()).split(';', Qt::SkipEmptyParts);
    }
    for (const QString& type : {QStringLiteral("image/png"), QStringLiteral("image/jpeg"),
                                QStringLiteral("image/tiff"), packageType})
        EXPECT_TRUE(types.contains(type)) << type.toStdString();
}

// The signature decides, with the name or without it; a macOS installer package, which shares
// the name, stays what it is. The type goes into the system's MIME database as the Debian
// package puts it there, here a copy of that database in the test's own folder.
TEST(NewtonPackageType, IsKnownByItsSignature) {
    const QString data =
        QString::fromStdString((kestrelbay::fixtures::TestEnvironment::home() / "share").string());
    const QString packages = data + QStringLiteral("/mime/packages");
    ASSERT_TRUE(QDir().mkpath(packages));
    ASSERT_TRUE(QFile::copy(QStringLiteral(KB_MIME_FILE), packages + "/kestrelbay.xml"));
    ASSERT_TRUE(QFile::copy(QStringLiteral("/usr/share/mime/packages/freedesktop.org.xml"),
                            packages + "/freedesktop.org.xml"));
    qputenv("XDG_DATA_DIRS", QFile::encodeName(data));
    const ToolRun updated = run(QStringLiteral("update-mime-database"), {data + "/mime"});
    ASSERT_EQ(updated.exitCode, 0) << updated.output.toStdString();
    EXPECT_TRUE(updated.output.isEmpty()) << updated.output.toStdString();

    const QDir files(data);
    const struct {
        const char* name;
        QByteArray bytes;
        QString type;
    } cases[] = {
        {"Harbour.pkg", QByteArray("package0").append(44, '\0'), packageType},
        {"Driver.PKG", QByteArray("package1").append(44, '\0'), packageType},
        {"download", QByteArray("package1").append(44, '\0'), packageType},
        {"Installer.pkg", QByteArray("xar!").append(24, '\0'), QStringLiteral("application/x-xar")},
    };
    for (const auto& c : cases)
        write(files.filePath(QString::fromLatin1(c.name)), c.bytes);
    const QMimeDatabase database; // first used here, after the type is installed
    for (const auto& c : cases)
        EXPECT_EQ(database.mimeTypeForFile(files.filePath(QString::fromLatin1(c.name))).name(),
                  c.type)
            << c.name;
    EXPECT_EQ(database.mimeTypeForName(packageType).comment(), QStringLiteral("Newton package"));
}

} // namespace
