/*
 * Tests the engine start-up pieces without loading any page: the command-line switches D7XCefApp
 * adds, the OpenGL flag read from the launcher cache, the context-initialised callback, the
 * settings built for the engine, and what Shutdown returns and logs. The watchdog tests run
 * CefShutdownWatchdogChild as a separate process, with the folder, the watchdog time in ms and the
 * shut-down delay in ms as arguments, because a hung shut-down ends the whole process.
 */
#include "Source/CEF/D7XCefAppMgr.h"

#include "Source/Constants/BrowserConstants.h"
#include "Source/D7XFileLog.h"
#include "Source/Manager/D7XLauncherCacheMgr.h"
#include "Source/D7XUtilsFolders.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/TempFolder.h"
#include "tests/support/TestPaths.h"

#include <gtest/gtest.h>

namespace {

// Runs only OnBeforeCommandLineProcessing on a command line built from given, with the OpenGL flag
// fixed by the lambda, and returns the resulting switches in order.
QStringList SwitchesAfter(const QStringList& given, bool openGl)
{
    D7XCefAppMgr::D7XCefApp app(nullptr, [openGl] { return openGl; });
    CefRefPtr<CefCommandLine> commandLine = CefCommandLine::CreateCommandLine();
    commandLine->InitFromArgv(given);
    app.OnBeforeCommandLineProcessing(CefString(), commandLine);
    return commandLine->SwitchWords();
}

// These switches follow the given ones in this order whatever the flag is.
const QStringList kFixedSwitches = {
    "--enable-media-stream",       "--enable-usermedia-screen-capturing", "--autoplay-policy=no-user-gesture-required",
    "--enable-widevine-cdm",       "--ignore-gpu-blacklist",              "--disable-direct-composition",
    "--disable-gpu-vsync",         "--disable-gpu-sandbox",
};

} // namespace

TEST(D7XCefAppTest, SwitchesFollowTheGpuSwitchesAndTheOpenGlFlag)
{
    struct Case
    {
        QStringList given;
        bool openGl;
        QStringList angle;
    };
    // The ANGLE switch follows the flag unless an exact --disable-gpu or --disable-gpu-compositing
    // switch is present. In the last case, a longer switch name and a value that contains
    // disable-gpu do not count.
    const Case cases[] = {
        {{}, true, {"--use-angle=gl"}},
        {{}, false, {"--use-angle=d3d11"}},
        {{"--disable-gpu"}, true, {}},
        {{"--disable-gpu"}, false, {}},
        {{"--disable-gpu-compositing"}, true, {}},
        {{"--disable-gpu-vsync-extra", "--foo=disable-gpu"}, true, {"--use-angle=gl"}},
    };
    for (const Case& c : cases) {
        // For example, no given switches with gl=true expect the fixed list followed by
        // --use-angle=gl.
        const QStringList expected = c.given + kFixedSwitches + c.angle;
        EXPECT_EQ(SwitchesAfter(c.given, c.openGl), expected) << c.given.join(' ').toStdString() << " gl=" << c.openGl;
    }
}

// The flag comes from the cached launcher information: default settings choose
// OpenGL, a stored false chooses Direct3D.
TEST(D7XCefAppTest, OpenGlFlagIsReadFromTheSettingsStore)
{
    D7XTest::TempFolder folder;
    // The probe setting and the folder override make the settings store live in the temporary
    // folder, on loopback only.
    qputenv("D7X_LOCAL_IPV4_PROBE", "none"); // loopback only
    D7XUtils::OverrideApplicationFolder(folder.path());
    // Destroying the cache manager makes the next read load the store from the new folder. It is
    // destroyed again after the write, so the flag is read from storage and not from memory.
    D7XLauncherCacheMgr::DestroyInstance();
    EXPECT_TRUE(D7XCefAppMgr::ReadOpenGlFlag());
    auto info = D7XLauncherCacheMgr::GetInstance()->GetLauncherInformation();
    info.OpenGL = false;
    ASSERT_TRUE(D7XLauncherCacheMgr::GetInstance()->SetLauncherInformation(info));
    D7XLauncherCacheMgr::DestroyInstance();
    EXPECT_FALSE(D7XCefAppMgr::ReadOpenGlFlag());
    const QStringList switches = SwitchesAfter({}, D7XCefAppMgr::ReadOpenGlFlag());
    EXPECT_EQ(switches.last(), "--use-angle=d3d11");
    D7XLauncherCacheMgr::DestroyInstance();
    // The override is cleared so that later tests use the default program folder.
    D7XUtils::OverrideApplicationFolder(QString());
}

