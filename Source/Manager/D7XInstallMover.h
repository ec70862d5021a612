#pragma once

#include <QString>
#include <QStringList>

#include <functional>

// Moves a finished build from its staging folder into its install folder
// without ever leaving a half-updated install behind, even when the process
// is killed half-way. It serves the game installs and the self-updater alike.
//
// A first installation is one rename of the whole folder. An update is a
// transaction: every staged file is synced and gets the mode its content calls
// for (programs become executable); then a journal (<staging>~journal) names
// every file the change places, sets aside and removes. Each installed file
// that is replaced is linked into the set-aside folder (<staging>~previous; a
// copy where a link is not possible) and the staged file renamed over it, so
// the install always holds a whole file under that name; across devices the
// staged file is copied beside its target, synced and renamed over it. Files
// the build no longer has move into the set-aside folder. The install
// information goes last. When every file is in place the changed folders are
// synced and the journal is marked completed; only then are the set-aside
// folder and the journal deleted. When a step fails the journal first says
// that the change failed, then every file goes back.
//
// A journal left by a killed process, or by a change that could not be settled
// then, is settled by Recover: a completed one is only finished (what was set
// aside goes, then the journal); a failed one only undone; otherwise the
// change is completed when every new file is still there, whole, else undone.
// A change whose every new file is in place is only ever finished: when its
// completion cannot be recorded, the journal stays for the next start. Once
// the completed mark has taken the journal's name the change is only ever
// finished, even when its folder could not be synced then. What a journal
// write stopped before its rename left under a temporary name goes.
// A journal that cannot be read whole is never acted on: a repair record
// (<staging>~repair-needed) says that its install may be a mix, then it and
// what was set aside are kept under names that say so and the next change
// proceeds. A transaction holds a lock while it runs, so a recovery never
// touches a change another process is making.
class D7XInstallMover
{
public:
    struct Plan
    {
        // Top-level names (any case) whose staged files stay staged.
        QStringList keptStaged;
        // Files of the install folder, relative, that the new build no longer
        // has: removed in the same transaction, and back when it is undone.
        QStringList removals;
    };

    // Both folders are places on disk. True once every file is in place, also
    // when the change could not be settled then: the next start finishes it
    // (its new files left as they were placed).
    // False, with `error` saying why, when the build could not be moved;
    // nothing has then changed, or what has goes back at the next start.
    static bool Move(const QString& stagingFolder, const QString& installFolder, QString* error = nullptr);
    static bool Move(const QString& stagingFolder, const QString& installFolder, const Plan& plan,
                     QString* error = nullptr);

    // Settles what a killed transaction of this staging folder left behind.
    // True when nothing is left to settle; false while the change is in use by
    // another process or could not be completed nor undone (the journal stays
    // for the next start and no later change of this folder starts).
    static bool Recover(const QString& stagingFolder, QString* error = nullptr);
    // Recover for every journal directly in `folder` (a library's or the
    // updater's Downloads folder).
    static void RecoverAll(const QString& folder);

    // Whether a recovery left a repair record directly in `folder`: an install
    // changed from there may be part old, part new, until its owner brings it
    // whole again and clears the records. Clearing is false, with `error`, when
    // a record stays.
    static bool RepairNeeded(const QString& folder);
    static bool ClearRepairRecords(const QString& folder, QString* error = nullptr);

    // The moments a transaction passes; tests stop a process at one of them.
    enum class Step {
        JournalWritten,   // the journal is on disk; no file has changed yet
        FileMoved,        // a file moved into the set-aside folder, or a new one into place
        Committing,       // every file is in place; the journal is not yet marked completed
        SetAside,         // an installed file is set aside; its replacement is not placed yet
        CopyingAcross,    // a copy across devices holds every byte but is not yet in place
        Completed,        // the journal is marked completed; nothing set aside is deleted yet
        SetAsideDeleting, // a file of the set-aside folder is deleted; others may remain
    };
    static void SetStepObserver(std::function<void(Step)> observer);
};
