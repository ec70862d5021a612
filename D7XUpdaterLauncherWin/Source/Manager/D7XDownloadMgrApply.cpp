// Applying a staged launcher package to the launcher folder, all or nothing,
// through the install transaction the launcher's game installs use.
#include "D7XUpdaterLauncherWin/Source/Manager/D7XDownloadMgr.h"

#include "D7XUpdaterLauncherWin/Source/UpdaterConstants.h"
#include "Platform/DirectoryRemover.h"
#include "Platform/ProgramFileMode.h"
#include "Source/Constants/ProgramConstants.h"
#include "Source/D7XFileLog.h"
#include "Source/Manager/D7XInstallInfoBackup.h"
#include "Source/Manager/D7XInstallMover.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <map>

namespace D7XUpdater {

namespace {

// Files equal to the package are not staged, so the move gives them no mode:
// an install whose programs lost their execute bit (an older updater wrote them
// as data) has every program the package lists runnable again after this one.
void SetListedProgramModes(const QString& install, const std::map<QString, int>& listed)
{
    for (const auto& entry : listed) {
        const QString path = install + QLatin1Char('/') + entry.first;
        const QFileInfo file(path);
        QString error;
        if (file.isFile() && !file.isSymLink() && !D7XPlatform::ProgramFileMode::Apply(path, &error))
            D7XLOG("Program mode not set: %s", qUtf8Printable(error));
    }
}

} // namespace

bool D7XDownloadMgr::setBackupInstallInfo(const std::string& installPath, std::wstring& installInfoPath,
                                          std::wstring& backupPath)
{
    QString info;
    QString backup;
    const bool made = D7XInstallInfoBackup::Make(QString::fromStdString(installPath), &info, &backup);
    installInfoPath = info.toStdWString();
    backupPath = backup.toStdWString();
    return made;
}

void D7XDownloadMgr::setFinalizeInstallInfo(const std::wstring& installInfoPath, const std::wstring& backupPath,
                                            bool success)
{
    D7XInstallInfoBackup::Finish(QString::fromStdWString(installInfoPath), QString::fromStdWString(backupPath),
                                 success);
}

bool D7XDownloadMgr::setMoveAndCleanup(const std::string& stateFilePath, const std::string& downloadPath,
                                       const std::string& installPath)
{
    const QString staging = QDir::cleanPath(QString::fromStdString(downloadPath));
    const QString install = QDir::cleanPath(QString::fromStdString(installPath));
    QDir().mkpath(install);
    const QString stateFile = QString::fromStdString(stateFilePath);
    if (QFileInfo::exists(stateFile) && !QFile::remove(stateFile))
        D7XLOG("Cache cleanup failed: %s", qUtf8Printable(stateFile));

    // Files for the launcher's own Updater folder stay staged: the updater runs
    // from there. What the launcher folder holds that the package no longer
    // lists goes in the same transaction, so a failed or killed apply brings it back.
    const CDNDownloader::Leftovers leftovers = m_cdnDownloader->collectNotExistFiles(installPath, true);
    D7XInstallMover::Plan plan;
    plan.keptStaged = QStringList{QString::fromStdWString(UpdaterConstants::kUpdaterFolderName)};
    plan.removals = leftovers.files;
    QString error;
    if (QFileInfo(staging).isDir() && !D7XInstallMover::Move(staging, install, plan, &error)) {
        D7XLOG("Copy failed: %s (%s)", qUtf8Printable(install), qUtf8Printable(error));
        return false;
    }
    SetListedProgramModes(install, m_cdnDownloader->ManifestFiles());

    // Folders the package no longer has, deepest first; one that still holds a
    // spared file stays.
    QStringList folders = leftovers.folders;
    std::sort(folders.begin(), folders.end(),
              [](const QString& a, const QString& b) { return a.count(QLatin1Char('/')) > b.count(QLatin1Char('/')); });
    for (const QString& folder : folders) {
        if (QDir().rmdir(install + QLatin1Char('/') + folder))
            D7XLOG("Removed empty folder: %s", qUtf8Printable(install + QLatin1Char('/') + folder));
    }
    // The staged build has moved; what is left of the staging folder is the
    // Updater files for the launcher, and the mark that the move put beside them.
    const QStringList spared{QString::fromStdWString(UpdaterConstants::kUpdaterFolderName),
                             ProgramConstants::PendingUpdaterCompleteMarker};
    for (const QString& name : QDir(staging).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)) {
        if (spared.contains(name, Qt::CaseInsensitive))
            continue;
        const QString path = staging + QLatin1Char('/') + name;
        if (QFileInfo(path).isDir() && !QFileInfo(path).isSymLink()) {
            QString removeError;
            if (!D7XPlatform::RemoveDirectoryTree(path, staging, &removeError))
                D7XLOG("Download folder cleanup failed: %s", qUtf8Printable(removeError));
        } else {
            QFile::remove(path);
        }
    }
    QDir().rmdir(staging);
    return true;
}

} // namespace D7XUpdater
