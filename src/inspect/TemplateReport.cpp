#include "inspect/TemplateReport.h"

#include "generation/PackageNaming.h"
#include "template/IdentifierGenerator.h"
#include "template/TemplateFields.h"

#include <QUuid>

namespace kestrelbay::TemplateInfo {
namespace {

[[noreturn]] void fail(int code, const std::string& message) {
    throw DomainError(std::string(domain), code, message);
}

ByteBuffer readTemplate(BackdropOrientation orientation,
                        const PackageGeneration::TemplateSource* templates) {
    const auto path = templates ? templates->locate(orientation) : std::nullopt;
    if (!path)
        fail(1, "Template not found in app bundle. Check Copy Bundle Resources.");
    return PackageGeneration::readTemplatePackage(*path);
}

TemplateCaps measureCaps(const ByteBuffer& package, BackdropOrientation orientation) {
    const auto installerMaxChars = NewtonPkgPatcher::installerCapacity(package);
    if (!installerMaxChars)
        fail(2, "Installer name area not detected in template.");
    const std::string_view placeholder = titlePlaceholder(orientation);
    const auto titleMaxChars = NewtonPkgPatcher::titleCapacity(package, placeholder);
    if (!titleMaxChars)
        fail(3, "Title placeholder not found: " + std::string(placeholder));
    return {*titleMaxChars, *installerMaxChars};
}

// Trailing padding stays visible when every space shows as U+2420.
std::string withVisibleSpaces(std::string_view text) {
    std::string out;
    for (char c : text) {
        if (c == ' ')
            out += symbolForSpace;
        else
            out += c;
    }
    return out;
}

std::string onOffText(bool value) {
    return std::string(label(onOffFromBool(value)));
}

TemplateInfoItem item(std::string_view name, std::string value) {
    const std::string id = QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString();
    return {id, std::string(name), std::move(value)};
}

} // namespace

TemplateReport buildTemplateReport(const ReportInputs& inputs,
                                   const PackageGeneration::TemplateSource* templates) {
    const BackdropOrientation orientation = inputs.orientation;
    const ByteBuffer package = readTemplate(orientation, templates);
    const TemplateCaps caps = measureCaps(package, orientation);

    const BitmapSize size = targetBitmapSize(orientation);
    const std::string internalName = PackageNaming::internalPackageName(inputs.displayNameStored);
    const std::string identifier =
        std::string(PackageGeneration::idPrefix) + randomIdentifierSuffix();
    const DitherMode dither = ditherModeFromRaw(inputs.ditherModeRawStored);

    TemplateInfoReport report{std::string(reportTitle), {}};
    report.items = {
        item("Template file",
             std::string(templateResourceName(orientation)) + "." + std::string(templateExtension)),
        item("Orientation", std::string(label(orientation))),
        item("Target bitmap size", std::to_string(size.width) + "x" + std::to_string(size.height)),
        item("Row bytes (packed 4bpp)", std::to_string(size.rowBytes())),
        item("Title placeholder", std::string(titlePlaceholder(orientation))),
        item("Detected Title capacity", std::to_string(caps.titleMaxChars) + " chars"),
        item("Detected Installer-name capacity", std::to_string(caps.installerMaxChars) + " chars"),
        item("Package name (typed)", inputs.displayNameStored),
        item("Package name (internal padded 12)", withVisibleSpaces(internalName)),
        item("Identifier example (random)", identifier),
        item("Installer-name header markers", std::string(installerMarkersText)),
        item("Advanced: Invert grayscale", onOffText(inputs.invertGrayscaleStored)),
        item("Advanced: Swap nibbles", onOffText(inputs.swapNibblesStored)),
        item("Advanced: Dithering", std::string(label(dither))),
        item("Template size", std::to_string(package.size()) + " bytes"),
    };
    return {std::move(report), caps};
}

} // namespace kestrelbay::TemplateInfo
