#pragma once

#include <QString>
#include <QStringList>

// The launcher's hand-over to its self-updater when the launcher API reports a
// newer launcher: the launcher's arguments are kept for the next start, and the
// updater in the launcher's Updater folder is started detached with the
// launcher folder and the server-mode name.
namespace D7XSelfUpdateHandoff {

// <program folder>/Updater/D7XUpdaterLauncherWin
QString UpdaterProgramPath();

// Saves `arguments` as LastLauncherArgument and starts the updater. When the
// updater cannot be started the saved arguments are taken back and false is
// returned: the launcher then carries on rather than end with nothing on screen.
bool StartUpdater(const QStringList& arguments, const QString& launcherModeName);

} // namespace D7XSelfUpdateHandoff
