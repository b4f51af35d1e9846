/*
 * Turns one picture into a package, with an optional preview and transfer to a Newton, or hands
 * several pictures to runBatch. runGenerate silences descriptor 2; convertSingle then checks the
 * folder and template, settles the name and calls convertPicture. That loads the picture and runs
 * generatePackage with the hooks from servicesFor, where OutputChooser settles the path and
 * writeOutputs stores the files under a shared hold of outputWrites. The result comes back through
 * the state's status line and a shared string holding the path. Descriptor 2 is restored before
 * runSend prints.
 */
#include "cli/Generate.h"

#include "cli/CommandLineState.h"
#include "cli/OutputFiles.h"
#include "decoder/PictureDecoder.h"
#include "generation/NativePath.h"
#include "generation/PackageNaming.h"
#include "generation/TemplateSources.h"
#include "template/TextTools.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace kestrelbay::CommandLine {
namespace {

// Standard error carries exactly the status lines. The picture decoders (libpng, libtiff,
// libjpeg) print their own diagnostics there, straight to the descriptor, from whichever thread
// reads a picture; so while the command runs, descriptor 2 points at /dev/null and the status
// lines go to a copy of the real one.
class StandardErrorSilenced {
public:
    StandardErrorSilenced() : saved_(::dup(STDERR_FILENO)) {
        const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
        // Both descriptors are needed: without a copy of the real standard error the status lines
        // would vanish with the rest. If either failed, nothing is redirected.
        stream_ = saved_ >= 0 && null >= 0 ? ::fdopen(saved_, "w") : nullptr;
        if (stream_) {
            // Line buffering lets each status line appear as soon as it is complete.
            std::setvbuf(stream_, nullptr, _IOLBF, BUFSIZ);
            std::fflush(stderr);
            ::dup2(null, STDERR_FILENO);
        } else if (saved_ >= 0) {
            ::close(saved_);
        }
        if (null >= 0)
            ::close(null);
    }
    ~StandardErrorSilenced() {
        if (!stream_)
            return;
        // Flush first, then point descriptor 2 back at the real target; fclose comes last because
        // it also closes saved_, the source of that dup2.
        std::fflush(stream_);
        ::dup2(saved_, STDERR_FILENO);
        std::fclose(stream_);
    }
    StandardErrorSilenced(const StandardErrorSilenced&) = delete;
    StandardErrorSilenced& operator=(const StandardErrorSilenced&) = delete;

    // Falls back to the ordinary stderr when the redirection could not be set up, so callers need
    // no check of their own.
    std::FILE* stream() const { return stream_ ? stream_ : stderr; }

private:
    int saved_;
    std::FILE* stream_ = nullptr;
};

[[noreturn]] void fail(const QString& message) {
    throw DomainError(std::string(cliDomain), 1, message.toStdString());
}

bool isDirectory(const QString& path) {
    std::error_code error;
    return std::filesystem::is_directory(NativePath::toNative(path), error);
}

// Something is there, be it only a dangling link.
bool exists(const QString& path) {
    // lstat looks at the link itself, where stat would follow it and report a dangling link as
    // absent.
    struct stat found {};
    return ::lstat(NativePath::toNative(path).c_str(), &found) == 0;
}

// Resolves --output: an existing directory receives the planned file name, or else the proposed
// one. An existing file is refused unless --force was given, and so is the preview file; an input
// of the command is refused even then.
class OutputChooser final : public PackageGeneration::SaveDestinationChooser {
public:
    OutputChooser(const GenerateCommand& command, std::optional<QString> fileName,
                  const PackageGeneration::InputFiles& inputs)
        : command_(command), fileName_(std::move(fileName)), inputs_(inputs) {}

