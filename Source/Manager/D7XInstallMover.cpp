#include "Source/Manager/D7XInstallMover.h"

#include "Platform/DirectoryRemover.h"
#include "Platform/FileSync.h"
#include "Platform/KnownFolders.h"
#include "Platform/LockFile.h"
#include "Platform/ProgramFileMode.h"
#include "Source/Constants/LibraryConstants.h"
#include "Source/D7XFileLog.h"
#include "Source/Manager/D7XInstallJournal.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <fcntl.h>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

const QString kPartialSuffix = QStringLiteral(".d7x-partial");

std::function<void(D7XInstallMover::Step)>& Observer()
{
    static std::function<void(D7XInstallMover::Step)> observer;
    return observer;
}

void Notify(D7XInstallMover::Step step)
{
    if (Observer())
        Observer()(step);
}

fs::path PathOf(const QString& path)
{
    return fs::path(path.toStdString());
}

QString Reason(const QString& from, const QString& to, const std::error_code& code)
{
    return QStringLiteral("%1 -> %2: %3").arg(from, to, QString::fromStdString(code.message()));
}

bool Exists(const QString& path)
{
    std::error_code code;
    return fs::symlink_status(PathOf(path), code).type() != fs::file_type::not_found && !code;
}

bool IsFolder(const QString& path)
{
    std::error_code code;
    return fs::symlink_status(PathOf(path), code).type() == fs::file_type::directory;
}

// The size of the entry itself (a link is not followed); -1 when there is none.
qint64 SizeOf(const QString& path)
{
    struct stat info {};
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0)
        return -1;
    return static_cast<qint64>(info.st_size);
}

bool RemoveEntry(const QString& path, QString* error)
{
    std::error_code code;
    fs::remove(PathOf(path), code);
    if (!code)
        return true;
    *error = QStringLiteral("%1: %2").arg(path, QString::fromStdString(code.message()));
    return false;
}

bool MakeParent(const QString& path, QString* error)
{
    if (QDir().mkpath(QFileInfo(path).absolutePath()))
        return true;
    *error = QStringLiteral("cannot create the folder of %1").arg(path);
    return false;
}

bool SameFile(const QString& a, const QString& b)
{
    struct stat first {}, second {};
    return ::lstat(QFile::encodeName(a).constData(), &first) == 0
           && ::lstat(QFile::encodeName(b).constData(), &second) == 0 && first.st_dev == second.st_dev
           && first.st_ino == second.st_ino;
}

bool Rename(const QString& from, const QString& to, QString* error)
{
    std::error_code code;
    fs::rename(PathOf(from), PathOf(to), code);
    if (code)
        *error = Reason(from, to, code);
    return !code;
}

// Copies `from` over `to` so that `to` never names a cut file: into a partial
// file beside it, synced, then renamed over it.
bool CopyWhole(const QString& from, const QString& to, QString* error)
{
    if (!MakeParent(to, error))
        return false;
    const QString partial = to + kPartialSuffix;
    std::error_code code;
    fs::remove(PathOf(partial), code); // left by a killed copy
    fs::copy(PathOf(from), PathOf(partial), fs::copy_options::overwrite_existing | fs::copy_options::copy_symlinks,
             code);
    if (code) {
        *error = Reason(from, partial, code);
    } else {
        Notify(D7XInstallMover::Step::CopyingAcross);
        if (D7XPlatform::FileSync::SyncFile(partial, error) && Rename(partial, to, error))
            return true;
    }
    std::error_code ignored;
    fs::remove(PathOf(partial), ignored);
    return false;
}

// Renames, replacing a file at `to`; across devices the file is copied whole
// over `to`, and only then is `from` removed. A kill in between leaves the
// same file in both places.
bool MoveFile(const QString& from, const QString& to, QString* error)
{
    if (!MakeParent(to, error))
        return false;
    std::error_code code;
    fs::rename(PathOf(from), PathOf(to), code);
    if (!code)
        return true;
    if (code != std::errc::cross_device_link) {
        *error = Reason(from, to, code);
        return false;
    }
    return CopyWhole(from, to, error) && RemoveEntry(from, error);
}

