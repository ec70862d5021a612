#pragma once

#include <QString>

namespace D7XPlatform {

// The folders Windows would name as "known folders", placed the freedesktop way.
// Every function builds its path afresh from the environment, so a test that
// points XDG_DATA_HOME or XDG_RUNTIME_DIR at a temporary folder is isolated.
namespace KnownFolders {

// $XDG_DATA_HOME, or ~/.local/share when it is unset or not absolute. Not created.
QString UserDataFolder();

// UserDataFolder() + "/Drevix": the per-user home of the registry store and the
// data-protection key. Not created.
QString DrevixDataFolder();

// What %ProgramData% stands for: DrevixDataFolder() + "/ProgramData". Not created.
QString ProgramDataFolder();

// The desktop: xdg-user-dirs' DESKTOP entry of ~/.config/user-dirs.dirs, else ~/Desktop.
QString DesktopFolder();

// Lock files and local sockets live here: $XDG_RUNTIME_DIR when it is a folder
// owned by this user and closed to others, otherwise <temp>/drevix-<uid> ($TMPDIR
// or /tmp; made 0700) when it is this user's and 0700. Such a folder that is a
// link, another user's or open to others is never used: DrevixDataFolder() + "/Runtime"
// (0700) is, with a warning. Empty when none of them can be had; the caller
// must then not create anything.
QString RuntimeFolder();

// Creates a folder and its parents with the given mode for the folders it makes
// (existing ones are left alone). Returns false when the folder is not there after.
bool MakePrivateFolder(const QString& path, unsigned mode = 0700);

} // namespace KnownFolders
} // namespace D7XPlatform
