/*
 * Tests RegistryStore, which keeps registry-like hives as one JSON file per hive in a folder and
 * reads, writes and deletes typed values under backslash-separated key paths. The tests cover
 * case-insensitive paths and names that keep their first spelling, and exact data that survives a
 * second store on the same folder. They also cover private file modes, path validation, splitting
 * full paths, subtree deletion, and leaving damaged or foreign hive files untouched. Further tests
 * check that content the store does not model is kept, that stale temporaries are removed, and
 * that no writes are lost when two helper processes write at once. The folder can be chosen
 * through the environment.
 */
#include "Platform/RegistryStore.h"

#include "tests/support/ChildLifetime.h"
#include "tests/support/TempFolder.h"
#include "tests/support/TestPaths.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QProcess>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

using D7XPlatform::RegistryStore;
using D7XPlatform::RegistryValue;
using D7XPlatform::RegistryValueType;

class RegistryStoreTest : public ::testing::Test
{
protected:
    D7XTest::TempFolder m_folder;
    // Each test gets a fresh store inside its own temporary folder, so no hive carries over from
    // one test to the next.
    RegistryStore m_store {m_folder.filePath(QStringLiteral("Registry"))};
};

TEST_F(RegistryStoreTest, KeyPathsAndValueNamesIgnoreCaseAndKeepTheirFirstSpelling)
{
    // The trailing backslash is accepted and ignored: the read below, without it and in other
    // cases, still finds the value.
    ASSERT_TRUE(m_store.WriteString(HKEY_CURRENT_USER, QStringLiteral("SOFTWARE\\Drevix\\D7XLauncher\\"),
                                    QStringLiteral("LastLauncherArgument"), QStringLiteral("--mode=gpg")));
    EXPECT_EQ(m_store.ReadString(HKEY_CURRENT_USER, QStringLiteral("Software\\drevix\\d7xlauncher"),
                                 QStringLiteral("lastlauncherargument")),
              QStringLiteral("--mode=gpg"));

    // Other spellings reach the same key and value and replace the data, but the listings below
    // still show the first spelling.
    ASSERT_TRUE(m_store.WriteString(HKEY_CURRENT_USER, QStringLiteral("software\\DREVIX\\D7XLAUNCHER"),
                                    QStringLiteral("LASTLAUNCHERARGUMENT"), QStringLiteral("second")));
    EXPECT_EQ(m_store.SubKeyNames(HKEY_CURRENT_USER, QStringLiteral("SOFTWARE")), QStringList {QStringLiteral("Drevix")});
    EXPECT_EQ(m_store.ValueNames(HKEY_CURRENT_USER, QStringLiteral("Software\\Drevix\\D7XLauncher")),
              QStringList {QStringLiteral("LastLauncherArgument")});
    EXPECT_EQ(m_store.ReadString(HKEY_CURRENT_USER, QStringLiteral("SOFTWARE\\Drevix\\D7XLauncher"),
                                 QStringLiteral("LastLauncherArgument")),
              QStringLiteral("second"));
    // Hives are separate.
    EXPECT_FALSE(m_store.KeyExists(HKEY_LOCAL_MACHINE, QStringLiteral("SOFTWARE\\Drevix")));
}

