// The sandbox's launcher page in a real D7XLauncherWg, driven as a player
// would: the page lists the sandbox's games, installs one onto drive D,
// shows the progress, plays it and uninstalls it. The shell's part (starting
// the download, the game and the uninstall) is played by a few direct
// connections to the managers.
#include "Platform/ProcessSnapshot.h"
#include "Sandbox/make-build/BuildMaker.h"
#include "Source/CEF/D7XCefAppMgr.h"
#include "Source/D7XFileLog.h"
#include "Source/D7XHttpPolicy.h"
#include "Source/D7XUtilsFolders.h"
#include "Source/Manager/D7XDownloadMgr.h"
#include "Source/Manager/D7XLauncherCacheMgr.h"
#include "Source/Manager/D7XLibraryMgr.h"
#include "Source/Manager/D7XProcessTracker.h"
#include "Source/Manager/D7XUninstallMgr.h"
#include "Platform/VolumeModel.h"
#include "tests/Source/Widget/LauncherPageTestSupport.h"
#include "tests/support/HttpPolicyTrust.h"
#include "tests/support/IsolatedUserData.h"
#include "tests/support/SandboxProcess.h"
#include "tests/support/StandInGame.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonObject>
#include <QTest>

#include <gtest/gtest.h>

#include <csignal>

using namespace D7XTest;

namespace {

class LauncherPageSandboxTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const QString home = BrowserTestEnvironment::HomeFolder();
        driveD = folder.makeFolder(QStringLiteral("d"));
        qputenv("D7X_FAKE_VOLUMES", QStringLiteral("%1,home;%2").arg(home, driveD).toUtf8());
        D7XFileLog::GetInstance()->SetLogFilePath(
            (BrowserTestEnvironment::ProgramFolder() + "/events.log").toStdString());
        D7XUtils::OverrideApplicationFolder(BrowserTestEnvironment::ProgramFolder());

        ASSERT_TRUE(sandbox.Start()) << sandbox.output().toStdString();
        ASSERT_TRUE(BrowserTestEnvironment::TrustCa(sandbox.caFile(), QStringLiteral("d7x-sandbox-ca")));
        ASSERT_TRUE(D7XTest::TrustSandbox(sandbox));

        // The demo game's build on the sandbox's CDN: many small files, each
        // answered a little late, so the download lasts long enough to be seen.
        D7XSandbox::BuildOrder order;
        order.cdnRoot = sandbox.stateFolder() + QStringLiteral("/cdn");
        order.appId = QStringLiteral("demo");
        order.number = 1;
        order.name = QStringLiteral("Starfall Tactics");
        order.runFile = QStringLiteral("bin/starfall");
        order.files = D7XSandbox::GeneratedFiles(36, 96 * 1024);
        order.files.append(D7XSandbox::StandInGameFile(order.runFile));
        build = D7XSandbox::MakeBuild(order);
        ASSERT_TRUE(build.ok) << build.error.toStdString();
        // The manifest comes late, so the player sees the download being prepared.
        ASSERT_TRUE(sandbox.SetFault(
            QJsonObject{{"host", "cdn"}, {"path", "/demo/1/manifest.json"}, {"delay_ms", 4000}, {"times", 1}}));
        ASSERT_TRUE(sandbox.SetFault(QJsonObject{{"host", "cdn"}, {"path", "/demo/1/*"}, {"delay_ms", 700}}));

