#pragma once

#include "app/SettingsStore.h"

#include <QStandardPaths>
#include <QString>
#include <memory>

namespace kestrelbay {

// Where a file dialog starts: the folder of the file last chosen in it, kept in the settings
// under a key of its own, or a standard folder of the user's while there is none (or it has
// gone since).
class RememberedFolder {
public:
    static inline const QString pictureKey = QStringLiteral("pictureFolder");
    static inline const QString packageKey = QStringLiteral("packageFolder");

    RememberedFolder(std::shared_ptr<SettingsStore> settings, QString key,
                     QStandardPaths::StandardLocation standard);

    QString folder() const;
    void rememberFileIn(const QString& filePath);

private:
    std::shared_ptr<SettingsStore> settings_;
    QString key_;
    QStandardPaths::StandardLocation standard_;
};

} // namespace kestrelbay
