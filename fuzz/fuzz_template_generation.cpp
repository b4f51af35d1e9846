// Runs the generation pipeline's template steps over a mutated template: the read as a package,
// the capacities, the text fields, the picture's rows and the final check. Whatever the template
// holds, a package the pipeline would save must pass the package reader as a backdrop of the
// orientation, keep the template's length and carry exactly the picture that went in.
#include "generation/BackdropAssembly.h"
#include "package/BackdropCheck.h"
#include "template/TemplateFields.h"

#include <cstdlib>

namespace {

using namespace kestrelbay;

void require(bool condition) {
    if (!condition) {
        std::abort();
    }
}

// Neighbouring bytes differ, so every row packs to its largest form.
ByteBuffer picture(BitmapSize size) {
    ByteBuffer packed(size.packedLength());
    for (std::size_t i = 0; i < packed.size(); ++i) {
        packed[i] = static_cast<std::uint8_t>(i * 37 + i / 7);
    }
    return packed;
}

std::optional<TemplateCaps> measuredCaps(const ByteBuffer& package,
                                         BackdropOrientation orientation) {
    const auto installer = NewtonPkgPatcher::installerCapacity(package);
    const auto title = installer
                           ? NewtonPkgPatcher::titleCapacity(package, titlePlaceholder(orientation))
                           : std::nullopt;
    if (!title || *title < 12 || *installer < 12) {
        return std::nullopt; // the pipeline stops before patching
    }
    return TemplateCaps{*title, *installer};
}

void generate(const ByteBuffer& input, BackdropOrientation orientation) {
    const std::optional<TemplateCaps> caps = measuredCaps(input, orientation);
    if (!caps) {
        return;
    }
    ByteBuffer bitmap;
    const auto encode = [&](BitmapSize size) { return bitmap = picture(size); };
    ByteBuffer saved;
    try {
        saved = PackageGeneration::assembleBackdrop(
            input, {orientation, *caps, "Fuzzed      ", "A!:0123456789ab"}, encode);
    } catch (const DomainError&) {
        return; // refused with a message: nothing would be saved
    }
    const PackageReader::BackdropCheck check = PackageReader::checkBackdropPackage(saved);
    require(check.valid());
    require(saved.size() == input.size());
    require(check.orientation == orientation);
    require(check.picture && check.picture->packed == bitmap);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const ByteBuffer input(data, data + size);
    try {
        PackageGeneration::requireWholeTemplate(input);
    } catch (const DomainError&) {
        return 0;
    }
    for (const BackdropOrientation orientation : allOrientations) {
        generate(input, orientation);
    }
    return 0;
}