    // Without --output the path is ".", a directory, so a proposed "Sea.pkg" becomes "./Sea.pkg"
    // and is cleaned to "Sea.pkg". A path that is not an existing directory is taken as the file
    // name itself.
    QString chooseSaveDestination(const QString& proposedFileName) override {
        QString path = command_.output.value_or(QStringLiteral("."));
        if (isDirectory(path))
            path = QDir::cleanPath(QDir(path).filePath(fileName_.value_or(proposedFileName)));
        refuseExisting(path);
        if (command_.preview) {
            refuseExisting(*command_.preview);
            // Compared as absolute paths, so a relative and an absolute spelling of the same file
            // match.
            if (QFileInfo(*command_.preview).absoluteFilePath() ==
                QFileInfo(path).absoluteFilePath())
                fail(QStringLiteral("The preview and the package cannot be the same file: ") +
                     NativePath::readable(path));
        }
        return path;
    }

private:
    // The input check comes before the --force test, which therefore cannot bypass it. The
    // existence test gives an early refusal; writeOutputFiles applies the same rule again when it
    // writes, since a file may appear in between.
    void refuseExisting(const QString& path) const {
        inputs_.refuseAsOutput(path);
        if (!command_.force && exists(path))
            fail(NativePath::readable(path) +
                 QStringLiteral(" already exists. Use --force to replace it."));
    }

    // command_ and inputs_ are references, so both must outlive the chooser.
    const GenerateCommand& command_;
    std::optional<QString> fileName_;
    const PackageGeneration::InputFiles& inputs_;
};

// Filled by the packedBitmapReady hook only when a preview was asked for; otherwise it stays empty
// and writeOutputs does not read it.
struct EncodedBitmap {
    ByteBuffer packed;
    BitmapSize size{0, 0};
};

// The package, and with it the preview: both are put in place once both are complete, or
// neither is.
void writeOutputs(const GenerateCommand& command, const EncodedBitmap& bitmap, const QString& path,
                  const ByteBuffer& package) {
    std::vector<PackageGeneration::OutputFile> files{{path, package}};
    // Declared outside the branch because bytesOf returns a view into it, and the bytes must live
    // until the files are written.
    QByteArray png;
    if (command.preview) {
        png = pngBytes(bitmap.packed, bitmap.size, *command.preview);
        files.push_back({*command.preview, bytesOf(png)});
    }
    // Taken after the PNG is encoded, so the lock covers only the writing. Shared holders can
    // write side by side, while an exclusive holder waits for them all.
    const std::shared_lock writing(outputWrites());
    writeOutputFiles(files, command.force);
}

// Two shared objects link the hooks: `bitmap` carries the pixels from packedBitmapReady to
// writePackage, and `written` carries the final path back to convertPicture. `command` is captured
// by reference and must outlive the services.
PackageGeneration::GenerationServices servicesFor(const GenerateCommand& command,
                                                  const std::optional<QString>& fileName,
                                                  const PackageGeneration::InputFiles& inputs,
                                                  const std::shared_ptr<EncodedBitmap>& bitmap,
                                                  const std::shared_ptr<QString>& written) {
    using namespace PackageGeneration;
    GenerationServices services;
    services.templates = command.settings.templatePath
                             ? std::make_shared<TemplateFile>(*command.settings.templatePath)
                             : bundledTemplates();
    services.destinations = std::make_shared<OutputChooser>(command, fileName, inputs);
    if (command.identifierSuffix)
        services.identifierSuffix = [suffix = *command.identifierSuffix] { return suffix; };
    if (command.preview) {
        services.packedBitmapReady = [bitmap](const ByteBuffer& packed, BitmapSize size) {
            *bitmap = {packed, size};
        };
    }
    services.writePackage = [&command, bitmap, written](const QString& path,
                                                        const ByteBuffer& package) {
        // The path is recorded only after the write returns, so a write that throws leaves
        // `written` empty.
        writeOutputs(command, *bitmap, path, package);
        *written = path;
    };
    return services;
}

// A single folder counts as a batch too. The list must not be empty, since constFirst reads its
// first element.
bool isBatch(const GenerateCommand& command) {
    return command.pictures.size() > 1 || isDirectory(command.pictures.constFirst());
}

// The one picture into its package; the package's path once it is saved.
std::optional<QString> convertSingle(const GenerateCommand& command, std::FILE* err) {
    // With false, --output may still be a file name such as "out.pkg"; it is treated as a folder
    // here only under --mkdir.
    if (const auto problem = prepareOutputFolder(command, false)) {
        printLine(err, *problem);
        return std::nullopt;
    }
    if (const auto problem = templateProblem(command)) {
        printLine(err, *problem);
        return std::nullopt;
    }
    const QString& picture = command.pictures.constFirst();
    Settings settings = command.settings;
    // An unset nameSource means fixed for one picture, so settings.name is kept.
    if (command.nameSource == NameSource::file)
        settings.name = nameFromFile(picture);
    bool trimmed = false;
    // Applied after the name is chosen, so a name taken from the file is cut as well.
    settings.name = packageNameRule(settings.name, trimmed);
    if (trimmed && !command.quiet)
        printLine(err, nameTrimmedWarning);

    // Must stay alive across the conversion: an interrupt during a write waits until the write
    // ends, and at other times it ends the program at once.
    const StopSignals waitForWrites(endUnlessWriting);
    // The temporary InputFiles lives to the end of this statement, which covers the chooser's
    // reference to it. The empty file name leaves the choice to the name the pipeline proposes.
    const PictureOutcome outcome =
        convertPicture(command, std::move(settings), picture, {}, inputFiles(command, {}));
    // Failures are printed even with --quiet; only the success line is held back.
    if (!outcome.saved)
        printLine(err, outcome.status);
    else if (!command.quiet)
        printLine(stdout, outcome.status);
    if (!outcome.saved)
        return std::nullopt;
    return outcome.path;
}

} // namespace