// Makes `from` reachable under `to` as well, while it stays where it is: a hard
// link, or a whole copy where the two cannot share the file (another device, a
// file system without links).
bool LinkOrCopy(const QString& from, const QString& to, QString* error)
{
    if (!MakeParent(to, error))
        return false;
    if (::linkat(AT_FDCWD, QFile::encodeName(from).constData(), AT_FDCWD, QFile::encodeName(to).constData(), 0) == 0)
        return true;
    return CopyWhole(from, to, error);
}

// Brings a set-aside file back over what stands in its place, in one rename. A
// set-aside link to the very file that still stands there only goes away.
bool Restore(const QString& aside, const QString& installed, QString* error)
{
    if (SameFile(aside, installed))
        return RemoveEntry(aside, error);
    return MoveFile(aside, installed, error);
}

// A name nothing has yet: `base`, or `base` with a number.
QString FreeName(const QString& base)
{
    QString name = base;
    for (int n = 2; Exists(name); ++n)
        name = base + QLatin1Char('-') + QString::number(n);
    return name;
}

QString Stamp()
{
    return QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd'T'HHmmsszzz"));
}

bool IsKept(const QString& relative, const QStringList& keptStaged)
{
    const QString first = relative.section(QLatin1Char('/'), 0, 0);
    return std::any_of(keptStaged.begin(), keptStaged.end(),
                       [&](const QString& name) { return first.compare(name, Qt::CaseInsensitive) == 0; });
}

// Every file below `root` (links as files, never followed), relative, with the
// install information last so an install is never marked complete before its
// files are all in place.
QStringList StagedFiles(const QString& root, const QStringList& keptStaged)
{
    const QString info = QString::fromStdString(LibraryConstants::InstallInfoFileName);
    QStringList files;
    bool hasInfo = false;
    const QDir base(root);
    QDirIterator walk(root, QDir::Files | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot,
                      QDirIterator::Subdirectories);
    while (walk.hasNext()) {
        const QString relative = base.relativeFilePath(walk.next());
        if (IsKept(relative, keptStaged))
            continue;
        if (relative == info)
            hasInfo = true;
        else
            files.append(relative);
    }
    files.sort();
    if (hasInfo)
        files.append(info);
    return files;
}

// Removes the folders below `root` that hold nothing, deepest first, and
// `root` itself when it is empty then; a file anywhere keeps its folders.
void RemoveEmptyFolders(const QString& root)
{
    QStringList folders;
    QDirIterator walk(root, QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden | QDir::NoSymLinks,
                      QDirIterator::Subdirectories);
    while (walk.hasNext())
        folders.append(walk.next());
    std::sort(folders.begin(), folders.end(),
              [](const QString& a, const QString& b) { return a.count(QLatin1Char('/')) > b.count(QLatin1Char('/')); });
    for (const QString& folder : folders)
        QDir().rmdir(folder);
    QDir().rmdir(root);
}

// Builds carry no file modes: each staged file gets the mode its content calls
// for before it moves, so it arrives in the install ready to run (or not).
bool SetProgramModes(const QString& staging, const QStringList& files, QString* error)
{
    for (const QString& relative : files) {
        if (!D7XPlatform::ProgramFileMode::Apply(staging + QLatin1Char('/') + relative, error))
            return false;
    }
    return true;
}

// One lock per staging folder, in the runtime folder so that nothing is left
// in the library; beside the journal when there is no runtime folder.
std::unique_ptr<D7XPlatform::LockFile> LockFor(const QString& journalPath, D7XPlatform::LockFile::Wait wait)
{
    const QString runtime = D7XPlatform::KnownFolders::RuntimeFolder();
    const QString path = runtime.isEmpty()
        ? journalPath + QStringLiteral(".lock")
        : runtime + QStringLiteral("/install-")
            + QString::fromLatin1(
                  QCryptographicHash::hash(journalPath.toUtf8(), QCryptographicHash::Sha256).toHex().left(32))
            + QStringLiteral(".lock");
    return std::make_unique<D7XPlatform::LockFile>(path, wait);
}

