/*
 * Keeps registry hives as JSON files, one per hive, in a private folder. Each operation loads the
 * whole hive file into a Hive while holding a lock file in that folder, shared for Read and
 * exclusive for Change, and runs a function on it. Change then writes the hive back whole through
 * AtomicFile. Key paths and value names are matched case-insensitively through case folding, and
 * each keeps the spelling it was first created with. Content the store does not model survives a
 * load and save unchanged, and a file it cannot read is never overwritten.
 */
#include "Platform/RegistryStore.h"

#include "Platform/AtomicFile.h"
#include "Platform/KnownFolders.h"
#include "Platform/LockFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QtDebug>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <utility>

namespace D7XPlatform {

// One hive in memory: keys by their case-folded path, values by their
// case-folded name, each keeping the spelling it was created with.
class RegistryStore::Hive
{
public:
    // A value keeps its name as first written; the map key that holds it is the folded form.
    struct Value
    {
        QString name;
        RegistryValue value;
    };
    struct Key
    {
        QString path;
        std::map<QString, Value> values;
        // What the store does not model is kept as it was read and written back
        // untouched: values of other types (REG_QWORD, REG_BINARY, ...), values
        // whose data does not fit their type, and members of the key it does
        // not know.
        std::vector<QJsonValue> otherValues;
        QJsonObject otherMembers;
    };

    // Keyed by the folded full path, such as "software\app". Create adds every parent as its own
    // entry, and std::map order makes Save write keys sorted by folded path.
    std::map<QString, Key> keys;
    // Keys whose path the store cannot take (a "/" in a name, an empty part)
    // and members of the file it does not know, kept the same way.
    std::vector<QJsonValue> otherKeys;
    QJsonObject otherMembers;

    bool Load(const QString& filePath);
    bool Save(const QString& filePath) const;

    // Case folding, not lower-casing, so names that differ only in case meet on one entry.
    static QString Fold(const QString& text) { return text.toCaseFolded(); }

    static QString OtherValueName(const QJsonValue& value)
    {
        return value.toObject().value(QLatin1String("name")).toString();
    }
    // Drops a value the store does not model, when a write or delete names it.
    static void EraseOtherValue(Key& key, const QString& valueName)
    {
        // Only entries whose name member is a string are matched; nameless ones are never dropped
        // here.
        const QString folded = Fold(valueName);
        std::erase_if(key.otherValues, [&](const QJsonValue& v) {
            return v.toObject().value(QLatin1String("name")).isString() && Fold(OtherValueName(v)) == folded;
        });
    }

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

