/*
 * Works out from the arguments and the environment what the program should do at its start: answer
 * and exit, report a missing display, or open a window. windowRequest() is stricter than the other
 * checks: it reports any option it meets as unknown and takes any other word as the picture. Its
 * list must therefore hold neither the program's name nor options that Qt handles.
 */
#include "app/StartOptions.h"

#include <algorithm>
#include <cstdlib>
#include <system_error>

namespace kestrelbay::StartOptions {

const std::string_view helpText = R"(Usage: kestrelbay [PICTURE]
Opens the Kestrelbay window, which turns a picture into a backdrop package for the Apple
Newton, with PICTURE loaded when one is given. Given a Newton package (FILE.pkg) instead, it
opens Send to Newton with it.

  -h, --help     show this help and exit
  -v, --version  show the version and exit

Qt's own options (-platform, -style, -qwindowgeometry ...) are accepted too. The window needs a
desktop session; kestrelbay-cli does the same work without one.
)";

namespace {

bool isSet(const char* name) {
    const char* value = std::getenv(name);
    // A variable set to an empty text counts as not set.
    return value && *value;
}

// The arguments before "--", where options are.
std::vector<std::string> options(const std::vector<std::string>& arguments) {
    // Without a "--" the search ends at the end of the list, and all arguments are returned.
    return {arguments.begin(), std::find(arguments.begin(), arguments.end(), "--")};
}

// Relative to the working folder when the file lies inside it.
std::filesystem::path shortest(const std::filesystem::path& path) {
    std::error_code error;
    const std::filesystem::path relative = std::filesystem::proximate(path, error);
    // From /home/a, the path /home/a/cli/x becomes cli/x, while /home/b/x would need ".." and is
    // returned unchanged.
    if (error || relative.empty() || *relative.begin() == "..")
        return path;
    return relative;
}

} // namespace

EarlyAnswer earlyAnswer(const std::vector<std::string>& arguments) {
    // The first match wins, so "-v -h" shows the version.
    for (const std::string& argument : options(arguments)) {
        if (argument == "-h" || argument == "--help")
            return EarlyAnswer::help;
        if (argument == "-v" || argument == "--version")
            return EarlyAnswer::version;
    }
    return EarlyAnswer::none;
}

bool displayNamed(const std::vector<std::string>& arguments) {
    const std::vector<std::string> given = options(arguments);
    // Qt takes its options with one dash or two.
    const bool platformArgument = std::any_of(given.begin(), given.end(), [](const auto& a) {
        return a == "-platform" || a == "--platform";
    });
    return platformArgument || isSet("QT_QPA_PLATFORM") || isSet("DISPLAY") ||
           isSet("WAYLAND_DISPLAY");
}

std::string noDisplayMessage(const std::filesystem::path& self) {
    // Installed, the two programs share a folder; in the build tree each has its own.
    std::string cli = "kestrelbay-cli";
    // For build/app/kestrelbay this is build/cli/kestrelbay-cli.
    const std::filesystem::path buildTreeCli = self.parent_path().parent_path() / "cli" / cli;
    std::error_code error;
    // If neither place has the program, the bare name is shown.
    if (!std::filesystem::exists(self.parent_path() / cli, error) &&
        std::filesystem::exists(buildTreeCli, error))
        cli = shortest(buildTreeCli).string();
    return "No display found: the window needs a desktop session.\n"
           "The command-line program works anywhere: " +
           cli + " --help\n";
}

WindowRequest windowRequest(const QStringList& arguments) {
    WindowRequest request;
    bool optionsEnded = false;
    for (const QString& argument : arguments) {
        // Only the first "--" ends the options; after it, even a name such as "-x.png" is a
        // picture.
        if (!optionsEnded && argument == QStringLiteral("--")) {
            optionsEnded = true;
        } else if (!optionsEnded && argument.startsWith('-')) {
            request.usageError = QStringLiteral("unknown option %1").arg(argument);
            return request;
        } else if (request.picture) {
            request.usageError = QStringLiteral("more than one PICTURE");
            return request;
        } else {
            request.picture = argument;
        }
    }
    return request;
}

} // namespace kestrelbay::StartOptions
