#pragma once

#include <QString>
#include <QStringList>

#include <functional>

// Moves a finished build from its staging folder into its install folder
// without ever leaving a half-updated install behind, even when the process
// is killed half-way. It serves the game installs and the self-updater alike.
//
// A first installation is one rename of the whole folder. An update is a
// transaction: before the first change a journal (<staging>~journal) names
// every file it places, sets aside and removes; then each installed file that
// is replaced or removed is moved into the set-aside folder
// (<staging>~previous) and the staged file renamed into its place (staging and
// install folders are on one drive, so no byte is copied; across devices a file
// is copied beside its target and renamed over it), the install information
// last. Each staged file first gets the mode its content calls for (programs
// become executable). When a step fails every file goes back. A journal left
// by a killed process is settled by Recover: the change is completed when
// every new file is still there, whole, else undone; then the journal and the
// set-aside folder go. A transaction holds a lock while it runs, so a recovery
// never touches a change another process is making.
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

    // Both folders are places on disk. False, with `error` saying why, when the
    // build could not be moved; nothing has then changed.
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

    // The moments a transaction passes; tests stop a process at one of them.
    enum class Step { JournalWritten, FileMoved, Committing };
    static void SetStepObserver(std::function<void(Step)> observer);
};