    // Inserts each prefix of the path in turn and returns the last; every caller passes a
    // non-empty list. With "SOFTWARE" stored, parts ["Software", "App"] find that entry and create
    // "SOFTWARE\App".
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
constexpr int kFormat = 1;

// The parts of a valid key path; nullopt when it is not valid.
std::optional<QStringList> SplitKeyPath(const QString& keyPath)
{
    // One leading and one trailing backslash are dropped. "\Software\App\" gives ["Software",
    // "App"]. "" or "\" gives an empty list, meaning the hive's root. Two separators in a row
    // leave an empty part, which fails.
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

// The type names as they appear in the file; an enum value outside the three gives an empty name.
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

// An unknown type name gives nullopt, so Load keeps that value untouched among the other values.
std::optional<RegistryValueType> TypeFromName(const QString& name)
{
    for (auto type : {RegistryValueType::String, RegistryValueType::ExpandString, RegistryValueType::Dword}) {
        if (TypeName(type) == name)
            return type;
    }
    return std::nullopt;
}

// The store's lock file: shared for reads, exclusive for changes.
class FolderLock
{
public:
    // The lock file lives inside the folder. For that reason Read skips locking when the folder is
    // missing, and Change creates the folder before it locks.
    FolderLock(const QString& folder, bool exclusive)
        : m_lock(folder + QLatin1Char('/') + kLockFileName, LockFile::Wait::Block, exclusive)
    {
    }
    bool IsHeld() const { return m_lock.IsHeld(); }

private:
    LockFile m_lock;
};

// The store holds what the programs keep about the player: a folder of ours
// that others may enter (an older version, a hand-made folder) is closed.
void TightenFolder(const QString& folder)
{
    // lstat does not follow links, so a link is not a directory here and is left as it is. Only a
    // directory owned by the effective user with some group or other bit set is changed, 0755
    // becoming 0700, and the warning follows only a successful chmod.
    struct stat info {};
    const QByteArray native = QFile::encodeName(folder);
    if (::lstat(native.constData(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == ::geteuid() &&
        (info.st_mode & 077) != 0 && ::chmod(native.constData(), 0700) == 0)
        qWarning("<RegistryStore> %s was open to other users; now it is the owner's alone", qUtf8Printable(folder));
}

// A writer killed between writing and renaming leaves "<hive>.json.XXXXXX"
// beside the hive. Only a writer holding the store's lock makes one, so under
// the lock every such file is stale.
void RemoveStaleTemporaries(const QString& folder, const QString& hiveFileName)
{
    // After the hive file name there must be a dot and exactly six letters or digits.
    // "HKEY_CURRENT_USER.json.a1B2c3" is removed; "HKEY_CURRENT_USER.json.bak" is not.
    static const QRegularExpression suffix(QStringLiteral("^\\.[A-Za-z0-9]{6}$"));
    const QStringList entries = QDir(folder).entryList({hiveFileName + QStringLiteral(".*")},
                                                       QDir::Files | QDir::Hidden | QDir::System);
    for (const QString& name : entries) {
        if (suffix.match(name.mid(hiveFileName.size())).hasMatch())
            QFile::remove(folder + QLatin1Char('/') + name);
    }
}

QString HiveFilePath(const QString& folder, RegistryHive hive)
{
    // Files are named by the hive's long name, so "HKCU" and "HKEY_CURRENT_USER" both reach
    // "HKEY_CURRENT_USER.json".
    return folder + QLatin1Char('/') + RegistryStore::HiveName(hive) + QStringLiteral(".json");
}

} // namespace

QString RegistryStore::DefaultFolder()
{
    // A non-empty D7X_REGISTRY_DIR replaces the default folder. A relative value is made absolute
    // against the current directory at the time of the call.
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
    // One part of a key path: 1 to 255 characters, neither "." nor "..", with no separator of
    // either kind and no control character.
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
    // The root is matched ignoring case, in its long or short form: "hklm\Software\X" gives
    // LocalMachine and "Software\X". A root alone, as "HKCU", succeeds with an empty key path.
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
    // Either out pointer may be null when the caller only checks the path.
    if (hive)
        *hive = *found;
    if (keyPath)
        *keyPath = rest;
    return true;
}

bool RegistryStore::Hive::Load(const QString& filePath)
{
    // Cleared first so that a missing file, which is not an error, reads as an empty hive.
    keys.clear();
    otherKeys.clear();
    otherMembers = QJsonObject();
    QFile file(filePath);
    if (!file.exists())
        return true;
    if (!file.open(QIODevice::ReadOnly)) {
        qCritical("<RegistryStore> Error: cannot read %s", qUtf8Printable(filePath));
        return false;
    }
    QJsonParseError error {};
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) {
        qCritical("<RegistryStore> Error: %s is damaged (%s)", qUtf8Printable(filePath),
                 qUtf8Printable(error.errorString()));
        return false;
    }
    // A file of another format or shape is not ours to read or to replace:
    // read as empty, the next write would throw away all it holds.
    const QJsonObject root = document.object();
    const QJsonValue format = root.value(QLatin1String("format"));
    const QJsonValue keyList = root.value(QLatin1String("keys"));
    if (format.toDouble(-1) != kFormat || !(keyList.isArray() || keyList.isUndefined())) {
        qCritical("<RegistryStore> Error: %s is not a hive of format %d; it is left as it is and not written",
                 qUtf8Printable(filePath), kFormat);
        return false;
    }
    // Every root member except these two is kept, and Save puts each back beside them.
    otherMembers = root;
    otherMembers.remove(QLatin1String("format"));
    otherMembers.remove(QLatin1String("keys"));

    for (const QJsonValue& keyEntry : keyList.toArray()) {
        const QJsonObject keyObject = keyEntry.toObject();
        const auto parts = SplitKeyPath(keyObject.value(QLatin1String("path")).toString());
        const QJsonValue valueList = keyObject.value(QLatin1String("values"));
        // Kept verbatim: entries that are not objects, whose path is not a string or not a valid
        // path, that name the hive's root, or whose values member is neither an array nor absent.
        if (!keyEntry.isObject() || !keyObject.value(QLatin1String("path")).isString() || !parts || parts->isEmpty() ||
            !(valueList.isArray() || valueList.isUndefined())) {
            otherKeys.push_back(keyEntry);
            continue;
        }
        // Two entries with the same folded path merge into one key, and a later value with the
        // same folded name replaces an earlier one.
        Key& key = Create(*parts);
        for (auto it = keyObject.constBegin(); it != keyObject.constEnd(); ++it) {
            if (it.key() != QLatin1String("path") && it.key() != QLatin1String("values"))
                key.otherMembers.insert(it.key(), it.value());
        }
        for (const QJsonValue& valueEntry : valueList.toArray()) {
            const QJsonObject valueObject = valueEntry.toObject();
            const auto type = TypeFromName(valueObject.value(QLatin1String("type")).toString());
            const QJsonValue data = valueObject.value(QLatin1String("data"));
            const double number = data.toDouble(-1);
            // A DWORD needs a whole number from 0 to 4294967295; 1.5 fails because the cast back
            // gives 1. A string type needs string data.
            const bool fits = type && (*type == RegistryValueType::Dword
                                           ? data.isDouble() && number >= 0 && number <= 4294967295.0 &&
                                                 number == static_cast<double>(static_cast<std::uint32_t>(number))
                                           : data.isString());
            // The object must hold exactly the members name, type and data. A value with any extra
            // member is kept untouched rather than modelled, so that member is not lost.
            const bool known = valueEntry.isObject() && valueObject.size() == 3 &&
                               valueObject.value(QLatin1String("name")).isString() && fits;
            if (!known) {
                key.otherValues.push_back(valueEntry);
                continue;
            }
            Value value;
            value.name = valueObject.value(QLatin1String("name")).toString();
            value.value.type = *type;
            if (*type == RegistryValueType::Dword)
                value.value.dword = static_cast<std::uint32_t>(number);
            else
                value.value.text = data.toString().toStdWString();
            key.values[Fold(value.name)] = std::move(value);
        }
    }
    return true;
}

// Modelled values are written first, in folded-name order, then the kept ones. For keys and for
// the root, the kept members are copied first, so path, values, format and keys always carry the
// store's own data.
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
        for (const QJsonValue& other : key.otherValues)
            valueArray.append(other);
        QJsonObject keyObject = key.otherMembers;
        keyObject.insert(QLatin1String("path"), key.path);
        keyObject.insert(QLatin1String("values"), valueArray);
        keyArray.append(keyObject);
    }
    for (const QJsonValue& other : otherKeys)
        keyArray.append(other);
    QJsonObject root = otherMembers;
    root.insert(QLatin1String("format"), kFormat);
    root.insert(QLatin1String("keys"), keyArray);