TEST_F(RegistryStoreTest, ValuesKeepTheirTypeAndExactDataAcrossStores)
{
    const QString key = QStringLiteral("SOFTWARE\\Types");
    // Three wide characters, two of them NUL, so the data has to be kept whole and not cut at the
    // first NUL.
    RegistryValue twoNuls {RegistryValueType::String, std::wstring(L"a\0\0", 3), 0};
    ASSERT_TRUE(m_store.WriteValue(HKEY_LOCAL_MACHINE, key, QStringLiteral("TwoNuls"), twoNuls));
    ASSERT_TRUE(m_store.WriteString(HKEY_LOCAL_MACHINE, key, QStringLiteral("Expand"), QStringLiteral("%HOME%/x"),
                                    RegistryValueType::ExpandString));
    ASSERT_TRUE(m_store.WriteDword(HKEY_LOCAL_MACHINE, key, QStringLiteral("Size"), 0xFFFFFFFFu));
    ASSERT_TRUE(m_store.WriteString(HKEY_LOCAL_MACHINE, key, QStringLiteral("Unicode"), QStringLiteral("게임 \U0001F3AE")));

    // A fresh store object on the same folder, so these checks cover what reached the files.
    const RegistryStore reopened(m_store.Folder());
    EXPECT_EQ(reopened.ReadValue(HKEY_LOCAL_MACHINE, key, QStringLiteral("TwoNuls")), twoNuls);
    const auto expand = reopened.ReadValue(HKEY_LOCAL_MACHINE, key, QStringLiteral("Expand"));
    ASSERT_TRUE(expand);
    EXPECT_EQ(expand->type, RegistryValueType::ExpandString);
    // Through WriteString the 8-character text is stored with one terminating NUL, 9 wide
    // characters in all. The value written through WriteValue is kept exactly as given, with no
    // NUL added.
    EXPECT_EQ(expand->text, std::wstring(L"%HOME%/x\0", 9));
    EXPECT_EQ(reopened.ReadDword(HKEY_LOCAL_MACHINE, key, QStringLiteral("Size")), 0xFFFFFFFFu);
    // Reads are typed: a DWORD does not read as a string, and a string does not read as a DWORD.
    EXPECT_FALSE(reopened.ReadString(HKEY_LOCAL_MACHINE, key, QStringLiteral("Size")));
    EXPECT_FALSE(reopened.ReadDword(HKEY_LOCAL_MACHINE, key, QStringLiteral("Expand")));
    EXPECT_EQ(reopened.ReadString(HKEY_LOCAL_MACHINE, key, QStringLiteral("Unicode")), QStringLiteral("게임 \U0001F3AE"));
}

