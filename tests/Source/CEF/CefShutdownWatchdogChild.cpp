// Starts the engine and shuts it down with the shut-down made slower than the
// watchdog allows. Arguments: <program folder> <watchdog ms> <shut-down delay ms>.
#include "Source/CEF/D7XCefAppMgr.h"
#include "Source/CEF/D7XCefRenderApp.h"
#include "Source/D7XFileLog.h"
#include "Source/D7XUtilsFolders.h"

#include <QApplication>

#include <cstdio>
#include <unistd.h>

int main(int argc, char** argv)
{
    if (argc < 4)
        return 64;
    qputenv("D7X_LOCAL_IPV4_PROBE", "none"); // the settings store stays on loopback
    if (geteuid() == 0)
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    CefRefPtr<D7XCefRenderApp> renderApp = new D7XCefRenderApp();
    CefExecuteProcess(CefMainArgs(argc, argv), renderApp.get(), nullptr);
    QApplication app(argc, argv);
    const QString folder = QString::fromLocal8Bit(argv[1]);
    D7XUtils::OverrideApplicationFolder(folder);
    D7XFileLog::GetInstance()->SetLogFilePath((folder + QStringLiteral("/events.log")).toStdString());
    D7XCefAppMgr::SetShutdownWatchdogTimeout(std::chrono::milliseconds(atoi(argv[2])));
    CefTesting::SetShutdownDelay(std::chrono::milliseconds(atoi(argv[3])));
    if (!D7XCefAppMgr::GetInstance()->Init(CefMainArgs(argc, argv)))
        return 65;
    D7XCefAppMgr::GetInstance()->Shutdown();
    std::puts("shutdown returned");
    return 0;
}
