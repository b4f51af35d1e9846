#pragma once

#include "core/Types.h"
#include "imaging/Crop.h"
#include "imaging/ToneCurve.h"

#include <QString>
#include <QStringList>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>

// The command line of kestrelbay-cli: its usage text and the commands it parses into.
namespace kestrelbay::CommandLine {

inline constexpr std::string_view programName = "kestrelbay-cli";

// The options that stand in for the window's persisted settings.
struct Settings {
    BackdropOrientation orientation = BackdropOrientation::vertical;
    QString name = QStringLiteral("Backdrop01H");
    bool invert = true;
    bool swapNibbles = false;
    DitherMode dither = DitherMode::floyd;
    ToneSettings tone;
    CropPlacement placement;
    std::optional<QString> templatePath; // none: the bundled template of the orientation
};

// Where the Newton is and how long to wait for it.
struct SendTarget {
    bool listen = false;                        // TCP for the emulator instead of a serial port
    QString device;                             // --port
    QString host = QStringLiteral("127.0.0.1"); // --listen
    int port = 3679;
    int speed = 38400;
    int timeoutSeconds = 60;
};

// Where each package's name comes from: the name option (or its default), or the picture's file
// name without its extension.
enum class NameSource { fixed, file };

struct GenerateCommand {
    Settings settings;
    QStringList pictures;          // files, and folders of pictures
    std::optional<QString> output; // none: the current directory
    std::optional<std::string> identifierSuffix;
    std::optional<QString> preview;
    bool force = false;
    bool nameGiven = false;               // --name was given
    std::optional<NameSource> nameSource; // none: file for many pictures, fixed for one
    bool recursive = false;               // folders are searched to every depth
    bool makeOutputDirectory = false;     // --output names a folder, created when missing
    int jobs = 0;                         // pictures converted at once; 0: one per processor
    bool quiet = false;                   // nothing printed but errors
    bool verbose = false;                 // one line per saved package in a batch
    std::optional<SendTarget> send;       // install the package on a Newton once written
};

struct InfoCommand {
    Settings settings;
};

struct CheckCommand {
    QStringList packages;
    std::optional<QString> picture; // --extract-picture, with exactly one package
    bool force = false;
};

struct InspectCommand {
    QStringList packages;
    bool json = false; // one JSON object per file instead of lines for a person
};

struct SendCommand {
    SendTarget target;
    QStringList packages;
    bool quiet = false; // nothing printed but errors
};

struct HelpCommand {
    std::string command; // empty: every command
};
struct VersionCommand {};

using Command = std::variant<HelpCommand, VersionCommand, GenerateCommand, InfoCommand,
                             CheckCommand, InspectCommand, SendCommand>;

// What is wrong with a command line, in a sentence for standard error, and the command it
// belongs to (empty when there is none).
class UsageError : public std::runtime_error {
public:
    explicit UsageError(const std::string& what, std::string command = {})
        : std::runtime_error(what), command_(std::move(command)) {}
    const std::string& command() const { return command_; }

private:
    std::string command_;
};

// The help of one command, its usage line first; with an unknown or empty command, the help of
// every command.
std::string helpText(std::string_view command);
// The wrong part, the command's usage line and where to find its help.
std::string usageErrorText(const UsageError& error);

// `arguments` without the program name. Throws UsageError.
Command parse(const QStringList& arguments);
// The arguments after "send". Throws UsageError.
Command parseSend(const QStringList& arguments);
// The arguments after "inspect". Throws UsageError.
Command parseInspect(const QStringList& arguments);
// The TCP target of "[HOST:]PORT". Throws UsageError.
SendTarget listenTarget(const QString& option, const QString& value);

[[noreturn]] void usageError(const QString& what);
// A whole number within [low, high], or a usage error naming the option and its range.
int wholeNumber(const QString& option, const QString& value, int low, int high);

inline constexpr int maxJobs = 256;

// Refuses the options that name one package when a command makes several. Throws UsageError.
void checkBatchOptions(const GenerateCommand& command);

// 12 lowercase hexadecimal digits, the form of a random identifier suffix.
bool isIdentifierSuffix(std::string_view text);

} // namespace kestrelbay::CommandLine