TEST_F(RegistryStoreTest, FilesArePrivateToTheUser)
{
    ASSERT_TRUE(m_store.WriteDword(HKEY_CURRENT_USER, QStringLiteral("A"), QStringLiteral("V"), 1));
    // 0x0077 covers Qt's group and other permission bits, so the folder must grant them nothing.
    EXPECT_EQ(QFileInfo(m_store.Folder()).permissions() & 0x0077, 0);
    const QFileInfo hive(m_store.Folder() + QStringLiteral("/HKEY_CURRENT_USER.json"));
    ASSERT_TRUE(hive.exists());
    // Owner read and write only. Qt also reports the owner bits as User bits when the current user
    // owns the file.
    EXPECT_EQ(hive.permissions(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser
                                      | QFileDevice::WriteUser);
}

TEST_F(RegistryStoreTest, InvalidKeyPathsAreRefusedAndWriteNothing)
{
    // Each path is refused: a "..", a "." part, a slash, the empty part made by a doubled
    // backslash, a newline, and a single 256-character part.
    const QStringList invalid {
        QStringLiteral("SOFTWARE\\..\\Other"), QStringLiteral("SOFTWARE\\."), QStringLiteral("SOFTWARE\\a/b"),
        QStringLiteral("SOFTWARE\\\\Twice"), QStringLiteral("SOFTWARE\\new\nline"), QString(256, QLatin1Char('k')),
    };
    for (const QString& path : invalid) {
        SCOPED_TRACE(path.toStdString());
        EXPECT_FALSE(RegistryStore::IsValidKeyPath(path));
        EXPECT_FALSE(m_store.WriteString(HKEY_CURRENT_USER, path, QStringLiteral("v"), QStringLiteral("x")));
        EXPECT_FALSE(m_store.ReadValue(HKEY_CURRENT_USER, path, QStringLiteral("v")));
    }
    // None of the refused writes created the hive file.
    EXPECT_FALSE(QFileInfo::exists(m_store.Folder() + QStringLiteral("/HKEY_CURRENT_USER.json")));

    EXPECT_TRUE(RegistryStore::IsValidKeyName(QStringLiteral("{com.drevix.game-1}")));
    // A key name is a single part, so the empty name, dot names, either separator and a tab are
    // all refused.
    for (const char* name : {"", ".", "..", "a\\b", "a/b", "tab\there"})
        EXPECT_FALSE(RegistryStore::IsValidKeyName(QString::fromUtf8(name))) << name;
}

TEST_F(RegistryStoreTest, FullPathsNameTheirHive)
{
    D7XPlatform::RegistryHive hive {};
    QString key;
    // The long hive name is split off and the rest comes back as the key path, without a leading
    // backslash.
    ASSERT_TRUE(RegistryStore::SplitFullPath(
        QStringLiteral("HKEY_LOCAL_MACHINE\\SOFTWARE\\WOW6432Node\\Uninstall\\{game}"), &hive, &key));
    EXPECT_EQ(hive, HKEY_LOCAL_MACHINE);
    EXPECT_EQ(key, QStringLiteral("SOFTWARE\\WOW6432Node\\Uninstall\\{game}"));
    // Short, lower-case hive names are accepted too.
    ASSERT_TRUE(RegistryStore::SplitFullPath(QStringLiteral("hkcr\\drevixlauncher\\Shell\\Open\\Command"), &hive, &key));
    EXPECT_EQ(hive, HKEY_CLASSES_ROOT);
    // HKEY_USERS is not mapped, and ".." is still checked in the key part of a full path.
    EXPECT_FALSE(RegistryStore::SplitFullPath(QStringLiteral("HKEY_USERS\\S-1"), &hive, &key));
    EXPECT_FALSE(RegistryStore::SplitFullPath(QStringLiteral("HKLM\\SOFTWARE\\..\\x"), &hive, &key));
}

TEST_F(RegistryStoreTest, DeletingAKeyTakesItsSubtreeAndNothingElse)
{
    // GameTwo starts with the same letters as Game, so deletion must match whole path parts, not
    // string prefixes.
    for (const char* path : {"Root\\Game", "Root\\Game\\Sub", "Root\\GameTwo"})
        ASSERT_TRUE(m_store.WriteDword(HKEY_CURRENT_USER, QString::fromLatin1(path), QStringLiteral("V"), 1));
    ASSERT_TRUE(m_store.DeleteKey(HKEY_CURRENT_USER, QStringLiteral("ROOT\\game")));
    EXPECT_FALSE(m_store.KeyExists(HKEY_CURRENT_USER, QStringLiteral("Root\\Game")));
    EXPECT_FALSE(m_store.KeyExists(HKEY_CURRENT_USER, QStringLiteral("Root\\Game\\Sub")));
    EXPECT_TRUE(m_store.KeyExists(HKEY_CURRENT_USER, QStringLiteral("Root\\GameTwo")));
    // Deleting a missing key succeeds, because the result is the same: the key is absent.
    EXPECT_TRUE(m_store.DeleteKey(HKEY_CURRENT_USER, QStringLiteral("Root\\Missing")));

    // Value names ignore case on delete as well, and the key remains afterwards with no values.
    ASSERT_TRUE(m_store.DeleteValue(HKEY_CURRENT_USER, QStringLiteral("Root\\GameTwo"), QStringLiteral("v")));
    EXPECT_FALSE(m_store.ReadValue(HKEY_CURRENT_USER, QStringLiteral("Root\\GameTwo"), QStringLiteral("V")));
    EXPECT_TRUE(m_store.KeyExists(HKEY_CURRENT_USER, QStringLiteral("Root\\GameTwo")));
}

TEST_F(RegistryStoreTest, ADamagedHiveIsNeitherReadNorReplaced)
{
    const QByteArray damaged = "{\"keys\": [ broken";
    m_folder.writeFile(QStringLiteral("Registry/HKEY_CURRENT_USER.json"), damaged);
    // The write fails instead of treating the file as an empty hive, the read fails too, and the
    // bytes on disk stay as they were.
    EXPECT_FALSE(m_store.WriteDword(HKEY_CURRENT_USER, QStringLiteral("A"), QStringLiteral("V"), 1));
    EXPECT_FALSE(m_store.ReadDword(HKEY_CURRENT_USER, QStringLiteral("A"), QStringLiteral("V")));
    EXPECT_EQ(m_folder.readFile(QStringLiteral("Registry/HKEY_CURRENT_USER.json")), damaged);
}

// Valid JSON that is not a hive of the store's format is left alone: neither
// read as an empty hive nor replaced by the next write.
TEST_F(RegistryStoreTest, AHiveOfAnotherFormatOrShapeIsNeitherReadNorReplaced)
{
    // Each one is foreign for its own reason: an unknown format number, no format member, keys
    // given as an object, and none of the expected members.
    const QByteArray foreign[] = {
        R"({"format": 2, "keys": [{"path": "A", "values": [{"name": "V", "type": "REG_DWORD", "data": 1}]}]})",
        R"({"keys": [{"path": "A", "values": []}]})",
        R"({"format": 1, "keys": {"A": {"V": 1}}})",
        R"({"hive": "HKCU", "entries": []})",
    };
    for (const QByteArray& text : foreign) {
        SCOPED_TRACE(text.toStdString());
        m_folder.writeFile(QStringLiteral("Registry/HKEY_CURRENT_USER.json"), text);
        // No key is read from a foreign file, so the store does not treat it as empty either.
        EXPECT_FALSE(m_store.KeyExists(HKEY_CURRENT_USER, QStringLiteral("A")));
        EXPECT_FALSE(m_store.WriteDword(HKEY_CURRENT_USER, QStringLiteral("B"), QStringLiteral("V"), 1));
        EXPECT_EQ(m_folder.readFile(QStringLiteral("Registry/HKEY_CURRENT_USER.json")), text);
    }
}

// Value types the store does not model, data that does not fit its type, key
// paths it cannot take and members it does not know all survive a write of
// something else, byte for byte.
TEST_F(RegistryStoreTest, WhatTheStoreDoesNotModelSurvivesAnUnrelatedWrite)
{
    // QJsonObject keeps members sorted, so the file is already in the form a rewrite produces and
    // the byte comparison below can be exact. Some entries use types the store does not model,
    // hold data unfit for their type, have a slash in the path, carry extra members, or are not
    // keys at all.
    const QByteArray hive = QJsonDocument::fromJson(R"({
        "comment": "made by another tool",
        "format": 1,
        "keys": [
            {"path": "SOFTWARE", "values": []},
            {"owner": "tool", "path": "SOFTWARE\\Game", "values": [
                {"data": "kept", "name": "Name", "type": "REG_SZ"},
                {"data": 9007199254740993, "name": "Big", "type": "REG_QWORD"},
                {"data": "00ff10", "name": "Blob", "type": "REG_BINARY"},
                {"data": 4294967296, "name": "TooBig", "type": "REG_DWORD"},
                {"data": -1, "name": "Negative", "type": "REG_DWORD"},
                {"data": "7", "name": "TextDword", "type": "REG_DWORD"},
                {"data": 1, "name": "Extra", "note": "x", "type": "REG_DWORD"}
            ]},
            {"path": "SOFTWARE\\Slash/Key", "values": [{"data": 1, "name": "V", "type": "REG_DWORD"}]},
            "not even a key"
        ]
    })").toJson(QJsonDocument::Indented);
    ASSERT_FALSE(hive.isEmpty());
    m_folder.writeFile(QStringLiteral("Registry/HKEY_LOCAL_MACHINE.json"), hive);

    EXPECT_EQ(m_store.ReadString(HKEY_LOCAL_MACHINE, QStringLiteral("SOFTWARE\\Game"), QStringLiteral("Name")),
              QStringLiteral("kept"));
    // Big cannot be read as a value, yet it still has to be written back unchanged.
    EXPECT_FALSE(m_store.ReadValue(HKEY_LOCAL_MACHINE, QStringLiteral("SOFTWARE\\Game"), QStringLiteral("Big")));
    // Blob is listed even though its type is not modelled.
    EXPECT_TRUE(m_store.ValueNames(HKEY_LOCAL_MACHINE, QStringLiteral("SOFTWARE\\Game")).contains(QStringLiteral("Blob")));

    ASSERT_TRUE(m_store.WriteString(HKEY_LOCAL_MACHINE, QStringLiteral("SOFTWARE\\Game"), QStringLiteral("Added"),
                                    QStringLiteral("new")));
    ASSERT_TRUE(m_store.DeleteValue(HKEY_LOCAL_MACHINE, QStringLiteral("SOFTWARE\\Game"), QStringLiteral("Added")));
    // After adding and removing a value, the file is byte-identical to what was loaded, so every
    // entry the store could not model was kept as it stood.
    EXPECT_EQ(m_folder.readFile(QStringLiteral("Registry/HKEY_LOCAL_MACHINE.json")).toStdString(), hive.toStdString());

    // A value the store writes under a name it did not model replaces it.
    ASSERT_TRUE(m_store.WriteDword(HKEY_LOCAL_MACHINE, QStringLiteral("SOFTWARE\\Game"), QStringLiteral("blob"), 3));
    EXPECT_EQ(m_store.ReadDword(HKEY_LOCAL_MACHINE, QStringLiteral("SOFTWARE\\Game"), QStringLiteral("Blob")), 3u);
    // The two counts sum to 1, so the replaced value is listed once, under a single spelling.
    EXPECT_EQ(m_store.ValueNames(HKEY_LOCAL_MACHINE, QStringLiteral("SOFTWARE\\Game")).count(QStringLiteral("Blob"))
                  + m_store.ValueNames(HKEY_LOCAL_MACHINE, QStringLiteral("SOFTWARE\\Game")).count(QStringLiteral("blob")),
              1);
}

