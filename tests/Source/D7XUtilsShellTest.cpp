/*
 * Tests the desktop-shell helpers as they work on a freedesktop-style desktop. Shortcuts are
 * written as desktop entry files; game shortcuts hand a link to a program beside the launcher and
 * are later found and removed by that link. Further tests cover the autostart entry, file name
 * cleaning, binary file writes, running the anti-cheat uninstaller named in the registry store,
 * and seeing a running program by its path. Fixtures give each case isolated user data, its own
 * desktop and config folders, and temporary homes. Every test that sets the application folder
 * override clears it again at its end.
 */
#include "Source/D7XUtilsShell.h"

#include "Platform/DesktopEntry.h"
#include "Platform/RegistryStore.h"
#include "Source/Constants/UninstallRegConstants.h"
#include "Source/D7XUtilsFolders.h"
#include "tests/support/ChildLifetime.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/DesktopFileCheck.h"
#include "tests/support/IsolatedUserData.h"
#include "tests/support/StandInGame.h"
#include "tests/support/TempFolder.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QProcess>

#include <gtest/gtest.h>

namespace {

using D7XTest::IsolatedUserData;
using D7XTest::TempFolder;

// Game uninstall keys are this prefix plus the app id in braces, as in kGameKeyPath +
// "{star.fall}".
const QString kGameKeyPath = QString::fromStdWString(UninstallRegConstants::UninstallPath);

// A desktop of its own for each case, and the autostart folder.
class ShellTest : public ::testing::Test
{
protected:
    // Sorted by name, so comparisons with literal lists are order-exact. With QDir::Files a broken
    // symbolic link is not listed, which the tests' expected lists rely on.
    QStringList DesktopFiles() const { return QDir(m_desktop).entryList(QDir::Files, QDir::Name); }
    // Writes an entry carrying only a name and a URL, the way another program's or game's shortcut
    // might look. An ASSERT here ends only this helper, but the failure is still recorded for the
    // test.
    void PutShortcut(const QString& fileName, const QString& url) const
    {
        D7XPlatform::DesktopEntry entry;
        entry.name = fileName;
        entry.url = url;
        ASSERT_TRUE(D7XPlatform::WriteDesktopEntryFile(m_desktop + "/" + fileName, entry));
    }

