#include "cli/CommandLine.h"

#include <algorithm>
#include <array>
#include <functional>

namespace kestrelbay::CommandLine {

const std::string_view usageText = R"(kestrelbay-cli generate [options] PICTURE
  -o, --output PATH       the file to write, or an existing directory to write <stem>.pkg into, where
                          <stem> is sanitizedFileName of the internal name (default: the current directory)
  --orientation vertical|horizontal     (default vertical)
  --name TEXT             the package name (default Backdrop01H); more than 12 characters are cut by the
                          package-name rule, with "Package name trimmed to 12 characters." on standard error
  --invert on|off         (default on)
  --swap-nibbles on|off   (default off)
  --dither off|floyd      (default floyd)
  --identifier HEX        12 lowercase hexadecimal digits used instead of a random identifier suffix
  --template FILE         this template package instead of the bundled one of the orientation
  --preview FILE.png      also write the 4-bit result as a PNG, as the Newton will show it
                          (a stored level k shows as gray 255 - 17k: 0 is white)
  -f, --force             replace an existing output file; without it an existing file is an error and stays untouched
kestrelbay-cli info [--orientation ...] [--name TEXT] [--invert ...] [--swap-nibbles ...] [--dither ...] [--template FILE]
  prints "Template info", then the fifteen rows of the template info report, one per line, as "name: value"
kestrelbay-cli --help | --version
)";

namespace {

inline constexpr std::size_t identifierSuffixLength = 12;

[[noreturn]] void usageError(const QString& what) {
    throw UsageError(what.toStdString());
}

// The value of a two-way option, by the raw values of its two choices.
template <typename Choice>
Choice choice(const QString& option, const QString& value, std::string_view firstRaw, Choice first,
              std::string_view secondRaw, Choice second) {
    if (value.toStdString() == firstRaw)
        return first;
    if (value.toStdString() == secondRaw)
        return second;
    usageError(QStringLiteral("%1 takes %2 or %3, not \"%4\"")
                   .arg(option, QString::fromUtf8(firstRaw), QString::fromUtf8(secondRaw), value));
}

bool onOff(const QString& option, const QString& value) {
    return choice(option, value, "on", true, "off", false);
}

using Apply = std::function<void(GenerateCommand&, const QString& option, const QString& value)>;

struct Option {
    std::string_view longName;
    std::string_view shortName; // empty when there is none
    bool takesValue;
    bool inInfo; // also an option of info
    Apply apply;
};

const std::array<Option, 11>& options() {
    static const std::array<Option, 11> table{{
        {"--output", "-o", true, false,
         [](GenerateCommand& c, const QString&, const QString& v) { c.output = v; }},
        {"--orientation", "", true, true,
         [](GenerateCommand& c, const QString& o, const QString& v) {
             c.settings.orientation = choice(o, v, "vertical", BackdropOrientation::vertical,
                                             "horizontal", BackdropOrientation::horizontal);
         }},
        {"--name", "", true, true,
         [](GenerateCommand& c, const QString&, const QString& v) { c.settings.name = v; }},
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
        {"--force", "-f", false, false,
         [](GenerateCommand& c, const QString&, const QString&) { c.force = true; }},
        {"--help", "", false, true, {}},
    }};
    return table;
}

const Option* findOption(const QString& name) {
    const std::string text = name.toStdString();
    const auto& table = options();
    const auto found = std::find_if(table.begin(), table.end(), [&](const Option& option) {
        return option.longName == text || (!option.shortName.empty() && option.shortName == text);
    });
    return found == table.end() ? nullptr : &*found;
}

bool isOptionToken(const QString& token) {
    return token.size() > 1 && token.startsWith('-');
}

// The options and pictures after the command word; nullopt when --help was asked for.
std::optional<GenerateCommand> parseCommand(const QString& command, const QStringList& rest,
                                            QStringList& pictures) {
    const bool info = command == QStringLiteral("info");
    GenerateCommand parsed;
    bool optionsEnded = false;
    for (qsizetype i = 0; i < rest.size(); ++i) {
        const QString& token = rest[i];
        if (optionsEnded || !isOptionToken(token)) {
            pictures.append(token);
            continue;
        }
        if (token == QStringLiteral("--")) {
            optionsEnded = true;
            continue;
        }
        const qsizetype equals = token.startsWith(QStringLiteral("--")) ? token.indexOf('=') : -1;
        const QString name = equals < 0 ? token : token.left(equals);
        const Option* option = findOption(name);
        if (!option || (info && !option->inInfo))
            usageError(QStringLiteral("unknown option %1 for %2").arg(name, command));
        if (!option->apply)
            return std::nullopt;
        QString value;
        if (option->takesValue) {
            if (equals >= 0)
                value = token.mid(equals + 1);
            else if (i + 1 < rest.size())
                value = rest[++i];
            else
                usageError(name + QStringLiteral(" needs a value"));
        } else if (equals >= 0) {
            usageError(name + QStringLiteral(" takes no value"));
        }
        option->apply(parsed, name, value);
    }
    return parsed;
}

} // namespace

bool isIdentifierSuffix(std::string_view text) {
    return text.size() == identifierSuffixLength &&
           std::all_of(text.begin(), text.end(),
                       [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

Command parse(const QStringList& arguments) {
    if (arguments.isEmpty())
        usageError(QStringLiteral("missing command"));
    const QString& command = arguments.constFirst();
    if (command == QStringLiteral("--help"))
        return HelpCommand{};
    if (command == QStringLiteral("--version"))
        return VersionCommand{};
    if (command != QStringLiteral("generate") && command != QStringLiteral("info"))
        usageError(QStringLiteral("unknown command \"%1\"").arg(command));

    QStringList pictures;
    std::optional<GenerateCommand> parsed = parseCommand(command, arguments.mid(1), pictures);
    if (!parsed)
        return HelpCommand{};
    if (command == QStringLiteral("info")) {
        if (!pictures.isEmpty())
            usageError(QStringLiteral("info takes no PICTURE"));
        return InfoCommand{parsed->settings};
    }
    if (pictures.isEmpty())
        usageError(QStringLiteral("missing PICTURE"));
    if (pictures.size() > 1)
        usageError(QStringLiteral("more than one PICTURE"));
    parsed->picture = pictures.constFirst();
    return *std::move(parsed);
}

} // namespace kestrelbay::CommandLine
