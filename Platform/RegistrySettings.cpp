/*
 * Maps QSettings-style calls onto RegistryStore. Locate splits each name into a key path under the
 * settings' own key and a value name, and the call goes to the store for the fixed hive. When the
 * path is invalid Locate fails, so reads return the default and writes return false.
 */
#include "Platform/RegistrySettings.h"

#include <QtDebug>

#include <limits>

namespace D7XPlatform {

RegistrySettings::RegistrySettings(const QString& fullPath, const RegistryStore& store)
    : m_store(store)
{
    QString keyPath;
    m_valid = RegistryStore::SplitFullPath(fullPath, &m_hive, &keyPath);
    // Trailing backslashes are dropped, so "HKCU\Software\App\" keeps "Software\App". A bare root
    // such as "HKCU" leaves an empty key path and is invalid.
    while (keyPath.endsWith(QLatin1Char('\\')))
        keyPath.chop(1);
    m_keyPath = keyPath;
    m_valid = m_valid && !m_keyPath.isEmpty();
}

RegistrySettings::RegistrySettings(const QString& organization, const QString& application,
                                   const RegistryStore& store)
    : m_store(store)
    , m_hive(RegistryHive::CurrentUser)
    , m_keyPath(QStringLiteral("Software\\") + organization + QLatin1Char('\\') + application)
{
    // Only the two names are checked, and each must be a single valid key part, since a backslash
    // or slash in either is refused.
    m_valid = RegistryStore::IsValidKeyName(organization) && RegistryStore::IsValidKeyName(application);
}

bool RegistrySettings::Locate(const QString& name, QString* keyPath, QString* valueName) const
{
    if (!m_valid)
        return false;
    // "Sub/Value" gives keyPath "<key>\Sub" and value "Value". "" splits into one empty part and
    // names the unnamed value. An empty sub-key part, as in "a//b", fails the name check.
    QStringList parts = name.split(QLatin1Char('/'));
    QString last = parts.takeLast();
    *keyPath = m_keyPath;
    for (const QString& part : parts) {
        if (!RegistryStore::IsValidKeyName(part))
            return false;
        *keyPath += QLatin1Char('\\') + part;
    }
    *valueName = last == QLatin1String("Default") ? QString() : last;
    return true;
}

QVariant RegistrySettings::value(const QString& name, const QVariant& defaultValue) const
{
    QString keyPath, valueName;
    if (!Locate(name, &keyPath, &valueName))
        return defaultValue;
    const auto stored = m_store.ReadValue(m_hive, keyPath, valueName);
    if (!stored)
        return defaultValue;
    if (stored->type == RegistryValueType::Dword)
        return static_cast<int>(stored->dword);
    QString text = QString::fromStdWString(stored->text);
    // The store appends a NUL when it writes a string, so "abc" reads back as "abc" and not with a
    // trailing NUL.
    while (text.endsWith(QChar(u'\0')))
        text.chop(1);
    return text;
}

bool RegistrySettings::contains(const QString& name) const
{
    QString keyPath, valueName;
    return Locate(name, &keyPath, &valueName) && m_store.ReadValue(m_hive, keyPath, valueName).has_value();
}

bool RegistrySettings::setValue(const QString& name, const QVariant& value)
{
    QString keyPath, valueName;
    if (!Locate(name, &keyPath, &valueName))
        return false;
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong: {
        bool ok = false;
        const qlonglong number = value.toLongLong(&ok);
        // The range admits both signed and unsigned 32-bit numbers: -1 is stored as 4294967295,
        // and value() casts it to int, giving -1 again.
        if (ok && number >= std::numeric_limits<qint32>::min() && number <= std::numeric_limits<quint32>::max())
            return m_store.WriteDword(m_hive, keyPath, valueName, static_cast<std::uint32_t>(number));
        // A number no DWORD can hold is refused, never stored as some other
        // value (a text of its digits) that a reader would not expect.
        qCritical("<RegistrySettings> Error: %s does not fit a DWORD; %s not written",
                 qUtf8Printable(value.toString()), qUtf8Printable(name));
        return false;
    }
    case QMetaType::Bool:
        return m_store.WriteString(m_hive, keyPath, valueName,
                                   value.toBool() ? QStringLiteral("true") : QStringLiteral("false"));
    default:
        break;
    }
    // Anything else, a double or a QString included, is written as its toString() text.
    return m_store.WriteString(m_hive, keyPath, valueName, value.toString());
}

bool RegistrySettings::remove(const QString& name)
{
    if (!m_valid)
        return false;
    if (name.isEmpty())
        return m_store.DeleteKey(m_hive, m_keyPath);
    QString keyPath, valueName;
    if (!Locate(name, &keyPath, &valueName))
        return false;
    return m_store.DeleteValue(m_hive, keyPath, valueName);
}

QStringList RegistrySettings::childKeys() const
{
    if (!m_valid)
        return {};
    QStringList names = m_store.ValueNames(m_hive, m_keyPath);
    for (QString& name : names) {
        // The unnamed value is reported as "Default", the name Locate maps back to it.
        if (name.isEmpty())
            name = QStringLiteral("Default");
    }
    return names;
}

QStringList RegistrySettings::childGroups() const
{
    return m_valid ? m_store.SubKeyNames(m_hive, m_keyPath) : QStringList();
}

} // namespace D7XPlatform
