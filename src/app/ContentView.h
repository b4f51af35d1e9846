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

    // View state written by the actions.
    std::optional<TemplateCaps> caps() const override { return caps_; }
    void setCaps(std::optional<TemplateCaps> caps) override;
    QString statusText() const { return statusText_; }
    StatusLevel statusLevel() const { return statusLevel_; }
    void setStatus(StatusLevel level, const QString& text) override;
    std::optional<Picture> selectedImage() const override { return selectedImage_; }
    void setSelectedImage(std::optional<Picture> picture);
    QUrl selectedImageURL() const { return selectedImageURL_; } // empty when absent
    void setSelectedImageURL(const QUrl& url);
    const std::optional<TemplateInfoReport>& templateReport() const { return templateReport_; }
    void setTemplateReport(std::optional<TemplateInfoReport> report);

    const PackageGeneration::GenerationServices& services() const { return services_; }

    // Restores the stored orientation and expands the advanced options; call each time the
    // window comes on screen.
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
    std::optional<Picture> selectedImage_;
    QUrl selectedImageURL_;
    bool showTemplateSheet_ = false;
    std::optional<TemplateInfoReport> templateReport_;
};

} // namespace kestrelbay