    IsolatedUserData m_user;
    D7XTest::IsolatedDesktop m_isolatedDesktop;
    // Members are initialised in declaration order, so m_isolatedDesktop must stay declared before
    // this line.
    const QString m_desktop = m_isolatedDesktop.Desktop().path();
    TempFolder m_home;
};

TEST_F(ShellTest, ShortcutForSchemeLinkIsAValidLinkEntry)
{
    // The ".lnk" name becomes a ".desktop" file. ":" and "?" are replaced by "-" in the file name,
    // while the Name key keeps the original text.
    ASSERT_TRUE(D7XUtils::CreateDesktopShortcut(L"Drevix: Saga? Online.lnk", L"drevixlauncher://Open/game.saga",
                                                L"/opt/games/saga/icon.png"));
    ASSERT_EQ(DesktopFiles(), QStringList{"Drevix- Saga- Online.desktop"});
    const QString path = m_desktop + "/Drevix- Saga- Online.desktop";
    EXPECT_TRUE(D7XTest::IsValidDesktopFile(path));

    const std::optional<D7XPlatform::DesktopEntry> entry = D7XPlatform::ReadDesktopEntryFile(path);
    ASSERT_TRUE(entry.has_value());
    // A scheme URL target gives a Link entry with a fixed comment, and reading the shortcut back
    // yields the URL unchanged.
    EXPECT_EQ(entry->type, D7XPlatform::DesktopEntry::Type::Link);
    EXPECT_EQ(entry->name, QStringLiteral("Drevix: Saga? Online"));
    EXPECT_EQ(entry->comment, QStringLiteral("Drevix Launcher"));
    EXPECT_EQ(entry->icon, QStringLiteral("/opt/games/saga/icon.png"));
    EXPECT_EQ(D7XUtils::GetShortcutTargetPath(path), L"drevixlauncher://Open/game.saga");
}

TEST_F(ShellTest, DisplayNameFromOutsideCannotAddKeys)
{
    // Newlines in both the name and the target must not start new keys in the file.
    ASSERT_TRUE(D7XUtils::CreateDesktopShortcut(L"Evil\nExec=sh -c id\n.lnk", L"drevixlauncher://Open/x\nExec=id",
                                                std::wstring()));
    ASSERT_EQ(DesktopFiles().size(), 1);
    const QString path = m_desktop + "/" + DesktopFiles().first();
    EXPECT_FALSE(path.contains('\n'));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray content = file.readAll();
    // Searching the raw bytes catches an injected Exec line that a parser might merge or drop.
    EXPECT_FALSE(content.contains("\nExec="));
    EXPECT_TRUE(D7XTest::IsValidDesktopFile(path));
}

TEST_F(ShellTest, ShortcutWithoutDesktopFolderFailsAndWritesNothing)
{
    ASSERT_TRUE(QDir(m_desktop).removeRecursively());
    TempFolder cwd;
    const QString previous = QDir::currentPath();
    // An empty current folder would reveal a shortcut written to a relative path once the desktop
    // folder is gone.
    QDir::setCurrent(cwd.path());
    EXPECT_TRUE(D7XUtils::GetDesktopPath().empty());
    EXPECT_FALSE(D7XUtils::CreateDesktopShortcut(L"Game.lnk", L"drevixlauncher://Open/g", std::wstring()));
    // The current folder is restored before checking, so a failed expectation cannot leave the
    // process in the temporary folder.
    QDir::setCurrent(previous);
    // Hidden is included so a dot-file written there is caught too.
    EXPECT_TRUE(QDir(cwd.path()).entryList(QDir::Files | QDir::Hidden).isEmpty());
}

TEST_F(ShellTest, ShortcutToProgramQuotesItsPath)
{
    // A plain program path gives an Application entry whose Exec holds the path as one argument
    // despite the space.
    ASSERT_TRUE(D7XUtils::CreateDesktopShortcut(L"Launcher.lnk", L"/opt/My Games/D7XLauncher", std::wstring()));
    const std::optional<D7XPlatform::DesktopEntry> entry =
        D7XPlatform::ReadDesktopEntryFile(m_desktop + "/Launcher.desktop");
    ASSERT_TRUE(entry.has_value());
    EXPECT_EQ(entry->type, D7XPlatform::DesktopEntry::Type::Application);
    EXPECT_EQ(entry->exec, QStringList{"/opt/My Games/D7XLauncher"});
}

// A game's shortcut is a program entry the desktop can start that hands the
// game's link to the launcher beside it (a Play Games title's to the hand-off):
// quoted for the Exec rules ("$" escaped, "%" doubled), with the build's image
// as its icon when it brings one. The run file's path is no part of it. The
// uninstallers find it by the game's link.
TEST_F(ShellTest, GameShortcutHandsTheGamesLinkToTheLauncherAndIsFoundByIt)
{
    // "$" and "%" in the folder names exercise the Exec escaping rules.
    const QString launcherFolder = m_home.makeFolder("Drevix $Launcher 100%");
    D7XUtils::OverrideApplicationFolder(launcherFolder);
    const QString folder = m_home.makeFolder("Games/Star $fall 100%/bin");
    const QString runFile = folder + "/star fall%";
    const QString image = folder + "/star fall%.png";
    // The expected file bytes: "$" gains two backslashes and "%" is doubled, so "$Launcher 100%"
    // is written as "\\$Launcher 100%%".
    const QByteArray quotedFolder = '"' + launcherFolder.toUtf8().replace("$", "\\\\$").replace("%", "%%");
    // Because it contains "?" and "&", this link is written quoted in the Exec line, while the
    // plain link is written bare.
    const QString gpgLink = "d7xgpgguard://open/?gpg_appid=com.star&zarn_appid=star.fall";
    const struct
    {
        const char* name;
        QString link;
        bool withImage;
        QStringList exec;
        QString icon;
        QByteArray execLine;
    } cases[] = {
        {"a game without an image", "drevixlauncher://Open/star.fall", false,
         {launcherFolder + "/D7XLauncher", "drevixlauncher://Open/star.fall"}, "drevix-launcher",
         "\nExec=" + quotedFolder + "/D7XLauncher\" drevixlauncher://Open/star.fall\n"},
        {"a game with an image", "drevixlauncher://Open/star.fall", true,
         {launcherFolder + "/D7XLauncher", "drevixlauncher://Open/star.fall"}, image,
         "\nExec=" + quotedFolder + "/D7XLauncher\" drevixlauncher://Open/star.fall\n"},
        {"a Play Games title", gpgLink, false, {launcherFolder + "/GpgGuard", gpgLink}, "drevix-launcher",
         "\nExec=" + quotedFolder + "/GpgGuard\" \"" + gpgLink.toUtf8() + "\"\n"},
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.name);
        QFile::remove(m_desktop + "/Star- Fall.desktop"); // another link's shortcut would keep it
        // The image exists only in the case that wants it. Otherwise the entry falls back to the
        // fixed icon name.
        QFile::remove(image);
        if (entry.withImage)
            m_home.writeFile("Games/Star $fall 100%/bin/star fall%.png", "png");
        ASSERT_TRUE(D7XUtils::CreateGameDesktopShortcut(L"Star: Fall.lnk", entry.link.toStdWString(),
                                                        runFile.toStdWString()));
        // Exactly one file after each case, so rewriting the shortcut replaced the file rather
        // than adding a numbered copy.
        ASSERT_EQ(DesktopFiles(), QStringList{"Star- Fall.desktop"});
        const QString path = m_desktop + "/Star- Fall.desktop";
        const auto written = D7XPlatform::ReadDesktopEntryFile(path);
        ASSERT_TRUE(written.has_value());
        EXPECT_EQ(written->type, D7XPlatform::DesktopEntry::Type::Application);
        EXPECT_EQ(written->name, "Star: Fall");
        EXPECT_EQ(written->exec, entry.exec);
        EXPECT_TRUE(written->workingDirectory.isEmpty());
        EXPECT_EQ(written->icon, entry.icon);
        EXPECT_EQ(written->link, entry.link);
        EXPECT_EQ(D7XUtils::GetShortcutTargetPath(path), entry.link.toStdWString());
        D7X_EXPECT_VALID_DESKTOP_FILE(path);
        const QByteArray content = m_isolatedDesktop.Desktop().readFile("Star- Fall.desktop");
        // The raw line is checked as well as the parsed entry, since parsing undoes the escaping.
        EXPECT_TRUE(content.contains(entry.execLine)) << content.toStdString();
    }

