#pragma once

#include <QStringList>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// What kestrelbay's command line asks for. Help, the version and a missing display are
// answered before Qt starts, so that none of them needs a desktop session.
namespace kestrelbay::StartOptions {

inline constexpr std::string_view programName = "kestrelbay";
extern const std::string_view helpText;

enum class EarlyAnswer { none, help, version };

// -h/--help or -v/--version among the raw arguments (the program name left out), before "--".
EarlyAnswer earlyAnswer(const std::vector<std::string>& arguments);

// Whether Qt has somewhere to show the window: a platform named by -platform or
// QT_QPA_PLATFORM, or an X11 or Wayland display.
bool displayNamed(const std::vector<std::string>& arguments);

// The two lines said when there is no display; they name the command-line program as it can be
// started from here, beside `self` (this program's own file).
std::string noDisplayMessage(const std::filesystem::path& self);

struct WindowRequest {
    std::optional<QString> picture;
    std::optional<QString> usageError; // set: nothing to open, exit with the usage status
};

// The arguments Qt left once it took its own (the program name left out): at most one PICTURE;
// any other option is unknown, and "--" ends the options.
WindowRequest windowRequest(const QStringList& arguments);

} // namespace kestrelbay::StartOptions
