#pragma once

#include "cli/CommandLine.h"
#include "cli/Commands.h"
#include "generation/PackageFiles.h"

#include <QString>
#include <cstdio>
#include <memory>
#include <optional>
#include <shared_mutex>

// The parts of the generate command shared by one picture and many.
namespace kestrelbay::CommandLine {

inline const QString nameTrimmedWarning = QStringLiteral("Package name trimmed to 12 characters.");

// How one picture's run ended: saved, and the status line ("Saved NAME.pkg." or what failed).
struct PictureOutcome {
    bool saved = false;
    QString status;
    QString path;              // the package written
    bool namesPicture = false; // the status names the picture itself
};

// The files the command reads: `pictures` (the command's own when empty) and the template. No
// output may replace one of them.
PackageGeneration::InputFiles inputFiles(const GenerateCommand& command, QStringList pictures);

// Reads the picture and runs the generation pipeline on it with `settings`, writing the package
// under `fileName` in the output folder when one is given, else where --output says. A pipe or
// a device is refused before it is opened, and a picture that cannot be opened names itself and
// the system's reason. Never throws.
PictureOutcome convertPicture(const GenerateCommand& command, Settings settings,
                              const QString& picture, const std::optional<QString>& fileName,
                              const PackageGeneration::InputFiles& inputs);

// Held shared by every package write; whoever holds it alone knows that no write is half done.
std::shared_mutex& outputWrites();

// The typed name cut to 12 characters by the package-name rule; `trimmed` tells whether anything
// was cut.
QString packageNameRule(const QString& name, bool& trimmed);

// The picture's file name without its extension, as a person reads it (valid UTF-8 kept, other
// bytes as Latin-1, control characters as "_").
QString nameFromFile(const QString& picture);

// Makes sure --output is a folder when one is needed (`folderRequired`, or --mkdir), creating it
// with --mkdir; the status line of what went wrong otherwise.
std::optional<QString> prepareOutputFolder(const GenerateCommand& command, bool folderRequired);

// The status line for a --template that is missing, unreadable or no regular file (a pipe would
// wait for a writer), naming it and the reason; none when it can be read or none was given.
std::optional<QString> templateProblem(const GenerateCommand& command);

// Many pictures, or folders of them, into the output folder. `err` is the real standard error.
ExitStatus runBatch(const GenerateCommand& command, std::FILE* err);

} // namespace kestrelbay::CommandLine
