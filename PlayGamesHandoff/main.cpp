#include "PlayGamesHandoff/Source/D7XSplashWg.h"
#include "PlayGamesHandoff/Source/GpgGuardConsole.h"
#include "Platform/DisplayServer.h"
#include "Source/D7XHttpPolicy.h"
#include "Source/D7XUtilsFolders.h"
#include "Source/Widget/D7XStyleSheet.h"

#include <QApplication>

#include <curl/curl.h>

// The hand-off program keeps no event log: with D7XGPGGARD_SHOW_CONSOLE=1 it
// reports its progress on standard output and standard error.
int main(int argc, char* argv[])
{
    const bool console = GpgGuardConsole::Requested();
    if (console)
        GpgGuardConsole::Open();
    GpgGuardConsole::RouteQtMessages();

    D7XPlatform::PreferX11Display();
    QApplication app(argc, argv);
    D7XPlatform::ForgetDisplayPreference();

    // The launcher's style sheet beside the program; without one the program
    // goes on in Qt's own style.
    app.setStyleSheet(D7XUtils::KitStyleSheet(D7XUtils::GetAppDirPath()));
    InstallTranslator();
    for (const QString& argument : QCoreApplication::arguments())
        ConsoleOut() << " > 명령줄 인자: " << argument << Qt::endl;

    // The flow's requests go through the HTTP policy (TLS verified with the
    // system's store, plus an extra CA and connect-to routes the environment
    // may name); libcurl is set up before the flow's thread exists.
    D7XHttpPolicy::GlobalInit();
    if (!D7XHttpPolicy::ConfigureFromEnvironment())
        ConsoleErr() << " > HTTP 설정 오류: " << D7XHttpPolicy::ConfigurationError() << Qt::endl;

    const int result = D7XSplashWg::Process();

    if (console) {
        GpgGuardConsole::Pause();
        GpgGuardConsole::Close();
    }
    curl_global_cleanup();
    return result;
}
