#pragma once

#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

// The record an install transaction writes before it changes anything, so that
// a process killed half-way leaves enough behind to finish the change or undo
// it at the next start. It names the install folder and every file the
// transaction places, sets aside or removes; the staging and set-aside folders
// are those of the journal's own name (<staging>~journal, <staging>~previous).
// Once every file is in place it is rewritten as completed: from then on the
// change is only ever finished, never undone. A change that failed is
// rewritten as being undone before its first file goes back: from then on it
// is only ever undone, never completed.
struct D7XInstallJournal
{
    struct Placement
    {
        QString path;       // relative to both the staging and the install folder
        qint64 size = 0;    // of the staged file, to know a whole one from a cut one
        bool replaces = false; // the install folder held a file there before
    };

    QString install;
    bool freshInstall = false; // the install folder did not exist before
    std::vector<Placement> placements; // in the order they are placed
    QStringList removals;              // install files the new build no longer has
    bool completed = false;            // every file is in place; what was set aside may go
    bool undoing = false;              // the change failed: it is only ever undone

    static QString PathFor(const QString& stagingFolder);
    static QString SetAsideFolderFor(const QString& stagingFolder);
    // The staging folder a journal path belongs to; empty when the name is not a journal's.
    static QString StagingFolderOf(const QString& journalPath);

    // Names that keep a journal that cannot be read whole, and what its change
    // set aside, for a person to look at: never acted on, never in the way of
    // the next change. `stamp` tells several such apart.
    static QString UnreadablePathFor(const QString& stagingFolder, const QString& stamp);
    static QString UnreadableSetAsideFolderFor(const QString& stagingFolder, const QString& stamp);
    // A set-aside folder found without its journal: kept, as it may hold the
    // only copies of files an older program could not bring back.
    static QString OrphanedSetAsideFolderFor(const QString& stagingFolder, const QString& stamp);
    // The set-aside folder of a completed change that could not be deleted
    // waits under this name to be deleted later.
    static QString DiscardedSetAsideFolderFor(const QString& stagingFolder, const QString& stamp);
    static bool IsDiscardedSetAsideFolder(const QString& name);

    // A journal's replace killed before its rename leaves the new journal under
    // the temporary name QSaveFile gave it: the journal's name, a dot and six
    // letters or digits. The journal's name; empty when `path` is no such leftover.
    static QString JournalOfLeftover(const QString& path);

    // A change whose journal could not be read whole may have left its install
    // folder part old, part new, with nothing to tell which file is which. The
    // recovery that keeps such a journal aside first leaves this record, for the
    // owner of the install to bring it whole again (and then delete the record).
    static QString RepairRecordPathFor(const QString& stagingFolder);
    static bool IsRepairRecord(const QString& name);
    static bool WriteRepairRecord(const QString& stagingFolder, const QString& text, QString* error);

    // Replaces the file as a whole (0600): a kill leaves the old one or the new
    // one. True once the new one stands: the change it records has happened.
    // It survives a power cut unless its folder could not be synced, even at a
    // second try (logged); that folder is synced again before the change is
    // marked completed and before anything set aside is deleted.
    bool Write(const QString& path, QString* error) const;
    // Nothing when the file cannot be read whole or is not a journal this
    // program wrote: every key present with its type, sizes whole numbers that
    // fit a file, an absolute install path and relative paths that stay inside it.
    static std::optional<D7XInstallJournal> Read(const QString& path, QString* error);
};
