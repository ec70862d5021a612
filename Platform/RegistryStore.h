#pragma once

#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace D7XPlatform {

// The three registry roots the programs use.
enum class RegistryHive {
    CurrentUser,
    LocalMachine,
    ClassesRoot,
};

// Numbered as Windows numbers them, so stored files and logs read the same way.
enum class RegistryValueType : std::uint32_t {
    String = 1,       // REG_SZ
    ExpandString = 2, // REG_EXPAND_SZ
    Dword = 4,        // REG_DWORD
};

// One value as the registry keeps it. A string value holds its UTF-16 data as
// written, terminating NUL included (WriteString adds one, as RegSetValueExW
// callers do), so readers see exactly what a Windows reader would.
struct RegistryValue
{
    RegistryValueType type = RegistryValueType::String;
    std::wstring text;
    std::uint32_t dword = 0;

    bool operator==(const RegistryValue&) const = default;
};

// The Windows registry as files: one JSON file per hive under one folder shared
// by the four programs. Key paths are backslash-separated and compared without
// regard to case ("SOFTWARE\\Drevix" and "Software\\drevix" are one key), as are
// value names; the first spelling of a key is kept. Every operation takes an
// inter-process lock on the folder (shared to read, exclusive to change) and a
// change replaces the hive file atomically, so programs writing at once lose
// nothing. Files are private to the user (0600 in a 0700 folder).
class RegistryStore
{
public:
    // $D7X_REGISTRY_DIR when set (tests give each case its own folder), otherwise
    // KnownFolders::DrevixDataFolder() + "/Registry".
    static QString DefaultFolder();

    explicit RegistryStore(QString folder = DefaultFolder());

    QString Folder() const { return m_folder; }

    // A key path is valid when every part between backslashes is a valid key
    // name; one leading and one trailing backslash are tolerated
    // ("SOFTWARE\\Drevix\\D7XLauncher\\"). The empty path is the hive's root.
    static bool IsValidKeyPath(const QString& keyPath);
    // One key name, e.g. an app id that came from outside: not empty, not "." or
    // "..", no backslash, slash or control character, at most 255 characters.
    static bool IsValidKeyName(const QString& name);
    // Splits "HKEY_LOCAL_MACHINE\\SOFTWARE\\..." (or HKLM, HKCU, HKCR) into hive
    // and key path; false for an unknown root or an invalid path.
    static bool SplitFullPath(const QString& fullPath, RegistryHive* hive, QString* keyPath);
    static QString HiveName(RegistryHive hive);

    bool KeyExists(RegistryHive hive, const QString& keyPath) const;
    std::optional<RegistryValue> ReadValue(RegistryHive hive, const QString& keyPath, const QString& valueName) const;
    // The text of a REG_SZ or REG_EXPAND_SZ value without its terminating NULs.
    std::optional<QString> ReadString(RegistryHive hive, const QString& keyPath, const QString& valueName) const;
    std::optional<std::uint32_t> ReadDword(RegistryHive hive, const QString& keyPath, const QString& valueName) const;
    QStringList SubKeyNames(RegistryHive hive, const QString& keyPath) const;
    QStringList ValueNames(RegistryHive hive, const QString& keyPath) const;

    // Writers create the key and its missing parents. All return false when the
    // path is invalid or the file could not be replaced; nothing is then changed.
    bool CreateKey(RegistryHive hive, const QString& keyPath);
    bool WriteValue(RegistryHive hive, const QString& keyPath, const QString& valueName, const RegistryValue& value);
    bool WriteString(RegistryHive hive, const QString& keyPath, const QString& valueName, const QString& text,
                     RegistryValueType type = RegistryValueType::String);
    bool WriteDword(RegistryHive hive, const QString& keyPath, const QString& valueName, std::uint32_t value);
    // True when the value is gone afterwards (also when it never existed).
    bool DeleteValue(RegistryHive hive, const QString& keyPath, const QString& valueName);
    // Removes the key with all its sub-keys and values; true when it is gone.
    bool DeleteKey(RegistryHive hive, const QString& keyPath);

private:
    class Hive;
    bool Read(RegistryHive hive, const std::function<void(const Hive&)>& reader) const;
    bool Change(RegistryHive hive, const std::function<bool(Hive&)>& change);

    QString m_folder;
};

} // namespace D7XPlatform

// The Win32 names of the roots, for code that reads as the Windows original does
// (ReadRegistryString(HKEY_CURRENT_USER, ...)).
using HKEY = D7XPlatform::RegistryHive;
inline constexpr HKEY HKEY_CURRENT_USER = D7XPlatform::RegistryHive::CurrentUser;
inline constexpr HKEY HKEY_LOCAL_MACHINE = D7XPlatform::RegistryHive::LocalMachine;
inline constexpr HKEY HKEY_CLASSES_ROOT = D7XPlatform::RegistryHive::ClassesRoot;
