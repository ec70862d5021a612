#include "Platform/RegistryStore.h"

#include "Platform/AtomicFile.h"
#include "Platform/KnownFolders.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtDebug>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <map>
#include <utility>

namespace D7XPlatform {

// One hive in memory: keys by their case-folded path, values by their
// case-folded name, each keeping the spelling it was created with.
class RegistryStore::Hive
{
public:
    struct Value
    {
        QString name;
        RegistryValue value;
    };
    struct Key
    {
        QString path;
        std::map<QString, Value> values;
    };

    std::map<QString, Key> keys;

    bool Load(const QString& filePath);
    bool Save(const QString& filePath) const;

    static QString Fold(const QString& text) { return text.toCaseFolded(); }

    const Key* Find(const QString& path) const
    {
        const auto it = keys.find(Fold(path));
        return it == keys.end() ? nullptr : &it->second;
    }
    Key* Find(const QString& path)
    {
        const auto it = keys.find(Fold(path));
        return it == keys.end() ? nullptr : &it->second;
    }

    Key& Create(const QStringList& parts)
    {
        QString path;
        Key* key = nullptr;
        for (const QString& part : parts) {
            path = path.isEmpty() ? part : path + QLatin1Char('\\') + part;
            auto [it, inserted] = keys.try_emplace(Fold(path));
            if (inserted)
                it->second.path = path;
            key = &it->second;
            path = it->second.path; // keep the stored spelling of the parents
        }
        return *key;
    }
};

namespace {

const QLatin1String kLockFileName(".lock");

// The parts of a valid key path; nullopt when it is not valid.
std::optional<QStringList> SplitKeyPath(const QString& keyPath)
{
    QString path = keyPath;
    if (path.startsWith(QLatin1Char('\\')))
        path.remove(0, 1);
    if (path.endsWith(QLatin1Char('\\')))
        path.chop(1);
    if (path.isEmpty())
        return QStringList();
    const QStringList parts = path.split(QLatin1Char('\\'));
    for (const QString& part : parts) {
        if (!RegistryStore::IsValidKeyName(part))
            return std::nullopt;
    }
    return parts;
}

QString TypeName(RegistryValueType type)
{
    switch (type) {
    case RegistryValueType::String:
        return QStringLiteral("REG_SZ");
    case RegistryValueType::ExpandString:
        return QStringLiteral("REG_EXPAND_SZ");
    case RegistryValueType::Dword:
        return QStringLiteral("REG_DWORD");
    }
    return QString();
}

std::optional<RegistryValueType> TypeFromName(const QString& name)
{
    for (auto type : {RegistryValueType::String, RegistryValueType::ExpandString, RegistryValueType::Dword}) {
        if (TypeName(type) == name)
            return type;
    }
    return std::nullopt;
}

// Holds flock() on the store's lock file for as long as it lives. The kernel
// drops the lock when a process dies, so a crash never leaves the store locked.
class FolderLock
{
public:
    FolderLock(const QString& folder, bool exclusive)
    {
        const QByteArray path = QFile::encodeName(folder + QLatin1Char('/') + kLockFileName);
        m_fd = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (m_fd < 0)
            return;
        int result;
        do {
            result = ::flock(m_fd, exclusive ? LOCK_EX : LOCK_SH);
        } while (result != 0 && errno == EINTR);
        if (result != 0) {
            ::close(m_fd);
            m_fd = -1;
        }
    }
    ~FolderLock()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;