    AtomicFile::Options options;
    // The hive file is readable and writable by its owner only.
    options.permissions = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
    QString error;
    if (!AtomicFile::WriteAll(filePath, QJsonDocument(root).toJson(QJsonDocument::Indented), options, &error)) {
        qCritical("<RegistryStore> Error: cannot replace %s (%s)", qUtf8Printable(filePath), qUtf8Printable(error));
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
    // When the lock is not held or the file cannot be loaded, the reader never runs. Callers then
    // return what they started with, such as nullopt or an empty list.
    if (!lock.IsHeld() || !loaded.Load(HiveFilePath(m_folder, hive)))
        return false;
    reader(loaded);
    return true;
}

// Steps run in this order: make the folder, close it to others, take the exclusive lock, clear
// stale temporaries, load, change, save. A failed load, or a change function returning false,
// leaves the file untouched.
bool RegistryStore::Change(RegistryHive hive, const std::function<bool(Hive&)>& change)
{
    if (!KnownFolders::MakePrivateFolder(m_folder)) {
        qCritical("<RegistryStore> Error: cannot create %s", qUtf8Printable(m_folder));
        return false;
    }
    TightenFolder(m_folder);
    FolderLock lock(m_folder, true);
    if (!lock.IsHeld())
        return false;
    const QString filePath = HiveFilePath(m_folder, hive);
    RemoveStaleTemporaries(m_folder, QFileInfo(filePath).fileName());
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
    // The empty path is the hive's root, which always exists.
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
    // The hive's root holds no values here.
    if (!parts || parts->isEmpty())
        return std::nullopt;
    std::optional<RegistryValue> result;
    Read(hive, [&](const Hive& loaded) {
        const Hive::Key* key = loaded.Find(parts->join(QLatin1Char('\\')));
        if (!key)
            return;
        // Value names are matched folded, so "Version" finds a value written as "VERSION".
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
    // WriteString stores the text with a NUL appended, so stored "abc" plus NUL reads back as
    // "abc". REG_EXPAND_SZ is returned as text too, unexpanded.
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
    // For keyPath "Software" the prefix is "software\". Stored keys "Software\App" and
    // "Software\App\Sub" then give only "App", the remainder with no further separator. The empty
    // path lists top-level keys. Names come from the stored spelling, and unmodelled keys are not
    // listed.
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
            // Both modelled values and kept values with a string name are listed; the unnamed
            // value appears as an empty name.
            for (const auto& [folded, value] : key->values)
                names.append(value.name);
            for (const QJsonValue& other : key->otherValues) {
                if (other.toObject().value(QLatin1String("name")).isString())
                    names.append(Hive::OtherValueName(other));
            }
        }
    });
    return names;
}

bool RegistryStore::CreateKey(RegistryHive hive, const QString& keyPath)
{
    const auto parts = SplitKeyPath(keyPath);
    if (!parts || parts->isEmpty())
        return false;
    // Parents are created too. A key that already exists is left as it is, though the file is
    // still rewritten.
    return Change(hive, [&](Hive& loaded) {
        loaded.Create(*parts);
        return true;
    });
}

bool RegistryStore::WriteValue(RegistryHive hive, const QString& keyPath, const QString& valueName,
                               const RegistryValue& value)
{
    const auto parts = SplitKeyPath(keyPath);
    // Value names longer than 16383 characters are refused before any file is touched.
    if (!parts || parts->isEmpty() || valueName.size() > 16383)
        return false;
    return Change(hive, [&](Hive& loaded) {
        Hive::Key& key = loaded.Create(*parts);
        // A kept value of the same name is dropped, so the saved file never holds the name twice.
        Hive::EraseOtherValue(key, valueName);
        auto [it, inserted] = key.values.try_emplace(Hive::Fold(valueName));
        // Only a new value takes this spelling: writing "version" over "Version" keeps "Version".
        if (inserted)
            it->second.name = valueName;
        it->second.value = value;
        return true;
    });
}

bool RegistryStore::WriteString(RegistryHive hive, const QString& keyPath, const QString& valueName,
                                const QString& text, RegistryValueType type)
{
    // A DWORD cannot be written as text; WriteDword stores those.
    if (type == RegistryValueType::Dword)
        return false;
    RegistryValue value;
    value.type = type;
    value.text = text.toStdWString();
    // The terminating NUL is stored with the text, and the readers here drop it again.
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
    // Checked first under the shared lock, so deleting a value that is not there succeeds without
    // creating the folder or rewriting the file.
    if (!ValueNames(hive, keyPath).contains(valueName, Qt::CaseInsensitive))
        return true;
    return Change(hive, [&](Hive& loaded) {
        if (Hive::Key* key = loaded.Find(parts->join(QLatin1Char('\\')))) {
            key->values.erase(Hive::Fold(valueName));
            Hive::EraseOtherValue(*key, valueName);
        }
        return true;
    });
}

bool RegistryStore::DeleteKey(RegistryHive hive, const QString& keyPath)
{
    const auto parts = SplitKeyPath(keyPath);
    if (!parts || parts->isEmpty())
        return false; // a hive's root is never deleted
    // As with values, a missing key succeeds with no write.
    if (!KeyExists(hive, keyPath))
        return true;
    const QString folded = Hive::Fold(parts->join(QLatin1Char('\\')));
    return Change(hive, [&](Hive& loaded) {
        for (auto it = loaded.keys.begin(); it != loaded.keys.end();) {
            // The subtree is matched by folded prefix plus a separator, so deleting "Software\App"
            // takes "Software\App\Sub" but not "Software\Apple". Kept unmodelled keys under it go
            // too, and the parents stay.
            if (it->first == folded || it->first.startsWith(folded + QLatin1Char('\\')))
                it = loaded.keys.erase(it);
            else
                ++it;
        }
        std::erase_if(loaded.otherKeys, [&](const QJsonValue& other) {
            const QString path = Hive::Fold(other.toObject().value(QLatin1String("path")).toString());
            return path == folded || path.startsWith(folded + QLatin1Char('\\'));
        });
        return true;
    });
}

} // namespace D7XPlatform
