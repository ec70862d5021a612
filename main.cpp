#include "Source/Constants/D7XVersion.h"
#include "Source/Constants/ProgramConstants.h"
#include "Source/D7XFileLog.h"
#include "Source/D7XHttpPolicy.h"
#include "Source/D7XPlatformApi.h"
#include "Source/D7XUtilSentry.h"
#include "Platform/DisplayServer.h"

#include <QApplication>

int main(int argc, char* argv[])
{
    D7XFileLog::SetProfile(D7XFileLog::Profile::Launcher);
    D7XHttpPolicy::GlobalInit(); // before any thread can make a libcurl handle
    D7XPlatform::PreferX11Display();
    QApplication app(argc, argv);
    D7XPlatform::ForgetDisplayPreference();
    D7XLOG("Drevix Launcher %s started", D7X_LAUNCHER_VERSION);

    // Crash reporting starts as soon as the launcher mode is known.
    const QString launcherModeName = ServerModeName(D7XPlatformApi::GetInstance()->launcherMode);
    if (!D7XUtilSentry::InitSentry(launcherModeName)) {
        D7XLOG("[Startup] Crash reporting failed to start: the folder %s cannot be made or written; exit %d",
               D7XUtilSentry::LauncherSettings(launcherModeName).databasePath.toUtf8().constData(),
               ProgramConstants::ExitCodeCrashReportFailed);
        return ProgramConstants::ExitCodeCrashReportFailed;
    }

    D7XUtilSentry::ReleaseSentry();
    D7XLOG("[Shutdown] 정상 종료 완료");
    return 0;
}
