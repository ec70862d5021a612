#include "Platform/CrashReport.h"
#include "Source/Constants/ProgramConstants.h"
#include "Source/D7XFileLog.h"
#include "Source/D7XHttpPolicy.h"
#include "Source/D7XUtilSentry.h"
#include "Platform/DisplayServer.h"

#include <QApplication>
#include <QDebug>
#include <QDir>

namespace {

// The launcher folder as the first argument gives it, with '/' and no trailing
// separator.
QString LauncherFolderFromArgument(const char* argument)
{
    QString folder = QDir::fromNativeSeparators(QString::fromLocal8Bit(argument).trimmed());
    folder.replace(QLatin1Char('\\'), QLatin1Char('/'));
    while (folder.size() > 1 && folder.endsWith(QLatin1Char('/')))
        folder.chop(1);
    return folder;
}

// The updater's crash database: AppData/Updater/.sentry-native in the launcher folder.
QString UpdaterSentryDatabasePath(const QString& launcherFolder)
{
    return launcherFolder + QStringLiteral("/AppData/Updater/.sentry-native");
}

} // namespace

int main(int argc, char* argv[])
{
    D7XFileLog::SetProfile(D7XFileLog::Profile::Updater);
    D7XLOG("Drevix Updater App Start %d", argc);
    for (int i = 0; i < argc; ++i)
        D7XLOG("Drevix Updater Start args Param %d %s", i,
               QString::fromLocal8Bit(argv[i]).toUtf8().constData());
    if (argc < 3) {
        D7XLOG("Drevix Updater Finish : argc Lower");
        return 0;
    }

    D7XHttpPolicy::GlobalInit(); // before any thread can make a libcurl handle
    D7XPlatform::PreferX11Display();
    QApplication app(argc, argv);
    D7XPlatform::ForgetDisplayPreference();
    const QString launcherFolder = LauncherFolderFromArgument(argv[1]);
    // The environment is the second argument exactly as given.
    if (!D7XUtilSentry::InitUpdaterSentry(QString::fromUtf8(argv[2]), UpdaterSentryDatabasePath(launcherFolder))) {
        qDebug() << "Sentry init failed";
        D7XLOG("Drevix Updater Finish : crash reporting failed to start, the folder %s cannot be made; exit %d",
               UpdaterSentryDatabasePath(launcherFolder).toUtf8().constData(),
               ProgramConstants::ExitCodeCrashReportFailed);
        return ProgramConstants::ExitCodeCrashReportFailed;
    }

    sentry_close();
    D7XLOG("Drevix Updater App Finish");
    return 0;
}