// The folders whose entries a change of `relative` below `root` touches: each
// along its path, down to `root` itself.
void AddFoldersAlong(const QString& root, const QString& relative, std::set<QString>* folders)
{
    for (QString folder = QFileInfo(root + QLatin1Char('/') + relative).path(); folder.size() > root.size();
         folder = QFileInfo(folder).path())
        folders->insert(folder);
    folders->insert(root);
}

// Every new byte and name on disk before the journal names them.
bool SyncStaged(const QString& staging, const QStringList& files, QString* error)
{
    std::set<QString> folders{staging};
    for (const QString& relative : files) {
        if (!D7XPlatform::FileSync::SyncFile(staging + QLatin1Char('/') + relative, error))
            return false;
        AddFoldersAlong(staging, relative, &folders);
    }
    for (const QString& folder : folders) {
        if (!D7XPlatform::FileSync::SyncFolder(folder, error))
            return false;
    }
    return true;
}

// Set-aside folders of completed changes that could not be deleted then.
void DeleteDiscardedSetAsides(const QString& folder)
{
    const QFileInfoList entries =
        QDir(folder).entryInfoList(QDir::Dirs | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot | QDir::NoSymLinks);
    for (const QFileInfo& entry : entries) {
        if (!D7XInstallJournal::IsDiscardedSetAsideFolder(entry.fileName()))
            continue;
        QString error;
        if (D7XPlatform::RemoveDirectoryTree(entry.filePath(), QString(), &error))
            D7XLOG("[Install] deleted %s", qUtf8Printable(entry.filePath()));
        else
            D7XLOG("[Install] still marked for deletion: %s (%s)", qUtf8Printable(entry.filePath()),
                   qUtf8Printable(error));
    }
}

// One change of an install folder, driven by its journal. Forward, Finish and
// Undo read where each file is from the disk, so they work from whatever state
// a killed process left, as well as from a step that failed. An installed file
// that is replaced is first linked into the set-aside folder and the new one
// then renamed over it, so the install never lacks a whole file of that name.
class Transaction
{
public:
    Transaction(const QString& staging, D7XInstallJournal journal)
        : m_staging(staging)
        , m_journalPath(D7XInstallJournal::PathFor(staging))
        , m_setAside(D7XInstallJournal::SetAsideFolderFor(staging))
        , m_journal(std::move(journal))
    {
    }

    const D7XInstallJournal& Journal() const { return m_journal; }

    bool Forward(QString* error)
    {
        for (const QString& relative : m_journal.removals) {
            if (Exists(Installed(relative)) && !MoveFile(Installed(relative), Aside(relative), error))
                return false;
            Notify(D7XInstallMover::Step::FileMoved);
        }
        for (const D7XInstallJournal::Placement& placement : m_journal.placements) {
            const QString& relative = placement.path;
            if (Exists(Installed(relative))) {
                if (IsFolder(Installed(relative))) {
                    *error = QStringLiteral("a folder stands where the build has the file %1").arg(Installed(relative));
                    return false;
                }
                if (!LinkOrCopy(Installed(relative), Aside(relative), error))
                    return false;
                Notify(D7XInstallMover::Step::SetAside);
            }
            if (!MoveFile(Staged(relative), Installed(relative), error))
                return false;
            Notify(D7XInstallMover::Step::FileMoved);
        }
        return true;
    }

    // Every new file is still staged whole or already in place. A file that
    // replaces another is in place only once the old one is set aside: until
    // then what stands there is the old file.
    bool NewBuildIsWhole() const
    {
        for (const D7XInstallJournal::Placement& placement : m_journal.placements) {
            const QString& relative = placement.path;
            qint64 size = SizeOf(Staged(relative));
            if (size < 0 && (!placement.replaces || Exists(Aside(relative))))
                size = SizeOf(Installed(relative));
            if (size != placement.size)
                return false;
        }
        return true;
    }

