#include "Platform/KnownFolders.h"

#include "tests/support/TempFolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <unistd.h>

namespace D7XPlatform::KnownFolders {
namespace {

TEST(KnownFolders, RuntimeFolderIsAPrivateFolderOfOurs)
{
    D7XTest::TempFolder folder;
    const QString runtime = folder.makeFolder(QStringLiteral("run"));
    ASSERT_TRUE(QFile::setPermissions(runtime, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
    qputenv("XDG_RUNTIME_DIR", runtime.toUtf8());
    EXPECT_EQ(RuntimeFolder(), runtime);

    // A runtime folder others may enter is not used; the private fallback is.
    ASSERT_TRUE(QFile::setPermissions(runtime, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
                                                   | QFileDevice::ReadOther | QFileDevice::ExeOther));
    const QString fallback = QStringLiteral("/tmp/drevix-%1").arg(::geteuid());
    EXPECT_EQ(RuntimeFolder(), fallback);
    qunsetenv("XDG_RUNTIME_DIR");
    EXPECT_EQ(RuntimeFolder(), fallback);
    EXPECT_TRUE(QFileInfo(fallback).isDir());
    EXPECT_EQ(QFileInfo(fallback).permissions() & 0x0077, 0);
}

TEST(KnownFolders, DataFoldersFollowXdgDataHome)
{
    D7XTest::TempFolder folder;
    qputenv("XDG_DATA_HOME", folder.path().toUtf8());
    EXPECT_EQ(UserDataFolder(), folder.path());
    EXPECT_EQ(ProgramDataFolder(), folder.path() + QStringLiteral("/Drevix/ProgramData"));
    qputenv("XDG_DATA_HOME", "relative/ignored");
    EXPECT_EQ(UserDataFolder(), QDir::homePath() + QStringLiteral("/.local/share"));
}

TEST(KnownFolders, DesktopComesFromUserDirsWithAHomeFallback)
{
    D7XTest::TempFolder folder;
    qputenv("XDG_CONFIG_HOME", folder.path().toUtf8());
    EXPECT_EQ(DesktopFolder(), QDir::homePath() + QStringLiteral("/Desktop"));
    folder.writeFile(QStringLiteral("user-dirs.dirs"),
                     "# written by xdg-user-dirs-update\nXDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\n");
    EXPECT_EQ(DesktopFolder(), QDir::homePath() + QStringLiteral("/Schreibtisch"));
    folder.writeFile(QStringLiteral("user-dirs.dirs"), "XDG_DESKTOP_DIR=\"/srv/desk\"\n");
    EXPECT_EQ(DesktopFolder(), QStringLiteral("/srv/desk"));
}

TEST(KnownFolders, MakePrivateFolderCreatesParentsClosed)
{
    D7XTest::TempFolder folder;
    const QString deep = folder.filePath(QStringLiteral("a/b/c"));
    ASSERT_TRUE(MakePrivateFolder(deep));
    for (const QString& path : {folder.filePath(QStringLiteral("a")), deep})
        EXPECT_EQ(QFileInfo(path).permissions() & 0x0077, 0) << path.toStdString();
    EXPECT_TRUE(MakePrivateFolder(deep));
    folder.writeFile(QStringLiteral("file"), "x");
    EXPECT_FALSE(MakePrivateFolder(folder.filePath(QStringLiteral("file/sub"))));
}

} // namespace
} // namespace D7XPlatform::KnownFolders
