#pragma once

#include <QString>

// How the desktop knows the launcher: one name per role, shared by the start-up
// (which registers them), the controller (taskbar progress) and the shortcuts.
namespace DesktopConstants {
// The launcher's desktop entry (drevix-launcher.desktop), which is also its
// Wayland app id and the entry its taskbar progress names.
const QString LauncherDesktopFileId = QStringLiteral("drevix-launcher");
// The launcher's icon in the user's icon theme.
const QString LauncherIconName = QStringLiteral("drevix-launcher");
// The application's name: the class of its windows (so the entry's
// StartupWMClass ties them to it) and the title of its tray item.
const QString LauncherApplicationName = QStringLiteral("Drevix Launcher");
// The Play Games hand-off's desktop entry, the handler of d7xgpgguard:// links.
const QString PlayGamesHandoffDesktopFileId = QStringLiteral("drevix-gpgguard");
} // namespace DesktopConstants
