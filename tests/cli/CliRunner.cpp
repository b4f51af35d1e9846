#include "CliRunner.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <algorithm>
#include <stdexcept>

namespace kestrelbay::clitest {
namespace {

constexpr int processTimeoutMs = 60'000;

void awaitExit(QProcess& process, const QString& what) {
    if (!process.waitForFinished(processTimeoutMs) || process.exitStatus() != QProcess::NormalExit)
        throw std::runtime_error(what.toStdString() + " did not finish");
}

} // namespace

CliRun runCli(const QStringList& arguments, const QString& workingDirectory) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        environment.remove(QString::fromLatin1(name));
    QProcess process;
    process.setProcessEnvironment(environment);
    process.setWorkingDirectory(workingDirectory);
    process.start(QStringLiteral(KB_CLI_PATH), arguments);
    awaitExit(process, QStringLiteral("kestrelbay-cli"));
    return {process.exitCode(), QString::fromUtf8(process.readAllStandardOutput()),
            QString::fromUtf8(process.readAllStandardError())};
}

int packageCheck(const QString& path) {
    QProcess process;
    process.start(QStringLiteral(KB_PKGCHECK_PATH), {path});
    awaitExit(process, QStringLiteral("newton-pkgcheck"));
    return process.exitCode();
}

ByteBuffer bundledTemplate(BackdropOrientation orientation) {
    return fixtures::readFile(QStringLiteral(KB_TEMPLATES_DIR "/") +
                              QString::fromUtf8(templateResourceName(orientation)) +
                              QStringLiteral(".pkg"));
}

void replaceAll(ByteBuffer& bytes, const ByteBuffer& from, const ByteBuffer& to) {
    auto at = bytes.begin();
    while ((at = std::search(at, bytes.end(), from.begin(), from.end())) != bytes.end())
        at = std::copy(to.begin(), to.end(), at);
}

QImage busyPicture(int width, int height) {
    QImage image(width, height, QImage::Format_Grayscale8);
    for (int y = 0; y < height; ++y) {
        uchar* line = image.scanLine(y);
        for (int x = 0; x < width; ++x)
            line[x] = static_cast<uchar>((x * 37 + y * 11) % 256);
    }
    return image;
}

QStringList fileNames(const QString& directory) {
    return QDir(directory).entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
}

} // namespace kestrelbay::clitest