        ASSERT_TRUE(D7XCefAppMgr::GetInstance()->Init(CefMainArgs()));
        SignIn();
        host = std::make_unique<LauncherPageHost>(
            QStringLiteral("https://dev-launcher.drevix.localhost:%1/").arg(sandbox.port()));
        PlayTheShell();
        ASSERT_TRUE(host->WaitForLoad());
    }

    void TearDown() override
    {
        EndGame();
        if (auto* manager = D7XDownloadMgr::GetInstance()) {
            manager->stopManifestThread();
            manager->stopGameThread();
        }
        host.reset();
        D7XUninstallMgr::DestroyInstance();
        SignOut();
        D7XUtils::OverrideApplicationFolder(QString());
        qunsetenv("D7X_FAKE_VOLUMES");
    }

    // What the controller does with the page's requests, reduced to the calls.
    void PlayTheShell()
    {
        D7XLauncherWg& widget = host->widget();
        QObject::connect(&widget, &D7XLauncherWg::sig_WebMsgDownloadMgrStart, &widget,
                         [](QString displayName, int number, QString manifestUrl, QString manifestHash,
                            QString installDrive, QString cdnUrlRoot, QString, QString) {
                             D7XDownloadMgr::GetInstance()->startManifestThread(
                                 cdnUrlRoot.toStdString(), displayName.toStdString(),
                                 manifestUrl.toStdString(), installDrive.toStdString(), number,
                                 manifestHash.toStdString());
                         }, Qt::QueuedConnection);
        // Community content comes back as the controller sends it: Base64 of
        // the server's answer, the banner in its hand-built form.
        QObject::connect(&widget, &D7XLauncherWg::sig_WebMsgGetBanner, &widget, [&widget](QString) {
            widget.SendPromotionBanner(QByteArray(R"([{"banner_id":1,"title":"Season 3: The Frontier opens. Log in for a free cruiser.","link_url":"https://promotion.drevix.localhost/events/1"}])")
                                           .toBase64());
        }, Qt::QueuedConnection);
        QObject::connect(&widget, &D7XLauncherWg::sig_WebMsgGetNotice, &widget,
                         [&widget](int gameIndex, int, QString, int, int, QString) {
                             widget.SendCommunityNotice(
                                 gameIndex, QString::fromLatin1(QStringLiteral(
                                     R"({"result":{"code":100,"msg":"success"},"recv":[{"title":"Patch 1.2 notes","reg_date":"2026-12-10"},{"title":"Winter festival starts","reg_date":"2026-12-05"},{"title":"서버 점검 안내","reg_date":"2026-12-01"}]})")
                                                                   .toUtf8()
                                                                   .toBase64()));
                         }, Qt::QueuedConnection);
        QObject::connect(&widget, &D7XLauncherWg::sig_WebMsgPlayGame, &widget,
                         [this](QString appId, QString) {
                             playedIds << appId;
                             D7XL::D7XProcessTracker::GetInstance()->Launch(
                                 appId, {QStringLiteral("--launcher_player_id=1000000000000000001")});
                         }, Qt::QueuedConnection);
        QObject::connect(&widget, &D7XLauncherWg::sig_WebMsgUninstallMgrStart, &widget,
                         [](int, QString appId) {
                             D7XUninstallMgr::GetInstance()->requestUninstall(QLatin1Char('{') + appId +
                                                                              QLatin1Char('}'));
                         }, Qt::QueuedConnection);
    }

    QString Js(const QString& code) { return RunJs(host->View(), code).toString(); }

    // Counts the page's requests to the launcher from now on.
    void CountQueries()
    {
        Js("if (!window.queryCount) { window.queryCount = 0; var query = window.cefQuery;"
           " window.cefQuery = function (o) { window.queryCount++; return query(o); }; } ''");
    }
    int Queries() { return Js("String(window.queryCount)").toInt(); }

    // True once the page has sent nothing for a few seconds.
    bool WaitUntilQuiet(int timeoutMs = 40000)
    {
        return QTest::qWaitFor([&] {
            const int before = Queries();
            QTest::qWait(3000);
            return Queries() == before;
        }, timeoutMs);
    }

    QString CardState(const QString& appId)
    {
        return Js(QStringLiteral("(function(){var c=document.querySelector('.game-card[data-app-id=\"%1\"]');"
                                 "return c?c.dataset.state:'';})()")
                      .arg(appId));
    }

    bool WaitForCardState(const QString& appId, const QString& wanted, int timeoutMs = 60000)
    {
        return QTest::qWaitFor([&] { return CardState(appId) == wanted; }, timeoutMs);
    }

    bool Received(const QString& type)
    {
        for (const QString& text : host->Received()) {
            if (text.contains(QStringLiteral("\"type\":\"%1\"").arg(type)))
                return true;
        }
        return false;
    }

    QString InstalledRunFile() const
    {
        return D7XPlatform::NativePath(QStringLiteral("D:/DrevixLibrary/Common/demo/bin/starfall"));
    }

    void EndGame()
    {
        const QString path = QFileInfo(InstalledRunFile()).canonicalFilePath();
        if (path.isEmpty())
            return;
        for (const auto& process : D7XPlatform::ProcessSnapshot::TakeSnapshot()) {
            if (process.executablePath == path)
                ::kill(process.pid, SIGTERM);
        }
    }

    void Screenshot(const QString& name)
    {
        const QString directory = qEnvironmentVariable("D7X_SCREENSHOT_DIR");
        if (directory.isEmpty())
            return;
        QTest::qWait(600); // let the page paint what it just changed
        QDir().mkpath(directory);
        host->widget().grab().save(directory + QLatin1Char('/') + name + QStringLiteral(".png"));
    }

    IsolatedUserData userData;
    TempFolder folder;
    QString driveD;
    SandboxProcess sandbox;
    D7XSandbox::BuildResult build;
    std::unique_ptr<LauncherPageHost> host;
    QStringList playedIds;
};

} // namespace

