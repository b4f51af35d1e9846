#pragma once

#include "cli/CommandLine.h"

#include <cstdio>

// The commands of kestrelbay-cli, each returning the program's exit status.
namespace kestrelbay::CommandLine {

enum ExitStatus { success = 0, failure = 1, usage = 2 };

inline constexpr std::string_view cliDomain = "CommandLine";

ExitStatus runGenerate(const GenerateCommand& command);
ExitStatus runInfo(const InfoCommand& command);
ExitStatus runCheck(const CheckCommand& command);

// The typed name cut to 12 characters by the package-name rule, with the window's warning on
// standard error when anything was cut.
QString applyPackageNameRule(const QString& name);

void printLine(std::FILE* stream, const QString& line);

} // namespace kestrelbay::CommandLine
