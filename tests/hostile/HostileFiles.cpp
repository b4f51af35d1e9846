/*
 * Makes and reads the files the hostile-input tests work on, and runs the command-line program
 * through runLimited. The file helpers throw when a file cannot be opened, written or sized, so a
 * test does not go on with an input that was never made. noisyPicture and encoded together give
 * the picture bytes that a test stores with writeFile.
 */
#include "HostileFiles.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImageWriter>
#include <stdexcept>

namespace kestrelbay::hostile {

QByteArray readFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error("cannot read " + path.toStdString());
    return file.readAll();
}

void writeFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        throw std::runtime_error("cannot write " + path.toStdString());
}

void writeSparseFile(const QString& path, qint64 size) {
    QFile file(path);
    // ReadWrite keeps the bytes already there, where WriteOnly would truncate them.
    if (!file.open(QIODevice::ReadWrite) || !file.resize(size))
        throw std::runtime_error("cannot size " + path.toStdString());
}

QStringList entries(const QString& folder) {
    // System brings in pipes and broken links, which the listing would otherwise leave out.
    return QDir(folder).entryList(
        QDir::NoDotAndDotDot | QDir::AllEntries | QDir::Hidden | QDir::System, QDir::Name);
}

QByteArray bundledTemplate(BackdropOrientation orientation) {
    return readFile(QStringLiteral(KB_TEMPLATES_DIR "/") +
                    QString::fromUtf8(templateResourceName(orientation)) + QStringLiteral(".pkg"));
}

ChildRun runCli(const QStringList& arguments, const QString& workingDirectory,
                const Limits& limits) {
    return runLimited(QStringLiteral(KB_CLI_PATH), arguments, workingDirectory, limits);
}

CheckResult packageCheck(const QString& path) {
    Limits generous;
    generous.addressSpaceBytes = rlim_t(4) << 30;
    generous.timeout = std::chrono::seconds(60);
    const ChildRun run = runLimited(QStringLiteral(KB_CLI_PATH), {QStringLiteral("check"), path},
                                    QDir::currentPath(), generous);
    // A run ended by a signal, the SIGKILL after a timeout included, gives -1.
    return {run.signal == 0 ? run.exitCode : -1, run.out + run.err};
}

QImage noisyPicture(int width, int height) {
    QImage image(width, height, QImage::Format_RGB32);
    // The fixed start value gives the same pixels on each run.
    quint32 state = 0x9E3779B9u;
    for (int y = 0; y < height; ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < width; ++x) {
            state = state * 1664525u + 1013904223u; // a linear congruential step
            // Red and green are the two top bytes of state, while blue is a ramp: x = 63 of 64
            // gives 63 * 255 / 64 = 251.
            line[x] = qRgb(int(state >> 24), int(state >> 16) & 0xFF, (x * 255) / width);
        }
    }
    return image;
}

QByteArray encoded(const QImage& image, const char* format) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    if (!writer.write(image))
        throw std::runtime_error("cannot encode " + std::string(format) + ": " +
                                 writer.errorString().toStdString());
    return bytes;
}

} // namespace kestrelbay::hostile
