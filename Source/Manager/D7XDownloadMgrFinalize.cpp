// Install finalisation and registration: the steps the game stage runs once a
// game's build has arrived whole in its staging folder.
#include "Source/Manager/D7XDownloadMgr.h"

#include "Platform/AtomicFile.h"
#include "Platform/RegistryStore.h"
#include "Platform/ShellCommandLine.h"
#include "Platform/VolumeModel.h"
#include "Source/Constants/LinkConstants.h"
#include "Source/Constants/ProgramConstants.h"
#include "Source/Constants/UninstallRegConstants.h"
#include "Source/D7XFileLog.h"
#include "Source/D7XIdValidation.h"
#include "Source/D7XQtText.h"
#include "Source/D7XUtilsFolders.h"
#include "Source/D7XUtilsShell.h"
#include "Source/Manager/D7XInstallInfoBackup.h"
#include "Source/Manager/D7XInstallMover.h"
#include "Source/Manager/D7XLibraryMgr.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>

namespace {

using D7XPlatform::RegistryHive;
using D7XPlatform::RegistryStore;

QString Backslashed(QString path)
{
    path.replace(QLatin1Char('/'), QLatin1Char('\\'));
    return path;
}

// Removes a file; true when it is gone (also when it never was), `error` else.
bool RemoveFile(const QString& path, QString* error)
{
    QFile file(path);
    if (!file.exists() || file.remove())
        return true;
    *error = file.errorString();
    return false;
}

} // namespace

bool D7XDownloadMgr::setBackupInstallInfo(std::string installPath, std::wstring& infoPath, std::wstring& backupPath)
{
    const QString folder = D7XPlatform::NativePath(Qs(installPath));
    if (folder.isEmpty())
        return false;
    QString info;
    QString backup;
    const bool made = D7XInstallInfoBackup::Make(folder, &info, &backup);
    infoPath = info.toStdWString();
    backupPath = backup.toStdWString();
    return made;
}

bool D7XDownloadMgr::setMoveAndCleanup(std::string stateFilePath, std::string downloadPath, std::string installPath)
{
    const QString stateFile = D7XPlatform::NativePath(Qs(stateFilePath));
    const QString staging = D7XPlatform::NativePath(Qs(downloadPath));
    const QString install = D7XPlatform::NativePath(Qs(installPath));
    if (staging.isEmpty() || install.isEmpty()) {
        D7XLOG("Move/Copy failed: %s", "the game's folders are on no installable drive");
        return false;
    }
    if (!QDir().mkpath(QFileInfo(install).absolutePath()))
        return false;

    QString error;
    if (!D7XInstallMover::Move(staging, install, &error)) {
        D7XLOG("Move/Copy failed: %s", qUtf8Printable(error));
        return false;
    }
    // Only after the move: until then the state file is what keeps the staged
    // build a download the library resumes, instead of an orphan it deletes.
    if (!stateFile.isEmpty() && !RemoveFile(stateFile, &error))
        D7XLOG("Cache cleanup failed: %s", qUtf8Printable(error));
    return true;
}

void D7XDownloadMgr::setFinalizeInstallInfo(std::wstring infoPath, std::wstring backupPath, bool success)
{
    D7XInstallInfoBackup::Finish(Qs(infoPath), Qs(backupPath), success);
}

void D7XDownloadMgr::registerGameUninstallInfo(std::wstring uniqueID, std::wstring displayName,
                                               std::wstring installPath, std::wstring runFile)
{
    using namespace UninstallRegConstants;
    const QString id = Qs(uniqueID);
    // The id becomes a key name and the uninstaller's argument.
    if (!D7XIdValidation::IsValidId(id)) {
        D7XLOG("Not registered, the id is not valid: %s", qUtf8Printable(id));
        return;
    }
    const QString keyName = QStringLiteral("{%1}").arg(id);
    const QString key = Qs(UninstallPath) + keyName;
    const QString installFolder = Backslashed(Qs(installPath));
    const QString displayIcon = Backslashed(Qs(installPath) + QLatin1Char('\\') + Qs(runFile));
    // The uninstaller where the install keeps it, as a command a person can
    // paste into a shell: its real path quoted, then the key.
    const QString uninstallString = D7XPlatform::ShellCommandLine(
        D7XUtils::GetUninstallDirPath() + QLatin1Char('/') + ProgramConstants::GameUninstallProgram, {keyName});
    const std::optional<std::wstring> gpgId = D7XLibraryMgr::GetInstance()->GpgAppIdOf(uniqueID);
    const QString gpgAppId = gpgId ? Qs(*gpgId) : QString();

    // Each value on its own: one that cannot be written does not stop the rest.
    RegistryStore registry;
    registry.WriteString(HKEY_LOCAL_MACHINE, key, Qs(ValueDisplayIcon), displayIcon);
    registry.WriteString(HKEY_LOCAL_MACHINE, key, Qs(ValueDisplayName), Qs(displayName));
    registry.WriteString(HKEY_LOCAL_MACHINE, key, Qs(ValuePublisher), Qs(PublisherName));
    registry.WriteString(HKEY_LOCAL_MACHINE, key, Qs(ValueUninstallString), uninstallString);
    registry.WriteString(HKEY_LOCAL_MACHINE, key, Qs(ValueGpgId), gpgAppId);
    if (!registry.ReadValue(HKEY_LOCAL_MACHINE, key, Qs(ValuePreCreatedMarker)))
        registry.WriteDword(HKEY_LOCAL_MACHINE, key, Qs(ValuePreCreatedMarker), 0);

    if (gpgAppId.isEmpty()) {
        registry.WriteString(HKEY_LOCAL_MACHINE, key, Qs(ValueInstallLocation), installFolder);
        return;
    }
    registry.WriteString(HKEY_LOCAL_MACHINE, key, Qs(ValueGpgInstallLocation), installFolder);
    if (registry.ReadValue(HKEY_LOCAL_MACHINE, key, Qs(ValueInstallLocation)))
        return;
    // A Play Games title points Windows at a stub: the game itself runs there.
    const QString stubFolder = D7XUtils::GetPlayGamesStubPath(id);
    if (QDir().mkpath(stubFolder)) {
        const QByteArray stub = (id + QLatin1Char('\n')
                                 + QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"))
                                 + QLatin1Char('\n'))
                                    .toUtf8();
        D7XPlatform::AtomicFile::WriteAll(stubFolder + QStringLiteral("/install.info"), stub);
    }
    registry.WriteString(HKEY_LOCAL_MACHINE, key, Qs(ValueInstallLocation), QDir::toNativeSeparators(stubFolder));
}

bool D7XDownloadMgr::createSchemeShortcut(std::wstring uniqueID, std::wstring displayName, std::wstring installPath,
                                          std::wstring runFile)
{
    const std::optional<std::wstring> gpgId = D7XLibraryMgr::GetInstance()->GpgAppIdOf(uniqueID);
    std::wstring target;
    if (gpgId && !gpgId->empty())
        target = QString::fromStdWString(LinkConstants::GpgGuardShortcutLinkFormat)
                     .arg(Qs(*gpgId), Qs(uniqueID))
                     .toStdWString();
    else
        target = LinkConstants::OpenLinkPrefix + uniqueID;
    // The shortcut opens the game in the launcher; the run file's folder holds its icon.
    const QString program = D7XPlatform::NativePath(Qs(installPath) + QLatin1Char('/') + Qs(runFile));
    return D7XUtils::CreateGameDesktopShortcut(displayName + L".lnk", target, program.toStdWString());
}