    // Completes the change from wherever it stopped.
    bool Finish(QString* error)
    {
        for (const QString& relative : m_journal.removals) {
            DropPartials(relative);
            if (!Exists(Installed(relative)))
                continue;
            const bool moved = Exists(Aside(relative)) ? RemoveEntry(Installed(relative), error)
                                                       : MoveFile(Installed(relative), Aside(relative), error);
            if (!moved)
                return false;
        }
        for (const D7XInstallJournal::Placement& placement : m_journal.placements) {
            const QString& relative = placement.path;
            DropPartials(relative);
            if (!Exists(Staged(relative)))
                continue; // already in place
            // With the old file not yet set aside, what stands there is the old file.
            if (placement.replaces && !Exists(Aside(relative)) && Exists(Installed(relative))
                && !LinkOrCopy(Installed(relative), Aside(relative), error))
                return false;
            if (!MoveFile(Staged(relative), Installed(relative), error))
                return false;
        }
        return true;
    }

    // Puts every file back where it was before the change: the old files into
    // the install folder, the new ones into the staging folder.
    bool Undo(QString* error)
    {
        bool whole = true;
        auto note = [&](bool ok, const QString& why) {
            if (!ok) {
                D7XLOG("Rollback: %s", qUtf8Printable(why));
                if (whole)
                    *error = why;
                whole = false;
            }
        };
        for (auto it = m_journal.placements.rbegin(); it != m_journal.placements.rend(); ++it) {
            const QString& relative = it->path;
            DropPartials(relative);
            const bool aside = Exists(Aside(relative));
            // Without a set-aside copy of a file the install held, the old file never left.
            if (!aside && it->replaces)
                continue;
            QString why;
            if (Exists(Installed(relative)) && !Exists(Staged(relative))) {
                // The new file stands there and goes back to the staging folder:
                // linked while the old one is still to return over it.
                const bool ok = aside ? LinkOrCopy(Installed(relative), Staged(relative), &why)
                                      : MoveFile(Installed(relative), Staged(relative), &why);
                note(ok, why);
                if (!ok)
                    continue;
            }
            if (aside)
                note(Restore(Aside(relative), Installed(relative), &why), why);
            else if (Exists(Installed(relative)))
                note(RemoveEntry(Installed(relative), &why), why); // a copy of the staged file
        }
        for (const QString& relative : m_journal.removals) {
            DropPartials(relative);
            QString why;
            if (Exists(Aside(relative)))
                note(MoveFile(Aside(relative), Installed(relative), &why), why);
        }
        if (m_journal.freshInstall)
            RemoveEmptyFolders(m_journal.install);
        return whole;
    }

    // The change failed and goes back: once the journal says so, no later
    // start completes it instead, even when every new file is still whole.
    bool MarkUndoing(QString* error)
    {
        m_journal.undoing = true;
        return m_journal.Write(m_journalPath, error);
    }

    // Every file is in place: once the folders hold their new entries on disk,
    // the journal says so, and from then on the change is only ever finished.
    bool Commit(QString* error)
    {
        Notify(D7XInstallMover::Step::Committing);
        if (!SyncFolders(error))
            return false;
        m_journal.completed = true;
        if (!m_journal.Write(m_journalPath, error)) {
            m_journal.completed = false;
            return false;
        }
        Notify(D7XInstallMover::Step::Completed);
        return true;
    }

    // The change is settled, completed or undone: what was set aside goes,
    // then the journal, so a kill in between still finds the journal. Nothing
    // set aside goes before the journal's last word is on disk: the completed
    // mark's folder is synced again here, as its write may not have managed
    // to. A set-aside folder that cannot be deleted is renamed out of the way,
    // to be deleted at a later start; false only when even that fails.
    bool Close(QString* error)
    {
        const QString parent = QFileInfo(m_staging).path();
        const bool onDisk =
            m_journal.completed ? D7XPlatform::FileSync::SyncFolder(parent, error) : SyncFolders(error);
        if (!onDisk)
            return false;
        if (!DeleteSetAside(error))
            return false;
        if (!D7XPlatform::FileSync::SyncFolder(parent, error))
            return false;
        if (!QFile::remove(m_journalPath) && Exists(m_journalPath)) {
            *error = QStringLiteral("cannot remove %1").arg(m_journalPath);
            return false;
        }
        D7XPlatform::FileSync::SyncFolder(parent);
        RemoveEmptyFolders(m_staging);
        return true;
    }

