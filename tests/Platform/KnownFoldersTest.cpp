/*
 * Tests for KnownFolders, which work out the user's runtime, data, program data and desktop
 * folders from XDG environment variables and files, and create private folders. The runtime folder
 * is accepted only when private. The fallback in the temporary folder is used only while it is
 * ours, closed and not a link; otherwise a folder under the data home is used. The tests change
 * environment variables in place, and only TMPDIR is restored afterwards.
 */
#include "Platform/KnownFolders.h"

#include "tests/support/TempFolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <functional>
#include <sys/stat.h>
#include <unistd.h>

namespace D7XPlatform::KnownFolders {
namespace {

TEST(KnownFolders, RuntimeFolderIsAPrivateFolderOfOurs)
{
    D7XTest::TempFolder folder;
    const QString runtime = folder.makeFolder(QStringLiteral("run"));
    // The folder starts owner-only (0700), which makes it acceptable.
    ASSERT_TRUE(QFile::setPermissions(runtime, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
    qputenv("XDG_RUNTIME_DIR", runtime.toUtf8());
    EXPECT_EQ(RuntimeFolder(), runtime);

    // A runtime folder others may enter is not used; the private fallback is.
    ASSERT_TRUE(QFile::setPermissions(runtime, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
                                                   | QFileDevice::ReadOther | QFileDevice::ExeOther));
    // The fallback is the temporary folder plus "drevix-" and the effective user id.
    const QString fallback = QDir::tempPath() + QStringLiteral("/drevix-%1").arg(::geteuid());
    EXPECT_EQ(RuntimeFolder(), fallback);
    qunsetenv("XDG_RUNTIME_DIR");
    EXPECT_EQ(RuntimeFolder(), fallback);
    EXPECT_TRUE(QFileInfo(fallback).isDir());
    // The fallback is created when needed, and is private.
    EXPECT_EQ(QFileInfo(fallback).permissions() & 0x0077, 0);
}

// Without XDG_RUNTIME_DIR the temporary folder is the place, but a folder there
// that another user made, that others may write to or that is a link never
// holds our locks: a private folder in the user's data folder does.
TEST(KnownFolders, RuntimeFolderTakenInTheTemporaryFolderIsNeverUsed)
{
    D7XTest::TempFolder tmp;
    D7XTest::TempFolder data;
    const QByteArray savedTmp = qgetenv("TMPDIR");
    // TMPDIR is redirected so that the temporary path used by the code lands in a test folder.
    qputenv("TMPDIR", tmp.path().toUtf8());
    qputenv("XDG_DATA_HOME", data.path().toUtf8());
    qunsetenv("XDG_RUNTIME_DIR");
    const QString shared = tmp.path() + QStringLiteral("/drevix-%1").arg(::geteuid());
    const QString own = data.path() + QStringLiteral("/Drevix/Runtime");

    // The first call creates the shared folder itself, closed and owned by this user.
    EXPECT_EQ(RuntimeFolder(), shared); // made here, ours and closed
    struct Case
    {
        const char* name;
        std::function<bool()> take;
    };
    // The cases run in order, and each starts from the state the previous one left behind.
    const std::vector<Case> cases = {
        {"open to everybody", [&] { return ::chmod(QFile::encodeName(shared).constData(), 0777) == 0; }},
        {"a link to a folder of ours",
         [&] {
             // The chmodded folder is replaced by a link, and the link's target is created so the
             // link is not dangling.
             return QDir(shared).removeRecursively() &&
                    QFile::link(QDir(tmp.path()).filePath(QStringLiteral("elsewhere")), shared) &&
                    QDir().mkpath(tmp.filePath(QStringLiteral("elsewhere")));
         }},
        {"another user's", [&] {
             if (::geteuid() != 0)
                 return false;
             // This removes the link left by the previous case before making a real folder under
             // another uid.
             QFile::remove(shared);
             return QDir().mkpath(shared) && ::chmod(QFile::encodeName(shared).constData(), 0700) == 0 &&
                    ::chown(QFile::encodeName(shared).constData(), 65534, 65534) == 0;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A failed set-up is acceptable only in the root-only case when not running as root.
        if (!c.take()) {
            // Only root can make a folder of another user.
            if (::geteuid() == 0 || std::string(c.name) != "another user's")
                ADD_FAILURE() << "cannot set the case up";
            continue;
        }
        // Once the shared folder is taken, the private folder under the data home is used.
        EXPECT_EQ(RuntimeFolder(), own);
        EXPECT_EQ(QFileInfo(own).permissions() & 0x0077, 0);
    }
    // TMPDIR is restored, or unset if it was unset or empty before.
    if (savedTmp.isEmpty())
        qunsetenv("TMPDIR");
    else
        qputenv("TMPDIR", savedTmp);
}

TEST(KnownFolders, DataFoldersFollowXdgDataHome)
{
    D7XTest::TempFolder folder;
    qputenv("XDG_DATA_HOME", folder.path().toUtf8());
    EXPECT_EQ(UserDataFolder(), folder.path());
    EXPECT_EQ(ProgramDataFolder(), folder.path() + QStringLiteral("/Drevix/ProgramData"));
    // A relative XDG_DATA_HOME is ignored, and the home-based default applies.
    qputenv("XDG_DATA_HOME", "relative/ignored");
    EXPECT_EQ(UserDataFolder(), QDir::homePath() + QStringLiteral("/.local/share"));
}

TEST(KnownFolders, DesktopComesFromUserDirsWithAHomeFallback)
{
    D7XTest::TempFolder folder;
    qputenv("XDG_CONFIG_HOME", folder.path().toUtf8());
    // Without user-dirs.dirs, the desktop is ~/Desktop. Otherwise $HOME is expanded and an
    // absolute path is taken as it stands.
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
    // The parents "a" and "a/b" are created too, and the test checks "a" and the deepest folder
    // for group and other permissions.
    ASSERT_TRUE(MakePrivateFolder(deep));
    for (const QString& path : {folder.filePath(QStringLiteral("a")), deep})
        EXPECT_EQ(QFileInfo(path).permissions() & 0x0077, 0) << path.toStdString();
    // Calling it again on an existing folder succeeds.
    EXPECT_TRUE(MakePrivateFolder(deep));
    folder.writeFile(QStringLiteral("file"), "x");
    // A path that runs through a regular file cannot be created.
    EXPECT_FALSE(MakePrivateFolder(folder.filePath(QStringLiteral("file/sub"))));
}

} // namespace
} // namespace D7XPlatform::KnownFolders
