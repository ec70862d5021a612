#include "Source/D7XSelfUpdateHandoff.h"

#include "Platform/IPlatformUtils.h"
#include "Platform/RegistryStore.h"
#include "Source/Constants/ProgramConstants.h"
#include "Source/D7XFileLog.h"
#include "Source/D7XLaunchParams.h"
#include "Source/D7XUtils.h"
#include "Source/Manager/D7XInstallMover.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>

namespace D7XSelfUpdateHandoff {

namespace {
// The version the last completed update was for, beside LastLauncherArgument.
constexpr char kCompletedUpdateValue[] = "LastCompletedSelfUpdate";

// Where a stopped update of the launcher folder keeps its journal: the
// Downloads folder (the package's apply) and each package folder in it (the
// launcher's move of the staged updater files).
QStringList JournalFolders(const QString& downloads)
{
    QStringList folders{downloads};
    for (const QString& name : QDir(downloads).entryList(QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot | QDir::NoSymLinks))
        folders.append(downloads + QLatin1Char('/') + name);
    return folders;
}
} // namespace

QString UpdaterProgramPath()
{
    return D7XUtils::GetUpdaterDirPath() + QLatin1Char('/') + ProgramConstants::UpdaterProgram;
}

StartDecision DecideAtStart(const QString& current, const QString& latest)
{
    if (!latest.isEmpty() && RepairNeeded(D7XUtils::GetDownloadsPath()))
        return StartDecision::Repair;
    if (!D7XUtils::IsNewerVersion(current, latest))
        return StartDecision::UpToDate;
    const std::optional<QString> completed = D7XPlatform::RegistryStore().ReadString(
        HKEY_CURRENT_USER, QLatin1String(D7XLaunchParams::kLauncherRegistryKey), QLatin1String(kCompletedUpdateValue));
    // The same text, not merely an equal version: a target named differently is a new one.
    if (completed && *completed == latest)
        return StartDecision::SameTargetAgain;
    return StartDecision::HandOver;
}

bool StartUpdater(const QStringList& arguments, const QString& launcherModeName)
{
    // Not stored is not reported: the next start then simply has no arguments.
    D7XLaunchParams::StoreLastLauncherArgument(arguments);

    const QString program = UpdaterProgramPath();
    // The launcher folder as Qt gives it: no trailing slash.
    QString launcherFolder = D7XUtils::GetAppDirPath();
    if (launcherFolder.endsWith(QLatin1Char('/')) && launcherFolder.size() > 1)
        launcherFolder.chop(1);
    const QStringList updaterArguments = {launcherFolder, launcherModeName};

    D7XL::IPlatformUtils* platform = D7XL::IPlatformUtils::GetInstance();
    qint64 processId = 0;
    const QFileInfo programInfo(program);
    if (platform && programInfo.isFile() && programInfo.isExecutable()
        && platform->LaunchProcess(program, updaterArguments, D7XUtils::GetUpdaterDirPath(), &processId)) {
        D7XLOG("[Updater] started %s (pid %lld)", qUtf8Printable(program), static_cast<long long>(processId));
        return true;
    }
    D7XLOG("[Updater] launch failed : %s", qUtf8Printable(program));
    D7XPlatform::RegistryStore().DeleteValue(HKEY_CURRENT_USER, QLatin1String(D7XLaunchParams::kLauncherRegistryKey),
                                             QLatin1String(D7XLaunchParams::kLastLauncherArgumentValue));
    return false;
}

void RecordCompletedUpdate(const QString& targetVersion)
{
    if (targetVersion.isEmpty())
        return;
    if (!D7XPlatform::RegistryStore().WriteString(HKEY_CURRENT_USER,
                                                  QLatin1String(D7XLaunchParams::kLauncherRegistryKey),
                                                  QLatin1String(kCompletedUpdateValue), targetVersion))
        D7XLOG("[Updater] the completed update to %s could not be recorded", qUtf8Printable(targetVersion));
}

bool RepairNeeded(const QString& downloads)
{
    const QStringList folders = JournalFolders(downloads);
    return std::any_of(folders.begin(), folders.end(), D7XInstallMover::RepairNeeded);
}

void RecordRepaired(const QString& downloads)
{
    for (const QString& folder : JournalFolders(downloads)) {
        QString error;
        if (!D7XInstallMover::ClearRepairRecords(folder, &error))
            D7XLOG("[Updater] a repair record could not be removed: %s", qUtf8Printable(error));
    }
}

} // namespace D7XSelfUpdateHandoff
