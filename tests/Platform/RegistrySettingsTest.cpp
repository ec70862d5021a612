/*
 * Tests RegistrySettings, a settings view over one key of a RegistryStore. It is opened either
 * from a full path with a hive prefix or from organisation and application names. Values set
 * through it read back with names matched regardless of case, and integers are stored as DWORDs.
 * Numbers outside the DWORD range are refused. A path with an unknown hive, a "..", or no key
 * gives an invalid object that writes nothing. Each test uses its own store inside a TempFolder.
 */
#include "Platform/RegistrySettings.h"

#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

namespace {

using D7XPlatform::RegistrySettings;
using D7XPlatform::RegistryStore;
using D7XPlatform::RegistryValueType;

class RegistrySettingsTest : public ::testing::Test
{
protected:
    D7XTest::TempFolder m_folder;
    // Declared after m_folder, so the folder already exists when the store is built from its path;
    // members are constructed in declaration order.
    RegistryStore m_store {m_folder.filePath(QStringLiteral("Registry"))};
};

TEST_F(RegistrySettingsTest, AnUninstallEntryReadsBackWithItsTypes)
{
    RegistrySettings entry(
        QStringLiteral("HKEY_LOCAL_MACHINE\\SOFTWARE\\WOW6432Node\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\{game}"),
        m_store);
    ASSERT_TRUE(entry.IsValid());
    ASSERT_TRUE(entry.setValue(QStringLiteral("DisplayName"), QStringLiteral("Zarn Saga")));
    ASSERT_TRUE(entry.setValue(QStringLiteral("EstimatedSize"), 123456));
    ASSERT_TRUE(entry.setValue(QStringLiteral("NoModify"), true));
    ASSERT_TRUE(entry.setValue(QStringLiteral("Default"), QStringLiteral("unnamed")));

    // A lower-case name finds DisplayName, because names are matched regardless of case.
    EXPECT_EQ(entry.value(QStringLiteral("displayname")).toString(), QStringLiteral("Zarn Saga"));
    EXPECT_EQ(entry.value(QStringLiteral("EstimatedSize")), QVariant(123456));
    // A bool reads back as the text "true", not as 1.
    EXPECT_EQ(entry.value(QStringLiteral("NoModify")).toString(), QStringLiteral("true"));
    EXPECT_EQ(entry.value(QStringLiteral("Missing"), QStringLiteral("fallback")).toString(), QStringLiteral("fallback"));
    // Default maps to the key's unnamed value, as the ReadString call with an empty name below
    // shows.
    EXPECT_TRUE(entry.contains(QStringLiteral("Default")));

    // The store sees the same values under their Windows types.
    const QString key = QStringLiteral("SOFTWARE\\WOW6432Node\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\{game}");
    EXPECT_EQ(m_store.ReadValue(HKEY_LOCAL_MACHINE, key, QStringLiteral("EstimatedSize"))->type, RegistryValueType::Dword);
    EXPECT_EQ(m_store.ReadString(HKEY_LOCAL_MACHINE, key, QString()), QStringLiteral("unnamed"));
    // childKeys lists the four values set above, Default included.
    EXPECT_EQ(entry.childKeys().size(), 4);

    ASSERT_TRUE(entry.remove(QStringLiteral("NoModify")));
    EXPECT_FALSE(entry.contains(QStringLiteral("NoModify")));
    // Removing the empty name deletes the whole key along with its values.
    ASSERT_TRUE(entry.remove(QString()));
    EXPECT_FALSE(m_store.KeyExists(HKEY_LOCAL_MACHINE, key));
}

// A number no DWORD holds is refused at the write, never kept as something else.
TEST_F(RegistrySettingsTest, AnOutOfRangeDwordIsRefused)
{
    RegistrySettings entry(QStringLiteral("HKEY_CURRENT_USER\\SOFTWARE\\Numbers"), m_store);
    // 2^32 is one past the largest unsigned 32-bit value, -2^31-1 is one below the smallest signed
    // one, and 2^40 is far past both.
    for (const qlonglong number : {qlonglong(1) << 32, -(qlonglong(1) << 31) - 1, qlonglong(1) << 40}) {
        EXPECT_FALSE(entry.setValue(QStringLiteral("N"), number)) << number;
        // A refused write leaves no value under N.
        EXPECT_FALSE(entry.contains(QStringLiteral("N"))) << number;
    }
    // Values from -2^31 up to 2^32-1 are accepted, so 4294967295 is stored and so is -1 on the
    // next line.
    EXPECT_TRUE(entry.setValue(QStringLiteral("N"), qlonglong(4294967295)));
    EXPECT_TRUE(entry.setValue(QStringLiteral("M"), -1));
}

TEST_F(RegistrySettingsTest, OrganisationAndApplicationNameTheUsersSoftwareKey)
{
    RegistrySettings settings(QStringLiteral("Drevix"), QStringLiteral("D7XLauncher"), m_store);
    // The dots stay inside the value name; they are not turned into key separators.
    ASSERT_TRUE(settings.setValue(QStringLiteral("D7XLauncher.Cache.LauncherProductMode"), QStringLiteral("REAL")));
    // The slash creates a subkey, so Nested is stored under Sub and childGroups lists Sub.
    ASSERT_TRUE(settings.setValue(QStringLiteral("Sub/Nested"), 7));
    EXPECT_EQ(m_store.ReadString(HKEY_CURRENT_USER, QStringLiteral("SOFTWARE\\Drevix\\D7XLauncher"),
                                 QStringLiteral("D7XLauncher.Cache.LauncherProductMode")),
              QStringLiteral("REAL"));
    EXPECT_EQ(settings.childGroups(), QStringList {QStringLiteral("Sub")});
    EXPECT_EQ(settings.value(QStringLiteral("Sub/Nested")).toInt(), 7);
}

TEST_F(RegistrySettingsTest, PathsFromOutsideCannotLeaveTheirKey)
{
    // HKEY_USERS is not an accepted hive, ".." would climb out of SOFTWARE, a bare hive has no
    // key, and "nonsense" has no hive.
    for (const char* path : {"HKEY_USERS\\x", "HKLM\\SOFTWARE\\..\\SAM", "HKLM", "nonsense"}) {
        RegistrySettings settings(QString::fromLatin1(path), m_store);
        EXPECT_FALSE(settings.IsValid()) << path;
        EXPECT_FALSE(settings.setValue(QStringLiteral("v"), 1)) << path;
    }
    RegistrySettings entry(QStringLiteral("HKLM\\SOFTWARE\\Game"), m_store);
    // A ".." inside a value path is refused just as it is in the key path.
    EXPECT_FALSE(entry.setValue(QStringLiteral("../Other/v"), 1));
    // An organisation name of ".." is refused as well, since it becomes a key name.
    EXPECT_FALSE(RegistrySettings(QStringLiteral(".."), QStringLiteral("x"), m_store).IsValid());
}

} // namespace
