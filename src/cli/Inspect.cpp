// kestrelbay-cli inspect: what a Newton owner wants to know of packages before installing them.
#include "cli/Commands.h"
#include "generation/NativePath.h"
#include "package/PackageReport.h"

namespace kestrelbay::CommandLine {

// A lone "-" is shorter than two characters and counts as a package, as does everything after
// "--", so "-- -odd.pkg" names a file. Options may stand before or after packages. --help returns
// at once, but an unknown option ahead of it throws first.
Command parseInspect(const QStringList& arguments) {
    InspectCommand command;
    bool optionsEnded = false;
    for (const QString& token : arguments) {
        if (optionsEnded || token.size() < 2 || !token.startsWith('-'))
            command.packages.append(token);
        else if (token == QStringLiteral("--"))
            optionsEnded = true;
        else if (token == QStringLiteral("--help"))
            return HelpCommand{"inspect"};
        else if (token == QStringLiteral("--json"))
            command.json = true;
        else
            usageError(QStringLiteral("unknown option %1 for inspect").arg(token));
    }
    // Checked after the loop so that --help works without a file.
    if (command.packages.isEmpty())
        usageError(QStringLiteral("missing FILE.pkg"));
    return command;
}

ExitStatus runInspect(const InspectCommand& command) {
    bool allPackages = true;
    for (const QString& path : command.packages) {
        const PackageFile file = readPackageFile(path);
        const std::string shown = NativePath::readable(path).toStdString();
        // A file that could not be read still gets an inspection, built from the reason, so the
        // loop goes on to the remaining files.
        const PackageReader::Inspection inspection =
            file.bytes ? PackageReader::inspectPackage(shown, *file.bytes)
                       : PackageReader::unreadablePackage(shown, file.problem.toStdString());
        // Once false it stays false: one rejected file among three gives failure, yet all three
        // are reported.
        allPackages = allPackages && PackageReader::isPackage(inspection);
        const std::string text = command.json ? PackageReader::inspectionJson(inspection)
                                              : PackageReader::inspectionText(inspection);
        std::fwrite(text.data(), 1, text.size(), stdout);
    }
    return allPackages ? success : failure;
}

} // namespace kestrelbay::CommandLine
