/*
 * Turns the argument list into a single command value or throws a UsageError, and builds the help
 * and error texts shown to the user. The first argument picks a parser; generate and info share
 * one that is driven by a table, in which each row checks its value and stores it in a
 * GenerateCommand. Rules that depend on several options are tested only after all tokens are read,
 * so the order of the options does not matter. Errors start out without a command; parse adds the
 * command word on the way out, and that word later selects the usage line to print.
 */
#include "cli/CommandLine.h"

#include "generation/PackageNaming.h"

#include <algorithm>
#include <array>
#include <functional>

namespace kestrelbay::CommandLine {

namespace {

// Each command's help: its usage line, then what it does and its options.
struct CommandHelp {
    std::string_view command;
    // Has to begin with the usage line and a line break, since usageErrorText cuts out everything
    // before the first '\n' as the usage.
    std::string_view text;
};

// The order here is the order in the full help. Ranges and defaults are plain text, not taken from
// the constants the option table checks against, so a changed limit must be changed here too.
constexpr std::array<CommandHelp, 5> commandHelps{{
    {"generate", R"(kestrelbay-cli generate [options] PICTURE...
  makes a backdrop package of each PICTURE and prints "Saved NAME.pkg."
  PICTURE                 a picture file, or a folder: the picture files directly inside it, by name
  -o, --output PATH       the file to write, or an existing folder to write NAME.pkg into, where NAME.pkg
                          is the file name made from the package name (default: the current folder);
                          a folder is required with more than one PICTURE or a folder
  --mkdir                 --output is a folder, created when it is missing
  -r, --recursive         also the pictures in the folders inside a folder, to every depth
  -j, --jobs N            convert N pictures at once (default: one per online processor)
  -q, --quiet             print nothing but errors: no progress line, no "Saved" line, no warning
  -v, --verbose           also "Saved NAME.pkg." for each package when there are several
  --orientation vertical|horizontal     (default vertical)
  --name TEXT             the package name (default Backdrop01H), not empty or all spaces; more than
                          12 characters are cut, with "Package name trimmed to 12 characters."
  --name-from file|fixed  name each package after its picture's file name without extension, or give every
                          package the --name (default: file with more than one PICTURE or a folder, else fixed)
  --invert on|off         (default on)
  --swap-nibbles on|off   (default off)
  --dither off|floyd      (default floyd)
  --brightness N          -100 to 100, added to every gray as N % of white (default 0)
  --contrast N            -100 to 100, the slope around mid-gray changed by N % (default 0)
  --gamma G               0.20 to 5.00; above 1 lightens the mid-tones (default 1.00)
  --auto-levels           stretch the grays so the darkest and lightest 0.5 % become black and white
  --focus FX,FY           which part of the picture the crop keeps, each 0 to 1: 0,0 the top left corner,
                          1,1 the bottom right (default 0.5,0.5, the centre)
  --zoom Z                1.00 to 8.00, enlarge the picture beyond covering the target (default 1.00)
  --identifier HEX        12 lowercase hexadecimal digits used instead of a random identifier suffix
                          (one PICTURE only)
  --template FILE         this template package instead of the bundled one of the orientation
  --preview FILE.png      also write the 4-bit result as a PNG, as the Newton will show it
                          (a stored level k shows as gray 255 - 17k: 0 is white; one PICTURE only)
  -f, --force             replace an existing output file; without it an existing file is an error and stays untouched
  --send DEVICE           then install the package on the Newton on this serial port, as send does (one PICTURE only)
  --send-listen [HOST:]PORT   then install it over TCP, as send --listen does (one PICTURE only)
)"},
    {"info", R"(kestrelbay-cli info [options]
  prints "Template info", then the fifteen rows of the template info report, one per line, as "name: value",
  then one row for each tone or crop option that differs from its default; the options are those of
  generate that shape the package: --orientation, --name, --invert, --swap-nibbles, --dither,
  --brightness, --contrast, --gamma, --auto-levels, --focus, --zoom and --template
)"},
    {"check", R"(kestrelbay-cli check [--extract-picture OUT.png [-f]] FILE.pkg...
  reads each package as a Newton would; a backdrop gets "FILE: ok", or "FILE: " and the first fault with
  any further faults indented below; any other package gets "FILE: a Newton package, not a backdrop" and
  one line per part (kind, size, flags); exit 0 when every file is a valid backdrop or package, 1 otherwise
  --extract-picture OUT.png   with one FILE, also write its picture as the Newton will show it
                              (a stored level k as gray 255 - 17k); -f replaces an existing OUT.png
)"},
    {"inspect", R"(kestrelbay-cli inspect [--json] FILE.pkg...
  prints each package's name, version, copyright, creation date, size, format, parts and whether it is a
  backdrop (made by Kestrelbay or not); a file that is no package gets "FILE: " and the reason;
  exit 1 when any file is no package
  --json                  one JSON object per file and line instead
)"},
    {"send",
     R"(kestrelbay-cli send (--port DEVICE | --listen [HOST:]PORT) [--speed BAUD] [--timeout SECONDS] [-q] FILE.pkg...
  installs each package on a Newton in one Dock session: open Dock (Connection on a MessagePad 100 to 130)
  on the Newton, choose Serial and tap Connect; prints "Installed NAME.pkg on OWNER's Newton." for each
  --port DEVICE           the serial port the Newton is on, such as /dev/ttyUSB0 (8N1, no flow control),
                          or a pseudo-terminal such as runs/x.pty (relative to the working folder)
  --listen [HOST:]PORT    wait for the Einstein emulator's TCP serial driver instead (HOST default 127.0.0.1;
                          Einstein connects to 127.0.0.1:3679 by default)
  --speed BAUD            the serial speed (default 38400, the Newton's own "Serial" rate)
  --timeout SECONDS       how long to wait for the Newton to connect, and then for each answer (default 60)
  -q, --quiet             print nothing but errors: no prompt, no progress line, no "Installed" line
)"},
}};

// Closes the full help only; the help of a single command does not include it.
constexpr std::string_view helpEnd = R"(kestrelbay-cli --help | --version
  kestrelbay-cli COMMAND --help shows the help of one command; exit status 0 on success,
  1 on failure, 2 for a usage error
)";

// Stands in as the usage line when the error has no command or names an unknown one.
constexpr std::string_view anyCommandUsage =
    "kestrelbay-cli generate|info|check|send|inspect [options] ...";

// Compares the whole word, so an abbreviation finds nothing. The result points into the constant
// table and stays valid for the whole run; nullptr means an empty or unknown command.
const CommandHelp* findHelp(std::string_view command) {
    const auto found =
        std::find_if(commandHelps.begin(), commandHelps.end(),
                     [&](const CommandHelp& help) { return help.command == command; });
    return found == commandHelps.end() ? nullptr : &*found;
}

} // namespace