    bool IsHeld() const { return m_fd >= 0; }

private:
    int m_fd = -1;
};

QString HiveFilePath(const QString& folder, RegistryHive hive)
{
    return folder + QLatin1Char('/') + RegistryStore::HiveName(hive) + QStringLiteral(".json");
}

} // namespace

QString RegistryStore::DefaultFolder()
{
    const QString configured = qEnvironmentVariable("D7X_REGISTRY_DIR");
    if (!configured.isEmpty())
        return QDir::cleanPath(QDir(configured).absolutePath());
    return KnownFolders::DrevixDataFolder() + QStringLiteral("/Registry");
}

RegistryStore::RegistryStore(QString folder)
    : m_folder(QDir::cleanPath(std::move(folder)))
{
}

bool RegistryStore::IsValidKeyName(const QString& name)
{
    if (name.isEmpty() || name.size() > 255 || name == QLatin1String(".") || name == QLatin1String(".."))
        return false;
    for (const QChar c : name) {
        if (c == QLatin1Char('\\') || c == QLatin1Char('/') || c.unicode() < 0x20 || c.unicode() == 0x7f)
            return false;
    }
    return true;
}

bool RegistryStore::IsValidKeyPath(const QString& keyPath)
{
    return SplitKeyPath(keyPath).has_value();
}

QString RegistryStore::HiveName(RegistryHive hive)
{
    switch (hive) {
    case RegistryHive::CurrentUser:
        return QStringLiteral("HKEY_CURRENT_USER");
    case RegistryHive::LocalMachine:
        return QStringLiteral("HKEY_LOCAL_MACHINE");
    case RegistryHive::ClassesRoot:
        return QStringLiteral("HKEY_CLASSES_ROOT");
    }
    return QString();
}

bool RegistryStore::SplitFullPath(const QString& fullPath, RegistryHive* hive, QString* keyPath)
{
    const qsizetype separator = fullPath.indexOf(QLatin1Char('\\'));
    const QString root = (separator < 0 ? fullPath : fullPath.left(separator)).toUpper();
    const QString rest = separator < 0 ? QString() : fullPath.mid(separator + 1);
    std::optional<RegistryHive> found;
    if (root == QLatin1String("HKEY_CURRENT_USER") || root == QLatin1String("HKCU"))
        found = RegistryHive::CurrentUser;
    else if (root == QLatin1String("HKEY_LOCAL_MACHINE") || root == QLatin1String("HKLM"))
        found = RegistryHive::LocalMachine;
    else if (root == QLatin1String("HKEY_CLASSES_ROOT") || root == QLatin1String("HKCR"))
        found = RegistryHive::ClassesRoot;
    if (!found || !IsValidKeyPath(rest))
        return false;
    if (hive)
        *hive = *found;
    if (keyPath)
        *keyPath = rest;
    return true;
}

bool RegistryStore::Hive::Load(const QString& filePath)
{
    keys.clear();
    QFile file(filePath);
    if (!file.exists())
        return true;
    if (!file.open(QIODevice::ReadOnly)) {
        qWarning("<RegistryStore> Error: cannot read %s", qUtf8Printable(filePath));
        return false;
    }
    QJsonParseError error {};
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) {
        qWarning("<RegistryStore> Error: %s is damaged (%s)", qUtf8Printable(filePath),
                 qUtf8Printable(error.errorString()));
        return false;
    }

    for (const QJsonValue& keyEntry : document.object().value(QLatin1String("keys")).toArray()) {
        const QJsonObject keyObject = keyEntry.toObject();
        const auto parts = SplitKeyPath(keyObject.value(QLatin1String("path")).toString());
        if (!parts || parts->isEmpty())
            continue;
        Key& key = Create(*parts);
        for (const QJsonValue& valueEntry : keyObject.value(QLatin1String("values")).toArray()) {
            const QJsonObject valueObject = valueEntry.toObject();
            const auto type = TypeFromName(valueObject.value(QLatin1String("type")).toString());
            if (!type)
                continue;
            Value value;
            value.name = valueObject.value(QLatin1String("name")).toString();
            value.value.type = *type;
            const QJsonValue data = valueObject.value(QLatin1String("data"));
            if (*type == RegistryValueType::Dword)
                value.value.dword = static_cast<std::uint32_t>(data.toInteger());
            else
                value.value.text = data.toString().toStdWString();
            key.values[Fold(value.name)] = std::move(value);
        }
    }
    return true;
}

