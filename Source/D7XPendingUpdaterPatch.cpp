#include "Source/D7XPendingUpdaterPatch.h"

#include "Platform/AtomicFile.h"
#include "Platform/ProgramFileMode.h"
#include "Source/Constants/ProgramConstants.h"
#include "Source/D7XFileLog.h"
#include "Source/D7XUtils.h"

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

// The package folders below Downloads that hold an "Updater" entry, in name
// order, all found before anything is copied. Only a download the updater
// marked as checked whole counts: an updater stopped half-way may have left a
// partial file, which must never replace a working updater.
QStringList PendingFolders(const QString& downloads)
{
    QStringList pending;
    const QDir folder(downloads);
    const QFileInfoList entries =
        folder.entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden | QDir::NoSymLinks, QDir::Name);
    for (const QFileInfo& entry : entries) {
        if (!QFileInfo::exists(entry.filePath() + QLatin1Char('/') + kUpdaterEntry))
            continue;
        if (QFileInfo(CompleteMarker(entry.filePath())).isFile())
            pending.append(entry.filePath());
        else
            D7XLOG("[PendingUpdater] download not complete, left for the updater : %s", Utf8(entry.filePath()).constData());
    }
    return pending;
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
    const QString root = sourceInfo.canonicalFilePath();

    // Regular files only: links are not followed, so nothing outside the
    // package can be copied into the program's folder.
    QStringList files;
    QDirIterator walk(root, QDir::Files | QDir::Hidden | QDir::NoSymLinks, QDirIterator::Subdirectories);
    while (walk.hasNext()) {
        walk.next();
        if (walk.fileInfo().isFile() && !walk.fileInfo().isSymLink())
            files.append(walk.filePath());
    }

    const QDir rootDir(root);
    for (const QString& file : files) {
        const QString relative = rootDir.relativeFilePath(file);
        if (relative.isEmpty() || relative.startsWith(QLatin1String("../")) || QDir::isAbsolutePath(relative)) {
            D7XLOG("[PendingUpdater] relative path failed : %s", Utf8(file).constData());
            return false;
        }
        const QString destination = target + QLatin1Char('/') + relative;
        QDir().mkpath(QFileInfo(destination).absolutePath());
        QString error;
        // The copy keeps the source's mode, so the mode the content calls for
        // is set on the source first: the updater must stay runnable.
        if (!D7XPlatform::ProgramFileMode::Apply(file, &error)
            || !D7XPlatform::AtomicFile::CopyFile(file, destination, &error)) {
            D7XLOG("[PendingUpdater] copy failed : %s (%s)", Utf8(destination).constData(), Utf8(error).constData());
            return false;
        }
    }
    D7XLOG("[PendingUpdater] applied %d files", static_cast<int>(files.size()));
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
            // The mark goes first: a tree half removed is never taken again.
            QFile::remove(CompleteMarker(folder));
            QDir(source).removeRecursively();
            QDir().rmdir(folder); // only when nothing else is left in it
            D7XLOG("[PendingUpdater] apply success");
        } else {
            D7XLOG("[PendingUpdater] apply incomplete, will retry on next launch");
        }
    }
}

} // namespace D7XPendingUpdaterPatch
