#pragma once

#include <QByteArray>
#include <QString>

#include <string>

// The desktop shell and processes: starting the launcher at login, desktop
// shortcuts of installed games, the question whether a program runs, the removal
// of the anti-cheat component some games bring, and replacing a file whole.
// No state; every function may run on any thread.
namespace D7XUtils {

// Starts the launcher at login (an XDG autostart entry running this program) or
// stops doing so. Removing an entry that does not exist is reported as failure.
bool SetRunOnStartup(bool enable);

// The name of the autostart entry (the logon task's name on Windows).
inline constexpr char kRunOnStartupEntryName[] = "D7XLauncherAutoStart";

// A desktop shortcut: `fileName` is the Windows link name ("Game.lnk"); the file
// made is a desktop entry with the same name cleaned of the characters files may
// not hold, ending in ".desktop" in place of ".lnk". A URL target (a scheme link)
// gives a link entry, a file target a program entry. The description is
// "Drevix Launcher". False, with nothing written, when the desktop folder does
// not exist or the file cannot be written.
bool CreateDesktopShortcut(const std::wstring& fileName, const std::wstring& target, const std::wstring& iconPath);

// A game's desktop shortcut, named as above: a program entry that hands the
// game's scheme link (`link`) to the program that answers it, beside the
// launcher: the launcher for a drevixlauncher:// link, the Play Games hand-off
// for a d7xgpgguard:// link. RemoveGameDesktopShortcuts finds it by that link.
// A file of that name that is not this game's shortcut stays: the shortcut
// takes the next free name, "Name (2).desktop", "Name (3).desktop", ... Its
// icon is the image the build brings beside the run file (an absolute path)
// ("<run file base name>.png" or ".svg"), else the launcher's icon.
bool CreateGameDesktopShortcut(const std::wstring& fileName, const std::wstring& link, const std::wstring& runFilePath);

// Removes every desktop shortcut (".desktop", lower case) whose target is the
// game's scheme link, ignoring case: the Play Games link when the game's
// Uninstall key holds a GpgID, the launcher link otherwise. A shortcut that
// cannot be removed does not stop the others.
void RemoveGameDesktopShortcuts(const std::wstring& uninstallKeyName);
// The same for a game named by its app id (no braces) and its Play Games id
// (empty for another game).
void RemoveGameDesktopShortcuts(const std::wstring& appId, const std::wstring& gpgId);

// The user's desktop folder; empty when it does not exist.
std::wstring GetDesktopPath();

// The target of a shortcut file: the link a game's shortcut keeps, the URL of a
// link entry, the program of another program entry; empty when the file is not
// a desktop entry.
std::wstring GetShortcutTargetPath(const QString& shortcutPath);

// The nine characters Windows forbids in file names (\ / : * ? " < > |) become
// "-"; control characters are removed.
std::wstring SanitizeFileName(std::wstring name);

// True when a process runs the executable at `path` (the same file, however the
// path is spelled); processes of other users are not seen.
bool IsProcessRunningByPath(QString path);

// Runs the AntiCheatExpert uninstaller ("-q") when the game folder holds an
// AntiCheatExpert folder with ACE-Setup64.exe and the component's Uninstall entry
// names an uninstaller that exists. True when it started and ended within
// kAntiCheatUninstallTimeoutMs; an uninstaller still running then is ended.
bool UninstallAntiCheatExpert(QString gameFolder);
inline constexpr int kAntiCheatUninstallTimeoutMs = 180000;

// Replaces the file with the bytes, atomically: a failure (full disk, size limit,
// a crash) leaves the old file as it was. An empty array gives an empty file.
bool WriteAllBinary(const QString& path, const QByteArray& data);

} // namespace D7XUtils