// A name that is not in the table falls through to the full help instead of failing.
std::string helpText(std::string_view command) {
    if (const CommandHelp* help = findHelp(command))
        return std::string(help->text);
    std::string text;
    // Each text already ends in a line break, so the one added here leaves a blank line between
    // commands.
    for (const CommandHelp& help : commandHelps)
        text.append(help.text).append("\n");
    return text.append(helpEnd);
}

// Builds three lines: the error, the usage and a hint. For "info a.png" they hold "info takes no
// PICTURE", "Usage: kestrelbay-cli info [options]" and a hint ending in "info --help". For an
// unknown command such as "foo" the lookup gives nullptr, so the general usage and a plain
// "--help" are shown.
std::string usageErrorText(const UsageError& error) {
    const CommandHelp* help = findHelp(error.command());
    const std::string_view usage =
        help ? help->text.substr(0, help->text.find('\n')) : anyCommandUsage;
    const std::string tryCommand = help ? std::string(help->command) + " --help" : "--help";
    return std::string(programName) + ": " + error.what() + "\nUsage: " + std::string(usage) +
           "\nTry '" + std::string(programName) + " " + tryCommand + "'.\n";
}

namespace {

// The help text and the error message of --identifier spell out this 12 in words of their own and
// must change with it.
inline constexpr std::size_t identifierSuffixLength = 12;

// The value of a two-way option, by the raw values of its two choices.
template <typename Choice>
Choice choice(const QString& option, const QString& value, std::string_view firstRaw, Choice first,
              std::string_view secondRaw, Choice second) {
    // The match is exact and case-sensitive: "on" is accepted, "On" is refused.
    if (value.toStdString() == firstRaw)
        return first;
    if (value.toStdString() == secondRaw)
        return second;
    // usageError always throws, so no value has to be returned after it. All three texts go into
    // one arg call, which fills the places in a single pass; a "%1" typed by the user is therefore
    // printed as it stands.
    usageError(QStringLiteral("%1 takes %2 or %3, not \"%4\"")
                   .arg(option, QString::fromUtf8(firstRaw), QString::fromUtf8(secondRaw), value));
}

bool onOff(const QString& option, const QString& value) {
    return choice(option, value, "on", true, "off", false);
}

// A decimal number within [low, high] (NaN and infinities are outside), or a usage error.
double decimalNumber(const QString& option, const QString& value, double low, double high,
                     const QString& range) {
    bool ok = false;
    const double number = value.toDouble(&ok);
    // The range test is a negated "inside" on purpose. Each comparison with NaN is false, so the
    // negation refuses it, while "number < low || number > high" would let it pass.
    if (!ok || !(number >= low && number <= high))
        usageError(
            QStringLiteral("%1 takes a number from %2, not \"%3\"").arg(option, range, value));
    return number;
}

// FX,FY, each within [0, 1], or a usage error naming the whole value.
CropPlacement focus(const QString& option, const QString& value, CropPlacement placement) {
    // split keeps empty parts: "0.5," gives two parts, and the empty second one fails to convert.
    // "0.5" gives one part, so neither conversion runs and both flags stay false. "0,5" is read as
    // x 0 and y 5 and is refused because y is above 1.
    const QStringList parts = value.split(',');
    bool okX = false;
    bool okY = false;
    const double x = parts.size() == 2 ? parts[0].toDouble(&okX) : 0.0;
    const double y = parts.size() == 2 ? parts[1].toDouble(&okY) : 0.0;
    // placement is a copy of what has been parsed so far, and only the two focus values are
    // replaced. A zoom given earlier survives, so --zoom 2 --focus 0,1 and the reverse order give
    // the same result.
    placement.focusX = x;
    placement.focusY = y;
    if (!okX || !okY || !isInRange(placement))
        usageError(QStringLiteral("%1 takes FX,FY, each a number from 0 to 1, not \"%2\"")
                       .arg(option, value));
    return placement;
}

using Apply = std::function<void(GenerateCommand&, const QString& option, const QString& value)>;

// A row of the option table. findOption looks it up by name, and parseOptions uses the flags to
// decide whether the option is allowed and whether to fetch a value before it calls apply.
struct Option {
    std::string_view longName;
    std::string_view shortName; // empty when there is none
    // When false, "--option=value" is a usage error and apply receives an empty value.
    bool takesValue;
    bool inInfo; // also an option of info
    // Empty for --help alone: parseOptions takes an empty function as the request for help. Any
    // other row needs one, or its option would show the help.
    Apply apply;
};

// Built on the first call and kept for the whole run, so pointers into it stay valid. The size
// must equal the number of rows: extra rows do not compile, but missing ones would silently become
// blank entries at the end. The rows that store a value overwrite it, so when an option is
// repeated the last one counts.
const std::array<Option, 25>& options() {
    using namespace ToneLimits;
    static const std::array<Option, 25> table{{
        {"--output", "-o", true, false,
         [](GenerateCommand& c, const QString&, const QString& v) { c.output = v; }},
        {"--orientation", "", true, true,
         [](GenerateCommand& c, const QString& o, const QString& v) {
             c.settings.orientation = choice(o, v, "vertical", BackdropOrientation::vertical,
                                             "horizontal", BackdropOrientation::horizontal);
         }},
        {"--name", "", true, true,
         [](GenerateCommand& c, const QString& o, const QString& v) {
             // Checks the name but does not cut it; the text is stored at its full length.
             if (!PackageNaming::isUsableName(v.toStdString()))
                 usageError(o + QStringLiteral(" takes a name that is not empty or all spaces"
                                               " in its first 12 characters"));
             c.settings.name = v;
             // The name alone cannot show whether the option was used, because --name may repeat
             // the default. parseCommand and checkBatchOptions both refuse combinations on the
             // strength of this flag.
             c.nameGiven = true;
         }},
        {"--name-from", "", true, false,
         [](GenerateCommand& c, const QString& o, const QString& v) {
             c.nameSource = choice(o, v, "file", NameSource::file, "fixed", NameSource::fixed);
         }},
        {"--mkdir", "", false, false,
         [](GenerateCommand& c, const QString&, const QString&) { c.makeOutputDirectory = true; }},
        {"--recursive", "-r", false, false,
         [](GenerateCommand& c, const QString&, const QString&) { c.recursive = true; }},
        {"--jobs", "-j", true, false,
         [](GenerateCommand& c, const QString& o, const QString& v) {
             c.jobs = wholeNumber(o, v, 1, maxJobs);
         }},
        {"--quiet", "-q", false, false,
         [](GenerateCommand& c, const QString&, const QString&) { c.quiet = true; }},
        {"--verbose", "-v", false, false,
         [](GenerateCommand& c, const QString&, const QString&) { c.verbose = true; }},
        {"--invert", "", true, true,
         [](GenerateCommand& c, const QString& o, const QString& v) {
             c.settings.invert = onOff(o, v);
         }},
        {"--swap-nibbles", "", true, true,
         [](GenerateCommand& c, const QString& o, const QString& v) {
             c.settings.swapNibbles = onOff(o, v);
         }},
        {"--dither", "", true, true,
         [](GenerateCommand& c, const QString& o, const QString& v) {
             c.settings.dither = choice(o, v, "off", DitherMode::off, "floyd", DitherMode::floyd);
         }},
        {"--brightness", "", true, true,
         [](GenerateCommand& c, const QString& o, const QString& v) {
             c.settings.tone.brightness = wholeNumber(o, v, minBrightness, maxBrightness);
         }},
        {"--contrast", "", true, true,
         [](GenerateCommand& c, const QString& o, const QString& v) {
             c.settings.tone.contrast = wholeNumber(o, v, minContrast, maxContrast);
         }},
        {"--gamma", "", true, true,
         [](GenerateCommand& c, const QString& o, const QString& v) {
             c.settings.tone.gamma =
                 decimalNumber(o, v, minGamma, maxGamma, QStringLiteral("0.20 to 5.00"));
         }},
        {"--auto-levels", "", false, true,
         [](GenerateCommand& c, const QString&, const QString&) {
             c.settings.tone.autoLevels = true;
         }},
        {"--focus", "", true, true,
         [](GenerateCommand& c, const QString& o, const QString& v) {
             c.settings.placement = focus(o, v, c.settings.placement);
         }},
        {"--zoom", "", true, true,
         [](GenerateCommand& c, const QString& o, const QString& v) {
             c.settings.placement.zoom = decimalNumber(
                 o, v, CropLimits::minZoom, CropLimits::maxZoom, QStringLiteral("1.00 to 8.00"));
         }},
        {"--identifier", "", true, false,
         [](GenerateCommand& c, const QString& o, const QString& v) {
             if (!isIdentifierSuffix(v.toStdString()))
                 usageError(o +
                            QStringLiteral(" takes exactly 12 lowercase hexadecimal digits, "
                                           "not \"") +
                            v + '"');
             c.identifierSuffix = v.toStdString();
         }},
        {"--template", "", true, true,
         [](GenerateCommand& c, const QString&, const QString& v) { c.settings.templatePath = v; }},
        {"--preview", "", true, false,
         [](GenerateCommand& c, const QString&, const QString& v) { c.preview = v; }},
        {"--send", "", true, false,
         [](GenerateCommand& c, const QString&, const QString& v) {
             // Starts from a fresh target, so nothing of an earlier --send-listen remains;
             // --send-listen replaces the whole target in the same way. Of the two, the later one
             // on the command line wins.
             c.send = SendTarget{};
             c.send->device = v;
         }},
        {"--send-listen", "", true, false,
         [](GenerateCommand& c, const QString& o, const QString& v) {
             c.send = listenTarget(o, v);
         }},
        {"--force", "-f", false, false,
         [](GenerateCommand& c, const QString&, const QString&) { c.force = true; }},
        {"--help", "", false, true, {}},
    }};
    return table;
}

// Only whole names match. Short options cannot be joined: "-rf" is not split into -r and -f, and
// "-j4" is not read as -j 4; both end up as unknown options.
const Option* findOption(const QString& name) {
    const std::string text = name.toStdString();
    const auto& table = options();
    const auto found = std::find_if(table.begin(), table.end(), [&](const Option& option) {
        return option.longName == text || (!option.shortName.empty() && option.shortName == text);
    });
    return found == table.end() ? nullptr : &*found;
}

// A lone "-" has size 1 and so counts as a file name, not as an option.
bool isOptionToken(const QString& token) {
    return token.size() > 1 && token.startsWith('-');
}

// The options and pictures after the command word; nullopt when --help was asked for.
std::optional<GenerateCommand> parseOptions(const QString& command, const QStringList& rest,
                                            QStringList& pictures) {
    // info uses the same table as generate but may use only the rows marked inInfo; any other,
    // such as --jobs, is reported as unknown for info.
    const bool info = command == QStringLiteral("info");
    GenerateCommand parsed;
    bool optionsEnded = false;
    for (qsizetype i = 0; i < rest.size(); ++i) {
        const QString& token = rest[i];
        if (optionsEnded || !isOptionToken(token)) {
            pictures.append(token);
            continue;
        }
        // The first "--" is dropped, and everything after it is a picture, even a name such as
        // "-a.png" or a second "--".
        if (token == QStringLiteral("--")) {
            optionsEnded = true;
            continue;
        }
        // Only long options can carry "=value"; "-o=x" is looked up as a whole and not found. The
        // first '=' is the one that splits, so "--output=a=b" gives the value "a=b".
        const qsizetype equals = token.startsWith(QStringLiteral("--")) ? token.indexOf('=') : -1;
        const QString name = equals < 0 ? token : token.left(equals);
        const Option* option = findOption(name);
        if (!option || (info && !option->inInfo))
            usageError(QStringLiteral("unknown option %1 for %2").arg(name, command));
        // Returns at once, so tokens after --help are not looked at. Those before it have already
        // been applied: "--jobs 0 --help" ends in the range error for --jobs, not in the help.
        if (!option->apply)
            return std::nullopt;
        QString value;
        // Without '=' the next token is the value, whatever it looks like. That is what lets
        // "--brightness -20" work, and it also means "--name --help" sets the name to "--help".
        // The ++i skips the token so that it is not read again as an option or picture.
        // "--output=" counts as given, with an empty value.
        if (option->takesValue) {
            if (equals >= 0)
                value = token.mid(equals + 1);
            else if (i + 1 < rest.size())
                value = rest[++i];
            else
                usageError(name + QStringLiteral(" needs a value"));
        } else if (equals >= 0) {
            // Catches forms such as "--force=yes", whose value would otherwise be dropped without
            // a word.
            usageError(name + QStringLiteral(" takes no value"));
        }
        // Passes the name as it was typed, so an error about "-j" says "-j" and not "--jobs".
        option->apply(parsed, name, value);
    }
    return parsed;
}

// check's few options; --help anywhere before "--" asks for the usage text.
Command parseCheck(const QStringList& rest) {
    CheckCommand check;
    bool optionsEnded = false;
    for (qsizetype i = 0; i < rest.size(); ++i) {
        const QString& token = rest[i];
        if (optionsEnded || !isOptionToken(token)) {
            check.packages.append(token);
        } else if (token == QStringLiteral("--")) {
            optionsEnded = true;
        } else if (token == QStringLiteral("--help")) {
            return HelpCommand{"check"};
        } else if (token == QStringLiteral("-f") || token == QStringLiteral("--force")) {
            check.force = true;
        } else if (token == QStringLiteral("--extract-picture")) {
            // Tests for a following token before the ++i below steps onto it; without this the
            // index would run past the end of the list.
            if (i + 1 == rest.size())
                usageError(token + QStringLiteral(" needs a value"));
            check.picture = rest[++i];
        } else if (token.startsWith(QStringLiteral("--extract-picture="))) {
            // Cuts at the first '=', so a file name that holds another '=' stays whole.
            check.picture = token.mid(token.indexOf('=') + 1);
        } else {
            usageError(QStringLiteral("unknown option %1 for check").arg(token));
        }
    }
    // These two rules wait for the end of the loop because packages may stand before or after the
    // options, and only then is their number known.
    if (check.packages.isEmpty())
        usageError(QStringLiteral("missing FILE.pkg"));
    if (check.picture && check.packages.size() > 1)
        usageError(QStringLiteral("--extract-picture takes exactly one FILE.pkg"));
    return check;
}

} // namespace

