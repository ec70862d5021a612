#include "D7XGameUninstallWin/Source/D7XGameUninstallWin.h"
#include "Platform/CrashReport.h"
#include "Platform/DisplayServer.h"
#include "Platform/IPlatformUtils.h"
#include "Platform/KnownFolders.h"
#include "Source/Constants/ProgramConstants.h"
#include "Source/D7XFileLog.h"
#include "Source/D7XHttpPolicy.h"
#include "Source/D7XQtMessageLog.h"
#include "Source/D7XUtilSentry.h"
#include "Source/D7XUtilsFolders.h"
#include "Source/D7XUtilsLocale.h"
#include "Source/Widget/D7XStyleSheet.h"

#include <QApplication>
#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QIcon>
#include <QLocale>
#include <QTranslator>

namespace {

// The single-instance key: a second uninstaller started meanwhile ends at once.
constexpr char kSingleInstanceKey[] = "Pelkor-Drevix(LauncherGameUninstall)-Run-Unique";

// The launcher folder: the one above the uninstaller's own Uninstall folder.
QString LauncherFolder()
{
    QDir folder(D7XUtils::GetAppDirPath());
    folder.cdUp();
    return folder.absolutePath();
}

// AppData/Uninstall/.sentry-native in the launcher folder; reports carry the
// player's paths, so the folders are the owner's alone.
QString UninstallSentryDatabasePath()
{
    const QString path = LauncherFolder() + QStringLiteral("/AppData/Uninstall/.sentry-native");
    D7XPlatform::KnownFolders::MakePrivateFolder(path);
    return path;
}

bool InitSentry(const QString& environment)
{
    return D7XUtilSentry::InitGameUninstallSentry(environment, UninstallSentryDatabasePath());
}

// The translation file in the program's translations folder, or in the
// launcher's beside it when the uninstaller sits in its own folder.
QString FindTranslation(const QString& fileName)
{
    for (const QString& folder :
         {D7XUtils::GetTranslationsPath(), LauncherFolder() + QStringLiteral("/Resource/Translations/")}) {
        const QString path = QDir(folder).filePath(fileName);
        if (QFileInfo::exists(path))
            return path;
    }
    return D7XUtils::GetTranslationsPath() + fileName;
}

} // namespace

int main(int argc, char* argv[])
{
    D7XFileLog::SetProfile(D7XFileLog::Profile::GameUninstall);
    D7XQtMessageLog::Install();
    D7XLOG("Drevix game uninstaller started");
    if (argc < 2) {
        qDebug() << "인자가 없으면 바로 종료";
        return 0;
    }

    // The project's lock-file mutex stands in for the shared-memory guard: the
    // kernel drops it when this process ends, however it ends.
    D7XL::IPlatformUtils* platform = D7XL::IPlatformUtils::GetInstance();
    D7XL::Handle instance = D7XL::kNoHandle;
    if (!platform || !platform->CreateNamedMutex(kSingleInstanceKey, &instance))
        return 0;

    D7XHttpPolicy::GlobalInit(); // before any thread can make a libcurl handle
    D7XPlatform::PreferX11Display();
    QApplication app(argc, argv);
    D7XPlatform::ForgetDisplayPreference();
    if (!InitSentry(QStringLiteral("REAL"))) {
        qCritical() << "Sentry init failed";
        D7XLOG("Crash reporting failed to start, the folder %s cannot be made; nothing is uninstalled; exit %d",
               qUtf8Printable(UninstallSentryDatabasePath()), ProgramConstants::ExitCodeCrashReportFailed);
        return ProgramConstants::ExitCodeCrashReportFailed;
    }
    D7XLOG("Current path: %s", qUtf8Printable(QDir::currentPath()));

    // English first, the player's language over it: a key the locale's file
    // lacks still shows a text, never the key.
    QTranslator english;
    QTranslator translator;
    if (D7XUtils::InstallTranslators(english, translator,
                                     FindTranslation(D7XUtils::TranslationFileForLocaleName(QStringLiteral("en_US"))),
                                     FindTranslation(D7XUtils::TranslationFileForLocaleName(QLocale::system().name())))) {
        D7XLOG("번역 파일 적용 성공!");
    } else {
        D7XLOG("번역 파일 로드 실패!");
    }
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/D7XGameUninstallWin/DrevixLauncher.svg")));
    // The boxes in the launcher's colours: its style sheet and images sit in
    // the launcher folder above the uninstaller's own.
    app.setStyleSheet(D7XUtils::KitStyleSheet(LauncherFolder() + QLatin1Char('/')));

    D7XGameUninstallWin window;
    window.setGameKey(QString::fromLocal8Bit(argv[1]));
    window.hide();
    window.startUninstall();

    QObject::connect(&app, &QCoreApplication::aboutToQuit, [platform, &instance] { platform->CloseNamedMutex(&instance); });
    sentry_close();
    return QApplication::exec();
}
