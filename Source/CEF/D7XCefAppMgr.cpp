/*
 * Keeps one browser-engine manager per process and drives the engine's start and stop. GetInstance
 * creates the manager on first use; DestroyInstance and the destructor clear it, and the
 * destructor also shuts the engine down. Init builds the settings, moves the working directory
 * beside the executable, creates the application handler that adds switches and forwards the
 * context-ready call, registers the intercepted schemes and starts the engine. Shutdown runs the
 * engine's shutdown on the calling thread while a detached watchdog thread ends the process if the
 * shutdown outlives the process-wide timeout that tests can lower.
 */
#include "Source/CEF/D7XCefAppMgr.h"

#include "Platform/DebugOutput.h"
#include "Platform/ProgramLocation.h"
#include "Source/Constants/BrowserConstants.h"
#include "Source/D7XFileLog.h"
#include "Source/Manager/D7XLauncherCacheMgr.h"
#include "Source/D7XUtilsFolders.h"

#include <QDir>
#include <QStandardPaths>

#include <atomic>
#include <memory>
#include <thread>
#include <unistd.h>

namespace {

// Set only by GetInstance; DestroyInstance and the destructor reset it so the next GetInstance
// builds a fresh manager.
D7XCefAppMgr* g_instance = nullptr;
// Atomic because SetShutdownWatchdogTimeout may write it while Shutdown reads it; it holds a
// millisecond count.
std::atomic<long long> g_watchdogTimeoutMs{BrowserConstants::ShutdownWatchdogMs};

// The folder part of an executable's path: up to its last separator, or the
// whole path when it has none.
QString FolderOf(const QString& executablePath)
{
    // Takes whichever separator comes later, so mixed paths work: "C:/a\b/app.exe" cuts at the
    // last '/', giving "C:/a\b". With neither separator both calls return -1.
    const qsizetype cut = std::max(executablePath.lastIndexOf(QLatin1Char('\\')),
                                   executablePath.lastIndexOf(QLatin1Char('/')));
    // "/opt/app/launcher" gives "/opt/app"; "launcher" has no separator and comes back unchanged.
    return cut < 0 ? executablePath : executablePath.left(cut);
}

} // namespace

D7XCefAppMgr::D7XCefApp::D7XCefApp(std::function<void()> contextInitialized, std::function<bool()> readOpenGlFlag)
    : m_fnContextInitialized(std::move(contextInitialized)), m_readOpenGlFlag(std::move(readOpenGlFlag))
{
}

void D7XCefAppMgr::D7XCefApp::OnBeforeCommandLineProcessing(const CefString&, CefRefPtr<CefCommandLine> commandLine)
{
    commandLine->AppendSwitch("enable-media-stream");
    commandLine->AppendSwitch("enable-usermedia-screen-capturing");
    commandLine->AppendSwitchWithValue("autoplay-policy", "no-user-gesture-required");
    commandLine->AppendSwitch("enable-widevine-cdm");
    commandLine->AppendSwitch("ignore-gpu-blacklist");
    commandLine->AppendSwitch("disable-direct-composition");
    commandLine->AppendSwitch("disable-gpu-vsync");
    commandLine->AppendSwitch("disable-gpu-sandbox");
    // A GPU switch already on the command line wins, and no ANGLE back end is chosen.
    if (!commandLine->HasSwitch("disable-gpu") && !commandLine->HasSwitch("disable-gpu-compositing")) {
        // Without a reader the OpenGL back end is the default.
        const bool openGl = m_readOpenGlFlag ? m_readOpenGlFlag() : true;
        commandLine->AppendSwitchWithValue("use-angle", openGl ? "gl" : "d3d11");
    }
}

void D7XCefAppMgr::D7XCefApp::OnContextInitialized()
{
    D7XPlatform::DebugOutput::Write("[CEF] OnContextInitialized() called.\n");
    if (m_fnContextInitialized)
        m_fnContextInitialized();
}

D7XCefAppMgr* D7XCefAppMgr::GetInstance()
{
    if (!g_instance)
        g_instance = new D7XCefAppMgr();
    return g_instance;
}

void D7XCefAppMgr::DestroyInstance()
{
    delete g_instance;
    g_instance = nullptr;
}

