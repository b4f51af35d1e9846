#include "cli/Commands.h"
#include "cli/OutputFiles.h"
#include "package/BackdropCheck.h"
#include "platform/NewtonView.h"

#include <QFileInfo>
#include <optional>

namespace kestrelbay::CommandLine {

// A regular file is measured before it is read; a pipe or a device is read up to the limit.
PackageFile readPackageFile(const QString& path) {
    const QString tooLarge = QStringLiteral("is larger than 64 MiB, more than any Newton package");
    const QFileInfo info(path);
    if (info.isDir())
        return {std::nullopt, QStringLiteral("is a directory")};
    if (info.size() > maxPackageBytes)
        return {std::nullopt, tooLarge};
    try {
        ByteBuffer bytes = PackageGeneration::readPackageFile(path);
        if (std::ssize(bytes) > maxPackageBytes)
            return {std::nullopt, tooLarge};
        return {std::move(bytes), {}};
    } catch (const DomainError& error) {
        return {std::nullopt, QString::fromStdString(error.message())};
    }
}

namespace {

void printFaults(const QString& path, const std::vector<PackageReader::Fault>& faults) {
    if (faults.empty()) {
        printLine(stdout, path + QStringLiteral(": ok"));
        return;
    }
    printLine(stdout, path + QStringLiteral(": ") +
                          QString::fromStdString(PackageReader::describe(faults.front())));
    for (std::size_t i = 1; i < faults.size(); ++i)
        printLine(stdout, QStringLiteral("  ") +
                              QString::fromStdString(PackageReader::describe(faults[i])));
}

// The picture as the Newton shows it, written atomically; an existing file only with --force.
bool extractPicture(const CheckCommand& command, const PackageReader::BackdropCheck& check) {
    const QString& path = *command.picture;
    if (!check.picture) {
        printLine(stderr, QStringLiteral("Error: no picture to extract into ") + path);
        return false;
    }
    const QFileInfo existing(path);
    if (!command.force && (existing.exists() || existing.isSymLink())) {
        printLine(stderr, QStringLiteral("Error: ") + path +
                              QStringLiteral(" already exists. Use --force to replace it."));
        return false;
    }
    try {
        const QByteArray png =
            pngBytes(newtonViewImage(check.picture->packed, check.picture->size), path);
        const PackageGeneration::OutputFile file{path, bytesOf(png), true};
        writeOutputFiles({&file, 1}, command.force);
    } catch (const DomainError& error) {
        printLine(stderr, QStringLiteral("Error: ") + QString::fromStdString(error.message()));
        return false;
    }
    return true;
}

} // namespace

ExitStatus runCheck(const CheckCommand& command) {
    bool allValid = true;
    for (const QString& path : command.packages) {
        const PackageFile file = readPackageFile(path);
        if (!file.bytes) {
            printLine(stdout, QStringLiteral("%1: cannot be read: %2").arg(path, file.problem));
            allValid = false;
            continue;
        }
        const PackageReader::BackdropCheck check = PackageReader::checkBackdropPackage(*file.bytes);
        printFaults(path, check.faults);
        allValid = allValid && check.valid();
        if (command.picture && !extractPicture(command, check))
            allValid = false;
    }
    return allValid ? success : failure;
}

} // namespace kestrelbay::CommandLine