bool RegistryStore::Hive::Save(const QString& filePath) const
{
    QJsonArray keyArray;
    for (const auto& [folded, key] : keys) {
        QJsonArray valueArray;
        for (const auto& [foldedName, value] : key.values) {
            QJsonObject valueObject;
            valueObject.insert(QLatin1String("name"), value.name);
            valueObject.insert(QLatin1String("type"), TypeName(value.value.type));
            if (value.value.type == RegistryValueType::Dword)
                valueObject.insert(QLatin1String("data"), static_cast<qint64>(value.value.dword));
            else
                valueObject.insert(QLatin1String("data"), QString::fromStdWString(value.value.text));
            valueArray.append(valueObject);
        }
        QJsonObject keyObject;
        keyObject.insert(QLatin1String("path"), key.path);
        keyObject.insert(QLatin1String("values"), valueArray);
        keyArray.append(keyObject);
    }
    QJsonObject root;
    root.insert(QLatin1String("format"), 1);
    root.insert(QLatin1String("keys"), keyArray);

    AtomicFile::Options options;
    options.permissions = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
    QString error;
    if (!AtomicFile::WriteAll(filePath, QJsonDocument(root).toJson(QJsonDocument::Indented), options, &error)) {
        qWarning("<RegistryStore> Error: cannot replace %s (%s)", qUtf8Printable(filePath), qUtf8Printable(error));
        return false;
    }
    return true;
}

bool RegistryStore::Read(RegistryHive hive, const std::function<void(const Hive&)>& reader) const
{
    Hive loaded;
    if (!QFileInfo(m_folder).isDir()) {
        reader(loaded); // nothing was ever written
        return true;
    }
    FolderLock lock(m_folder, false);
    if (!lock.IsHeld() || !loaded.Load(HiveFilePath(m_folder, hive)))
        return false;
    reader(loaded);
    return true;
}

bool RegistryStore::Change(RegistryHive hive, const std::function<bool(Hive&)>& change)
{
    if (!KnownFolders::MakePrivateFolder(m_folder)) {
        qWarning("<RegistryStore> Error: cannot create %s", qUtf8Printable(m_folder));
        return false;
    }
    FolderLock lock(m_folder, true);
    if (!lock.IsHeld())
        return false;
    const QString filePath = HiveFilePath(m_folder, hive);
    Hive loaded;
    // A damaged file is left for a person to look at: replacing it would throw
    // away every key it still holds.
    if (!loaded.Load(filePath))
        return false;
    if (!change(loaded))
        return false;
    return loaded.Save(filePath);
}

bool RegistryStore::KeyExists(RegistryHive hive, const QString& keyPath) const
{
    const auto parts = SplitKeyPath(keyPath);
    if (!parts)
        return false;
    if (parts->isEmpty())
        return true;
    bool exists = false;
    Read(hive, [&](const Hive& loaded) { exists = loaded.Find(parts->join(QLatin1Char('\\'))) != nullptr; });
    return exists;
}

std::optional<RegistryValue> RegistryStore::ReadValue(RegistryHive hive, const QString& keyPath,
                                                      const QString& valueName) const
{
    const auto parts = SplitKeyPath(keyPath);
    if (!parts || parts->isEmpty())
        return std::nullopt;
    std::optional<RegistryValue> result;
    Read(hive, [&](const Hive& loaded) {
        const Hive::Key* key = loaded.Find(parts->join(QLatin1Char('\\')));
        if (!key)
            return;
        const auto it = key->values.find(Hive::Fold(valueName));
        if (it != key->values.end())
            result = it->second.value;
    });
    return result;
}

std::optional<QString> RegistryStore::ReadString(RegistryHive hive, const QString& keyPath,
                                                 const QString& valueName) const
{
    const auto value = ReadValue(hive, keyPath, valueName);
    if (!value || value->type == RegistryValueType::Dword)
        return std::nullopt;
    QString text = QString::fromStdWString(value->text);
    while (text.endsWith(QChar(u'\0')))
        text.chop(1);
    return text;
}

std::optional<std::uint32_t> RegistryStore::ReadDword(RegistryHive hive, const QString& keyPath,
                                                      const QString& valueName) const
{
    const auto value = ReadValue(hive, keyPath, valueName);
    if (!value || value->type != RegistryValueType::Dword)
        return std::nullopt;
    return value->dword;
}