// "Backdrop01H" has 11 characters and comes back as it was; "Backdrop01HX2" has 13 and is cut to
// "Backdrop01HX". The comparison is made on the UTF-8 text.
QString packageNameRule(const QString& name, bool& trimmed) {
    const std::string typed = name.toStdString();
    const std::string cut = NewtonPkgPatcher::textPrefix(typed, PackageNaming::displayNameMaxChars);
    trimmed = cut != typed;
    return trimmed ? QString::fromStdString(cut) : name;
}

// Prints to stderr itself, so it suits commands that leave descriptor 2 alone. convertSingle calls
// packageNameRule instead and warns on the saved stream.
QString applyPackageNameRule(const QString& name) {
    bool trimmed = false;
    QString cut = packageNameRule(name, trimmed);
    if (trimmed)
        printLine(stderr, nameTrimmedWarning);
    return cut;
}

QString nameFromFile(const QString& picture) {
    const std::string name = std::filesystem::path(NativePath::toNative(picture)).filename();
    // Only the last extension goes: "sea.old.png" gives "sea.old". Without a dot rfind returns
    // npos and substr keeps the whole name.
    const std::string stem = name.substr(0, name.rfind('.'));
    return QString::fromStdString(PackageNaming::readableText(stem));
}

// One mutex for the whole process, created on first use; the language makes that initialization
// thread-safe.
std::shared_mutex& outputWrites() {
    static std::shared_mutex writes;
    return writes;
}

PackageGeneration::InputFiles inputFiles(const GenerateCommand& command, QStringList pictures) {
    if (pictures.isEmpty())
        pictures = command.pictures;
    // The template is an input as well, so an output path may not overwrite it.
    if (command.settings.templatePath)
        pictures.append(*command.settings.templatePath);
    return PackageGeneration::InputFiles(pictures);
}

