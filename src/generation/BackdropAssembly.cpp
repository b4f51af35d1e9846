/*
 * Turns a template package into a finished backdrop by patching texts and picture into one buffer
 * and reading the result back before returning it. The capacities measured here travel in
 * BackdropTexts to the text patching, where they limit how much of the name each field receives.
 * assembleBackdrop repeats neither the template check nor the minimum-capacity check, so both
 * belong before it.
 */
#include "generation/BackdropAssembly.h"

#include "bitmap/NewtonBackdropBitmapPatcher.h"
#include "package/BackdropCheck.h"
#include "package/PackageReader.h"
#include "template/PackageHeader.h"
#include "template/TemplateFields.h"
#include "template/TextTools.h"

namespace kestrelbay::PackageGeneration {
namespace {

[[noreturn]] void fail(std::string_view domain, int code, const std::string& message) {
    throw DomainError(std::string(domain), code, message);
}

// Title, installer name and identifier, all three written before any result is looked at.
// The identifier goes in first: its fields are found by their "A!:" prefix, and a name that
// spells that prefix (directly, or across UTF-16 units) must not become an identifier field
// once it is written into the title and the installer name.
void patchTextFields(ByteBuffer& package, const BackdropTexts& texts) {
    using namespace NewtonPkgPatcher;
    const std::string_view placeholder = titlePlaceholder(texts.orientation);
    // The name is cut separately for each field because the two capacities are measured apart: at
    // 20 and 12, a 12-character name goes whole into both.
    const auto titleText =
        textPrefix(texts.name, static_cast<std::size_t>(texts.caps.titleMaxChars));
    const auto installerText =
        textPrefix(texts.name, static_cast<std::size_t>(texts.caps.installerMaxChars));

    const int identifierCount = patchIdentifier(package, texts.identifier);
    const int titleCount = patchTitle(package, placeholder, titleText);
    const bool installerWritten = patchInstallerName(package, installerText);

    // The order of these tests decides which error is seen: a template lacking all three fields
    // reports 200. The buffer may already be partly patched by then, but it belongs to
    // assembleBackdrop, so the throw discards it.
    if (titleCount == 0)
        fail(patcherDomain, 200,
             "Title placeholder not found. Ensure template contains " + std::string(placeholder) +
                 ".");
    if (!installerWritten)
        fail(patcherDomain, 202, "Installer name area not found in template.");
    if (identifierCount == 0)
        fail(patcherDomain, 203,
             "Identifier field not found. Ensure template contains A!:ABCDEFGHIJKL.");
}

// The same verdict `check` gives, so that what is saved is what `check` accepts.
void requireBackdrop(std::span<const std::uint8_t> package) {
    const PackageReader::BackdropCheck check = PackageReader::checkBackdropPackage(package);
    // Only the first fault is reported, and front() relies on an invalid check listing at least
    // one.
    if (!check.valid())
        fail(templatePackageDomain, packageRefused,
             "The finished package would not pass the package check: " +
                 PackageReader::describe(check.faults.front()) + ". Nothing was saved.");
}

} // namespace

TemplateCaps measureTemplateCaps(const ByteBuffer& package, BackdropOrientation orientation) {
    const auto installerMaxChars = NewtonPkgPatcher::installerCapacity(package);
    // The title is measured only once the installer area is found, so an empty titleMaxChars
    // covers both failures and both values exist at the return.
    const auto titleMaxChars =
        installerMaxChars ? NewtonPkgPatcher::titleCapacity(package, titlePlaceholder(orientation))
                          : std::nullopt;
    if (!titleMaxChars)
        fail(templateCapsDomain, 1,
             "Could not detect template capacities. Use \u201cSome Dev stuff...\u201d once.");
    return {*titleMaxChars, *installerMaxChars};
}

void requireMinimumCaps(TemplateCaps caps) {
    // One small field is enough to refuse: 40 and 11 fails, 12 and 12 passes.
    if (caps.titleMaxChars < minimumCapacity || caps.installerMaxChars < minimumCapacity)
        fail(templateCapsDomain, 2,
             "Template capacities are smaller than 12. Regenerate templates in Newton Press.");
}

void requireWholeTemplate(std::span<const std::uint8_t> package) {
    // Tested before the parts are read, so a cut file is reported as incomplete and not as
    // whichever fault the reader would hit first.
    if (!NewtonPackage::isComplete(package))
        fail(templatePackageDomain, templateIncomplete,
             "Template is not a complete Newton package.");
    try {
        PackageReader::readEveryPart(package);
    } catch (const PackageReader::PackageFault& fault) {
        fail(templatePackageDomain, templateUnreadable,
             "Template is not a valid Newton package: " + std::string(fault.what()) + ".");
    }
}

ByteBuffer assembleBackdrop(ByteBuffer package, const BackdropTexts& texts,
                            const BitmapEncoder& encode) {
    patchTextFields(package, texts);
    // Encoding waits for the text fields, so a template without them fails before any picture
    // work. The orientation that sets the size here also goes to patchBitmap, and the two must
    // agree.
    const ByteBuffer bitmap = encode(targetBitmapSize(texts.orientation));
    package =
        NewtonBackdropBitmapPatcher::patchBitmap(std::move(package), texts.orientation, bitmap);
    // Comes last so that it judges the exact bytes returned; a patch added after it would go
    // unchecked.
    requireBackdrop(package);
    return package;
}

} // namespace kestrelbay::PackageGeneration