    // Every folder whose entries the change made, renamed or removed: those
    // along each file's path in the install, staging and set-aside folders, and
    // the folders that hold these three.
    bool SyncFolders(QString* error) const
    {
        std::set<QString> folders{QFileInfo(m_journal.install).path(), QFileInfo(m_staging).path()};
        for (const D7XInstallJournal::Placement& placement : m_journal.placements) {
            AddFoldersAlong(m_journal.install, placement.path, &folders);
            AddFoldersAlong(m_staging, placement.path, &folders);
            AddFoldersAlong(m_setAside, placement.path, &folders);
        }
        for (const QString& relative : m_journal.removals) {
            AddFoldersAlong(m_journal.install, relative, &folders);
            AddFoldersAlong(m_setAside, relative, &folders);
        }
        for (const QString& folder : folders) {
            if (IsFolder(folder) && !D7XPlatform::FileSync::SyncFolder(folder, error))
                return false;
        }
        return true;
    }

private:
    QString Staged(const QString& relative) const { return m_staging + QLatin1Char('/') + relative; }
    QString Installed(const QString& relative) const { return m_journal.install + QLatin1Char('/') + relative; }
    QString Aside(const QString& relative) const { return m_setAside + QLatin1Char('/') + relative; }

    bool DeleteSetAside(QString* error) const
    {
        if (!Exists(m_setAside))
            return true;
        D7XPlatform::DirectoryRemover remover(m_setAside);
        if (remover.opening() == D7XPlatform::DirectoryRemover::Opening::NotFound
            || remover.RemoveAll([](const D7XPlatform::DirectoryRemover::FileResult&) {
                   Notify(D7XInstallMover::Step::SetAsideDeleting);
               }))
            return true;
        const QString marked = FreeName(D7XInstallJournal::DiscardedSetAsideFolderFor(m_staging, Stamp()));
        D7XLOG("[Install] set-aside folder not deleted (%s); marked for deletion as %s",
               qUtf8Printable(remover.errorText()), qUtf8Printable(marked));
        return Rename(m_setAside, marked, error);
    }

    // A copy across devices cut short by a kill.
    void DropPartials(const QString& relative) const
    {
        for (const QString& path : {Staged(relative), Installed(relative), Aside(relative)}) {
            if (Exists(path + kPartialSuffix))
                QFile::remove(path + kPartialSuffix);
        }
    }

    QString m_staging;
    QString m_journalPath;
    QString m_setAside;
    D7XInstallJournal m_journal;
};

// A journal that cannot be read whole says nothing sure about the change: it
// is never acted on. It and what its change set aside are kept under names
// that say so, out of the way of the next change, and a record says that its
// install may be a mix until its owner brings it whole (a full update
// rewrites every file that differs).
bool KeepUnreadable(const QString& staging, const QString& reason, QString* error)
{
    const QString stamp = Stamp();
    const QString setAside = D7XInstallJournal::SetAsideFolderFor(staging);
    const QString keptSetAside = FreeName(D7XInstallJournal::UnreadableSetAsideFolderFor(staging, stamp));
    const QString keptJournal = FreeName(D7XInstallJournal::UnreadablePathFor(staging, stamp));
    // On disk before anything is renamed: once the journal is out of the way,
    // this record is all that tells of the change.
    if (!D7XInstallJournal::WriteRepairRecord(
            staging, QStringLiteral("journal not readable (%1), kept as %2").arg(reason, keptJournal), error)) {
        D7XLOG("[Install] journal not readable (%s) and no repair record can be written: %s", qUtf8Printable(reason),
               qUtf8Printable(*error));
        return false;
    }
    // The set-aside folder first: a journal that is gone must not leave it behind.
    if ((Exists(setAside) && !Rename(setAside, keptSetAside, error))
        || !Rename(D7XInstallJournal::PathFor(staging), keptJournal, error)) {
        D7XLOG("[Install] journal not readable (%s) and cannot be put aside: %s", qUtf8Printable(reason),
               qUtf8Printable(*error));
        return false;
    }
    D7XPlatform::FileSync::SyncFolder(QFileInfo(staging).path());
    D7XLOG("[Install] journal not readable (%s), not acted on: kept as %s%s%s", qUtf8Printable(reason),
           qUtf8Printable(keptJournal), Exists(keptSetAside) ? " with what it set aside in " : "",
           Exists(keptSetAside) ? qUtf8Printable(keptSetAside) : "");
    return true;
}