// Carries no command name, so helpers need not know which command they serve; parse catches the
// error and adds it.
void usageError(const QString& what) {
    throw UsageError(what.toStdString());
}

// Both limits are included. toInt clears ok for an empty text, for a fraction such as "1.5" and
// for a number too large for int, so overflow is reported as out of range and never wraps.
int wholeNumber(const QString& option, const QString& value, int low, int high) {
    bool ok = false;
    const int number = value.toInt(&ok);
    // The user's value goes into the message last: each arg call searches the text built so far,
    // so a "%4" inside a value put in earlier could be taken for a place to fill.
    if (!ok || number < low || number > high)
        usageError(QStringLiteral("%1 takes a whole number from %2 to %3, not \"%4\"")
                       .arg(option)
                       .arg(low)
                       .arg(high)
                       .arg(value));
    return number;
}

// The extra rules for more than one PICTURE or a folder. It is separate from parse because the
// text of an argument does not show whether it names a folder. It tests the options one after the
// other and reports only the first that does not fit.
void checkBatchOptions(const GenerateCommand& command) {
    // Names generate directly, so the error leads to that command's usage line without passing
    // through parse.
    const auto refuse = [](const char* what) { throw UsageError(what, "generate"); };
    if (command.nameGiven)
        refuse("--name needs a single PICTURE; with more, see --name-from");
    if (command.identifierSuffix)
        refuse("--identifier needs a single PICTURE");
    if (command.preview)
        refuse("--preview needs a single PICTURE");
    if (command.send)
        refuse("--send needs a single PICTURE");
    if (!command.output)
        refuse("-o DIR is needed with more than one PICTURE or a folder");
}

