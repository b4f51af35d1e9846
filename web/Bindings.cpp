// The web page's way into the core: plain values in, plain values out. A failure of the core
// comes back as { error: message }, the text the window shows after "Error: ".
#include "generation/BackdropAssembly.h"
#include "generation/PackageNaming.h"
#include "imaging/Luma.h"
#include "imaging/NewtonImageEncoder.h"
#include "imaging/ShownGrays.h"
#include "imaging/ToneCurve.h"
#include "inspect/TemplateFacts.h"
#include "package/PackageFacts.h"
#include "package/PackageFile.h"
#include "package/PackageReport.h"
#include "template/IdentifierGenerator.h"
#include "template/PackageHeader.h"
#include "template/TextTools.h"

#include <algorithm>
#include <emscripten/bind.h>
#include <emscripten/val.h>

namespace kestrelbay::web {
namespace {

using emscripten::val;

// Copies the JavaScript array into module memory, so the result does not depend on what the page
// does with its array afterwards.
ByteBuffer bytesOf(const val& array) {
    return emscripten::convertJSArrayToNumberVector<std::uint8_t>(array);
}

// A copy the page owns, not a view into the module's memory.
val uint8Array(const std::vector<std::uint8_t>& bytes) {
    // typed_memory_view only points at the vector's storage, which may be freed or moved once the
    // caller goes on. The slice call makes the copy while bytes is still alive, so it has to stay
    // in this expression.
    return val(emscripten::typed_memory_view(bytes.size(), bytes.data())).call<val>("slice");
}

val errorValue(const std::string& message) {
    val result = val::object();
    result.set("error", message);
    return result;
}

// Runs work at once, which is why the callers' lambdas may capture their arguments by reference.
// Work has to return a val, the same type as the error object. Only exceptions derived from
// std::exception become { error }; anything else thrown passes through to the page.
template <typename Work>
val guarded(Work&& work) {
    try {
        return work();
    } catch (const std::exception& error) {
        return errorValue(error.what());
    }
}

BackdropOrientation orientationOf(const val& options) {
    return orientationFromRaw(options["orientation"].as<std::string>());
}

// The braces fill CropPlacement by position, so the order focusX, focusY, zoom has to match its
// declaration.
CropPlacement placementOf(const val& placement) {
    return {placement["focusX"].as<double>(), placement["focusY"].as<double>(),
            placement["zoom"].as<double>()};
}

// The inverse of placementOf: the keys are the same, so the page can pass a returned placement
// straight into the next call.
val placementValue(const CropPlacement& placement) {
    val result = val::object();
    result.set("focusX", placement.focusX);
    result.set("focusY", placement.focusY);
    result.set("zoom", placement.zoom);
    return result;
}

// Filled by position as well: brightness and contrast are whole numbers, gamma is fractional, and
// autoLevels comes last.
ToneSettings toneOf(const val& tone) {
    return {tone["brightness"].as<int>(), tone["contrast"].as<int>(), tone["gamma"].as<double>(),
            tone["autoLevels"].as<bool>()};
}

// The picture as the page drew it: RGBA over opaque black, at the target size, into the crop
// rectangle the core computed for it.
class DrawnPicture final : public GrayRasterSource {
public:
    // Everything is read from the page's object here, once. drawGray then works on plain members
    // and makes no calls into JavaScript, and the pixels are a copy this object owns.
    explicit DrawnPicture(const val& picture)
        : size_{picture["width"].as<int>(), picture["height"].as<int>()},
          rect_{picture["rect"]["x"].as<double>(), picture["rect"]["y"].as<double>(),
                picture["rect"]["width"].as<double>(), picture["rect"]["height"].as<double>()},
          canvasWidth_(picture["canvasWidth"].as<int>()),
          canvasHeight_(picture["canvasHeight"].as<int>()), rgba_(bytesOf(picture["rgba"])) {}

    // The picture's own size, not that of the canvas it was drawn on. The two are separate fields,
    // and drawGray checks only the canvas size.
    std::optional<PixelSize> bitmapPixelSize() const override { return size_; }