// A writer killed before its rename leaves a temporary file beside the hive;
// the next writer removes it, and nothing else. A store folder others may
// enter is closed.
TEST_F(RegistryStoreTest, StaleTemporariesGoAndALooseFolderIsClosed)
{
    // Named like a leftover temporary of this hive: the hive file name, a dot and a short suffix.
    // The next write must delete it.
    const QString stale = m_folder.writeFile(QStringLiteral("Registry/HKEY_CURRENT_USER.json.Ab3xYz"), "{\"format\": 1");
    // Also starts with the hive file name but has a longer dotted suffix; it must survive the
    // write.
    const QString other = m_folder.writeFile(QStringLiteral("Registry/HKEY_CURRENT_USER.json.notes.txt"), "mine");
    // Opens the folder to group and others so the write has to close it again.
    ASSERT_EQ(::chmod(QFile::encodeName(m_store.Folder()).constData(), 0755), 0);
    ASSERT_TRUE(m_store.WriteDword(HKEY_CURRENT_USER, QStringLiteral("A"), QStringLiteral("V"), 1));
    EXPECT_FALSE(QFileInfo::exists(stale));
    EXPECT_TRUE(QFileInfo::exists(other));
    EXPECT_EQ(QFileInfo(m_store.Folder()).permissions() & 0x0077, 0);
}