// The length is tested first, then each character. "0123456789ab" passes; "0123456789AB" does not,
// because capitals are refused.
bool isIdentifierSuffix(std::string_view text) {
    return text.size() == identifierSuffixLength &&
           std::all_of(text.begin(), text.end(),
                       [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

namespace {

// Expects a list that is not empty, with the command word in front; mid(1) removes that word for
// the parsers. Only generate and info get past the first four tests.
Command parseCommand(const QString& command, const QStringList& arguments) {
    if (command == QStringLiteral("check"))
        return parseCheck(arguments.mid(1));
    if (command == QStringLiteral("send"))
        return parseSend(arguments.mid(1));
    if (command == QStringLiteral("inspect"))
        return parseInspect(arguments.mid(1));
    if (command != QStringLiteral("generate") && command != QStringLiteral("info"))
        usageError(QStringLiteral("unknown command \"%1\"").arg(command));

    QStringList pictures;
    // pictures is filled as a side effect, while the options come back in the result.
    std::optional<GenerateCommand> parsed = parseOptions(command, arguments.mid(1), pictures);
    if (!parsed)
        return HelpCommand{command.toStdString()};
    if (command == QStringLiteral("info")) {
        if (!pictures.isEmpty())
            usageError(QStringLiteral("info takes no PICTURE"));
        // The settings are all that info needs: each option it accepts, apart from --help, stores
        // its value there.
        return InfoCommand{parsed->settings};
    }
    if (pictures.isEmpty())
        usageError(QStringLiteral("missing PICTURE"));
    if (parsed->quiet && parsed->verbose)
        usageError(QStringLiteral("--quiet and --verbose exclude each other"));
    // Refuses only an explicit "file". With --name-from fixed, or with no --name-from at all,
    // --name is accepted.
    if (parsed->nameGiven && parsed->nameSource == NameSource::file)
        usageError(QStringLiteral("--name and --name-from file exclude each other"));
    parsed->pictures = std::move(pictures);
    // Moves the command out of the optional, so its strings and lists are not copied.
    return *std::move(parsed);
}

} // namespace

// The entry point for the whole argument list, without the program name. --help and --version
// count here only as the first argument, and whatever follows them is ignored.
Command parse(const QStringList& arguments) {
    // Thrown outside the try block, so this error keeps no command and gets the general usage
    // line.
    if (arguments.isEmpty())
        usageError(QStringLiteral("missing command"));
    const QString& command = arguments.constFirst();
    if (command == QStringLiteral("--help"))
        return HelpCommand{};
    if (command == QStringLiteral("--version"))
        return VersionCommand{};
    // The word is added even when it is no known command; usageErrorText then fails to find it and
    // falls back to the general usage.
    try {
        return parseCommand(command, arguments);
    } catch (const UsageError& error) {
        // The command's own errors send the user to that command's help.
        throw UsageError(error.what(), command.toStdString());
    }
}

} // namespace kestrelbay::CommandLine
