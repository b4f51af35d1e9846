/*
 * Finds template packages by building a path and returning it only when a file is there;
 * TemplateFolder varies the path by orientation, TemplateFile does not.
 */
#include "generation/TemplateSources.h"

#include <QFileInfo>

namespace kestrelbay::PackageGeneration {
namespace {

std::optional<QString> existingFile(const QString& path) {
    // A folder gives none, while a symbolic link to a file passes.
    if (!QFileInfo(path).isFile())
        return std::nullopt;
    return path;
}

} // namespace

QString templateFileName(BackdropOrientation orientation) {
    return QString::fromUtf8(templateResourceName(orientation)) + '.' +
           QString::fromUtf8(templateExtension);
}

std::optional<QString> TemplateFolder::locate(BackdropOrientation orientation) const {
    return existingFile(folder_ + '/' + templateFileName(orientation));
}

std::optional<QString> TemplateFile::locate(BackdropOrientation) const {
    return existingFile(path_);
}

std::shared_ptr<const TemplateSource> bundledTemplates() {
    // The ":/" path is served by Qt's resource system.
    return std::make_shared<TemplateFolder>(bundledTemplateFolder);
}

} // namespace kestrelbay::PackageGeneration
