#include "Platform/CrashReport.h"
#include "Source/Constants/ProgramConstants.h"
#include "Source/D7XFileLog.h"
#include "Source/D7XHttpPolicy.h"
#include "Source/D7XUtilSentry.h"
#include "Source/D7XUtilsFolders.h"
#include "Platform/DisplayServer.h"

#include <QApplication>
#include <QDebug>
#include <QDir>

namespace {

// AppData/Uninstall/.sentry-native in the launcher folder, the folder above
// the uninstaller's own.
QString UninstallSentryDatabasePath()
{
    QDir launcherFolder(D7XUtils::GetAppDirPath());
    launcherFolder.cdUp();
    const QString path = launcherFolder.absolutePath() + QStringLiteral("/AppData/Uninstall/.sentry-native");
    QDir().mkpath(path);
    return path;
}

bool InitSentry(const QString& environment)
{
    return D7XUtilSentry::InitGameUninstallSentry(environment, UninstallSentryDatabasePath());
}

} // namespace

int main(int argc, char* argv[])
{
    D7XFileLog::SetProfile(D7XFileLog::Profile::GameUninstall);
    D7XLOG("Drevix game uninstaller started");
    if (argc < 2) {
        qDebug() << "인자가 없으면 바로 종료";
        return 0;
    }

    D7XHttpPolicy::GlobalInit(); // before any thread can make a libcurl handle
    D7XPlatform::PreferX11Display();
    QApplication app(argc, argv);
    D7XPlatform::ForgetDisplayPreference();
    if (!InitSentry(QStringLiteral("REAL"))) {
        qDebug() << "Sentry init failed";
        D7XLOG("Crash reporting failed to start, the folder %s cannot be made; nothing is uninstalled; exit %d",
               UninstallSentryDatabasePath().toUtf8().constData(), ProgramConstants::ExitCodeCrashReportFailed);
        return ProgramConstants::ExitCodeCrashReportFailed;
    }

    sentry_close();
    return 0;
}