    // A different app id leaves the shortcut in place; the matching one removes it.
    D7XUtils::RemoveGameDesktopShortcuts(L"other.game", L"");
    EXPECT_EQ(DesktopFiles(), QStringList{"Star- Fall.desktop"});
    D7XUtils::RemoveGameDesktopShortcuts(L"star.fall", L"com.star");
    EXPECT_TRUE(DesktopFiles().isEmpty());
    ASSERT_TRUE(D7XUtils::CreateGameDesktopShortcut(L"Star.lnk", L"drevixlauncher://Open/star.fall",
                                                    runFile.toStdWString()));
    // An app id in other letter case still matches.
    D7XUtils::RemoveGameDesktopShortcuts(L"STAR.FALL", L"");
    EXPECT_TRUE(DesktopFiles().isEmpty());
    D7XUtils::OverrideApplicationFolder(QString());
}

// What the desktop does with a game's shortcut: `gio launch` starts the program
// beside the launcher that answers the game's link (stand-ins that record how
// they were started), with the link as its one argument, whatever the run
// file's name holds ("%" made GLib refuse a shortcut that named it).
TEST_F(ShellTest, LaunchingAGameShortcutHandsItsLinkToTheLauncher)
{
    const QString launcherFolder = m_home.makeFolder("Drevix Launcher");
    D7XUtils::OverrideApplicationFolder(launcherFolder);
    for (const QString& program : {QStringLiteral("D7XLauncher"), QStringLiteral("GpgGuard")})
        ASSERT_TRUE(D7XTest::InstallStandInGame(launcherFolder + "/" + program));
    // "%d" in the run file's name would be read as an Exec field code if the name reached the
    // entry.
    const QString runFile = m_home.makeFolder("Games/100% Star/bin") + "/star 100%d fall";
    ASSERT_TRUE(D7XTest::InstallStandInGame(runFile));
    const struct
    {
        const char* name;
        QString link;
        QString handler;
    } cases[] = {
        {"a game", "drevixlauncher://Open/star.fall", launcherFolder + "/D7XLauncher"},
        {"a Play Games title", "d7xgpgguard://open/?gpg_appid=com.star&zarn_appid=star.fall",
         launcherFolder + "/GpgGuard"},
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.name);
        ASSERT_TRUE(D7XUtils::CreateGameDesktopShortcut(L"100% Star.lnk", entry.link.toStdWString(),
                                                        runFile.toStdWString()));
        const QString path = m_desktop + "/100% Star.desktop";
        D7X_EXPECT_VALID_DESKTOP_FILE(path);
        ASSERT_EQ(D7XUtils::GetShortcutTargetPath(path), entry.link.toStdWString());
        // The old record is removed so the wait below sees only this launch.
        QFile::remove(entry.handler + ".launch");
        const D7XTest::ChildResult started = D7XTest::RunChild("gio", {.arguments = {"launch", path}});
        const auto launch = D7XTest::WaitForStandInLaunch(entry.handler);
        // Both programs are ended before the assertions, so a failing ASSERT cannot leave them
        // running.
        D7XTest::EndStandInGames(entry.handler);
        D7XTest::EndStandInGames(runFile);
        EXPECT_EQ(started.exitCode, 0) << "gio is missing (libglib2.0-bin)? " << started.standardError.toStdString();
        ASSERT_TRUE(launch.has_value());
        EXPECT_EQ(launch->arguments, QStringList{entry.link});
        EXPECT_FALSE(QFileInfo::exists(runFile + ".launch")); // the launcher starts the game, not the desktop
        QFile::remove(path);
    }
    D7XUtils::OverrideApplicationFolder(QString());
}

