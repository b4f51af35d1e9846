/*
 * Reports on each package in the order given and folds the outcomes into one exit status. A file
 * that cannot be read, does not pass the check or yields no picture turns the status to failure,
 * but the loop goes on, so the files after it still get their report. The picture to extract comes
 * from the check itself, so the package is read and checked only once.
 */
#include "cli/Commands.h"
#include "cli/OutputFiles.h"
#include "generation/NativePath.h"
#include "package/PackageFacts.h"
#include "package/PackageFile.h"

#include <optional>

namespace kestrelbay::CommandLine {

// A DomainError becomes the problem text, so exactly one side is filled: bytes on success, problem
// on failure. Other exceptions pass through to the caller.
PackageFile readPackageFile(const QString& path) {
    try {
        return {PackageReader::readPackageBytes(NativePath::toNative(path)), {}};
    } catch (const DomainError& error) {
        return {std::nullopt, QString::fromStdString(error.message())};
    }
}

namespace {

// The picture as the Newton shows it, written atomically; an existing file only with --force.
bool extractPicture(const CheckCommand& command,
                    const std::optional<PackageReader::BackdropCheck>& check) {
    const QString& path = *command.picture;
    if (!check || !check->picture) {
        printLine(stderr, QStringLiteral("Error: no picture to extract into ") +
                              NativePath::readable(path));
        return false;
    }
    // Without --force, an existing file (or link) is refused as the file is put in place.
    try {
        const QByteArray png = pngBytes(check->picture->packed, check->picture->size, path);
        const PackageGeneration::OutputFile file{path, bytesOf(png)};
        // Must stay ahead of the write: a refusal throws here, before writeOutputFiles is reached,
        // and --force has no say in it.
        PackageGeneration::InputFiles(command.packages).refuseAsOutput(path);
        writeOutputFiles({&file, 1}, command.force);
    } catch (const DomainError& error) {
        printLine(stderr, QStringLiteral("Error: ") + QString::fromStdString(error.message()));
        return false;
    }
    return true;
}

} // namespace

ExitStatus runCheck(const CheckCommand& command) {
    const StopSignals waitForWrites(endUnlessWriting);
    bool allValid = true;
    for (const QString& path : command.packages) {
        const PackageFile file = readPackageFile(path);
        const QString shown = NativePath::readable(path);
        if (!file.bytes) {
            printLine(stdout, QStringLiteral("%1: cannot be read: %2").arg(shown, file.problem));
            allValid = false;
            continue;
        }
        const PackageReader::PackageCheck check =
            PackageReader::checkPackage(shown.toStdString(), *file.bytes);
        for (const std::string& line : check.lines)
            printLine(stdout, QString::fromStdString(line));
        allValid = allValid && check.valid;
        // Tried even when the package is not valid; all it needs is that the check found a
        // picture.
        if (command.picture && !extractPicture(command, check.backdrop))
            allValid = false;
    }
    return allValid ? success : failure;
}

} // namespace kestrelbay::CommandLine
