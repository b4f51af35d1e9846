#include "app/SettingsStore.h"

namespace kestrelbay {

QSettingsStore::QSettingsStore()
    : settings_(QStringLiteral("Kestrelbay"), QStringLiteral("Kestrelbay")) {}

QString QSettingsStore::readText(const QString& key, const QString& defaultValue) const {
    return settings_.value(key, defaultValue).toString();
}

bool QSettingsStore::readBool(const QString& key, bool defaultValue) const {
    return settings_.value(key, defaultValue).toBool();
}

// Written through at once, so the file holds every change even if the program dies.
void QSettingsStore::writeText(const QString& key, const QString& value) {
    settings_.setValue(key, value);
    settings_.sync();
}

void QSettingsStore::writeBool(const QString& key, bool value) {
    settings_.setValue(key, value);
    settings_.sync();
}

bool QSettingsStore::contains(const QString& key) const {
    return settings_.contains(key);
}

QString MemorySettingsStore::readText(const QString& key, const QString& defaultValue) const {
    return values_.value(key, defaultValue).toString();
}

bool MemorySettingsStore::readBool(const QString& key, bool defaultValue) const {
    return values_.value(key, defaultValue).toBool();
}

void MemorySettingsStore::writeText(const QString& key, const QString& value) {
    values_.insert(key, value);
}

void MemorySettingsStore::writeBool(const QString& key, bool value) {
    values_.insert(key, value);
}

bool MemorySettingsStore::contains(const QString& key) const {
    return values_.contains(key);
}

} // namespace kestrelbay
