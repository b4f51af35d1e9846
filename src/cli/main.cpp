// kestrelbay-cli: the Generate Package action, the template report, the package check and the
// install on a Newton without a window.
#include "cli/Commands.h"
#include "generation/NativePath.h"

#include <QCoreApplication>

using namespace kestrelbay::CommandLine;

namespace {

ExitStatus run(const Command& command) {
    if (const auto* help = std::get_if<HelpCommand>(&command)) {
        const std::string text = helpText(help->command);
        std::fwrite(text.data(), 1, text.size(), stdout);
        return success;
    }
    if (std::holds_alternative<VersionCommand>(command)) {
        printLine(stdout, QStringLiteral("%1 %2").arg(QString::fromUtf8(programName),
                                                      QStringLiteral(KB_VERSION)));
        return success;
    }
    if (const auto* generate = std::get_if<GenerateCommand>(&command))
        return runGenerate(*generate);
    if (const auto* check = std::get_if<CheckCommand>(&command))
        return runCheck(*check);
    if (const auto* inspect = std::get_if<InspectCommand>(&command))
        return runInspect(*inspect);
    if (const auto* send = std::get_if<SendCommand>(&command))
        return runSend(*send);
    return runInfo(std::get<InfoCommand>(command));
}

} // namespace

int main(int argc, char** argv) {
    // Pictures are read and drawn without a display, so a core application is enough.
    QCoreApplication app(argc, argv);
    try {
        // File names come as the system gives them, also those that are not UTF-8.
        return run(parse(kestrelbay::NativePath::arguments(argc, argv)));
    } catch (const UsageError& error) {
        const std::string text = usageErrorText(error);
        std::fwrite(text.data(), 1, text.size(), stderr);
        return usage;
    }
}