TEST_F(LauncherPageSandboxTest, APlayerInstallsPlaysAndUninstallsASandboxGame)
{
    // The library: the sandbox's three games, the demo game installable.
    ASSERT_TRUE(QTest::qWaitFor([&] { return Js("String(document.querySelectorAll('.game-card').length)") == "3"; },
                                30000))
        << host->Received().join('\n').toStdString();
    EXPECT_TRUE(Received(QStringLiteral("LAUNCHER_READY")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return Js("document.getElementById('notice-list').textContent").contains("Patch 1.2"); },
                                15000));
    EXPECT_TRUE(Js("document.getElementById('promo-banner').textContent").contains("Season 3"));
    EXPECT_EQ(CardState("demo"), "available");
    EXPECT_EQ(CardState("tidebound"), "soon");
    // The player card names the provider as players know it, not by its id.
    EXPECT_EQ(Js("document.getElementById('player-sub').textContent"), "Signed in with Google");

    // Nothing running: the page stops asking for the status, and a poll that
    // finds nothing changed leaves the cards as they are.
    CountQueries();
    ASSERT_TRUE(WaitUntilQuiet()) << Queries();
    Screenshot(QStringLiteral("launcher-page-library"));
    Js("document.querySelector('.game-card[data-app-id=\"demo\"]').drawnBefore = true; ''");
    Js("document.getElementById('nav-downloads').click(); ''");
    const int beforeDownloadsView = Queries();
    ASSERT_TRUE(QTest::qWaitFor([&] { return Queries() >= beforeDownloadsView + 9; }, 30000)); // three polls
    Js("document.getElementById('nav-library').click(); ''");
    EXPECT_EQ(Js("String(!!document.querySelector('.game-card[data-app-id=\"demo\"]').drawnBefore)"), "true");
    ASSERT_TRUE(WaitUntilQuiet()) << Queries();

    // Install onto drive D, chosen in the drive dialog.
    Js("document.querySelector('.game-card[data-app-id=\"demo\"]').click(); "
       "document.getElementById('primary-action').click(); ''");
    ASSERT_TRUE(QTest::qWaitFor([&] { return Js("String(!!document.querySelector('.drive-option[data-drive=\"D\"]'))") == "true"; },
                                15000));
    EXPECT_EQ(Js("String(document.querySelectorAll('.drive-option').length)"), "2");
    Screenshot(QStringLiteral("launcher-page-install-drive"));
    Js("document.querySelector('.drive-option[data-drive=\"D\"]').click(); "
       "document.getElementById('drive-confirm').click(); ''");

    // Accepted: the card and the hero show the download being prepared while
    // the launcher fetches the manifest.
    ASSERT_TRUE(WaitForCardState("demo", "preparing", 15000)) << CardState("demo").toStdString();
    EXPECT_EQ(Js("document.getElementById('primary-action').textContent"), QStringLiteral("Preparing…"));
    EXPECT_TRUE(Js("document.querySelector('.game-card[data-app-id=\"demo\"]').textContent").contains("Preparing download"));
    Screenshot(QStringLiteral("launcher-page-library-preparing"));

    // The page shows the download with its progress while it runs.
    ASSERT_TRUE(WaitForCardState("demo", "downloading"));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            const QString label = Js("document.getElementById('hero-progress-label').textContent");
            return label.contains(" of ") && !label.startsWith("0.0%");
        },
        30000));
    Screenshot(QStringLiteral("launcher-page-library-downloading"));
    Js("document.getElementById('nav-downloads').click(); ''");
    EXPECT_EQ(Js("String(document.getElementById('download-card').classList.contains('hidden'))"), "false");
    Screenshot(QStringLiteral("launcher-page-downloading"));
    Js("document.getElementById('nav-library').click(); ''");

    // Completion reaches the page; the game sits in drive D's library.
    ASSERT_TRUE(QTest::qWaitFor([&] { return Received(QStringLiteral("DOWNLOAD_MGR_COMPLETED")); }, 90000));
    ASSERT_TRUE(WaitForCardState("demo", "installed"));
    EXPECT_TRUE(QFileInfo::exists(InstalledRunFile()));

    // Play: the stand-in game starts with the shell's arguments.
    Js("document.getElementById('primary-action').click(); ''");
    const auto launch = WaitForStandInLaunch(InstalledRunFile(), 30000);
    ASSERT_TRUE(launch.has_value());
    EXPECT_TRUE(launch->arguments.contains(QStringLiteral("--launcher_player_id=1000000000000000001")));
    EXPECT_EQ(playedIds, QStringList{QStringLiteral("demo")});
    ASSERT_TRUE(WaitForCardState("demo", "running", 30000));
    Screenshot(QStringLiteral("launcher-page-playing"));
    EndGame();
    ASSERT_TRUE(WaitForCardState("demo", "installed", 30000));

    // Settings, as the player sees them.
    Js("document.getElementById('nav-settings').click(); ''");
    ASSERT_TRUE(QTest::qWaitFor([&] { return Js("String(document.getElementById('setting-drive').options.length)") == "2"; },
                                15000));
    Screenshot(QStringLiteral("launcher-page-settings"));
    Js("document.getElementById('setting-drive').value = 'D'; document.getElementById('setting-startup').checked = false; "
       "document.getElementById('setting-lang').value = 'ko'; document.getElementById('settings-save').click(); ''");
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return D7XLauncherCacheMgr::GetInstance()->GetGeneralSetup().DefaultDrive == QLatin1String("D"); }, 15000));
    // The language chosen is the launcher's code, and the page takes it at once.
    EXPECT_EQ(D7XLauncherCacheMgr::GetInstance()->GetGeneralSetup().AppLanguage, "ko");
    ASSERT_TRUE(QTest::qWaitFor([&] { return Js("document.documentElement.lang") == "ko"; }, 15000));
    EXPECT_EQ(Js("Array.prototype.map.call(document.getElementById('setting-lang').options, function (o) { return o.value; }).join(',')"),
              "en,ko,ja,zh-hans,zh-hant");
    Js("document.getElementById('nav-library').click(); ''");

    // Uninstall with its confirmation; the page hears of the end.
    Js("document.getElementById('secondary-action').click(); ''");
    ASSERT_TRUE(QTest::qWaitFor([&] { return Js("String(!!document.getElementById('uninstall-confirm'))") == "true"; },
                                15000));
    Js("document.getElementById('uninstall-confirm').click(); ''");
    ASSERT_TRUE(QTest::qWaitFor([&] { return Received(QStringLiteral("UNINSTALL_MGR_COMPLETED")); }, 60000));
    ASSERT_TRUE(WaitForCardState("demo", "available", 30000));
    EXPECT_FALSE(QFileInfo::exists(InstalledRunFile()));
    // The exit handshake: the page answers at once.
    QSignalSpy exitReady(&host->widget(), &D7XLauncherWg::sig_ExitReady);
    host->widget().SendTypeOnly(QStringLiteral("LAUNCHER_EXIT_OPEN"));
    EXPECT_TRUE(exitReady.wait(15000));

    bool sawBraces = false;
    for (const QString& text : host->Received())
        sawBraces = sawBraces || text == QLatin1String(R"({"data":{"GameAppID":"{demo}"},"type":"UNINSTALL_MGR_COMPLETED"})");
    EXPECT_TRUE(sawBraces);
}