// The new journals that replaces killed before their rename left under a
// temporary name: the journal they were to replace (or none) is what stands.
QStringList JournalLeftovers(const QString& staging)
{
    const QString journal = D7XInstallJournal::PathFor(staging);
    const QFileInfo journalInfo(journal);
    QStringList leftovers;
    const QFileInfoList entries = QDir(journalInfo.path()).entryInfoList(
        {journalInfo.fileName() + QStringLiteral(".*")}, QDir::Files | QDir::Hidden | QDir::System | QDir::NoSymLinks);
    for (const QFileInfo& entry : entries) {
        if (D7XInstallJournal::JournalOfLeftover(entry.filePath()) == journal)
            leftovers.append(entry.filePath());
    }
    return leftovers;
}

void RemoveJournalLeftovers(const QString& staging)
{
    const QStringList leftovers = JournalLeftovers(staging);
    for (const QString& leftover : leftovers) {
        if (QFile::remove(leftover))
            D7XLOG("[Install] removed %s, left by a journal write that was stopped", qUtf8Printable(leftover));
    }
    if (!leftovers.isEmpty())
        D7XPlatform::FileSync::SyncFolder(QFileInfo(staging).path());
}

// Settles a journal while its lock is held.
bool Settle(const QString& staging, QString* error)
{
    RemoveJournalLeftovers(staging);
    const QString journalPath = D7XInstallJournal::PathFor(staging);
    if (!Exists(journalPath))
        return true;
    QString reason;
    std::optional<D7XInstallJournal> journal = D7XInstallJournal::Read(journalPath, &reason);
    if (!journal)
        return KeepUnreadable(staging, reason, error);
    Transaction transaction(staging, std::move(*journal));
    const QString install = transaction.Journal().install;
    QString why;
    // A completed change is only ever finished: what was set aside goes, then the journal.
    auto closeCompleted = [&] {
        if (transaction.Close(&why))
            return true;
        *error = QStringLiteral("a completed change of %1 could not be closed (%2)").arg(install, why);
        D7XLOG("[Install] %s; kept for the next start", qUtf8Printable(*error));
        return false;
    };
    if (transaction.Journal().completed) {
        D7XLOG("[Install] finishing a completed change of %s", qUtf8Printable(install));
        return closeCompleted();
    }
    // A change its mover reported failed is only ever undone.
    const bool failed = transaction.Journal().undoing;
    if (failed)
        D7XLOG("[Install] undoing a failed change of %s", qUtf8Printable(install));
    else
        D7XLOG("[Install] settling an interrupted change of %s", qUtf8Printable(install));
    if (!failed && transaction.NewBuildIsWhole()) {
        if (transaction.Finish(&why)) {
            // Every new file is in place, as its mover may have reported: the
            // change is only ever finished, at a later start when its
            // completion cannot be recorded now.
            if (!transaction.Commit(&why)) {
                *error = QStringLiteral("a change of %1 has every file in place but cannot be marked completed (%2)")
                             .arg(install, why);
                D7XLOG("[Install] %s; kept for the next start", qUtf8Printable(*error));
                return false;
            }
            if (!closeCompleted())
                return false;
            D7XLOG("[Install] change completed: %s", qUtf8Printable(install));
            return true;
        }
        D7XLOG("[Install] change could not be completed (%s), undoing it", qUtf8Printable(why));
    }
    if (transaction.Undo(&why) && transaction.Close(&why)) {
        D7XLOG("[Install] change undone: %s", qUtf8Printable(install));
        return true;
    }
    *error = failed ? QStringLiteral("a failed change of %1 could not be undone (%2)").arg(install, why)
                    : QStringLiteral("an interrupted change of %1 could not be completed nor undone (%2)").arg(install, why);
    D7XLOG("[Install] %s; kept for the next start", qUtf8Printable(*error));
    return false;
}

} // namespace

