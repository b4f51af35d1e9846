#include "cli/CommandLineState.h"
#include "cli/Commands.h"
#include "generation/PackageNaming.h"
#include "generation/TemplateSources.h"
#include "platform/NewtonView.h"
#include "template/TextTools.h"

#include <QBuffer>
#include <QDir>
#include <QFileInfo>
#include <QImageWriter>
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace kestrelbay::CommandLine {
namespace {

// Standard error carries exactly the status line. The picture decoders (libpng, libtiff,
// libjpeg) print their own diagnostics there, straight to the descriptor, so while a picture is
// read standard error points at /dev/null.
class DecoderDiagnosticsSilenced {
public:
    DecoderDiagnosticsSilenced() : saved_(::dup(STDERR_FILENO)) {
        const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
        if (saved_ >= 0 && null >= 0) {
            std::fflush(stderr);
            ::dup2(null, STDERR_FILENO);
        }
        if (null >= 0)
            ::close(null);
    }
    ~DecoderDiagnosticsSilenced() {
        if (saved_ < 0)
            return;
        std::fflush(stderr);
        ::dup2(saved_, STDERR_FILENO);
        ::close(saved_);
    }
    DecoderDiagnosticsSilenced(const DecoderDiagnosticsSilenced&) = delete;
    DecoderDiagnosticsSilenced& operator=(const DecoderDiagnosticsSilenced&) = delete;

private:
    int saved_;
};

std::optional<Picture> loadPictureQuietly(const QString& path) {
    const DecoderDiagnosticsSilenced silenced;
    return loadPicture(path);
}

[[noreturn]] void fail(const QString& message) {
    throw DomainError(std::string(cliDomain), 1, message.toStdString());
}

[[noreturn]] void failWriting(const QString& path, const QString& reason) {
    throw DomainError(std::string(PackageGeneration::fileDomain), 1,
                      QStringLiteral("%1: %2").arg(path, reason).toStdString());
}

// Resolves --output: an existing directory receives the proposed file name. An existing file is
// refused unless --force was given, and so is the preview file.
class OutputChooser final : public PackageGeneration::SaveDestinationChooser {
public:
    OutputChooser(const GenerateCommand& command) : command_(command) {}

    QString chooseSaveDestination(const QString& proposedFileName) override {
        QString path = command_.output.value_or(QStringLiteral("."));
        if (QFileInfo(path).isDir())
            path = QDir::cleanPath(QDir(path).filePath(proposedFileName));
        refuseExisting(path);
        if (command_.preview) {
            refuseExisting(*command_.preview);
            if (QFileInfo(*command_.preview).absoluteFilePath() ==
                QFileInfo(path).absoluteFilePath())
                fail(QStringLiteral("The preview and the package cannot be the same file: ") +
                     path);
        }
        return path;
    }

private:
    void refuseExisting(const QString& path) const {
        const QFileInfo file(path);
        if (!command_.force && (file.exists() || file.isSymLink()))
            fail(path + QStringLiteral(" already exists. Use --force to replace it."));
    }

    const GenerateCommand& command_;
};

struct EncodedBitmap {
    ByteBuffer packed;
    BitmapSize size{0, 0};
};

QByteArray encodedPreview(const QString& previewPath, const EncodedBitmap& bitmap) {
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "png");
    if (!writer.write(newtonViewImage(bitmap.packed, bitmap.size)))
        failWriting(previewPath, writer.errorString());
    return png;
}

// The package, and with it the preview: both are put in place once both are complete, or
// neither is. Without --force, a file that appears at either name meanwhile is kept.
void writeOutputs(const GenerateCommand& command, const EncodedBitmap& bitmap, const QString& path,
                  const ByteBuffer& package) {
    using namespace PackageGeneration;
    std::vector<OutputFile> files{{path, package}};
    QByteArray png;
    if (command.preview) {
        png = encodedPreview(*command.preview, bitmap);
        files.push_back({*command.preview,
                         {reinterpret_cast<const std::uint8_t*>(png.constData()),
                          static_cast<std::size_t>(png.size())}});
    }
    try {
        writeFilesAtomically(files, command.force ? ExistingFile::replace : ExistingFile::keep);
    } catch (const DomainError& error) {
        if (error.domain() == fileDomain && error.code() == EEXIST && !command.force)
            fail(QString::fromStdString(error.message()) +
                 QStringLiteral(" Use --force to replace it."));
        throw;
    }
}

PackageGeneration::GenerationServices servicesFor(const GenerateCommand& command,
                                                  const std::shared_ptr<EncodedBitmap>& bitmap) {
    using namespace PackageGeneration;
    GenerationServices services;
    services.templates = command.settings.templatePath
                             ? std::make_shared<TemplateFile>(*command.settings.templatePath)
                             : bundledTemplates();
    services.destinations = std::make_shared<OutputChooser>(command);
    if (command.identifierSuffix)
        services.identifierSuffix = [suffix = *command.identifierSuffix] { return suffix; };
    if (command.preview) {
        services.packedBitmapReady = [bitmap](const ByteBuffer& packed, BitmapSize size) {
            *bitmap = {packed, size};
        };
    }
    services.writePackage = [&command, bitmap](const QString& path, const ByteBuffer& package) {
        writeOutputs(command, *bitmap, path, package);
    };
    return services;
}

} // namespace

QString applyPackageNameRule(const QString& name) {
    const std::string typed = name.toStdString();
    const std::string cut = NewtonPkgPatcher::textPrefix(typed, PackageNaming::displayNameMaxChars);
    if (cut == typed)
        return name;
    printLine(stderr, QStringLiteral("Package name trimmed to 12 characters."));
    return QString::fromStdString(cut);
}

ExitStatus runGenerate(const GenerateCommand& command) {
    Settings settings = command.settings;
    settings.name = applyPackageNameRule(settings.name);

    std::optional<Picture> picture = loadPictureQuietly(command.picture);
    if (!picture) {
        printLine(stderr, QStringLiteral("Could not read image."));
        return failure;
    }
    CommandLineState state(std::move(settings), std::move(picture));
    PackageGeneration::generatePackage(state,
                                       servicesFor(command, std::make_shared<EncodedBitmap>()));
    if (state.statusLevel() != StatusLevel::ok) {
        printLine(stderr, state.statusText());
        return failure;
    }
    printLine(stdout, state.statusText());
    return success;
}

void printLine(std::FILE* stream, const QString& line) {
    const QByteArray bytes = line.toUtf8() + '\n';
    std::fwrite(bytes.constData(), 1, static_cast<std::size_t>(bytes.size()), stream);
}

} // namespace kestrelbay::CommandLine
