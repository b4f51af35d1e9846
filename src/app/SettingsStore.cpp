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

// Written through at once, so the file holds every change even if the program dies; a value
// that is stored already leaves the file untouched. The file holds text, so a value read back
// from it is compared as text.
void QSettingsStore::write(const QString& key, const QVariant& value) {
    if (settings_.contains(key) && settings_.value(key).toString() == value.toString())
        return;
    settings_.setValue(key, value);
    settings_.sync();
}

void QSettingsStore::writeText(const QString& key, const QString& value) {
    write(key, value);
}

void QSettingsStore::writeBool(const QString& key, bool value) {
    write(key, value);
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