TEST(D7XCefAppTest, ContextInitialisedRunsTheCallbackCopiedAtStart)
{
    int calls = 0;
    // The callback is handed to the constructor, and OnContextInitialized runs it once.
    D7XCefAppMgr::D7XCefApp app([&calls] { ++calls; }, nullptr);
    app.OnContextInitialized();
    EXPECT_EQ(calls, 1);
    D7XCefAppMgr::D7XCefApp empty(nullptr, nullptr);
    empty.OnContextInitialized(); // no callback: nothing to run, no crash
}

TEST(D7XCefAppMgrTest, ShutdownBeforeInitReturnsFalseAndLogsNothing)
{
    D7XTest::TempFolder folder;
    const std::string logPath = folder.filePath("events.log").toStdString();
    // The event log points into the temporary folder, so the final check sees anything Shutdown
    // wrote.
    D7XFileLog::GetInstance()->SetLogFilePath(logPath);
    D7XCefAppMgr* manager = D7XCefAppMgr::GetInstance();
    EXPECT_FALSE(manager->Shutdown());
    EXPECT_FALSE(manager->Shutdown());
    // The manager is destroyed so that later tests get a fresh one.
    D7XCefAppMgr::DestroyInstance();
    EXPECT_TRUE(folder.readFile("events.log").isEmpty());
}

TEST(D7XCefAppMgrTest, SettingsNameTheLogCacheAndLocale)
{
    D7XTest::TempFolder folder;
    D7XUtils::OverrideApplicationFolder(folder.path());
    const CefSettings settings = D7XCefAppMgr::BuildSettings();
    D7XUtils::OverrideApplicationFolder(QString());
    // no_sandbox 0 means the sandbox stays on.
    EXPECT_EQ(settings.no_sandbox, 0);
    EXPECT_EQ(settings.log_severity, LOGSEVERITY_WARNING);
    EXPECT_EQ(settings.locale.ToQString(), "ko-KR");
    EXPECT_TRUE(settings.log_file.ToQString().endsWith("/cef_debug.log"));
    // The cache path is derived from the overridden program folder plus /AppData/CefRootCache.
    EXPECT_EQ(settings.root_cache_path.ToQString(), folder.path() + "/AppData/CefRootCache");
    EXPECT_EQ(settings.locales_dir_path.ToQString(), settings.resources_dir_path.ToQString() + "/locales");
}

// A shut-down that outlasts the watchdog ends the process with a failure code
// after the warning line; the program never gets past the shut-down call.
TEST(D7XCefAppMgrTest, HungShutdownEndsTheProcessWithAFailureCode)
{
    D7XTest::TempFolder folder;
    D7XTest::ChildOptions options;
    // A watchdog of 300 ms against a delay of 5000 ms makes the shut-down outlast the watchdog.
    options.arguments = {folder.path(), "300", "5000"};
    // The 60 s limit is far beyond the delay, so timedOut being false shows that the child ended
    // by itself.
    options.timeoutMs = 60000;
    const D7XTest::ChildResult result =
        D7XTest::RunChild(D7XTest::TestProgramDir() + "/CefShutdownWatchdogChild", options);
    ASSERT_TRUE(result.started);
    EXPECT_FALSE(result.timedOut);
    EXPECT_EQ(result.exitCode, BrowserConstants::ShutdownWatchdogExitCode) << result.standardError.toStdString();
    // The child prints this line only after Shutdown returns.
    EXPECT_FALSE(result.standardOutput.contains("shutdown returned"));
    const QString log = QString::fromUtf8(folder.readFile("events.log"));
    EXPECT_TRUE(log.contains(QString::fromUtf8("CefShutdown() 호출")));
    EXPECT_TRUE(log.contains(QString::fromUtf8("5초 안에 끝나지 않아 강제 종료")));
    EXPECT_FALSE(log.contains(QString::fromUtf8("CefShutdown() 완료")));
}

TEST(D7XCefAppMgrTest, ShutdownWithinTheBoundCompletes)
{
    D7XTest::TempFolder folder;
    D7XTest::ChildOptions options;
    // A 20 s watchdog with no delay gives the shut-down time to finish normally.
    options.arguments = {folder.path(), "20000", "0"};
    options.timeoutMs = 60000;
    const D7XTest::ChildResult result =
        D7XTest::RunChild(D7XTest::TestProgramDir() + "/CefShutdownWatchdogChild", options);
    EXPECT_EQ(result.exitCode, 0) << result.standardError.toStdString();
    EXPECT_TRUE(result.standardOutput.contains("shutdown returned"));
    EXPECT_TRUE(QString::fromUtf8(folder.readFile("events.log")).contains(QString::fromUtf8("CefShutdown() 완료")));
}
