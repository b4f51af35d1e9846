#pragma once

#include "cli/CommandLine.h"
#include "generation/PackageGeneration.h"

#include <QString>
#include <optional>

namespace kestrelbay::CommandLine {

// The generation state of one run: the command-line options in place of the persisted settings,
// the picture, the capacity cache and the status line. Nothing is read from or written to the
// settings store.
class CommandLineState final : public PackageGeneration::GenerationState {
public:
    CommandLineState(Settings settings, std::shared_ptr<const GrayRasterSource> picture)
        : settings_(std::move(settings)), picture_(std::move(picture)) {}

    std::shared_ptr<const GrayRasterSource> pictureToConvert() const override { return picture_; }
    BackdropOrientation orientation() const override { return settings_.orientation; }
    std::optional<TemplateCaps> caps() const override { return caps_; }
    void setCaps(std::optional<TemplateCaps> caps) override { caps_ = caps; }
    QString displayNameStored() const override { return settings_.name; }
    bool invertGrayscaleStored() const override { return settings_.invert; }
    bool swapNibblesStored() const override { return settings_.swapNibbles; }
    QString ditherModeRawStored() const override {
        return QString::fromUtf8(rawValue(settings_.dither));
    }
    ToneSettings toneSettings() const override { return settings_.tone; }
    CropPlacement cropPlacement() const override { return settings_.placement; }
    void setStatus(StatusLevel level, const QString& text) override {
        statusLevel_ = level;
        statusText_ = text;
    }

    StatusLevel statusLevel() const { return statusLevel_; }
    const QString& statusText() const { return statusText_; }

private:
    Settings settings_;
    std::shared_ptr<const GrayRasterSource> picture_;
    std::optional<TemplateCaps> caps_;
    StatusLevel statusLevel_ = StatusLevel::ok;
    QString statusText_;
};

} // namespace kestrelbay::CommandLine
