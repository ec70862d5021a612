#include "Source/CEF/D7XCefAppMgr.h"
#include "Source/CEF/D7XCefRenderApp.h"
#include "Source/D7XHttpPolicy.h"
#include "tests/Source/CEF/BrowserTestSupport.h"
#include "tests/Source/Widget/LogInTestEnvironment.h"

#include <QApplication>
#include <QProcess>

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include <unistd.h>

namespace {

// Chromium takes its host-resolver rules from the command line (its flags
// variable splits at blanks, and the rule has blanks). The sandbox's port is
// known only once it runs, after the application object reads its arguments,
// so the argument is a buffer filled in before the engine starts.
char g_resolverRules[512] = "--host-resolver-rules=";

} // namespace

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

    std::vector<char*> arguments(argv, argv + argc);
    arguments.push_back(g_resolverRules);
    arguments.push_back(nullptr);
    int argumentCount = argc + 1;
    QApplication app(argumentCount, arguments.data());

    if (!D7XTest::LogInTestEnvironment::Start()) {
        fprintf(stderr, "the sandbox did not start\n");
        return 1;
    }
    const QByteArray rules = "--host-resolver-rules=MAP *.localhost:443 127.0.0.1:" +
                             QByteArray::number(D7XTest::LogInTestEnvironment::Sandbox().port());
    std::strncpy(g_resolverRules, rules.constData(), sizeof(g_resolverRules) - 1);

    const int result = RUN_ALL_TESTS();
    D7XCefAppMgr::DestroyInstance();
    D7XTest::LogInTestEnvironment::Stop();
    return result;
}
