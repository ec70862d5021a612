// A launcher page that did not arrive whole, in a real D7XLauncherWg against
// the sandbox: the page's own answer or its script cut off mid-answer, the
// connection closed before the end. The widget sees the failure, loads the
// page again while the fault holds, and shows the whole page once the sandbox
// answers in full again.
#include "Source/CEF/D7XCefAppMgr.h"
#include "Source/D7XUtilsFolders.h"
#include "Source/Widget/D7XLauncherWg.h"
#include "tests/Source/Widget/LauncherPageTestSupport.h"
#include "tests/support/EventLogCapture.h"
#include "tests/support/HttpPolicyTrust.h"
#include "tests/support/IsolatedUserData.h"
#include "tests/support/SandboxProcess.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QScreen>
#include <QTest>

#include <gtest/gtest.h>

using namespace D7XTest;

namespace {

class LauncherPageCutShortTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        D7XUtils::OverrideApplicationFolder(BrowserTestEnvironment::ProgramFolder());
        ASSERT_TRUE(sandbox.Start()) << sandbox.output().toStdString();
        ASSERT_TRUE(BrowserTestEnvironment::TrustCa(sandbox.caFile(), QStringLiteral("d7x-sandbox-ca")));
        ASSERT_TRUE(TrustSandbox(sandbox));
        ASSERT_TRUE(D7XCefAppMgr::GetInstance()->Init(CefMainArgs()));
        SignIn();
    }

    void TearDown() override
    {
        SignOut();
        D7XUtils::OverrideApplicationFolder(QString());
    }

    // How often the sandbox was asked for the launcher page's `path`.
    int PageRequests(const QString& path) const
    {
        int count = 0;
        for (const QJsonValue& request : sandbox.Requests()) {
            if (request[QStringLiteral("host_kind")].toString() == QLatin1String("launcher-web") &&
                request[QStringLiteral("path")].toString() == path)
                ++count;
        }
        return count;
    }

    // The window as the X server shows it (the engine draws the page, which a
    // widget grab may miss); only when screenshots are asked for.
    static void Screenshot(QWidget& window, const QString& name)
    {
        const QString folder = qEnvironmentVariable("D7X_SCREENSHOT_DIR");
        if (folder.isEmpty())
            return;
        QTest::qWait(1500); // let the engine paint what it just changed
        QDir().mkpath(folder);
        window.screen()->grabWindow(window.winId()).save(folder + QLatin1Char('/') + name + QStringLiteral(".png"));
    }

    IsolatedUserData userData;
    EventLogCapture log;
    SandboxProcess sandbox;
};

// True once the page shows whole and working: the player's name, the
// sandbox's games. The browser itself comes some time after the widget.
bool WaitForWholePage(LauncherPageHost& host, int timeoutMs)
{
    return QTest::qWaitFor(
        [&] {
            return RunJs(host.View(), QStringLiteral("!!document.getElementById('player-name') && "
                                                     "document.getElementById('player-name').textContent !== "
                                                     "'Not signed in' && "
                                                     "document.querySelectorAll('.game-card').length > 0"))
                .toBool();
        },
        timeoutMs);
}

} // namespace

