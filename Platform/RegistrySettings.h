#pragma once

#include "Platform/RegistryStore.h"

#include <QString>
#include <QStringList>
#include <QVariant>

namespace D7XPlatform {

// The registry store seen the way native-format QSettings sees the Windows
// registry, for code that opens a key by its full path
// ("HKEY_LOCAL_MACHINE\\SOFTWARE\\...\\{app id}") or by organisation and
// application (HKCU "Software\\<organisation>\\<application>"). On Linux
// QSettings' native format would write an unrelated INI file instead.
//
// As with QSettings: a name may hold "/"-separated sub-keys ("Sub/Value"); the
// name "Default" (or "") is the key's unnamed value; strings are written as
// REG_SZ, integers that fit as REG_DWORD, booleans as the REG_SZ "true"/"false";
// REG_DWORD reads back as an int, REG_SZ and REG_EXPAND_SZ as a QString.
class RegistrySettings
{
public:
    explicit RegistrySettings(const QString& fullPath, const RegistryStore& store = RegistryStore());
    RegistrySettings(const QString& organization, const QString& application,
                     const RegistryStore& store = RegistryStore());

    // False when the path names no known root or is not a valid key path; every
    // operation then fails or reads nothing.
    bool IsValid() const { return m_valid; }
    RegistryHive Hive() const { return m_hive; }
    QString KeyPath() const { return m_keyPath; }

    QVariant value(const QString& name, const QVariant& defaultValue = QVariant()) const;
    bool contains(const QString& name) const;
    bool setValue(const QString& name, const QVariant& value);
    // Removes one value; "" removes the whole key with its sub-keys.
    bool remove(const QString& name);
    QStringList childKeys() const;   // value names
    QStringList childGroups() const; // sub-key names

private:
    bool Locate(const QString& name, QString* keyPath, QString* valueName) const;

    RegistryStore m_store;
    RegistryHive m_hive = RegistryHive::CurrentUser;
    QString m_keyPath;
    bool m_valid = false;
};

} // namespace D7XPlatform