// After an explicit Shutdown the call here returns false at once. g_instance is reset only while
// it still points here, so deleting some other object leaves the singleton alone.
D7XCefAppMgr::~D7XCefAppMgr()
{
    Shutdown();
    m_fnContextInitialized = nullptr;
    m_app = nullptr;
    if (g_instance == this)
        g_instance = nullptr;
}

bool D7XCefAppMgr::ReadOpenGlFlag()
{
    // Creates the settings store when nothing has yet (its default is true).
    return D7XLauncherCacheMgr::GetInstance()->GetLauncherInformation().OpenGL;
}

CefSettings D7XCefAppMgr::BuildSettings()
{
    CefSettings settings;
    // Chromium's sandbox stays on. A process running as root cannot use it;
    // such a run (CI) turns it off through Qt's QTWEBENGINE_DISABLE_SANDBOX.
    settings.no_sandbox = 0;
    // The engine runs its message loop on its own thread, so the Qt event loop never has to pump
    // it.
    settings.multi_threaded_message_loop = 1;
    settings.external_message_pump = 0;
    settings.windowless_rendering_enabled = 0;
    settings.command_line_args_disabled = 0;

    const QString logFolder = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    // The folder is made first because the engine writes its log file into it.
    QDir().mkpath(logFolder);
    settings.log_file = logFolder + QLatin1Char('/') + BrowserConstants::DebugLogFile;
    settings.log_severity = LOGSEVERITY_WARNING;
    settings.locale = BrowserConstants::Locale;

    // When the executable path is empty, FolderOf returns empty and the engine keeps its own
    // resource and locale folders.
    const QString resources = FolderOf(QString::fromStdString(D7XPlatform::ExecutablePath()));
    if (!resources.isEmpty()) {
        settings.resources_dir_path = resources;
        settings.locales_dir_path = resources + QStringLiteral("/locales");
    }
    settings.root_cache_path = D7XUtils::GetAppDataPath() + QLatin1Char('/') + BrowserConstants::RootCacheFolder;
    return settings;
}

bool D7XCefAppMgr::Init(const CefMainArgs& mainArgs)
{
    // A second Init after a success does nothing; after a failure it tries again.
    if (m_initialised)
        return true;
    const CefSettings settings = BuildSettings();
    // Relative paths the engine meets resolve beside the executable.
    if (!settings.resources_dir_path.empty())
        QDir::setCurrent(settings.resources_dir_path.ToQString());
    // The handler keeps a copy of the callback as it is now, so a callback set after Init never
    // reaches it.
    m_app = new D7XCefApp(m_fnContextInitialized, &D7XCefAppMgr::ReadOpenGlFlag);
    // Registered before CefInitialize so that the schemes exist when the engine starts.
    CefRegisterInterceptOnlySchemes(BrowserConstants::InterceptedSchemes);
    m_initialised = CefInitialize(mainArgs, settings, m_app.get(), nullptr);
    return m_initialised;
}

void D7XCefAppMgr::SetShutdownWatchdogTimeout(std::chrono::milliseconds timeout)
{
    g_watchdogTimeoutMs = timeout.count();
}

bool D7XCefAppMgr::Shutdown()
{
    if (!m_initialised)
        return false;
    D7XLOG("[Shutdown] CefShutdown() 호출");

    // Shared, so the flag outlives this call for the detached thread, which may still be sleeping
    // after Shutdown returns.
    auto done = std::make_shared<std::atomic<bool>>(false);
    // The deadline is fixed now; a timeout changed later does not move it.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(g_watchdogTimeoutMs.load());
    std::thread([done, deadline] {
        // Loops because sleep_until may wake before the deadline.
        while (std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_until(deadline);
        if (done->load())
            return;
        // With a debugger attached the process is left running, so a pause inside the shutdown is
        // not cut off.
        if (!D7XPlatform::DebugOutput::IsDebuggerAttached()) {
            D7XLOG("[Shutdown] (경고) CefShutdown()이 5초 안에 끝나지 않아 강제 종료");
            // A hung shut-down is a failure; the exit code says so.
            _exit(BrowserConstants::ShutdownWatchdogExitCode);
        }
        D7XLOG("[Shutdown] CefShutdown() 5초 초과 - 디버거 연결 상태라 강제 종료 생략");
    }).detach();

    // Blocks this thread until the engine has stopped; only then is the flag set for the watchdog.
    CefShutdown();
    done->store(true);
    D7XLOG("[Shutdown] CefShutdown() 완료");
    m_initialised = false;
    return true;
}