TEST_F(RegistryStoreTest, TwoProcessesWritingAtOnceLoseNothing)
{
    // Enough writes per process that the two runs overlap.
    constexpr int kPerProcess = 150;
    const QString helper = D7XTest::TestProgramDir() + QStringLiteral("/PlatformTestHelper");
    QProcess first;
    QProcess second;
    const QString key = QStringLiteral("SOFTWARE\\Shared");
    D7XTest::EndWithTestProgram(first);
    D7XTest::EndWithTestProgram(second);
    // The arguments are the helper mode, the store folder, the key, a name prefix and a count. The
    // values checked below are named by the prefix followed by the index, such as first0 through
    // first149.
    first.start(helper, {QStringLiteral("registry-write"), m_store.Folder(), key, QStringLiteral("first"),
                         QString::number(kPerProcess)});
    second.start(helper, {QStringLiteral("registry-write"), m_store.Folder(), key, QStringLiteral("second"),
                          QString::number(kPerProcess)});
    // Each helper gets at most a minute.
    ASSERT_TRUE(first.waitForFinished(60000));
    ASSERT_TRUE(second.waitForFinished(60000));
    ASSERT_EQ(first.exitCode(), 0) << first.readAllStandardError().toStdString();
    ASSERT_EQ(second.exitCode(), 0) << second.readAllStandardError().toStdString();

    const QStringList names = m_store.ValueNames(HKEY_CURRENT_USER, key);
    // 300 names in total, so a write lost to a concurrent rewrite of the hive would show up as a
    // shortfall.
    EXPECT_EQ(names.size(), 2 * kPerProcess);
    for (int i = 0; i < kPerProcess; ++i) {
        EXPECT_TRUE(names.contains(QStringLiteral("first%1").arg(i)));
        EXPECT_TRUE(names.contains(QStringLiteral("second%1").arg(i)));
    }
}

TEST(RegistryStoreDefaults, TheEnvironmentChoosesTheFolder)
{
    D7XTest::TempFolder folder;
    // When D7X_REGISTRY_DIR is set, it is used as the folder itself.
    qputenv("D7X_REGISTRY_DIR", folder.path().toUtf8());
    EXPECT_EQ(RegistryStore::DefaultFolder(), folder.path());
    qunsetenv("D7X_REGISTRY_DIR");
    // With that variable unset, the folder is a fixed subpath under XDG_DATA_HOME.
    qputenv("XDG_DATA_HOME", folder.path().toUtf8());
    EXPECT_EQ(RegistryStore::DefaultFolder(), folder.path() + QStringLiteral("/Drevix/Registry"));
}

} // namespace
