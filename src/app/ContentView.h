#pragma once

#include "app/SettingsStore.h"
#include "core/Types.h"
#include "generation/PackageGeneration.h"
#include "generation/PackageNaming.h"
#include "platform/Picture.h"

#include <QObject>
#include <QString>
#include <QUrl>
#include <memory>
#include <optional>

namespace kestrelbay {

// What the preview box shows: the colour crop, or the 16 grays Generate writes.
enum class PreviewMode { colour, newton };

constexpr std::string_view rawValue(PreviewMode mode) {
    return mode == PreviewMode::newton ? "newton" : "colour";
}
// Only the exact raw value "newton" shows the Newton view.
constexpr PreviewMode previewModeFromRaw(std::string_view raw) {
    return raw == "newton" ? PreviewMode::newton : PreviewMode::colour;
}

// The main window's state: the persisted settings (read from the store on every access and
// written at once), the view state that lives as long as the window, and the rules that act on
// them. Every change is signalled, specific signals first and changed() last.
class ContentView final : public QObject, public PackageGeneration::GenerationState {
    Q_OBJECT

public:
    static constexpr std::string_view idPrefix = PackageGeneration::idPrefix;
    static constexpr int displayNameMaxChars = PackageNaming::displayNameMaxChars;

    struct Keys {
        static inline const QString orientationRaw = QStringLiteral("orientationRaw");
        static inline const QString displayName = QStringLiteral("displayName");
        static inline const QString invertGrayscale = QStringLiteral("invertGrayscale");
        static inline const QString swapNibbles = QStringLiteral("swapNibbles");
        static inline const QString ditherModeRaw = QStringLiteral("ditherModeRaw");
        static inline const QString advancedOpen = QStringLiteral("advancedOpen");
        // Beyond the six above: the preview's view and the tone controls.
        static inline const QString previewModeRaw = QStringLiteral("previewModeRaw");
        static inline const QString toneBrightness = QStringLiteral("toneBrightness");
        static inline const QString toneContrast = QStringLiteral("toneContrast");
        static inline const QString toneGamma = QStringLiteral("toneGamma");
        static inline const QString toneAutoLevels = QStringLiteral("toneAutoLevels");
    };

    // Creating the state writes nothing to the store.
    ContentView(std::shared_ptr<SettingsStore> settings,
                PackageGeneration::GenerationServices services, QObject* parent = nullptr);

    // Persisted settings as stored.
    QString orientationRawStored() const;
    QString displayNameStored() const override;
    bool invertGrayscaleStored() const override;
    bool swapNibblesStored() const override;
    QString ditherModeRawStored() const override;
    bool advancedOpenStored() const;

    // Bindings of the controls.
    BackdropOrientation orientation() const override { return orientation_; }
    void setOrientation(BackdropOrientation orientation); // runs the orientation-change rule
    QString packageName() const { return displayNameStored(); }
    void setPackageName(const QString& text); // runs the package-name rule
    OnOff invertGrayscale() const { return onOffFromBool(invertGrayscaleStored()); }
    void setInvertGrayscale(OnOff choice);
    OnOff swapNibbles() const { return onOffFromBool(swapNibblesStored()); }
    void setSwapNibbles(OnOff choice);
    DitherMode ditherMode() const;
    void setDitherMode(DitherMode mode);
    bool advancedOpen() const { return advancedOpenStored(); }
    void setAdvancedOpen(bool open);
    bool showTemplateSheet() const { return showTemplateSheet_; }
    void setShowTemplateSheet(bool shown);
    PreviewMode previewMode() const;
    void setPreviewMode(PreviewMode mode);
    // Stored values that are not numbers within their ranges read as the defaults.
    ToneSettings toneSettings() const override;
    void setToneSettings(const ToneSettings& tone); // writes only the values that changed
    // The crop placement belongs to the picture: a new picture or orientation resets it.
    CropPlacement cropPlacement() const override { return cropPlacement_; }
    void setCropPlacement(const CropPlacement& placement);

    // View state written by the actions.
    std::optional<TemplateCaps> caps() const override { return caps_; }
    void setCaps(std::optional<TemplateCaps> caps) override;
    QString statusText() const { return statusText_; }
    StatusLevel statusLevel() const { return statusLevel_; }
    void setStatus(StatusLevel level, const QString& text) override;
    // The picture as loaded; past zoom 2 the same file decoded for the crop's zoom (see
    // decodingZoom), so the crop is drawn from as many pixels as it shows.
    std::optional<Picture> selectedImage() const;
    std::shared_ptr<const GrayRasterSource> pictureToConvert() const override;
    void setSelectedImage(std::optional<Picture> picture);
    QUrl selectedImageURL() const { return selectedImageURL_; } // empty when absent
    void setSelectedImageURL(const QUrl& url);
    const std::optional<TemplateInfoReport>& templateReport() const { return templateReport_; }
    void setTemplateReport(std::optional<TemplateInfoReport> report);

    const PackageGeneration::GenerationServices& services() const { return services_; }
    SettingsStore& settingsStore() const { return *settings_; }
    // The last package saved from this window; empty before the first.
    QString savedPackagePath() const { return savedPackagePath_; }

    // Restores the stored orientation; call when the window first comes on screen. The advanced
    // options stay as they were left.
    void windowShown();

    // The Generate Package action.
    void generatePackage();

signals:
    void orientationChanged();
    void settingsChanged();
    void capsChanged();
    void statusChanged();
    void selectedImageChanged();
    void showTemplateSheetChanged();
    void templateReportChanged();
    void cropPlacementChanged();
    void changed();

private:
    void writeText(const QString& key, const QString& value);
    void writeBool(const QString& key, bool value);

    std::shared_ptr<SettingsStore> settings_;
    PackageGeneration::GenerationServices services_;

    BackdropOrientation orientation_ = BackdropOrientation::vertical;
    std::optional<TemplateCaps> caps_;
    QString statusText_ = QStringLiteral("Ready.");
    StatusLevel statusLevel_ = StatusLevel::ok;
    void decodeForZoom();

    std::optional<Picture> selectedImage_;
    QUrl selectedImageURL_;
    struct ZoomedPicture {
        double decodingZoom;
        std::optional<Picture> picture; // none when the file could not be read again
    };
    std::optional<ZoomedPicture> zoomedImage_;
    bool showTemplateSheet_ = false;
    std::optional<TemplateInfoReport> templateReport_;
    CropPlacement cropPlacement_;
    QString savedPackagePath_;
};

} // namespace kestrelbay
