/*
 * Holds the main window's settings, picture, crop and status, and keeps them consistent when one
 * of them changes. Getters of persisted values read the store, and setters go through writeText()
 * or writeBool(), which store first and signal afterwards. A change of orientation resets the crop
 * and the measured capacities, and a change of crop may decode the picture file again for the new
 * zoom. Generation takes this object as its state, and a wrapped write service records the path of
 * the last package written.
 */
#include "app/ContentView.h"

#include "template/TextTools.h"

namespace kestrelbay {
namespace {

const QString defaultOrientationRaw = QStringLiteral("vertical");
const QString defaultDisplayName = QStringLiteral("Backdrop01H");
constexpr bool defaultInvertGrayscale = true;
constexpr bool defaultSwapNibbles = false;
const QString defaultDitherModeRaw = QStringLiteral("floyd");
constexpr bool defaultAdvancedOpen = true;
const ToneSettings defaultTone;

// A stored number, or the default when it is no number or outside [low, high].
int storedWhole(const SettingsStore& store, const QString& key, int fallback, int low, int high) {
    // A missing key reads as empty text, which toInt() rejects, so absent, malformed and
    // out-of-range values all end in the fallback. Text such as 12.5 is rejected too, not rounded.
    bool ok = false;
    const int value = store.readText(key, {}).toInt(&ok);
    return ok && value >= low && value <= high ? value : fallback;
}

double storedDecimal(const SettingsStore& store, const QString& key, double fallback, double low,
                     double high) {
    bool ok = false;
    const double value = store.readText(key, {}).toDouble(&ok);
    return ok && value >= low && value <= high ? value : fallback;
}

QString rawText(std::string_view raw) {
    return QString::fromUtf8(raw);
}

} // namespace

ContentView::ContentView(std::shared_ptr<SettingsStore> settings,
                         PackageGeneration::GenerationServices services, QObject* parent)
    : QObject(parent), settings_(std::move(settings)), services_(std::move(services)) {
    // The supplied function is moved into the closure before the member is overwritten, so the
    // wrapper calls it and not itself. The path is recorded only after the write returns; a write
    // that throws leaves savedPackagePath_ as it was. The closure holds this, so it must not be
    // called after this object is gone.
    services_.writePackage = [this, write = std::move(services_.writePackage)](
                                 const QString& path, const ByteBuffer& package) {
        write(path, package);
        savedPackagePath_ = path;
    };
}

QString ContentView::orientationRawStored() const {
    return settings_->readText(Keys::orientationRaw, defaultOrientationRaw);
}

QString ContentView::displayNameStored() const {
    return settings_->readText(Keys::displayName, defaultDisplayName);
}

bool ContentView::invertGrayscaleStored() const {
    return settings_->readBool(Keys::invertGrayscale, defaultInvertGrayscale);
}

bool ContentView::swapNibblesStored() const {
    return settings_->readBool(Keys::swapNibbles, defaultSwapNibbles);
}

QString ContentView::ditherModeRawStored() const {
    return settings_->readText(Keys::ditherModeRaw, defaultDitherModeRaw);
}

bool ContentView::advancedOpenStored() const {
    return settings_->readBool(Keys::advancedOpen, defaultAdvancedOpen);
}

void ContentView::setOrientation(BackdropOrientation orientation) {
    // Setting the current orientation again does nothing, so it keeps the crop, the capacities and
    // the status text.
    if (orientation == orientation_)
        return;
    orientation_ = orientation;
    cropPlacement_ = {};
    emit orientationChanged();
    // The cached capacities belong to the other template.
    writeText(Keys::orientationRaw, rawText(rawValue(orientation)));
    setCaps(std::nullopt);
    setStatus(StatusLevel::ok, QStringLiteral("Orientation changed."));
}

void ContentView::setPackageName(const QString& text) {
    const std::string typed = text.toStdString();
    const std::string cut =
        NewtonPkgPatcher::textPrefix(typed, static_cast<std::size_t>(displayNameMaxChars));
    if (cut == typed) {
        writeText(Keys::displayName, text);
        return;
    }
    writeText(Keys::displayName, QString::fromStdString(cut));
    setStatus(StatusLevel::warning, QStringLiteral("Package name trimmed to 12 characters."));
}

void ContentView::setInvertGrayscale(OnOff choice) {
    writeBool(Keys::invertGrayscale, toBool(choice));
}

void ContentView::setSwapNibbles(OnOff choice) {
    writeBool(Keys::swapNibbles, toBool(choice));
}

DitherMode ContentView::ditherMode() const {
    return ditherModeFromRaw(ditherModeRawStored().toStdString());
}

void ContentView::setDitherMode(DitherMode mode) {
    writeText(Keys::ditherModeRaw, rawText(rawValue(mode)));
}

void ContentView::setAdvancedOpen(bool open) {
    writeBool(Keys::advancedOpen, open);
}

PreviewMode ContentView::previewMode() const {
    return previewModeFromRaw(
        settings_->readText(Keys::previewModeRaw, rawText(rawValue(PreviewMode::colour)))
            .toStdString());
}

void ContentView::setPreviewMode(PreviewMode mode) {
    writeText(Keys::previewModeRaw, rawText(rawValue(mode)));
}

ToneSettings ContentView::toneSettings() const {
    using namespace ToneLimits;
    // Each value falls back on its own, so one bad entry does not discard the others.
    return {
        storedWhole(*settings_, Keys::toneBrightness, defaultTone.brightness, minBrightness,
                    maxBrightness),
        storedWhole(*settings_, Keys::toneContrast, defaultTone.contrast, minContrast, maxContrast),
        storedDecimal(*settings_, Keys::toneGamma, defaultTone.gamma, minGamma, maxGamma),
        settings_->readBool(Keys::toneAutoLevels, defaultTone.autoLevels),
    };
}

void ContentView::setToneSettings(const ToneSettings& tone) {
    // The comparison uses the values as read back, so a setting that was never stored stays absent
    // while its control stands at the default.
    const ToneSettings current = toneSettings();
    if (tone.brightness != current.brightness)
        writeText(Keys::toneBrightness, QString::number(tone.brightness));
    if (tone.contrast != current.contrast)
        writeText(Keys::toneContrast, QString::number(tone.contrast));
    if (tone.gamma != current.gamma)
        writeText(Keys::toneGamma, QString::number(tone.gamma));
    if (tone.autoLevels != current.autoLevels)
        writeBool(Keys::toneAutoLevels, tone.autoLevels);
}

std::optional<Picture> ContentView::selectedImage() const {
    // The zoomed decode counts only while its step matches the present crop. After zooming back
    // out, or when the file could not be read again, the picture as loaded is used.
    if (zoomedImage_ && zoomedImage_->picture &&
        zoomedImage_->decodingZoom == decodingZoom(cropPlacement_.zoom))
        return zoomedImage_->picture;
    return selectedImage_;
}

std::shared_ptr<const GrayRasterSource> ContentView::pictureToConvert() const {
    std::optional<Picture> picture = selectedImage();
    if (!picture)
        return nullptr;
    return std::make_shared<Picture>(std::move(*picture));
}

void ContentView::decodeForZoom() {
    const double decoding = decodingZoom(cropPlacement_.zoom);
    // A decoding zoom of 1 needs no second decode, and only a local file can be read again. A
    // failed read is kept as an entry without a picture, so the file is not tried again at the
    // same step.
    if (decoding == 1.0 || !selectedImage_ || !selectedImageURL_.isLocalFile() ||
        (zoomedImage_ && zoomedImage_->decodingZoom == decoding))
        return;
    zoomedImage_ = {decoding, loadPicture(selectedImageURL_.toLocalFile(), cropPlacement_.zoom)};
}

void ContentView::setCropPlacement(const CropPlacement& placement) {
    if (placement == cropPlacement_)
        return;
    cropPlacement_ = placement;
    // Decoded before the signals, so slots that call selectedImage() already get the pixels for
    // the new zoom.
    decodeForZoom();
    emit cropPlacementChanged();
    emit changed();
}

void ContentView::setShowTemplateSheet(bool shown) {
    showTemplateSheet_ = shown;
    emit showTemplateSheetChanged();
    emit changed();
}

void ContentView::setCaps(std::optional<TemplateCaps> caps) {
    caps_ = caps;
    emit capsChanged();
    emit changed();
}

void ContentView::setStatus(StatusLevel level, const QString& text) {
    statusLevel_ = level;
    statusText_ = text;
    emit statusChanged();
    emit changed();
}

void ContentView::setSelectedImage(std::optional<Picture> picture) {
    selectedImage_ = std::move(picture);
    // The zoomed decode came from the previous picture's file and could otherwise be returned for
    // the new picture.
    zoomedImage_.reset();
    cropPlacement_ = {};
    emit selectedImageChanged();
    emit changed();
}

void ContentView::setSelectedImageURL(const QUrl& url) {
    selectedImageURL_ = url;
    zoomedImage_.reset();
    emit selectedImageChanged();
    emit changed();
}

void ContentView::setTemplateReport(std::optional<TemplateInfoReport> report) {
    templateReport_ = std::move(report);
    emit templateReportChanged();
    emit changed();
}

void ContentView::windowShown() {
    // Goes through the full change rule: a stored orientation other than the current one also
    // clears the capacities and sets the status, while an equal one changes nothing.
    setOrientation(orientationFromRaw(orientationRawStored().toStdString()));
}

void ContentView::generatePackage() {
    PackageGeneration::generatePackage(*this, services_);
}

void ContentView::writeText(const QString& key, const QString& value) {
    // Stored before signalling, because slots read the value back from the store.
    settings_->writeText(key, value);
    emit settingsChanged();
    emit changed();
}

void ContentView::writeBool(const QString& key, bool value) {
    settings_->writeBool(key, value);
    emit settingsChanged();
    emit changed();
}

} // namespace kestrelbay