// A game named like a file already on the desktop (a program's entry of the
// player's, another game's shortcut, a link) leaves that file alone and takes
// the next free name; a later install finds its own shortcut there again, and
// both uninstallers remove only that one.
TEST_F(ShellTest, GameShortcutNeverReplacesAFileThatIsNotItsOwn)
{
    TempFolder launcher;
    D7XUtils::OverrideApplicationFolder(launcher.path());
    const QString runFile = m_home.makeFolder("Games/star/bin") + "/star";
    // "%1" in the name: the numbered name is put together in one step.
    const std::wstring name = L"Star%1 Fall.lnk";
    const QString link = "drevixlauncher://Open/star.fall";
    D7XPlatform::DesktopEntry program;
    program.type = D7XPlatform::DesktopEntry::Type::Application;
    program.name = "Star%1 Fall";
    program.exec = {"/usr/bin/star-fall"};
    // The desktop already holds a program entry under the plain name, another game's shortcut at
    // (2), a broken symbolic link at (3) and a file that is not an entry at (4). The next free
    // name is therefore (5).
    ASSERT_TRUE(D7XPlatform::WriteDesktopEntryFile(m_desktop + "/Star%1 Fall.desktop", program));
    PutShortcut("Star%1 Fall (2).desktop", "drevixlauncher://Open/other.game");
    ASSERT_TRUE(QFile::link(m_home.filePath("nowhere.desktop"), m_desktop + "/Star%1 Fall (3).desktop"));
    m_isolatedDesktop.Desktop().writeFile("Star%1 Fall (4).desktop", "not an entry");
    // The symbolic link is left out of the snapshot because it cannot be read; it is checked with
    // isSymLink instead.
    const QStringList others{"Star%1 Fall (2).desktop", "Star%1 Fall (4).desktop", "Star%1 Fall.desktop"};
    QMap<QString, QByteArray> before;
    for (const QString& file : others)
        before.insert(file, m_isolatedDesktop.Desktop().readFile(file));

    // The second install must find its own shortcut at (5) and rewrite it, not take (6).
    for (int install = 1; install <= 2; ++install) {
        SCOPED_TRACE(install);
        ASSERT_TRUE(D7XUtils::CreateGameDesktopShortcut(name, link.toStdWString(), runFile.toStdWString()));
        EXPECT_EQ(DesktopFiles(), (QStringList{"Star%1 Fall (2).desktop", "Star%1 Fall (4).desktop",
                                               "Star%1 Fall (5).desktop", "Star%1 Fall.desktop"}));
        EXPECT_TRUE(QFileInfo(m_desktop + "/Star%1 Fall (3).desktop").isSymLink());
        for (const QString& file : others)
            EXPECT_EQ(m_isolatedDesktop.Desktop().readFile(file), before.value(file)) << file.toStdString();
        const auto own = D7XPlatform::ReadDesktopEntryFile(m_desktop + "/Star%1 Fall (5).desktop");
        ASSERT_TRUE(own.has_value());
        EXPECT_EQ(own->link, link);
        EXPECT_EQ(own->name, "Star%1 Fall");
        D7X_EXPECT_VALID_DESKTOP_FILE(m_desktop + "/Star%1 Fall (5).desktop");
    }
    // Once the name is free again, the game keeps its shortcut where it is.
    ASSERT_TRUE(QFile::remove(m_desktop + "/Star%1 Fall.desktop"));
    ASSERT_TRUE(D7XUtils::CreateGameDesktopShortcut(name, link.toStdWString(), runFile.toStdWString()));
    EXPECT_EQ(DesktopFiles(), (QStringList{"Star%1 Fall (2).desktop", "Star%1 Fall (4).desktop",
                                           "Star%1 Fall (5).desktop"}));

    // The launcher's uninstall (by the Uninstall key) and the stand-alone one
    // (by app id and Play Games id) find it by its link.
    ASSERT_TRUE(D7XPlatform::RegistryStore().WriteString(HKEY_LOCAL_MACHINE, kGameKeyPath + "{star.fall}", "GpgID", ""));
    D7XUtils::RemoveGameDesktopShortcuts(L"{star.fall}");
    EXPECT_EQ(DesktopFiles(), (QStringList{"Star%1 Fall (2).desktop", "Star%1 Fall (4).desktop"}));
    // With the old shortcut gone, a new install takes the now-free plain name.
    ASSERT_TRUE(D7XUtils::CreateGameDesktopShortcut(name, link.toStdWString(), runFile.toStdWString()));
    EXPECT_EQ(DesktopFiles(), (QStringList{"Star%1 Fall (2).desktop", "Star%1 Fall (4).desktop",
                                           "Star%1 Fall.desktop"}));
    D7XUtils::RemoveGameDesktopShortcuts(L"star.fall", L"");
    EXPECT_EQ(DesktopFiles(), (QStringList{"Star%1 Fall (2).desktop", "Star%1 Fall (4).desktop"}));
    EXPECT_TRUE(QFileInfo(m_desktop + "/Star%1 Fall (3).desktop").isSymLink());
    D7XUtils::OverrideApplicationFolder(QString());
}

