#include "Source/CEF/D7XCefAppMgr.h"
#include "Source/CEF/D7XCefRenderApp.h"
#include "Source/D7XHttpPolicy.h"
#include "tests/Source/CEF/BrowserTestSupport.h"
#include "tests/Source/Widget/LogInTestEnvironment.h"

#include <QApplication>
#include <QProcess>

#include <gtest/gtest.h>

#include <unistd.h>

// The sign-in tests start like the launcher: the engine's sub-process entry,
// the application object, then (in the fixture) the engine. Between the last
// two, the sandbox starts and the engine is told to trust and reach it.
int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    if (::testing::GTEST_FLAG(list_tests))
        return RUN_ALL_TESTS();
    if (geteuid() == 0)
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    qputenv("D7X_LOCAL_IPV4_PROBE", "none");
    D7XTest::BrowserTestEnvironment::Prepare();
    CefRefPtr<D7XCefRenderApp> renderApp = new D7XCefRenderApp();
    const int subProcess = CefExecuteProcess(CefMainArgs(argc, argv), renderApp.get(), nullptr);
    if (subProcess >= 0)
        return subProcess;

    QApplication app(argc, argv);

    if (!D7XTest::LogInTestEnvironment::Start()) {
        fprintf(stderr, "the sandbox did not start\n");
        return 1;
    }
    // The engine reaches the sandbox's hosts on its port, as libcurl does
    // through connect-to; certificates are still checked against the names.
    // Qt reads the flags variable with quotes, so the rule keeps its blanks.
    QByteArray flags = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
    flags += " \"--host-resolver-rules=MAP *.localhost:443 127.0.0.1:" +
             QByteArray::number(D7XTest::LogInTestEnvironment::Sandbox().port()) + "\"";
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", flags.trimmed());

    const int result = RUN_ALL_TESTS();
    D7XCefAppMgr::DestroyInstance();
    D7XTest::LogInTestEnvironment::Stop();
    return result;
}
