#include "Source/D7XPendingUpdaterPatch.h"

#include "Platform/DirectoryRemover.h"
#include "Source/Constants/ProgramConstants.h"
#include "Source/D7XFileLog.h"
#include "Source/D7XSelfUpdateHandoff.h"
#include "Source/D7XUtils.h"
#include "Source/Manager/D7XInstallJournal.h"
#include "Source/Manager/D7XInstallMover.h"

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QThread>

namespace D7XPendingUpdaterPatch {

namespace {

const QString kUpdaterEntry = QStringLiteral("Updater");

QByteArray Utf8(const QString& text)
{
    return text.toUtf8();
}

QString CompleteMarker(const QString& packageFolder)
{
    return packageFolder + QLatin1Char('/') + ProgramConstants::PendingUpdaterCompleteMarker;
}

// The package folders below Downloads whose "Updater" entry is the launcher's
// to take, in name order, all found before anything is copied. The updater's
// apply puts the mark there along with the new launcher build, and an undone
// apply takes it away again: Updater files without it belong to a download
// not applied (or not checked whole), which must never replace a working
// updater. While that apply is not settled it may still be undone.
QStringList PendingFolders(const QString& downloads)
{
    QStringList pending;
    const QDir folder(downloads);
    const QFileInfoList entries =
        folder.entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden | QDir::NoSymLinks, QDir::Name);
    // Copies of these files that an earlier start did not finish.
    for (const QFileInfo& entry : entries)
        D7XInstallMover::RecoverAll(entry.filePath());
    // With a change of the launcher folder that nobody can tell old from new,
    // no mark says anything sure: what is staged waits for the updater's repair.
    if (D7XSelfUpdateHandoff::RepairNeeded(downloads)) {
        D7XLOG("[PendingUpdater] the launcher folder needs a repair: updater files are left for the updater");
        return pending;
    }
    for (const QFileInfo& entry : entries) {
        const QString package = entry.filePath();
        const bool hasUpdaterFiles = QFileInfo::exists(package + QLatin1Char('/') + kUpdaterEntry);
        const bool marked = QFileInfo(CompleteMarker(package)).isFile();
        if (!marked) {
            if (hasUpdaterFiles)
                D7XLOG("[PendingUpdater] download not complete, left for the updater : %s", Utf8(package).constData());
        } else if (QFileInfo::exists(D7XInstallJournal::PathFor(package))) {
            D7XLOG("[PendingUpdater] update not settled, left for the next start : %s", Utf8(package).constData());
        } else if (!hasUpdaterFiles) {
            // Nothing (more) to take: the mark alone is left.
            QFile::remove(CompleteMarker(package));
            QDir().rmdir(package);
        } else {
            pending.append(package);
        }
    }
    return pending;
}

// Only regular files are taken: a link is dropped, never followed nor moved,
// so nothing outside the package comes into the program's folder. The number
// of files taken; -1 when an entry cannot be dropped.
int DropAllButRegularFiles(const QString& root)
{
    int files = 0;
    QDirIterator walk(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                      QDirIterator::Subdirectories);
    while (walk.hasNext()) {
        walk.next();
        const QFileInfo entry = walk.fileInfo();
        if (entry.isSymLink() || (!entry.isFile() && !entry.isDir())) {
            if (!QFile::remove(entry.filePath()))
                return -1;
            D7XLOG("[PendingUpdater] not a regular file, skipped : %s", Utf8(entry.filePath()).constData());
        } else if (entry.isFile()) {
            ++files;
        }
    }
    return files;
}

} // namespace

void WaitForUpdaterExit(int timeoutMs)
{
    const QString updaterProgram = D7XUtils::GetUpdaterDirPath() + QLatin1Char('/') + ProgramConstants::UpdaterProgram;
    QElapsedTimer elapsed;
    elapsed.start();
    while (D7XUtils::IsProcessRunningByPath(updaterProgram)) {
        if (elapsed.elapsed() >= timeoutMs) {
            D7XLOG("[PendingUpdater] updater is still running after %lld ms, apply anyway",
                   static_cast<long long>(elapsed.elapsed()));
            return;
        }
        QThread::msleep(100);
    }
    if (elapsed.elapsed() > 0)
        D7XLOG("[PendingUpdater] waited %lld ms for updater exit", static_cast<long long>(elapsed.elapsed()));
}

bool ApplyPendingUpdaterFolder(const QString& source, const QString& target)
{
    const QFileInfo sourceInfo(source);
    if (!sourceInfo.isDir() || sourceInfo.isSymLink()) {
        D7XLOG("[PendingUpdater] scan failed : %s is not a folder", Utf8(source).constData());
        return false;
    }
    const int files = DropAllButRegularFiles(source);
    if (files < 0) {
        D7XLOG("[PendingUpdater] scan failed : %s holds an entry that cannot be skipped", Utf8(source).constData());
        return false;
    }
    // The install transaction of the launcher's own update: every file is in
    // place or none, also when this start is killed half-way (the next one
    // settles it), and each gets the mode its content calls for, so the
    // updater stays runnable.
    QString error;
    if (!D7XInstallMover::Move(source, target, D7XInstallMover::Plan{}, &error)) {
        D7XLOG("[PendingUpdater] copy failed : %s (%s)", Utf8(target).constData(), Utf8(error).constData());
        return false;
    }
    D7XLOG("[PendingUpdater] applied %d files", files);
    return true;
}

void ApplyPendingUpdaterPatch()
{
    const QString downloads = D7XUtils::GetDownloadsPath();
    const QFileInfo downloadsInfo(downloads);
    if (!downloadsInfo.exists() || !downloadsInfo.isDir())
        return;
    if (!downloadsInfo.isReadable()) {
        D7XLOG("[PendingUpdater] scan downloads failed : %s is not readable", Utf8(downloads).constData());
        return;
    }
    const QStringList pending = PendingFolders(downloads);
    if (pending.isEmpty())
        return;

    WaitForUpdaterExit();

    const QString target = D7XUtils::GetUpdaterDirPath();
    for (const QString& folder : pending) {
        const QString source = folder + QLatin1Char('/') + kUpdaterEntry;
        D7XLOG("[PendingUpdater] apply start : %s -> %s", Utf8(source).constData(), Utf8(target).constData());
        if (ApplyPendingUpdaterFolder(source, target)) {
            // The mark goes first: a package without it is never taken again.
            QFile::remove(CompleteMarker(folder));
            QString error;
            if (!D7XPlatform::RemoveDirectoryTree(source, folder, &error))
                D7XLOG("[PendingUpdater] applied files not removed : %s", Utf8(error).constData());
            QDir().rmdir(folder); // only when nothing else is left in it
            D7XLOG("[PendingUpdater] apply success");
        } else {
            D7XLOG("[PendingUpdater] apply incomplete, will retry on next launch");
        }
    }
}

} // namespace D7XPendingUpdaterPatch