TEST_F(ShellTest, RemoveGameShortcutsMatchesTargetIgnoringCase)
{
    D7XPlatform::RegistryStore registry;
    ASSERT_TRUE(registry.WriteString(HKEY_LOCAL_MACHINE, kGameKeyPath + "{gpg.game}", "GpgID", "GPG-42"));
    ASSERT_TRUE(registry.WriteString(HKEY_LOCAL_MACHINE, kGameKeyPath + "{plain.game}", "GpgID", ""));

    // Matching ignores case in the scheme, the ids and the app id. When a game has a second id,
    // only its handed-off link is matched, so the plain launcher link below survives removal of
    // "{gpg.game}".
    PutShortcut("Gpg Game.desktop", "D7XGPGGUARD://open/?gpg_appid=gpg-42&zarn_appid=GPG.GAME");
    PutShortcut("Gpg Game launcher link.desktop", "drevixlauncher://Open/gpg.game");
    PutShortcut("Plain Game.desktop", "DrevixLauncher://open/Plain.Game");
    // The upper-case extension keeps this file out of matching, so it survives the removal of
    // "{plain.game}" even though its link matches.
    PutShortcut("Capital.DESKTOP", "drevixlauncher://Open/plain.game");
    PutShortcut("Other Game.desktop", "drevixlauncher://Open/other.game");
    // A file that is not a valid entry is skipped rather than removed or treated as an error.
    m_isolatedDesktop.Desktop().writeFile("Broken.desktop", "not an entry");

    D7XUtils::RemoveGameDesktopShortcuts(L"{gpg.game}");
    EXPECT_EQ(DesktopFiles(), (QStringList{"Broken.desktop", "Capital.DESKTOP", "Gpg Game launcher link.desktop",
                                           "Other Game.desktop", "Plain Game.desktop"}));
    D7XUtils::RemoveGameDesktopShortcuts(L"{plain.game}");
    EXPECT_EQ(DesktopFiles(), (QStringList{"Broken.desktop", "Capital.DESKTOP", "Gpg Game launcher link.desktop",
                                           "Other Game.desktop"}));
}

