#pragma once

#include "cli/CommandLine.h"
#include "cli/Commands.h"

#include <QString>
#include <cstdio>
#include <optional>

// The parts of the generate command shared by one picture and many.
namespace kestrelbay::CommandLine {

inline const QString nameTrimmedWarning = QStringLiteral("Package name trimmed to 12 characters.");

// How one picture's run ended: saved, and the status line ("Saved NAME.pkg." or what failed).
struct PictureOutcome {
    bool saved = false;
    QString status;
    QString path; // the package written
};

// Reads the picture and runs the generation pipeline on it with `settings`, writing the package
// under `fileName` in the output folder when one is given, else where --output says. Never
// throws.
PictureOutcome convertPicture(const GenerateCommand& command, Settings settings,
                              const QString& picture, const std::optional<QString>& fileName);

// The typed name cut to 12 characters by the package-name rule; `trimmed` tells whether anything
// was cut.
QString packageNameRule(const QString& name, bool& trimmed);

// The picture's file name without its extension.
QString nameFromFile(const QString& picture);

// Makes sure --output is a folder when one is needed (`folderRequired`, or --mkdir), creating it
// with --mkdir; the status line of what went wrong otherwise.
std::optional<QString> prepareOutputFolder(const GenerateCommand& command, bool folderRequired);

// Many pictures, or folders of them, into the output folder. `err` is the real standard error.
ExitStatus runBatch(const GenerateCommand& command, std::FILE* err);

} // namespace kestrelbay::CommandLine
