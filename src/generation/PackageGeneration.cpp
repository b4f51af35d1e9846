/*
 * Turns the picture and settings held in a GenerationState into a saved package and reports the
 * outcome on the status line. generatePackage settles the picture and the template path first,
 * then buildAndSave reads the template, patches it, asks for a destination and writes. Steps
 * inside buildAndSave signal failure by throwing, and generatePackage turns the exception into an
 * error status. The template's capacities are kept in the state, so a later run can skip measuring
 * them.
 */
#include "generation/PackageGeneration.h"

#include "generation/NativePath.h"
#include "generation/PackageNaming.h"

#include <QFileInfo>

namespace kestrelbay::PackageGeneration {
namespace {

[[noreturn]] void fail(std::string_view domain, int code, const std::string& message) {
    throw DomainError(std::string(domain), code, message);
}

ByteBuffer encodePicture(const GenerationState& state, const GrayRasterSource& picture,
                         BitmapSize size) {
    const DitherMode dither = ditherModeFromRaw(state.ditherModeRawStored().toStdString());
    return NewtonImageEncoder::encodePacked4bpp(
        picture, size.width, size.height, state.invertGrayscaleStored(), state.swapNibblesStored(),
        dither, state.toneSettings(), state.cropPlacement());
}

// Steps from reading the template to writing the file; returns the saved file's name.
QString buildAndSave(GenerationState& state, const GenerationServices& services,
                     const GrayRasterSource& picture, BackdropOrientation orientation,
                     const QString& templatePath) {
    ByteBuffer package = readTemplatePackage(templatePath);

    // Taken before assembleBackdrop, which is given the package by move.
    const TemplateCaps caps = templateCaps(state, package, orientation);
    requireMinimumCaps(caps);

    // The padded name goes into the package and also feeds the file name, where the padding is
    // trimmed: "Bay" becomes "Bay" and nine spaces inside, and "Bay.pkg" outside.
    const std::string name =
        PackageNaming::internalPackageName(state.displayNameStored().toStdString());
    const std::string identifier = std::string(idPrefix) + services.identifierSuffix();
    package = assembleBackdrop(std::move(package), {orientation, caps, name, identifier},
                               [&](BitmapSize size) {
                                   ByteBuffer bitmap = encodePicture(state, picture, size);
                                   // Calling an empty std::function throws, so the optional hook
                                   // is tested first.
                                   if (services.packedBitmapReady)
                                       services.packedBitmapReady(bitmap, size);
                                   return bitmap;
                               });

    const QString fileName = QString::fromStdString(PackageNaming::proposedFileName(name));
    if (!services.destinations)
        throwSaveCancelled();
    // Asked only after assembly, so a template or picture that fails does so before the user
    // chooses a place.
    const QString destination = services.destinations->chooseSaveDestination(fileName);
    services.writePackage(destination, package);
    services.destinations->packageSaved(destination);
    // As a person reads it: a control character in the name would break the status line.
    return NativePath::readable(QFileInfo(destination).fileName());
}

} // namespace

void throwSaveCancelled() {
    fail(savePanelDomain, 1, "Save cancelled.");
}

TemplateCaps templateCaps(GenerationState& state, const ByteBuffer& package,
                          BackdropOrientation orientation) {
    // A cached value wins without a look at the package or the orientation, so it must belong to
    // this template.
    if (const auto cached = state.caps())
        return *cached;
    const TemplateCaps measured = measureTemplateCaps(package, orientation);
    state.setCaps(measured);
    return measured;
}

void generatePackage(GenerationState& state, const GenerationServices& services) {
    // The shared pointer keeps this picture alive through the whole run, even if the state drops
    // its own.
    const std::shared_ptr<const GrayRasterSource> picture = state.pictureToConvert();
    if (!picture) {
        state.setStatus(StatusLevel::warning, QStringLiteral("Select an image first."));
        return;
    }
    const BackdropOrientation orientation = state.orientation();
    const auto templatePath =
        services.templates ? services.templates->locate(orientation) : std::nullopt;
    if (!templatePath) {
        state.setStatus(StatusLevel::error, QString::fromUtf8(templateNotFoundText));
        return;
    }
    try {
        const QString saved = buildAndSave(state, services, *picture, orientation, *templatePath);
        state.setStatus(StatusLevel::ok, QStringLiteral("Saved ") + saved + '.');
    } catch (const std::exception& error) {
        state.setStatus(StatusLevel::error,
                        QStringLiteral("Error: ") + QString::fromUtf8(error.what()));
    }
}

} // namespace kestrelbay::PackageGeneration