    bool drawGray(std::span<std::uint8_t> canvas, int width, int height,
                  const CropRect& rect) const override {
        // Both factors are widened before the multiplication, so the product is not computed in
        // int.
        const std::size_t pixels = std::size_t(width) * std::size_t(height);
        // Nothing is scaled or cropped here: the request has to be for exactly the canvas and
        // rectangle the page has already drawn. The pixel buffer has to hold four bytes for each
        // pixel, so a 2 by 3 canvas needs 24. On a mismatch the method returns false before it
        // writes to the canvas.
        if (width != canvasWidth_ || height != canvasHeight_ || !(rect == rect_) ||
            canvas.size() < pixels || rgba_.size() != pixels * 4) {
            return false;
        }
        for (std::size_t i = 0; i < pixels; ++i) {
            const std::uint8_t* pixel = rgba_.data() + i * 4;
            // The fourth byte, alpha, is skipped: over an opaque background the colour bytes
            // already hold the blended result.
            canvas[i] = std::uint8_t(luma(pixel[0], pixel[1], pixel[2]));
        }
        return true;
    }

private:
    PixelSize size_;
    CropRect rect_;
    int canvasWidth_;
    int canvasHeight_;
    ByteBuffer rgba_;
};

// Uses the key names that generate reads from options.caps, so the page can cache this object and
// hand it back unchanged. A key renamed here has to be renamed there too.
val capsValue(TemplateCaps caps) {
    val result = val::object();
    result.set("titleMaxChars", caps.titleMaxChars);
    result.set("installerMaxChars", caps.installerMaxChars);
    return result;
}

// Both generate and newtonView encode through this function, so the preview and the package use
// the same settings in the same way. The temporary DrawnPicture lives until the encoder call has
// returned.
ByteBuffer encodedPicture(const val& options, BitmapSize size) {
    return NewtonImageEncoder::encodePacked4bpp(
        DrawnPicture(options["picture"]), size.width, size.height, options["invert"].as<bool>(),
        options["swapNibbles"].as<bool>(), ditherModeFromRaw(options["dither"].as<std::string>()),
        toneOf(options["tone"]), placementOf(options["placement"]));
}

val targetSize(const std::string& orientationRaw) {
    const BitmapSize size = targetBitmapSize(orientationFromRaw(orientationRaw));
    val result = val::object();
    result.set("width", size.width);
    result.set("height", size.height);
    return result;
}

// The page draws into this rectangle and sends it back as picture.rect. drawGray compares it for
// equality, so the four values have to come back unrounded; JavaScript numbers are doubles and
// carry them exactly.
val cropRect(double canvasWidth, double canvasHeight, double pictureWidth, double pictureHeight,
             const val& placement) {
    const CropRect rect = finalCropRect(canvasWidth, canvasHeight, pictureWidth, pictureHeight,
                                        placementOf(placement));
    val result = val::object();
    result.set("x", rect.x);
    result.set("y", rect.y);
    result.set("width", rect.width);
    result.set("height", rect.height);
    return result;
}

// Keeps no state: the page holds the current placement, passes it in with the drag distance, and
// stores the placement it gets back.
val moved(const val& placement, double canvasWidth, double canvasHeight, double pictureWidth,
          double pictureHeight, double dx, double dy) {
    return placementValue(movedBy(placementOf(placement), canvasWidth, canvasHeight, pictureWidth,
                                  pictureHeight, dx, dy));
}

val zoomed(const val& placement, double zoom) {
    return placementValue(zoomedTo(placementOf(placement), zoom));
}

// The package-name rule: the text cut to 12 characters, and whether anything was cut.
val packageNameRule(const std::string& text) {
    // The cut text is a prefix of the input, so the two differ exactly when something was removed.
    // With a limit of 12, a 15-character text gives its first 12 and trimmed is true, while a
    // 12-character text comes back whole and trimmed is false.
    const std::string cut = NewtonPkgPatcher::textPrefix(
        text, static_cast<std::size_t>(PackageNaming::displayNameMaxChars));
    val result = val::object();
    result.set("stored", cut);
    result.set("trimmed", cut != text);
    return result;
}

// The count stops at the limit: 15 characters are reported as 12. The minimum is taken in size_t,
// before the conversion to int, so a very long text cannot overflow the result.
int nameCount(const std::string& text) {
    return int(std::min(NewtonPkgPatcher::characterCount(text),
                        static_cast<std::size_t>(PackageNaming::displayNameMaxChars)));
}

int displayNameMaxChars() {
    return PackageNaming::displayNameMaxChars;
}

bool isUsableName(const std::string& displayName) {
    return PackageNaming::isUsableName(displayName);
}

// The page supplies the randomness. Bytes beyond the identifier's size are ignored, and with too
// few the remaining ones stay zero, because the array is value-initialised before the copy.
std::string identifierSuffix(const val& randomBytes) {
    const ByteBuffer bytes = bytesOf(randomBytes);
    IdentifierBytes identifier{};
    std::copy_n(bytes.begin(), std::min(bytes.size(), identifier.size()), identifier.begin());
    return identifierSuffixFromBytes(identifier);
}

// The orientation's template patched with the options and the drawn picture. The capacities
// come from options.caps when the page has them cached, and are measured otherwise.
val generate(const val& options) {
    return guarded([&] {
        const BackdropOrientation orientation = orientationOf(options);
        ByteBuffer package = bytesOf(options["template"]);
        // Has to come before the capacities are measured and the package is assembled, since both
        // work on these bytes.
        PackageGeneration::requireWholeTemplate(package);
        // Undefined means that the page sent no caps key, null that it sent one without a value;
        // either way the template is measured.
        const TemplateCaps caps =
            options["caps"].isUndefined() || options["caps"].isNull()
                ? PackageGeneration::measureTemplateCaps(package, orientation)
                : TemplateCaps{options["caps"]["titleMaxChars"].as<int>(),
                               options["caps"]["installerMaxChars"].as<int>()};
        // Cached capacities pass the same check as measured ones, since they arrive from the page
        // like any other option.
        PackageGeneration::requireMinimumCaps(caps);
        const std::string name =
            PackageNaming::internalPackageName(options["displayName"].as<std::string>());
        const std::string identifier = std::string(PackageGeneration::idPrefix) +
                                       options["identifierSuffix"].as<std::string>();
        // The template buffer is moved into the assembly, so package must not be read after this
        // call. The picture is encoded through the callback, because the bitmap size is handed
        // over by assembleBackdrop and not chosen here.
        const ByteBuffer patched = PackageGeneration::assembleBackdrop(
            std::move(package), {orientation, caps, name, identifier},
            [&](BitmapSize size) { return encodedPicture(options, size); });

        val result = val::object();
        result.set("package", uint8Array(patched));
        result.set("fileName", PackageNaming::proposedFileName(name));
        // Returned even when they came from the page, so the result has the same shape in both
        // cases and can feed the next call's options.caps.
        result.set("caps", capsValue(caps));
        return result;
    });
}

// What Generate would write, as the Newton shows it: one gray byte per pixel.
val newtonView(const val& options) {
    return guarded([&] {
        // The size comes from the orientation alone, so a preview needs neither the template nor a
        // name.
        const BitmapSize size = targetBitmapSize(orientationOf(options));
        val result = val::object();
        // The picture is encoded and then read back as grays, so the preview includes the effect
        // of dithering, tone and the other encoding options.
        result.set("grays", uint8Array(shownGrays(encodedPicture(options, size), size)));
        return result;
    });
}

// "Some Dev stuff...": the report on the orientation's template and the capacities measured.
val templateReport(const val& options) {
    return guarded([&] {
        const ByteBuffer package = bytesOf(options["template"]);
        PackageGeneration::requireWholeTemplate(package);
        const TemplateInfo::ReportInputs inputs{
            orientationOf(options), options["displayName"].as<std::string>(),
            options["invert"].as<bool>(), options["swapNibbles"].as<bool>(),
            options["dither"].as<std::string>()};
        int rows = 0;
        // The counter lives outside the lambda and is captured by reference, so successive calls
        // give row-1, row-2 and so on. It starts again with each report, so the ids are unique
        // only within one.
        const TemplateInfo::TemplateReport built = TemplateInfo::reportOnTemplate(
            inputs, package, options["identifierSuffix"].as<std::string>(),
            [&] { return "row-" + std::to_string(++rows); });
        val items = val::array();
        for (const TemplateInfoItem& row : built.report.items) {
            val item = val::object();
            item.set("id", row.id);
            item.set("name", row.name);
            item.set("value", row.value);
            items.call<void>("push", item);
        }
        val result = val::object();
        result.set("title", built.report.title);
        result.set("items", items);
        // The same object that generate accepts as options.caps, so a report can spare the next
        // generation its measuring.
        result.set("caps", capsValue(built.caps));
        return result;
    });
}

// A dropped package, as `inspect` and `check` show it. `bytes` is null for a file larger than
// any package, which the page does not read.
val packageReport(const std::string& fileName, const val& bytes) {
    using namespace PackageReader;
    // This branch fills the same three keys as the normal one, so the page can show both results
    // alike.
    if (bytes.isNull()) {
        const std::string problem(tooLargeReason);
        val result = val::object();
        result.set("inspection", inspectionText(unreadablePackage(fileName, problem)));
        result.set("check", fileName + ": cannot be read: " + problem + "\n");
        result.set("valid", false);
        return result;
    }
    const ByteBuffer package = bytesOf(bytes);
    // The check and the inspection each read the package on their own, so a package found invalid
    // still gets its inspection text.
    const PackageCheck check = checkPackage(fileName, package);
    std::string checkText;
    for (const std::string& line : check.lines)
        checkText += line + "\n";
    val result = val::object();
    result.set("inspection", inspectionText(inspectPackage(fileName, package)));
    result.set("check", checkText);
    result.set("valid", check.valid);
    return result;
}

val rangeValue(double min, double max) {
    val result = val::object();
    result.set("min", min);
    result.set("max", max);
    return result;
}

// Hands the core's limits to the page, so its controls need no copy of these numbers. The integer
// limits widen to double without loss.
val toneLimits() {
    using namespace ToneLimits;
    val result = val::object();
    result.set("brightness", rangeValue(minBrightness, maxBrightness));
    result.set("contrast", rangeValue(minContrast, maxContrast));
    result.set("gamma", rangeValue(minGamma, maxGamma));
    return result;
}

bool hasPackageSignature(const val& head) {
    return NewtonPackage::hasSignature(bytesOf(head));
}

double packageSignatureLength() {
    return double(NewtonPackage::signatureLength);
}

// Files above this size are the ones the page passes to packageReport as null. The value goes out
// as a double, which JavaScript receives as an ordinary number.
double maxPackageBytes() {
    return double(PackageReader::maxPackageBytes);
}

} // namespace

// The quoted names are what the page calls, so changing one breaks the page even though the C++
// still builds. The local moved and zoomed go out under the names of the core functions they wrap.
EMSCRIPTEN_BINDINGS(kestrelbay) {
    emscripten::function("targetSize", &targetSize);
    emscripten::function("cropRect", &cropRect);
    emscripten::function("movedBy", &moved);
    emscripten::function("zoomedTo", &zoomed);
    emscripten::function("packageNameRule", &packageNameRule);
    emscripten::function("nameCount", &nameCount);
    emscripten::function("displayNameMaxChars", &displayNameMaxChars);
    emscripten::function("isUsableName", &isUsableName);
    emscripten::function("identifierSuffix", &identifierSuffix);
    emscripten::function("generate", &generate);
    emscripten::function("newtonView", &newtonView);
    emscripten::function("packageReport", &packageReport);
    emscripten::function("templateReport", &templateReport);
    emscripten::function("maxPackageBytes", &maxPackageBytes);
    emscripten::function("toneLimits", &toneLimits);
    emscripten::function("hasPackageSignature", &hasPackageSignature);
    emscripten::function("packageSignatureLength", &packageSignatureLength);
}

} // namespace kestrelbay::web
