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
    UpToDate,        // the latest launcher is not newer than this one
    HandOver,        // start the updater
    SameTargetAgain, // an update to this very version was applied, yet this launcher is older
    Repair           // the launcher folder may be part old, part new: start the updater whatever the versions
};

// Whether a launcher of `current` hands over at its start for `latest`. A
// package whose program still reports the old version would otherwise send the
// player to the updater at every start and never to the launcher: once an
// update to `latest` was applied, that target is not handed over to again. An
// update that was closed or failed applied nothing and is offered again; a
// newer target is too. A launcher folder that needs a repair (RepairNeeded)
// is handed over whenever a latest version is known: its own launcher may
// already report the new version while other files are still old.
StartDecision DecideAtStart(const QString& current, const QString& latest);

// An update of the launcher folder (or of its Updater folder) stopped with a
// journal that could not be read: which files are new is unknown. Until an
// update is applied again no staged updater files are taken and every start
// hands over to the updater, which rewrites every file that differs from the
// package. `downloads` is the launcher's Downloads folder; the records lie in
// it and in its package folders.
bool RepairNeeded(const QString& downloads);
// The updater's word, once an update is applied, that the launcher folder is
// the package's again.
void RecordRepaired(const QString& downloads);

// Saves `arguments` as LastLauncherArgument and starts the updater. When the
// updater cannot be started the saved arguments are taken back and false is
// returned: the launcher then carries on rather than end with nothing on screen.
bool StartUpdater(const QStringList& arguments, const QString& launcherModeName);

// The updater's word that the launcher folder now holds the package of
// `targetVersion` (the latest version it was offered): said once the apply has
// completed, never when the player closed the updater or the update failed.
void RecordCompletedUpdate(const QString& targetVersion);

} // namespace D7XSelfUpdateHandoff
