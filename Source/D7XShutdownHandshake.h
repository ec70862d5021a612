#pragma once

#include <QObject>

#include <functional>

// The launcher's exit: the page is told the launcher is closing and may answer
// (or a fallback answers for it); then both embedded browsers are asked to
// close, once; the event loop quits shortly after the second one reported
// closed; and a watchdog ends the process when a browser does not close in time.
// The controller owns one and supplies what the steps act on.
class D7XShutdownHandshake : public QObject
{
    Q_OBJECT

public:
    static constexpr int kExitFallbackMs = 4000; // the page's answer, at the latest
    static constexpr int kQuitDelayMs = 200;     // after both browsers closed
    static constexpr int kWatchdogMs = 3000;     // after the browsers were asked to close

    struct Hooks
    {
        std::function<void()> sendExitOpen;        // tell the page LAUNCHER_EXIT_OPEN
        std::function<bool()> closeLauncherBrowser; // false: there is no launcher window
        std::function<bool()> closeLoginBrowser;    // false: there is no login window
        std::function<void()> quit;                 // default: QCoreApplication::quit
        std::function<void(int)> exitProcess;       // default: end at once, no clean-up
        std::function<bool()> debuggerAttached;     // default: the platform's check
    };

    explicit D7XShutdownHandshake(Hooks hooks, QObject* parent = nullptr);

    // The exit request: tells the page and arms the fallback. Every request does
    // both; the shut-down itself still starts only once.
    void RequestExit();
    // The page answered (or the fallback fired): close both browsers, once.
    void Begin();
    void OnLauncherBrowserClosed();
    void OnLoginBrowserClosed();

    bool IsStarted() const { return m_started; }
    bool IsLauncherClosed() const { return m_launcherClosed; }
    bool IsLoginClosed() const { return m_loginClosed; }

    // Replaces what ends the event loop (tests observe the quit instead).
    void SetQuit(std::function<void()> quit) { m_hooks.quit = std::move(quit); }

    // What the watchdog does when it fires.
    void Watchdog();
    void TryFinish();
    void Quit();

private:
    Hooks m_hooks;
    bool m_started = false;
    bool m_launcherClosed = false;
    bool m_loginClosed = false;
};
