/*
 * Runs the exit sequence as a small state machine over three flags. RequestExit sends the page the
 * exit notice and arms a 4-second timer that calls Begin. Begin acts once: it asks each browser to
 * close and arms the 3-second Watchdog. Each closed report sets its flag, and once both flags are
 * set TryFinish schedules Quit 200 ms later. Hooks left empty get defaults for quitting, exiting
 * and the debugger check; the others stay empty and are treated as absent.
 */
#include "Source/D7XShutdownHandshake.h"

#include "Source/Constants/BrowserConstants.h"
#include "Source/D7XFileLog.h"
#include "Platform/DebugOutput.h"

#include <QCoreApplication>
#include <QTimer>

#include <unistd.h>

D7XShutdownHandshake::D7XShutdownHandshake(Hooks hooks, QObject* parent) : QObject(parent), m_hooks(std::move(hooks))
{
    // Filled here so that Quit, Watchdog and the exit path can call these three hooks without
    // checking for null.
    if (!m_hooks.quit)
        m_hooks.quit = [] { QCoreApplication::quit(); };
    if (!m_hooks.exitProcess)
        m_hooks.exitProcess = [](int code) { _exit(code); };
    if (!m_hooks.debuggerAttached)
        m_hooks.debuggerAttached = [] { return D7XPlatform::DebugOutput::IsDebuggerAttached(); };
}

void D7XShutdownHandshake::RequestExit()
{
    // Every request arms another timer, and the m_started guard in Begin turns the extra calls
    // into no-ops. The timer is tied to this object, so it does not fire after the object is
    // destroyed.
    QTimer::singleShot(kExitFallbackMs, Qt::PreciseTimer, this, &D7XShutdownHandshake::Begin);
    if (m_hooks.sendExitOpen)
        m_hooks.sendExitOpen();
}

void D7XShutdownHandshake::Begin()
{
    if (m_started)
        return;
    m_started = true;
    D7XLOG("[Shutdown] 종료 시작 - 브라우저 2개에 CloseBrowser 요청");
    // A window that does not exist has no browser to wait for.
    if (!m_hooks.closeLauncherBrowser || !m_hooks.closeLauncherBrowser())
        m_launcherClosed = true;
    if (!m_hooks.closeLoginBrowser || !m_hooks.closeLoginBrowser())
        m_loginClosed = true;
    QTimer::singleShot(kWatchdogMs, Qt::PreciseTimer, this, &D7XShutdownHandshake::Watchdog);
    TryFinish();
}

void D7XShutdownHandshake::OnLauncherBrowserClosed()
{
    m_launcherClosed = true;
    TryFinish();
}

void D7XShutdownHandshake::OnLoginBrowserClosed()
{
    m_loginClosed = true;
    TryFinish();
}

void D7XShutdownHandshake::TryFinish()
{
    if (!m_launcherClosed || !m_loginClosed)
        return;
    D7XLOG("[Shutdown] 브라우저 2개 닫힘 확인 - quit 예약");
    // Runs for every closed report that finds both flags set, so a repeated report schedules the
    // quit again.
    QTimer::singleShot(kQuitDelayMs, Qt::PreciseTimer, QCoreApplication::instance(), [this] { Quit(); });
}

void D7XShutdownHandshake::Quit()
{
    m_hooks.quit();
}

void D7XShutdownHandshake::Watchdog()
{
    // Both browsers closed in time, and TryFinish has already scheduled the quit.
    if (m_launcherClosed && m_loginClosed)
        return;
    // With a debugger attached the process is left running and the overrun is only logged.
    if (!m_hooks.debuggerAttached()) {
        D7XLOG("[Shutdown] (경고) 브라우저가 3초 안에 닫히지 않아 강제 종료. launcherClosed=%d loginClosed=%d",
               m_launcherClosed ? 1 : 0, m_loginClosed ? 1 : 0);
        // A browser that would not close is a failed shut-down: the exit code
        // says so, as the engine's own shut-down watchdog does.
        m_hooks.exitProcess(BrowserConstants::ShutdownWatchdogExitCode);
        return;
    }
    D7XLOG("[Shutdown] 브라우저 닫힘 3초 초과 - 디버거 연결 상태라 강제 종료 생략. launcherClosed=%d loginClosed=%d",
           m_launcherClosed ? 1 : 0, m_loginClosed ? 1 : 0);
}
