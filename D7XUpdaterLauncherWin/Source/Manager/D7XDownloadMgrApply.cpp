// Applying a staged launcher package to the launcher folder, all or nothing.
#include "D7XUpdaterLauncherWin/Source/Manager/D7XDownloadMgr.h"

#include "D7XUpdaterLauncherWin/Source/UpdaterConstants.h"
#include "Source/D7XFileLog.h"
#include "Source/Manager/D7XInstallMover.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

namespace D7XUpdater {

namespace {

// A rename that reports why it failed.
bool Rename(const QString& from, const QString& to, QString* error)
{
    QDir().mkpath(QFileInfo(to).absolutePath());
    if (std::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0)
        return true;
    *error = QStringLiteral("%1 -> %2: %3").arg(from, to, QString::fromLocal8Bit(std::strerror(errno)));
    return false;
}

// Entries moved out of one folder into another, which can all be moved back.
class SetAside
{
public:
    SetAside(QString from, QString to)
        : m_from(std::move(from))
        , m_to(std::move(to))
    {
    }

    bool Move(const QString& relative, QString* error)
    {
        if (!Rename(m_from + QLatin1Char('/') + relative, m_to + QLatin1Char('/') + relative, error))
            return false;
        m_moved.push_back(relative);
        return true;
    }

    // Everything back where it was; what cannot go back stays set aside, never deleted.
    bool Restore()
    {
        bool restored = true;
        for (auto it = m_moved.rbegin(); it != m_moved.rend(); ++it) {
            QString error;
            if (!Rename(m_to + QLatin1Char('/') + *it, m_from + QLatin1Char('/') + *it, &error)) {
                D7XLOG("Rollback: %s", qUtf8Printable(error));
                restored = false;
            }
        }
        m_moved.clear();
        if (restored)
            QDir(m_to).removeRecursively();
        return restored;
    }

    void Drop()
    {
        m_moved.clear();
        QDir(m_to).removeRecursively();
    }

private:
    QString m_from;
    QString m_to;
    std::vector<QString> m_moved;
};

bool IsUpdaterName(const QString& name)
{
    return name.compare(QString::fromStdWString(UpdaterConstants::kUpdaterFolderName), Qt::CaseInsensitive) == 0;
}

} // namespace

bool D7XDownloadMgr::setBackupInstallInfo(const std::string& installPath, std::wstring& installInfoPath,
                                          std::wstring& backupPath)
{
    const QString folder = QString::fromStdString(installPath);
    const QString info = folder + QLatin1Char('/') + QString::fromLatin1(UpdaterConstants::kInstallInfoFileName);
    const QString backup = folder + QLatin1Char('/') + QString::fromLatin1(UpdaterConstants::kInstallInfoBackupPrefix)
        + QString::fromLatin1(UpdaterConstants::kInstallInfoFileName);
    installInfoPath = info.toStdWString();
    backupPath = backup.toStdWString();
    QFile::remove(backup);
    if (!QFileInfo::exists(info))
        return true;
    QString error;
    if (!Rename(info, backup, &error)) {
        D7XLOG("Backup rename failed: %s", qUtf8Printable(error));
        return false;
    }
    return true;
}

void D7XDownloadMgr::setFinalizeInstallInfo(const std::wstring& installInfoPath, const std::wstring& backupPath,
                                            bool success)
{
    const QString info = QString::fromStdWString(installInfoPath);
    const QString backup = QString::fromStdWString(backupPath);
    if (info.isEmpty() || backup.isEmpty())
        return;
    if (success) {
        if (QFileInfo::exists(backup) && !QFile::remove(backup))
            D7XLOG("Backup delete failed: %s", qUtf8Printable(backup));
        return;
    }
    if (!QFileInfo::exists(backup))
        return;
    QFile::remove(info);
    QString error;
    if (!Rename(backup, info, &error))
        D7XLOG("Backup restore failed: %s", qUtf8Printable(error));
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
    // from there. They wait beside the staging folder while the rest moves.
    SetAside heldBack(staging, staging + QStringLiteral("~updater"));
    // What the launcher folder holds that the package no longer lists is set
    // aside too, so a failed apply can bring it back.
    SetAside removed(install, staging + QStringLiteral("~removed"));
    auto fail = [&](const QString& error) {
        D7XLOG("Copy failed: %s (%s)", qUtf8Printable(install), qUtf8Printable(error));
        removed.Restore();
        heldBack.Restore();
        return false;
    };

    QString error;
    const QStringList topLevel = QDir(staging).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QString& name : topLevel) {
        if (IsUpdaterName(name) && !heldBack.Move(name, &error))
            return fail(error);
    }
    const CDNDownloader::Leftovers leftovers = m_cdnDownloader->collectNotExistFiles(installPath, true);
    for (const QString& relative : leftovers.files) {
        if (!removed.Move(relative, &error))
            return fail(error);
    }
    if (QFileInfo(staging).isDir() && !D7XInstallMover::Move(staging, install, &error))
        return fail(error);

    removed.Drop();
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
    // Updater files, put back for the launcher.
    QDir().mkpath(staging);
    if (!heldBack.Restore())
        D7XLOG("Download folder cleanup failed: %s", qUtf8Printable(staging));
    for (const QString& name : QDir(staging).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)) {
        if (IsUpdaterName(name))
            continue;
        const QString path = staging + QLatin1Char('/') + name;
        if (QFileInfo(path).isDir() && !QFileInfo(path).isSymLink())
            QDir(path).removeRecursively();
        else
            QFile::remove(path);
    }
    QDir().rmdir(staging);
    return true;
}

} // namespace D7XUpdater