QStringList RegistryStore::SubKeyNames(RegistryHive hive, const QString& keyPath) const
{
    const auto parts = SplitKeyPath(keyPath);
    if (!parts)
        return {};
    const QString prefix = parts->isEmpty() ? QString() : Hive::Fold(parts->join(QLatin1Char('\\'))) + QLatin1Char('\\');
    QStringList names;
    Read(hive, [&](const Hive& loaded) {
        for (const auto& [folded, key] : loaded.keys) {
            if (!folded.startsWith(prefix))
                continue;
            const QString rest = key.path.mid(prefix.size());
            if (!rest.isEmpty() && !rest.contains(QLatin1Char('\\')))
                names.append(rest);
        }
    });
    return names;
}

QStringList RegistryStore::ValueNames(RegistryHive hive, const QString& keyPath) const
{
    const auto parts = SplitKeyPath(keyPath);
    if (!parts || parts->isEmpty())
        return {};
    QStringList names;
    Read(hive, [&](const Hive& loaded) {
        if (const Hive::Key* key = loaded.Find(parts->join(QLatin1Char('\\')))) {
            for (const auto& [folded, value] : key->values)
                names.append(value.name);
        }
    });
    return names;
}

bool RegistryStore::CreateKey(RegistryHive hive, const QString& keyPath)
{
    const auto parts = SplitKeyPath(keyPath);
    if (!parts || parts->isEmpty())
        return false;
    return Change(hive, [&](Hive& loaded) {
        loaded.Create(*parts);
        return true;
    });
}

bool RegistryStore::WriteValue(RegistryHive hive, const QString& keyPath, const QString& valueName,
                               const RegistryValue& value)
{
    const auto parts = SplitKeyPath(keyPath);
    if (!parts || parts->isEmpty() || valueName.size() > 16383)
        return false;
    return Change(hive, [&](Hive& loaded) {
        Hive::Key& key = loaded.Create(*parts);
        auto [it, inserted] = key.values.try_emplace(Hive::Fold(valueName));
        if (inserted)
            it->second.name = valueName;
        it->second.value = value;
        return true;
    });
}

bool RegistryStore::WriteString(RegistryHive hive, const QString& keyPath, const QString& valueName,
                                const QString& text, RegistryValueType type)
{
    if (type == RegistryValueType::Dword)
        return false;
    RegistryValue value;
    value.type = type;
    value.text = text.toStdWString();
    value.text.push_back(L'\0');
    return WriteValue(hive, keyPath, valueName, value);
}

bool RegistryStore::WriteDword(RegistryHive hive, const QString& keyPath, const QString& valueName,
                               std::uint32_t dword)
{
    RegistryValue value;
    value.type = RegistryValueType::Dword;
    value.dword = dword;
    return WriteValue(hive, keyPath, valueName, value);
}

bool RegistryStore::DeleteValue(RegistryHive hive, const QString& keyPath, const QString& valueName)
{
    const auto parts = SplitKeyPath(keyPath);
    if (!parts || parts->isEmpty())
        return false;
    if (!ReadValue(hive, keyPath, valueName))
        return true;
    return Change(hive, [&](Hive& loaded) {
        if (Hive::Key* key = loaded.Find(parts->join(QLatin1Char('\\'))))
            key->values.erase(Hive::Fold(valueName));
        return true;
    });
}

bool RegistryStore::DeleteKey(RegistryHive hive, const QString& keyPath)
{
    const auto parts = SplitKeyPath(keyPath);
    if (!parts || parts->isEmpty())
        return false; // a hive's root is never deleted
    if (!KeyExists(hive, keyPath))
        return true;
    const QString folded = Hive::Fold(parts->join(QLatin1Char('\\')));
    return Change(hive, [&](Hive& loaded) {
        for (auto it = loaded.keys.begin(); it != loaded.keys.end();) {
            if (it->first == folded || it->first.startsWith(folded + QLatin1Char('\\')))
                it = loaded.keys.erase(it);
            else
                ++it;
        }
        return true;
    });
}

} // namespace D7XPlatform