std::optional<QString> prepareOutputFolder(const GenerateCommand& command, bool folderRequired) {
    if (!command.output || !(folderRequired || command.makeOutputDirectory))
        return std::nullopt;
    const QString& folder = *command.output;
    const QString shown = NativePath::readable(folder);
    if (isDirectory(folder))
        return std::nullopt;
    // Reached only when the path is no directory, so whatever is found here, even a dangling link,
    // blocks the folder.
    if (exists(folder))
        return QStringLiteral("Error: %1 is not a folder.").arg(shown);
    if (!command.makeOutputDirectory)
        return QStringLiteral("Error: %1 does not exist. Use --mkdir to create it.").arg(shown);
    std::error_code error;
    // Creates missing parents too, and the error_code form reports a failure without throwing.
    std::filesystem::create_directories(NativePath::toNative(folder), error);
    if (error)
        return QStringLiteral("Error: Could not create the folder %1: %2.")
            .arg(shown, QString::fromLocal8Bit(error.message()));
    return std::nullopt;
}

std::optional<QString> templateProblem(const GenerateCommand& command) {
    if (!command.settings.templatePath)
        return std::nullopt;
    try {
        PackageGeneration::requireRegularFile(*command.settings.templatePath);
    } catch (const DomainError& error) {
        return QStringLiteral("Error: ") + QString::fromStdString(error.message());
    }
    return std::nullopt;
}

// Three stages, each with its own form of failure: the regular-file check sets namesPicture, the
// loader's message is passed on without an "Error:" prefix, and exceptions from the pipeline get
// that prefix.
PictureOutcome convertPicture(const GenerateCommand& command, Settings settings,
                              const QString& picture, const std::optional<QString>& fileName,
                              const PackageGeneration::InputFiles& inputs) {
    std::shared_ptr<const PictureDecoder::PictureFile> loaded;
    try {
        PackageGeneration::requireRegularFile(picture);
    } catch (const DomainError& error) {
        return {
            false, QStringLiteral("Error: ") + QString::fromStdString(error.message()), {}, true};
    }
    try {
        loaded = std::make_shared<PictureDecoder::PictureFile>(
            std::filesystem::path(NativePath::toNative(picture)));
    } catch (const DomainError& error) {
        return {false, QString::fromStdString(error.message()), {}};
    }
    try {
        CommandLineState state(std::move(settings), std::move(loaded));
        const auto written = std::make_shared<QString>();
        PackageGeneration::generatePackage(
            state,
            servicesFor(command, fileName, inputs, std::make_shared<EncodedBitmap>(), written));
        // generatePackage reports through the state, so success is read from the status level it
        // left there.
        return {state.statusLevel() == StatusLevel::ok, state.statusText(), *written};
    } catch (const std::exception& error) {
        // Out of memory while decoding one picture of many ends that picture only.
        return {false, QStringLiteral("Error: ") + QString::fromUtf8(error.what()), {}};
    }
}

ExitStatus runGenerate(const GenerateCommand& command) {
    const bool batch = isBatch(command);
    // Runs before standard error is redirected, so a UsageError leaves with the descriptors
    // untouched.
    if (batch)
        checkBatchOptions(command);
    std::optional<QString> saved;
    {
        // The inner scope ends the redirection before runSend; in a batch, runBatch finishes
        // before the destructor runs.
        const StandardErrorSilenced silenced;
        if (batch)
            return runBatch(command, silenced.stream());
        saved = convertSingle(command, silenced.stream());
    }
    if (!saved)
        return failure;
    if (!command.send)
        return success;
    // Sending prints its prompt, progress and errors on the real standard error.
    std::fflush(stdout);
    return runSend({*command.send, {*saved}, command.quiet});
}

void printLine(std::FILE* stream, const QString& line) {
    // The newline joins the text so that one fwrite carries the whole line, which keeps lines from
    // different threads from mixing on a shared stream.
    const QByteArray bytes = line.toUtf8() + '\n';
    std::fwrite(bytes.constData(), 1, static_cast<std::size_t>(bytes.size()), stream);
}

} // namespace kestrelbay::CommandLine
