#include "Source/CEF/D7XCefAppMgr.h"
#include "Source/CEF/D7XCefRenderApp.h"
#include "tests/Source/CEF/BrowserTestSupport.h"

#include <QApplication>

#include <gtest/gtest.h>

#include <unistd.h>

// The engine tests start the way the launcher does: the engine's sub-process
// entry first, then the application object, then the engine.
int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    if (::testing::GTEST_FLAG(list_tests))
        return RUN_ALL_TESTS();
    // Chromium's sandbox cannot run as root; only then is it switched off.
    if (geteuid() == 0)
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    // The settings store asks for the local address; it must not look past loopback.
    qputenv("D7X_LOCAL_IPV4_PROBE", "none");
    D7XTest::BrowserTestEnvironment::Prepare();
    CefRefPtr<D7XCefRenderApp> renderApp = new D7XCefRenderApp();
    const int subProcess = CefExecuteProcess(CefMainArgs(argc, argv), renderApp.get(), nullptr);
    if (subProcess >= 0)
        return subProcess;
    QApplication app(argc, argv);
    const int result = RUN_ALL_TESTS();
    D7XCefAppMgr::DestroyInstance();
    return result;
}