TEST_F(LauncherPageCutShortTest, APageCutShortIsLoadedAgainUntilItArrivesWhole)
{
    const auto cutShort = [](const char* path) {
        return QJsonObject{{QStringLiteral("host"), QStringLiteral("launcher-web")},
                           {QStringLiteral("path"), QString::fromLatin1(path)},
                           {QStringLiteral("drop"), true}};
    };
    const QJsonObject unavailableOnce{{QStringLiteral("host"), QStringLiteral("launcher-web")},
                                      {QStringLiteral("path"), QStringLiteral("/")},
                                      {QStringLiteral("status"), 503},
                                      {QStringLiteral("times"), 1}};
    struct Case
    {
        const char* name;
        // The sandbox's faults, in the order it applies them; the last one
        // holds until it is cleared.
        QList<QJsonObject> faults;
        // The page loads whole first and is then reloaded, as the page asks
        // when it finds the network gone.
        bool workedBefore;
    };
    const Case cases[] = {
        // The page itself: the engine gets a first part and no document to show.
        {"page", {cutShort("/")}, false},
        // Its script: the document shows, but nothing on it runs, so it never
        // says it is ready.
        {"script", {cutShort("/launcher.js")}, false},
        // A page that had worked, then an error page in its place, then the
        // page cut short: the page that was ready before says nothing of what
        // shows now.
        {"page-after-an-outage", {unavailableOnce, cutShort("/")}, true},
    };
    // A page that never says it is ready is given up on sooner than in the
    // product, so the case does not wait out the product's bound.
    struct ShortBound
    {
        const int saved = D7XLauncherWg::PageReadyBoundMs();
        ShortBound() { D7XLauncherWg::SetPageReadyBoundMs(3000); }
        ~ShortBound() { D7XLauncherWg::SetPageReadyBoundMs(saved); }
    } shortBound;

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const qsizetype logStart = log.Text().size();
        const auto logged = [&] { return log.Text().mid(logStart); };
        ASSERT_TRUE(sandbox.ClearFaults());
        if (!c.workedBefore) {
            for (const QJsonObject& fault : c.faults)
                ASSERT_TRUE(sandbox.SetFault(fault));
        }
        ASSERT_TRUE(sandbox.ClearRequests());
        LauncherPageHost host(QStringLiteral("https://dev-launcher.drevix.localhost:%1/").arg(sandbox.port()));
        if (c.workedBefore) {
            ASSERT_TRUE(WaitForWholePage(host, 60000)) << logged().toStdString();
            for (const QJsonObject& fault : c.faults)
                ASSERT_TRUE(sandbox.SetFault(fault));
            ASSERT_TRUE(sandbox.ClearRequests());
            host.widget().ReloadLauncherPage();
        }
        const QString faultedPath = c.faults.last()[QStringLiteral("path")].toString();

        // While the fault holds, the launcher tells of it and loads the page
        // again: every fault has had its answer, and one more request came.
        ASSERT_TRUE(QTest::qWaitFor([&] { return PageRequests(faultedPath) > c.faults.size(); }, 60000))
            << logged().toStdString();
        EXPECT_TRUE(logged().contains("[LauncherPage] The launcher page did not load")) << logged().toStdString();
        Screenshot(host.widget(), QStringLiteral("launcher-page-cut-short-%1").arg(QLatin1String(c.name)));

        // The sandbox answers in full again: the page comes back by itself.
        ASSERT_TRUE(sandbox.ClearFaults());
        ASSERT_TRUE(WaitForWholePage(host, 90000)) << logged().toStdString();
        EXPECT_TRUE(QTest::qWaitFor([&] { return logged().contains("[LauncherPage] The launcher page loaded again"); },
                                    15000))
            << logged().toStdString();
        Screenshot(host.widget(), QStringLiteral("launcher-page-cut-short-%1-recovered").arg(QLatin1String(c.name)));
    }
}

// The page asked for again while its first answer is late: the older load
// gives way to the newer one, which is no failure, so nothing tells of the
// page missing or loads it a third time.
TEST_F(LauncherPageCutShortTest, ALoadGivenUpForANewerOneIsNoFailure)
{
    // The first answer is late, so the launcher asks again while it waits.
    ASSERT_TRUE(sandbox.SetFault(QJsonObject{{QStringLiteral("host"), QStringLiteral("launcher-web")},
                                             {QStringLiteral("path"), QStringLiteral("/")},
                                             {QStringLiteral("delay_ms"), 5000},
                                             {QStringLiteral("times"), 1}}));
    LauncherPageHost host(QStringLiteral("https://dev-launcher.drevix.localhost:%1/").arg(sandbox.port()));
    ASSERT_TRUE(QTest::qWaitFor([&] { return PageRequests(QStringLiteral("/")) == 1; }, 30000));
    host.widget().ReloadLauncherPage();

    ASSERT_TRUE(WaitForWholePage(host, 60000)) << log.Text().toStdString();
    EXPECT_FALSE(log.Text().contains("[LauncherPage]")) << log.Text().toStdString();
    EXPECT_EQ(PageRequests(QStringLiteral("/")), 2);
}
