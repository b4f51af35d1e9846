#pragma once

#include <QSettings>
#include <QString>
#include <QVariantMap>

namespace kestrelbay {

// The four operations the persisted settings need, plus "contains" to see what was written.
class SettingsStore {
public:
    virtual ~SettingsStore() = default;
    virtual QString readText(const QString& key, const QString& defaultValue) const = 0;
    virtual bool readBool(const QString& key, bool defaultValue) const = 0;
    virtual void writeText(const QString& key, const QString& value) = 0;
    virtual void writeBool(const QString& key, bool value) = 0;
    virtual bool contains(const QString& key) const = 0;
};

// The user's settings file, organisation and application "Kestrelbay".
class QSettingsStore final : public SettingsStore {
public:
    QSettingsStore();
    QString readText(const QString& key, const QString& defaultValue) const override;
    bool readBool(const QString& key, bool defaultValue) const override;
    void writeText(const QString& key, const QString& value) override;
    void writeBool(const QString& key, bool value) override;
    bool contains(const QString& key) const override;

private:
    void write(const QString& key, const QVariant& value);

    QSettings settings_;
};

// Settings that live only as long as the object, for tests and throw-away windows.
class MemorySettingsStore final : public SettingsStore {
public:
    QString readText(const QString& key, const QString& defaultValue) const override;
    bool readBool(const QString& key, bool defaultValue) const override;
    void writeText(const QString& key, const QString& value) override;
    void writeBool(const QString& key, bool value) override;
    bool contains(const QString& key) const override;

    const QVariantMap& values() const { return values_; }

private:
    QVariantMap values_;
};

} // namespace kestrelbay
