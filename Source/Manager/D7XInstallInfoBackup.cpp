/*
 * Guards an install folder's information file while a new build goes in. Make runs before the
 * change: it restores a leftover backup if that is all that remains, then copies the information
 * aside. Finish runs after the change with the paths Make filled, and either drops the copy or
 * restores it.
 */
#include "Source/Manager/D7XInstallInfoBackup.h"

#include "Platform/AtomicFile.h"
#include "Source/Constants/LibraryConstants.h"
#include "Source/D7XFileLog.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

// A rename that replaces the target in one step, with the system's reason.
bool RenameOver(const QString& from, const QString& to, QString* error)
{
    if (std::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0)
        return true;
    *error = QString::fromLocal8Bit(std::strerror(errno));
    return false;
}

} // namespace

namespace D7XInstallInfoBackup {

bool Make(const QString& folder, QString* infoPath, QString* backupPath)
{
    const QString info = folder + QLatin1Char('/') + QString::fromStdString(LibraryConstants::InstallInfoFileName);
    const QString backup =
        folder + QLatin1Char('/') + QString::fromStdString(LibraryConstants::BackupInstallInfoFileName);
    *infoPath = info;
    *backupPath = backup;
    QString error;
    // Neither file present is a folder with nothing to guard: true, with both paths still filled.
    if (!QFileInfo::exists(info)) {
        if (!QFileInfo::exists(backup))
            return true;
        // An earlier update was cut short after it set the information aside:
        // the backup is all that is left of it.
        if (!RenameOver(backup, info, &error)) {
            D7XLOG("Backup rename failed: %s", qUtf8Printable(error));
            return false;
        }
    }
    // Reached only with the information file present; copying leaves it in place even if this step
    // fails.
    if (!D7XPlatform::AtomicFile::CopyFile(info, backup, &error)) {
        D7XLOG("Backup rename failed: %s", qUtf8Printable(error));
        return false;
    }
    return true;
}

void Finish(const QString& infoPath, const QString& backupPath, bool success)
{
    // With no backup on disk there is nothing to drop or restore, whatever success says.
    if (infoPath.isEmpty() || backupPath.isEmpty() || !QFileInfo::exists(backupPath))
        return;
    QString error;
    if (success) {
        QFile backup(backupPath);
        if (!backup.remove())
            D7XLOG("Backup delete failed: %s", qUtf8Printable(backup.errorString()));
        return;
    }
    // The backup is renamed over the information file, returning it to what Make saw.
    if (!RenameOver(backupPath, infoPath, &error))
        D7XLOG("Backup restore failed: %s", qUtf8Printable(error));
}

} // namespace D7XInstallInfoBackup
