#pragma once

#include "cli/CommandLine.h"
#include "generation/PackageFiles.h"

#include <cstdio>
#include <optional>

// The commands of kestrelbay-cli, each returning the program's exit status.
namespace kestrelbay::CommandLine {

// A batch stopped by a signal exits with `signalled` plus its number, as a shell reports it.
enum ExitStatus { success = 0, failure = 1, usage = 2, signalled = 128 };

inline constexpr std::string_view cliDomain = "CommandLine";

ExitStatus runGenerate(const GenerateCommand& command);
ExitStatus runInfo(const InfoCommand& command);
ExitStatus runCheck(const CheckCommand& command);
ExitStatus runInspect(const InspectCommand& command);
ExitStatus runSend(const SendCommand& command);

struct PackageFile {
    std::optional<ByteBuffer> bytes;
    QString problem; // why there are no bytes
};

// The whole regular file, unless it cannot be read or is larger than any Newton package.
PackageFile readPackageFile(const QString& path);

// The typed name cut to 12 characters by the package-name rule, with the window's warning on
// standard error when anything was cut.
QString applyPackageNameRule(const QString& name);

void printLine(std::FILE* stream, const QString& line);

} // namespace kestrelbay::CommandLine
