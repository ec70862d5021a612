#include "Platform/AutostartEntry.h"

#include "Platform/DesktopEntry.h"
#include "tests/support/TempFolder.h"

#include <QFileInfo>

#include <gtest/gtest.h>

namespace {

using namespace D7XPlatform;
using D7XTest::TempFolder;

TEST(AutostartEntryTest, EnableWritesEntryDisableRemovesIt)
{
    TempFolder folder;
    qputenv("XDG_CONFIG_HOME", folder.path().toUtf8());
    const QString program = QStringLiteral("/home/p/My Launcher/D7XLauncher");

    ASSERT_TRUE(AutostartEntry::Enable(QStringLiteral("D7XLauncherAutoStart"), QStringLiteral("Drevix Launcher"),
                                       {program}));
    const QString path = folder.path() + QStringLiteral("/autostart/D7XLauncherAutoStart.desktop");
    EXPECT_EQ(AutostartEntry::FilePath(QStringLiteral("D7XLauncherAutoStart")), path);
    const std::optional<DesktopEntry> entry = ReadDesktopEntryFile(path);
    ASSERT_TRUE(entry.has_value());
    EXPECT_EQ(entry->type, DesktopEntry::Type::Application);
    EXPECT_EQ(entry->exec, QStringList{program});
    EXPECT_TRUE(entry->autostartEnabled);

    EXPECT_TRUE(AutostartEntry::Disable(QStringLiteral("D7XLauncherAutoStart")));
    EXPECT_FALSE(QFileInfo::exists(path));
    EXPECT_FALSE(AutostartEntry::Disable(QStringLiteral("D7XLauncherAutoStart")));
    qunsetenv("XDG_CONFIG_HOME");
}

TEST(AutostartEntryTest, NamesThatAreNotFileNamesAreRefused)
{
    for (const char* name : {"", ".", "..", "a/b", "../x"})
        EXPECT_TRUE(AutostartEntry::FilePath(QString::fromUtf8(name)).isEmpty()) << name;
    EXPECT_FALSE(AutostartEntry::Enable(QStringLiteral("../escape"), QStringLiteral("x"), {QStringLiteral("/bin/true")}));
}

} // namespace