void D7XInstallMover::SetStepObserver(std::function<void(Step)> observer)
{
    Observer() = std::move(observer);
}

bool D7XInstallMover::Recover(const QString& stagingFolder, QString* error)
{
    QString ignored;
    QString& why = error ? *error : ignored;
    const QString staging = QDir::cleanPath(stagingFolder);
    const QString journalPath = D7XInstallJournal::PathFor(staging);
    if (!Exists(journalPath) && JournalLeftovers(staging).isEmpty())
        return true;
    const auto lock = LockFor(journalPath, D7XPlatform::LockFile::Wait::Try);
    if (!lock->IsHeld()) {
        why = QStringLiteral("%1 is being changed right now (its lock is held)").arg(staging);
        return false;
    }
    return Settle(staging, &why);
}

void D7XInstallMover::RecoverAll(const QString& folder)
{
    // A journal, or what a write of one left when it was stopped.
    const QFileInfoList entries = QDir(folder).entryInfoList(
        {QStringLiteral("*~journal*")}, QDir::Files | QDir::Hidden | QDir::NoSymLinks, QDir::Name);
    QStringList stagingFolders;
    for (const QFileInfo& entry : entries) {
        QString journal = entry.filePath();
        if (D7XInstallJournal::StagingFolderOf(journal).isEmpty())
            journal = D7XInstallJournal::JournalOfLeftover(journal);
        const QString staging = D7XInstallJournal::StagingFolderOf(journal);
        if (!staging.isEmpty() && !stagingFolders.contains(staging))
            stagingFolders.append(staging);
    }
    for (const QString& staging : stagingFolders) {
        QString error;
        if (!Recover(staging, &error))
            D7XLOG("[Install] not settled now: %s", qUtf8Printable(error));
    }
    DeleteDiscardedSetAsides(folder);
}

bool D7XInstallMover::RepairNeeded(const QString& folder)
{
    const QStringList names = QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    return std::any_of(names.begin(), names.end(), D7XInstallJournal::IsRepairRecord);
}

bool D7XInstallMover::ClearRepairRecords(const QString& folder, QString* error)
{
    bool cleared = true;
    bool removed = false;
    for (const QString& name : QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)) {
        if (!D7XInstallJournal::IsRepairRecord(name))
            continue;
        QString why;
        if (RemoveEntry(folder + QLatin1Char('/') + name, &why)) {
            removed = true;
            D7XLOG("[Install] repaired: %s removed", qUtf8Printable(folder + QLatin1Char('/') + name));
        } else {
            if (cleared && error)
                *error = why;
            cleared = false;
        }
    }
    if (removed)
        D7XPlatform::FileSync::SyncFolder(folder);
    return cleared;
}

bool D7XInstallMover::Move(const QString& stagingFolder, const QString& installFolder, QString* error)
{
    return Move(stagingFolder, installFolder, Plan{}, error);
}

