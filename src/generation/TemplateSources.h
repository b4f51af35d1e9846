#pragma once

#include "generation/PackageGeneration.h"

// Template sources over files: a folder holding both templates under their resource names, and
// one file used for every orientation.
namespace kestrelbay::PackageGeneration {

// The templates compiled into the program (the kb_resources library).
inline constexpr auto bundledTemplateFolder = ":/templates";

class TemplateFolder final : public TemplateSource {
public:
    explicit TemplateFolder(QString folder) : folder_(std::move(folder)) {}
    std::optional<QString> locate(BackdropOrientation orientation) const override;

private:
    QString folder_;
};

class TemplateFile final : public TemplateSource {
public:
    explicit TemplateFile(QString path) : path_(std::move(path)) {}
    std::optional<QString> locate(BackdropOrientation orientation) const override;

private:
    QString path_;
};

// "<name>.pkg" for the orientation's template resource.
QString templateFileName(BackdropOrientation orientation);

std::shared_ptr<const TemplateSource> bundledTemplates();

} // namespace kestrelbay::PackageGeneration
