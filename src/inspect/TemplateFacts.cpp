/*
 * Turns a template package and the stored settings into labelled report rows. The two text
 * capacities are measured first, so a template that lacks either field throws before a row or its
 * id is made. The same capacities go back to the caller beside the rows as numbers.
 */
#include "inspect/TemplateFacts.h"

#include "generation/BackdropAssembly.h"
#include "generation/PackageNaming.h"
#include "template/TemplateFields.h"

namespace kestrelbay::TemplateInfo {
namespace {

// Never returns, which lets measureCaps dereference each optional right after its test.
[[noreturn]] void fail(int code, const std::string& message) {
    throw DomainError(std::string(domain), code, message);
}

TemplateCaps measureCaps(const ByteBuffer& package, BackdropOrientation orientation) {
    // Tested before the title, so a template lacking both reports code 2.
    const auto installerMaxChars = NewtonPkgPatcher::installerCapacity(package);
    if (!installerMaxChars)
        fail(2, "Installer name area not detected in template.");
    // The placeholder depends on the orientation, so the package has to be the template of that
    // same orientation.
    const std::string_view placeholder = titlePlaceholder(orientation);
    const auto titleMaxChars = NewtonPkgPatcher::titleCapacity(package, placeholder);
    if (!titleMaxChars)
        fail(3, "Title placeholder not found: " + std::string(placeholder));
    // Filled by position: title first, the reverse of the measuring order.
    return {*titleMaxChars, *installerMaxChars};
}

// Trailing padding stays visible when every space shows as U+2420.
std::string withVisibleSpaces(std::string_view text) {
    std::string out;
    // No byte of a multi-byte UTF-8 character equals a plain space, so such characters pass
    // through whole. Each replaced space grows to three bytes.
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

} // namespace

TemplateReport reportOnTemplate(const ReportInputs& inputs, const ByteBuffer& package,
                                const std::string& identifierSuffix,
                                const std::function<std::string()>& newItemId) {
    const BackdropOrientation orientation = inputs.orientation;
    const TemplateCaps caps = measureCaps(package, orientation);

    const BitmapSize size = targetBitmapSize(orientation);
    const std::string internalName = PackageNaming::internalPackageName(inputs.displayNameStored);
    const std::string identifier = std::string(PackageGeneration::idPrefix) + identifierSuffix;
    // The report shows the label of the mode parsed from the stored text, not the text itself.
    const DitherMode dither = ditherModeFromRaw(inputs.ditherModeRawStored);
    // Asks newItemId for a fresh id on each call. A braced list is evaluated left to right, so ids
    // are handed out in row order. An empty newItemId would throw std::bad_function_call at the
    // first row.
    const auto item = [&](std::string_view name, std::string value) {
        return TemplateInfoItem{newItemId(), std::string(name), std::move(value)};
    };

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
