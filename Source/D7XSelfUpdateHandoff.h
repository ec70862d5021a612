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

enum class StartDecision {
    UpToDate,       // the latest launcher is not newer than this one
    HandOver,       // start the updater
    SameTargetAgain // the last automatic hand-off already went to this version
};

// Whether a launcher of `current` hands over at its start for `latest`. An
// update that left the launcher older than the version it was for (a package
// whose program still reports the old version) would otherwise send the player
// to the updater at every start and never to the launcher: the same target is
// not handed over to twice in a row. A newer target is.
StartDecision DecideAtStart(const QString& current, const QString& latest);

// Saves `arguments` as LastLauncherArgument and starts the updater for
// `targetVersion`, which is remembered once the updater runs. When the updater
// cannot be started the saved arguments are taken back and false is returned:
// the launcher then carries on rather than end with nothing on screen.
bool StartUpdater(const QStringList& arguments, const QString& launcherModeName, const QString& targetVersion);

} // namespace D7XSelfUpdateHandoff
