/*
 * Finds an existing folder for a dialog to open in by trying the stored one, then the standard
 * location, then the home folder.
 */
#include "app/RememberedFolder.h"

#include <QDir>
#include <QFileInfo>

namespace kestrelbay {
namespace {

bool isFolder(const QString& path) {
    return !path.isEmpty() && QFileInfo(path).isDir();
}

} // namespace

RememberedFolder::RememberedFolder(std::shared_ptr<SettingsStore> settings, QString key,
                                   QStandardPaths::StandardLocation standard)
    : settings_(std::move(settings)), key_(std::move(key)), standard_(standard) {}

QString RememberedFolder::folder() const {
    const QString remembered = settings_->readText(key_, {});
    if (isFolder(remembered))
        return remembered;
    const QString standard = QStandardPaths::writableLocation(standard_);
    return isFolder(standard) ? standard : QDir::homePath();
}

void RememberedFolder::rememberFileIn(const QString& filePath) {
    // The stored folder is absolute, so a relative file name is resolved against the working
    // folder first; /a/b/c.pkg stores /a/b.
    settings_->writeText(key_, QFileInfo(filePath).absolutePath());
}

} // namespace kestrelbay