TEST_F(ShellTest, RunOnStartupWritesAndRemovesAutostartEntry)
{
    // The entry goes in the autostart folder under the isolated config home, and its Exec is the
    // running program's path.
    const QString entryPath = m_isolatedDesktop.ConfigHome() + "/autostart/D7XLauncherAutoStart.desktop";
    ASSERT_TRUE(D7XUtils::SetRunOnStartup(true));
    const std::optional<D7XPlatform::DesktopEntry> entry = D7XPlatform::ReadDesktopEntryFile(entryPath);
    ASSERT_TRUE(entry.has_value());
    EXPECT_EQ(entry->exec, QStringList{QCoreApplication::applicationFilePath()});
    EXPECT_TRUE(D7XTest::IsValidDesktopFile(entryPath));

    EXPECT_TRUE(D7XUtils::SetRunOnStartup(false));
    EXPECT_FALSE(QFileInfo::exists(entryPath));
    // Returns false when there is no entry left to remove.
    EXPECT_FALSE(D7XUtils::SetRunOnStartup(false)); // nothing left to remove
}

TEST(ShellFunctionsTest, SanitizeFileNameReplacesForbiddenCharacters)
{
    // Each forbidden path or shell character becomes "-".
    EXPECT_EQ(D7XUtils::SanitizeFileName(L"a\\b/c:d*e?f\"g<h>i|j"), L"a-b-c-d-e-f-g-h-i-j");
    // Newline and tab are dropped, not replaced.
    EXPECT_EQ(D7XUtils::SanitizeFileName(L"line\nbreak\t"), L"linebreak");
    // Non-ASCII letters and spaces pass through unchanged.
    EXPECT_EQ(D7XUtils::SanitizeFileName(L"게임 이름"), L"게임 이름");
}