bool D7XInstallMover::Move(const QString& stagingFolder, const QString& installFolder, const Plan& plan,
                           QString* error)
{
    QString ignored;
    QString& why = error ? *error : ignored;
    const QString staging = QDir::cleanPath(stagingFolder);
    const QString install = QDir::cleanPath(installFolder);
    const QString journalPath = D7XInstallJournal::PathFor(staging);
    const auto lock = LockFor(journalPath, D7XPlatform::LockFile::Wait::Block);
    // An earlier change of this folder that was killed is settled first.
    if (!Settle(staging, &why))
        return false;
    if (!IsFolder(staging)) {
        why = QStringLiteral("no staged build in %1").arg(staging);
        return false;
    }
    // A set-aside folder without its journal, left by an older program, may
    // hold the only copies of files it could not bring back: it is kept under
    // a name of its own rather than mixed with this change's.
    const QString setAside = D7XInstallJournal::SetAsideFolderFor(staging);
    if (Exists(setAside)) {
        const QString kept = FreeName(D7XInstallJournal::OrphanedSetAsideFolderFor(staging, Stamp()));
        if (!Rename(setAside, kept, &why))
            return false;
        D7XLOG("[Install] set-aside folder without a journal kept as %s", qUtf8Printable(kept));
    }

    const QStringList files = StagedFiles(staging, plan.keptStaged);
    if (!SetProgramModes(staging, files, &why) || !SyncStaged(staging, files, &why))
        return false;

    const bool fresh = !Exists(install);
    if (fresh && plan.keptStaged.isEmpty()) {
        std::error_code code;
        fs::rename(PathOf(staging), PathOf(install), code);
        if (!code) {
            D7XPlatform::FileSync::SyncFolder(QFileInfo(install).path());
            D7XPlatform::FileSync::SyncFolder(QFileInfo(staging).path());
            return true;
        }
        // Across devices, or refused: file by file into a new folder.
    } else if (!fresh && !IsFolder(install)) {
        why = QStringLiteral("%1 is not a folder").arg(install);
        return false;
    }

    D7XInstallJournal journal;
    journal.install = install;
    journal.freshInstall = fresh;
    for (const QString& relative : files) {
        const QString target = install + QLatin1Char('/') + relative;
        if (IsFolder(target)) {
            why = QStringLiteral("a folder stands where the build has the file %1").arg(target);
            return false;
        }
        journal.placements.push_back({relative, SizeOf(staging + QLatin1Char('/') + relative), Exists(target)});
    }
    for (const QString& relative : plan.removals) {
        const QString target = install + QLatin1Char('/') + relative;
        if (Exists(target) && !IsFolder(target))
            journal.removals.append(relative);
    }
    if (!journal.Write(journalPath, &why))
        return false;
    Notify(Step::JournalWritten);

    Transaction transaction(staging, std::move(journal));
    bool moved = !fresh || QDir().mkpath(install);
    if (!moved)
        why = QStringLiteral("cannot create %1").arg(install);
    moved = moved && transaction.Forward(&why);
    if (!moved) {
        // The caller hears that nothing moved: the journal says so before the
        // first file goes back, so that a change this cannot settle now is
        // undone at the next start, never completed. Without that record the
        // files go back all the same (what the caller is told); only when they
        // cannot all be settled now may the next start complete the change.
        QString undoError;
        const bool recorded = transaction.MarkUndoing(&undoError);
        if (!recorded)
            D7XLOG("[Install] the undo cannot be recorded (%s), undoing all the same: %s", qUtf8Printable(undoError),
                   qUtf8Printable(journalPath));
        if (!transaction.Undo(&undoError) || !transaction.Close(&undoError))
            D7XLOG("[Install] kept for the next start, which %s (%s): %s",
                   recorded ? "undoes the change" : "completes the change if every new file is whole",
                   qUtf8Printable(undoError), qUtf8Printable(journalPath));
        return false;
    }
    // Every file is in place: the build is moved even when what follows has to
    // wait for the next start, which finds the new build whole and finishes it.
    QString closeError;
    if (!transaction.Commit(&closeError) || !transaction.Close(&closeError))
        D7XLOG("[Install] the change is made; settled at the next start (%s): %s", qUtf8Printable(closeError),
               qUtf8Printable(journalPath));
    return true;
}
