// The exit handshake with stand-in browsers: the page answering, the page
// silent, a browser that never closes, and repeated exit requests.
#include "Source/D7XShutdownHandshake.h"

#include "Source/Constants/BrowserConstants.h"
#include "tests/support/StandInGame.h"

#include <QElapsedTimer>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

using D7XTest::WaitUntil;

// Records what the handshake did; the browsers close when told to, unless hung.
struct Recorder
{
    // The counters count hook calls. An exitCode of -1 means the process-exit hook never ran,
    // since only that hook sets it.
    int exitOpens = 0;
    int launcherCloseRequests = 0;
    int loginCloseRequests = 0;
    int quits = 0;
    int exitCode = -1;
    bool debugger = false;
    // When set, the page answers the exit request on a later event loop turn by calling Begin.
    bool answerAtOnce = false;
    // When set, the launcher browser never reports itself closed, which leaves the watchdog to
    // act.
    bool launcherHangs = false;
    D7XShutdownHandshake* handshake = nullptr;
    // Started when the launcher browser reports closing. The login browser reports at once, so
    // this is when both are closed.
    QElapsedTimer sinceBothClosed;

    // The hooks are given positionally: open the exit page, close the launcher browser, close the
    // login browser, quit, exit with a code, and report a debugger.
    D7XShutdownHandshake::Hooks Hooks()
    {
        return {[this] {
                    ++exitOpens;
                    if (answerAtOnce)
                        QTimer::singleShot(0, handshake, [this] { handshake->Begin(); });
                },
                [this] {
                    ++launcherCloseRequests;
                    if (!launcherHangs)
                        QTimer::singleShot(10, handshake, [this] {
                            handshake->OnLauncherBrowserClosed();
                            sinceBothClosed.start();
                        });
                    // Returning true says a close request went out and a closed report will
                    // follow.
                    return true;
                },
                [this] {
                    ++loginCloseRequests;
                    // This report arrives inside the close request itself, before the launcher
                    // browser's delayed one.
                    handshake->OnLoginBrowserClosed(); // no login browser: reported at once
                    return true;
                },
                [this] { ++quits; },
                [this](int code) { exitCode = code; },
                [this] { return debugger; }};
    }
};

TEST(ShutdownHandshakeTest, PageAnswersThenBothBrowsersCloseAndTheLoopQuits)
{
    Recorder recorder;
    recorder.answerAtOnce = true;
    D7XShutdownHandshake handshake(recorder.Hooks());
    recorder.handshake = &handshake;

    handshake.RequestExit();
    // The page is opened twice, as the exitOpens count shows, but the browsers are asked to close
    // only once.
    handshake.RequestExit(); // a second exit: told twice, closed once
    ASSERT_TRUE(WaitUntil([&] { return recorder.quits > 0; }));
    // The quit waits kQuitDelayMs after the last browser closed, and 5 ms are allowed for timer
    // granularity.
    EXPECT_GE(recorder.sinceBothClosed.elapsed(), D7XShutdownHandshake::kQuitDelayMs - 5);
    EXPECT_EQ(recorder.exitOpens, 2);
    EXPECT_EQ(recorder.launcherCloseRequests, 1);
    EXPECT_EQ(recorder.loginCloseRequests, 1);
    EXPECT_TRUE(handshake.IsLauncherClosed() && handshake.IsLoginClosed());

    // The fallbacks and the watchdog still run later and change nothing.
    WaitUntil([] { return false; }, D7XShutdownHandshake::kExitFallbackMs + 200);
    EXPECT_EQ(recorder.launcherCloseRequests, 1);
    EXPECT_EQ(recorder.exitCode, -1);
}

TEST(ShutdownHandshakeTest, SilentPageTheFallbackStartsTheShutdown)
{
    Recorder recorder;
    D7XShutdownHandshake handshake(recorder.Hooks());
    recorder.handshake = &handshake;
    QElapsedTimer clock;
    clock.start();
    handshake.RequestExit();
    ASSERT_TRUE(WaitUntil([&] { return recorder.launcherCloseRequests > 0; }, 20000));
    // With no answer from the page, the browsers are asked to close only once kExitFallbackMs has
    // passed.
    EXPECT_GE(clock.elapsed(), D7XShutdownHandshake::kExitFallbackMs - 5);
    EXPECT_EQ(recorder.exitOpens, 1);
    ASSERT_TRUE(WaitUntil([&] { return recorder.quits > 0; }));
}

TEST(ShutdownHandshakeTest, BrowserThatNeverClosesEndsTheProcessUnlessADebuggerWatches)
{
    for (const bool debugger : {false, true}) {
        SCOPED_TRACE(debugger ? "debugger" : "no debugger");
        Recorder recorder;
        recorder.launcherHangs = true;
        recorder.debugger = debugger;
        D7XShutdownHandshake handshake(recorder.Hooks());
        recorder.handshake = &handshake;
        QElapsedTimer clock;
        clock.start();
        // Begin skips the exit page and starts the close straight away.
        handshake.Begin();
        if (!debugger) {
            ASSERT_TRUE(WaitUntil([&] { return recorder.exitCode != -1; }, 20000));
            EXPECT_GE(clock.elapsed(), D7XShutdownHandshake::kWatchdogMs - 5);
            // The watchdog ends the process with its own exit code, not through a quit.
            EXPECT_EQ(recorder.exitCode, BrowserConstants::ShutdownWatchdogExitCode);
        } else {
            // With a debugger, the wait runs past the watchdog time to show it never fires.
            WaitUntil([] { return false; }, D7XShutdownHandshake::kWatchdogMs + 300);
            EXPECT_EQ(recorder.exitCode, -1);
        }
        EXPECT_EQ(recorder.quits, 0);
        EXPECT_FALSE(handshake.IsLauncherClosed());
        EXPECT_TRUE(handshake.IsLoginClosed());
    }
}

TEST(ShutdownHandshakeTest, MissingWindowsCountAsClosed)
{
    int quits = 0;
    // Close hooks returning false stand for absent windows, which count as already closed, so
    // Begin alone leads to a single quit. The empty exit-page, exit-code and debugger hooks would
    // throw std::bad_function_call if called, so this path must not call them.
    D7XShutdownHandshake handshake({{}, [] { return false; }, [] { return false; }, [&] { ++quits; }, {}, {}});
    handshake.Begin();
    EXPECT_TRUE(handshake.IsStarted());
    ASSERT_TRUE(WaitUntil([&] { return quits == 1; }));
}

} // namespace
