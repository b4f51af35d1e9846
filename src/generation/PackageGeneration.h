#pragma once

#include "core/Types.h"
#include "generation/BackdropAssembly.h"
#include "generation/PackageFiles.h"
#include "imaging/NewtonImageEncoder.h"
#include "template/IdentifierGenerator.h"

#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <string>

// The Generate Package action: read the template of the current orientation, patch its text
// fields and its bitmap, ask where to save, write the package, and report on the status line.
namespace kestrelbay::PackageGeneration {

inline constexpr std::string_view savePanelDomain = "SavePanel";
// The status when the orientation has no template file.
inline constexpr std::string_view templateNotFoundText =
    "Template not found. Add it to Copy Bundle Resources.";

// What the action reads and writes: the window state in the application, plain options in the
// command-line program.
class GenerationState {
public:
    virtual ~GenerationState() = default;
    // The picture to convert; none while no picture is loaded.
    virtual std::shared_ptr<const GrayRasterSource> pictureToConvert() const = 0;
    virtual BackdropOrientation orientation() const = 0;
    virtual std::optional<TemplateCaps> caps() const = 0;
    virtual void setCaps(std::optional<TemplateCaps> caps) = 0;
    virtual QString displayNameStored() const = 0;
    virtual bool invertGrayscaleStored() const = 0;
    virtual bool swapNibblesStored() const = 0;
    virtual QString ditherModeRawStored() const = 0;
    // The tone controls and the crop placement; a state without them draws at the defaults.
    virtual ToneSettings toneSettings() const { return {}; }
    virtual CropPlacement cropPlacement() const { return {}; }
    // Assigns the level first, then the text.
    virtual void setStatus(StatusLevel level, const QString& text) = 0;
};

// Where the template package of an orientation lives; none when there is no such file.
class TemplateSource {
public:
    virtual ~TemplateSource() = default;
    virtual std::optional<QString> locate(BackdropOrientation orientation) const = 0;
};

// Asks where the finished package goes. Throws DomainError("SavePanel", 1, "Save cancelled.")
// when the user declines.
class SaveDestinationChooser {
public:
    virtual ~SaveDestinationChooser() = default;
    virtual QString chooseSaveDestination(const QString& proposedFileName) = 0;
    // Told once the package is written where it chose; a failed write tells nothing.
    virtual void packageSaved(const QString&) {}
};

[[noreturn]] void throwSaveCancelled();

using PackageWriter = std::function<void(const QString& path, const ByteBuffer& package)>;
using IdentifierSuffixSource = std::function<std::string()>;
using PackedBitmapHook = std::function<void(const ByteBuffer& packedBitmap, BitmapSize size)>;

// The outside world of one run. A missing template source finds no template; a missing
// chooser cancels the save.
struct GenerationServices {
    std::shared_ptr<const TemplateSource> templates;
    std::shared_ptr<SaveDestinationChooser> destinations;
    PackageWriter writePackage = writePackageAtomically;
    IdentifierSuffixSource identifierSuffix = [] { return randomIdentifierSuffix(); };
    PackedBitmapHook packedBitmapReady; // optional; receives the encoded picture
};

// The capacities from the cache, or measured and cached at once.
TemplateCaps templateCaps(GenerationState& state, const ByteBuffer& package,
                          BackdropOrientation orientation);

// Runs the whole action; its outcome shows only in the status, the caps cache and the file.
void generatePackage(GenerationState& state, const GenerationServices& services);

} // namespace kestrelbay::PackageGeneration