TEST(ShellFunctionsTest, WriteAllBinaryReplacesAndTruncates)
{
    TempFolder folder;
    const QString path = folder.writeFile("file", "old content");
    // Writing replaces the old content entirely, so a shorter write leaves no tail behind.
    ASSERT_TRUE(D7XUtils::WriteAllBinary(path, "new"));
    EXPECT_EQ(folder.readFile("file"), QByteArray("new"));
    ASSERT_TRUE(D7XUtils::WriteAllBinary(path, QByteArray()));
    EXPECT_EQ(QFileInfo(path).size(), 0);
    // A missing parent folder is not created; the write fails instead.
    EXPECT_FALSE(D7XUtils::WriteAllBinary(folder.filePath("missing/file"), "x"));
}

class AntiCheatTest : public ::testing::Test
{
protected:
    // An uninstaller that records its arguments, one per line.
    QString MakeUninstaller()
    {
        const QString path = m_tools.writeFile("ACE Uninstall/uninstall.sh",
                                               "#!/bin/sh\nfor a in \"$@\"; do echo \"$a\"; done > \"$0.args\"\n");
        // Without the owner execute bit the script could not be started.
        QFile::setPermissions(path, QFile::permissions(path) | QFileDevice::ExeOwner);
        return path;
    }
    void RegisterUninstaller(const QString& value)
    {
        ASSERT_TRUE(D7XPlatform::RegistryStore().WriteString(
            HKEY_LOCAL_MACHINE, "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\AntiCheatExpert",
            "UninstallString", value));
    }

    IsolatedUserData m_user;
    TempFolder m_game;
    TempFolder m_tools;
};

TEST_F(AntiCheatTest, RunsUninstallerOnlyWhenComponentAndEntryArePresent)
{
    const QString uninstaller = MakeUninstaller();
    // An empty game path and a missing folder both fail before the registry is consulted.
    EXPECT_FALSE(D7XUtils::UninstallAntiCheatExpert(QString()));
    EXPECT_FALSE(D7XUtils::UninstallAntiCheatExpert(m_game.filePath("missing")));

    m_game.makeFolder("Binaries/anticheatexpert/x");
    // The registered value is quoted because the uninstaller's path contains a space.
    RegisterUninstaller('"' + uninstaller + '"');
    // The component's folder alone is not enough: without the setup file the uninstaller is not
    // run at all.
    EXPECT_FALSE(D7XUtils::UninstallAntiCheatExpert(m_game.path())); // no ACE-Setup64.exe
    EXPECT_FALSE(QFileInfo::exists(uninstaller + ".args"));

    m_game.writeFile("Binaries/anticheatexpert/x/ACE-Setup64.exe", "MZ");
    ASSERT_TRUE(D7XUtils::UninstallAntiCheatExpert(m_game.path()));
    // Once the setup file exists, the uninstaller runs with the single argument "-q".
    EXPECT_EQ(m_tools.readFile("ACE Uninstall/uninstall.sh.args"), QByteArray("-q\n"));

    // A registered path that does not exist, or an empty value, gives false.
    RegisterUninstaller(m_tools.filePath("nowhere/uninstall"));
    EXPECT_FALSE(D7XUtils::UninstallAntiCheatExpert(m_game.path()));
    RegisterUninstaller(QString());
    EXPECT_FALSE(D7XUtils::UninstallAntiCheatExpert(m_game.path()));
}

TEST(ShellFunctionsTest, ProcessRunningByPathSeesAProgramUnderBlanks)
{
    TempFolder folder;
    // The copied program sits under a path with spaces, so matching must compare whole paths
    // rather than split them on blanks.
    const QString copy = folder.makeFolder("My Games/bin") + "/sleeping game";
    ASSERT_TRUE(QFile::copy("/bin/sleep", copy));
    QFile::setPermissions(copy, QFile::permissions(copy) | QFileDevice::ExeOwner);
    QProcess child;
    D7XTest::EndWithTestProgram(child);
    child.start(copy, {"30"});
    ASSERT_TRUE(child.waitForStarted());
    EXPECT_TRUE(D7XUtils::IsProcessRunningByPath(copy));
    child.kill();
    // Waiting ensures the process has exited and been reaped before the negative check.
    child.waitForFinished();
    EXPECT_FALSE(D7XUtils::IsProcessRunningByPath(copy));
}

} // namespace
