#include "D7XUpdaterLauncherWin/Source/Manager/D7XPackageCacheMgr.h"
#include "D7XUpdaterLauncherWin/Source/UpdaterConstants.h"
#include "D7XUpdaterLauncherWin/Source/UpdaterLauncherApi.h"
#include "D7XUpdaterLauncherWin/Source/UpdaterUtils.h"
#include "D7XUpdaterLauncherWin/Source/Widget/D7XMainNotificationWg.h"
#include "Platform/CrashReport.h"
#include "Platform/DisplayServer.h"
#include "Platform/IPlatformUtils.h"
#include "Source/Constants/ProgramConstants.h"
#include "Source/D7XFileLog.h"
#include "Source/D7XHttpPolicy.h"
#include "Source/D7XQtMessageLog.h"
#include "Source/D7XUtilSentry.h"
#include "Source/D7XUtilsFolders.h"
#include "Source/D7XUtilsLocale.h"
#include "Source/Manager/D7XInstallMover.h"
#include "Source/Widget/D7XStyleSheet.h"
#include "Source/Widget/D7XUtilsFonts.h"

#include <QApplication>
#include <QDebug>
#include <QDir>
#include <QIcon>
#include <QLocale>
#include <QTranslator>

#include <csignal>

namespace {

// Every font file of the fonts folder, with the free families Debian ships
// standing in for the ones that are missing.
void LoadFonts()
{
    if (D7XUtils::RegisterBundledFonts().isEmpty())
        qWarning() << "[Font] Failed to load:" << D7XUtils::GetFontsPath();
    QApplication::setFont(QFont(QStringLiteral("Noto Sans SC")));
}

} // namespace

int main(int argc, char* argv[])
{
    D7XFileLog::SetProfile(D7XFileLog::Profile::Updater);
    D7XQtMessageLog::Install();
    D7XLOG("Drevix Updater App Start %d", argc);
    for (int i = 0; i < argc; ++i)
        D7XLOG("Drevix Updater Start args Param %d %s", i, qUtf8Printable(QString::fromLocal8Bit(argv[i])));
    if (argc < 3) {
        D7XLOG("Drevix Updater Finish : argc Lower");
        return 0;
    }

    // One updater at a time: a lock file the kernel releases when this process ends.
    D7XL::Handle instanceLock = D7XL::kNoHandle;
    if (!D7XL::IPlatformUtils::GetInstance()->CreateNamedMutex(UpdaterConstants::kSingleInstanceKey, &instanceLock)) {
        D7XLOG("Drevix Updater Finish : Avoid redundant execution");
        return 0;
    }

    D7XHttpPolicy::GlobalInit(); // before any thread can make a libcurl handle
    D7XHttpPolicy::Configure(D7XHttpPolicy::FromEnvironment());
    D7XPlatform::PreferX11Display();
    // Qt takes the rounding policy only before the application object exists.
    QGuiApplication::setHighDpiScaleFactorRoundingPolicy(Qt::HighDpiScaleFactorRoundingPolicy::PassThrough);
    QApplication app(argc, argv);
    D7XPlatform::ForgetDisplayPreference();

    const QString argument1 = QString::fromLocal8Bit(argv[1]);
    SetUpdaterRootFolder(UpdaterRootFromArgument(argument1));
    D7XPackageCacheMgr* cache = D7XPackageCacheMgr::GetInstance();
    if (!argument1.isEmpty())
        cache->m_rootPath = QByteArray(argv[1]).replace('\\', '/').toStdString();
    ServerModeFromName(ServerModeInstance(), QString::fromUtf8(argv[2]));
    // An update killed half-way is completed or undone before a new one starts.
    D7XInstallMover::RecoverAll(UpdaterDownloadsPath());

    // The environment is the second argument exactly as given.
    if (!D7XUtilSentry::InitUpdaterSentry(QString::fromUtf8(argv[2]), UpdaterSentryDatabasePath())) {
        qCritical() << "Sentry init failed";
        D7XLOG("Drevix Updater Finish : crash reporting failed to start; exit %d",
               ProgramConstants::ExitCodeCrashReportFailed);
        D7XPackageCacheMgr::DeleteInstance();
        return ProgramConstants::ExitCodeCrashReportFailed;
    }

    const QString localeName = QLocale::system().name();
    D7XLOG("Drevix Updater OS Language  %s:", qUtf8Printable(localeName));
    const QString translationFile = D7XUtils::TranslationFileForLocaleName(localeName);
    D7XLOG("Current path Avoid %s", qUtf8Printable(QDir::currentPath()));
    // English first, then the locale over it: a key the locale lacks is never shown raw.
    const QString folder = D7XUtils::GetTranslationsPath();
    QTranslator english;
    QTranslator translator;
    if (D7XUtils::InstallTranslators(english, translator, folder + QStringLiteral("app_en_US.qm"),
                                     folder + translationFile)) {
        D7XLOG("번역 파일 적용 성공");
    } else {
        D7XLOG("번역 파일 적용 실패");
    }

    QApplication::setWindowIcon(QIcon(QStringLiteral(":/D7XUpdaterLauncherWin/DrevixLauncher.ico")));
    LoadFonts();
    app.setStyleSheet(D7XUtils::KitStyleSheet(D7XUtils::GetAppDirPath()));
    D7XLOG("DrevixUpdater Before Main Start");

    int code = 0;
    {
        D7XMainNotificationWg window;
        window.show();
        QObject::connect(&app, &QCoreApplication::aboutToQuit, [&instanceLock] {
            D7XL::IPlatformUtils::GetInstance()->CloseNamedMutex(&instanceLock);
            D7XPackageCacheMgr::DeleteInstance();
            D7XLOG("Drevix Updater Finish : about To Quit");
        });
        code = app.exec();
        sentry_close();
        D7XLOG("Drevix Updater App Finish");
    }
    return code;
}
