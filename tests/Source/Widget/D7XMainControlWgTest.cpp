// The application controller with its real windows, browsers and page: the
// sign-in states against the sandbox, the page's requests for native work sent
// by a page in the real engine, uninstall requests from another process, a game
// started from the page, and the exit handshake.
#include "Source/Widget/D7XMainControlWg.h"

#include "Source/CEF/D7XCefAppMgr.h"
#include "Source/CEF/D7XCefPagePolicy.h"
#include "Source/Constants/ApiConstants.h"
#include "Source/D7XFileLog.h"
#include "Source/D7XHttpPolicy.h"
#include "Source/D7XPlatformApi.h"
#include "Source/D7XServerEndpoints.h"
#include "Source/D7XShutdownHandshake.h"
#include "Source/D7XUtils.h"
#include "Source/Manager/D7XDownloadMgr.h"
#include "Source/Manager/D7XLauncherCacheMgr.h"
#include "Source/Manager/D7XProcessTracker.h"
#include "Source/Widget/D7XLauncherWg.h"
#include "Source/Widget/D7XLogInSelectorWg.h"
#include "Source/Widget/D7XLogInWg.h"
#include "Source/Widget/D7XRepositionMenu.h"
#include "Source/Widget/D7XTitleBarWg.h"
#include "Source/Widget/D7XWrapperLauncherWg.h"
#include "Source/Widget/D7XWrapperLoginWg.h"
#include "tests/Source/CEF/BrowserTestSupport.h"
#include "tests/Source/Widget/WidgetTestSupport.h"
#include "tests/support/ChildLifetime.h"
#include "tests/support/HttpPolicyTrust.h"
#include "tests/support/LoopbackTlsServer.h"
#include "tests/support/SandboxProcess.h"
#include "tests/support/StandInGame.h"
#include "tests/support/TempFolder.h"
#include "tests/support/TestPaths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QButtonGroup>
#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QProcess>
#include <QScreen>
#include <QSignalSpy>
#include <QEventLoop>
#include <QTest>
#include <QTimer>
#include <QWebEngineView>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

using namespace D7XTest;

// Reaches the controller's private steps, as the queued calls and slots do.
class D7XMainControlWgTest
{
public:
    static bool RefreshLoginToken(D7XMainControlWg* c) { return c->RefreshLoginToken(); }
    static void StatusLogin(D7XMainControlWg* c, bool ok) { c->sl_StatusLogin(ok); }
    static void StartupLogin(D7XMainControlWg* c) { c->StartupLogin(); }
};

namespace {

using Store = D7XLauncherCacheMgr;

const QString kPlayer = QStringLiteral("7203685477580912345");
const QString kRemembered = QStringLiteral("Zarn sandbox-remembered-player-google");

// The launcher page of these tests: it speaks the page protocol, records every
// notification and answers the exit request as a publisher's page would.
const char kPage[] = R"HTML(<!doctype html>
<html><head><meta charset="utf-8"><title>Launcher</title></head>
<body style="margin:0;background:#121212;color:#e8e8e8;font:15px 'Noto Sans',sans-serif">
<div style="display:flex;height:100vh">
 <nav style="width:220px;background:#1b1c1e;padding:24px 16px;box-sizing:border-box">
  <div style="font-size:20px;font-weight:600;margin-bottom:28px;color:#fff">DREVIX</div>
  <div style="padding:10px 12px;background:#2a2c2f;border-radius:6px;margin-bottom:6px">Library</div>
  <div style="padding:10px 12px;color:#9a9ca0">Store</div><div style="padding:10px 12px;color:#9a9ca0">News</div>
 </nav>
 <main style="flex:1;padding:32px">
  <div style="height:220px;border-radius:10px;background:linear-gradient(120deg,#2d3a66,#6b2d5c);
       display:flex;align-items:flex-end;padding:24px;box-sizing:border-box;font-size:28px;font-weight:600">
   Sandbox Adventure<span id="state" style="font-size:14px;margin-left:16px;color:#d8d8d8">waiting</span></div>
  <div style="margin-top:24px;display:flex;gap:16px">
   <div style="flex:1;height:120px;background:#1f2021;border-radius:8px;padding:16px">Installed games</div>
   <div style="flex:1;height:120px;background:#1f2021;border-radius:8px;padding:16px">Downloads</div>
  </div>
 </main>
</div>
<script>
window.got = []; window.replies = {}; window.answerExit = true; window.order = [];
window.ask = function (key, message) {
  cefQuery({request: JSON.stringify(message),
    onSuccess: function (r) { window.order.push('reply:' + key); window.replies[key] = {ok: true, text: r}; },
    onFailure: function (c, t) { window.order.push('reply:' + key); window.replies[key] = {ok: false, code: c, text: t}; }});
};
window.onNativeMessage = function (text) {
  window.got.push(text);
  var type = JSON.parse(text).type;
  // The answer to the page's own word that it loaded comes when it comes;
  // the order kept is that of what the tests ask.
  if (type !== 'LAUNCHER_READY') window.order.push('note:' + type);
  document.getElementById('state').textContent = type;
  if (type === 'LAUNCHER_EXIT_OPEN' && window.answerExit) window.ask('exit', {type: 'LAUNCHER_EXIT_READY'});
};
window.typed = function (type) {
  var found = window.got.filter(function (t) { return JSON.parse(t).type === type; });
  return found.length ? found[found.length - 1] : null;
};
window.ready = true;
// As the publisher's page does, it tells the launcher it has loaded.
cefQuery({request: JSON.stringify({type: 'WEB_READY', data: {IsWebDebug: false}})});
</script></body></html>)HTML";

struct SuiteEnvironment
{
    TempFolder folder;
    SandboxProcess sandbox;
    std::unique_ptr<LoopbackTlsServer> pageServer;
    QString program;  // the program folder (AppData, Resource, log)
    QString driveC;   // the home volume's library base
    QString opener;   // D7X_URL_OPENER
    QString openerLog;
    QString logFile;
};

SuiteEnvironment* g_env = nullptr;

QString Quoted(const QString& text)
{
    return QString::fromUtf8(QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact)).mid(1).chopped(1);
}

// The window as the X server shows it: the page is drawn by the engine, which
// a widget grab does not see. Only when screenshots are asked for.
void SaveWindowScreenshot(QWidget* window, const QString& name)
{
    const QString folder = qEnvironmentVariable("D7X_SCREENSHOT_DIR");
    if (folder.isEmpty())
        return;
    WaitUntil([] { return false; }, 1500); // let the engine paint
    QDir().mkpath(folder);
    window->screen()->grabWindow(window->winId()).save(folder + "/" + name + ".png");
}

class MainControlTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        if (g_env)
            return;
        g_env = new SuiteEnvironment;
        ASSERT_TRUE(g_env->sandbox.Start()) << g_env->sandbox.output().toStdString();
        ASSERT_TRUE(TrustSandbox(g_env->sandbox));
        // Some tests show the sandbox's own launcher page.
        ASSERT_TRUE(BrowserTestEnvironment::TrustCa(g_env->sandbox.caFile(), "d7x-sandbox-ca"));

        g_env->pageServer = std::make_unique<LoopbackTlsServer>(BrowserTestEnvironment::Certificates());
        g_env->pageServer->server().Get("/", [](const httplib::Request&, httplib::Response& response) {
            response.set_content(kPage, "text/html; charset=utf-8");
        });
        ASSERT_TRUE(g_env->pageServer->Start());
        const QString page = g_env->pageServer->baseUrl() + "/";
        // Whatever launcher mode the settings hold, the page is this one.
        for (const char* mode : {"DEV", "TEST", "SANDBOX", "REAL"})
            qputenv(QByteArray("D7X_LAUNCHER_WEB_URL_") + mode, page.toUtf8());
        D7XServerEndpoints::SetCurrent(D7XServerEndpoints::FromEnvironment());
        D7XCefPagePolicy::ProcessDefault().SetLauncherOrigins({QUrl(page)});

        g_env->program = BrowserTestEnvironment::ProgramFolder();
        QFile::link(ProgramDir() + "/Resource", g_env->program + "/Resource");
        D7XUtils::OverrideApplicationFolder(g_env->program);
        g_env->logFile = g_env->program + "/DrevixLauncherEventLog.txt";
        D7XFileLog::GetInstance()->SetLogFilePath(g_env->logFile.toStdString());

        // The uninstall-request endpoint has a fixed name: each test process
        // gets a runtime folder of its own, so parallel suites never meet.
        const QString runtime = g_env->folder.makeFolder("runtime");
        QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        qputenv("XDG_RUNTIME_DIR", runtime.toUtf8());

        g_env->driveC = g_env->folder.makeFolder("driveC");
        qputenv("D7X_FAKE_VOLUMES", (g_env->driveC + ",home").toUtf8());

        // Every address handed to the desktop lands in a log; a local page's
        // text and mode are kept too, since the launcher removes the file soon.
        g_env->openerLog = g_env->folder.filePath("opened.txt");
        g_env->opener = g_env->folder.writeFile(
            "opener.sh", QStringLiteral("#!/bin/sh\necho \"$1\" >> '%1'\ncase \"$1\" in file://*)\n"
                                        "  f=\"${1#file://}\"; stat -c '%a' \"$f\" >> '%1.mode'; cat \"$f\" >> '%1.page';;\nesac\n")
                             .arg(g_env->openerLog)
                             .toUtf8());
        QFile::setPermissions(g_env->opener, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        qputenv("D7X_URL_OPENER", g_env->opener.toUtf8());

        ASSERT_TRUE(D7XCefAppMgr::GetInstance()->Init(CefMainArgs()));
    }

    // The sandbox, the page server and the suite's folder end with the suite.
    static void TearDownTestSuite()
    {
        delete g_env;
        g_env = nullptr;
    }

    void SetUp() override
    {
        ASSERT_NE(g_env, nullptr);
        // Each test starts from empty settings and token files.
        QDir(g_env->program + "/AppData").removeRecursively();
        g_env->sandbox.ClearRequests();
        QFile::remove(g_env->openerLog);
        QFile::remove(g_env->openerLog + ".page");
        QFile::remove(g_env->openerLog + ".mode");
    }

    void TearDown() override
    {
        m_controller.reset();
        Store::DestroyInstance();
    }

    // Remembers the sandbox's player for automatic login (or any other record).
    static void RememberPlayer(const QString& authorization = kRemembered, bool autoLogin = true)
    {
        auto user = Store::GetInstance()->GetAutoLoginInformation();
        user.PlayerID = kPlayer;
        user.AuthServerAuthorizationCode = authorization;
        user.AutoLogin = autoLogin;
        ASSERT_TRUE(Store::GetInstance()->SetAutoLoginInformation(user, true));
        Store::DestroyInstance(); // the controller reads the files afresh
    }

    void MakeController()
    {
        m_controller = std::make_unique<D7XMainControlWg>();
        ASSERT_NE(m_controller->LauncherWindow(), nullptr);
    }

    // Makes the controller with the remembered player and waits for the page.
    void MakeSignedInController()
    {
        RememberPlayer();
        MakeController();
        ASSERT_TRUE(WaitUntil([&] { return launcher()->isVisible(); }, 30000));
        ASSERT_TRUE(Store::GetInstance()->IsLoggedIn());
        ASSERT_TRUE(WaitForJs(View(), "window.ready === true ? true : null", 30000).toBool());
    }

    D7XWrapperLauncherWg* launcher() const { return m_controller->LauncherWindow(); }
    D7XWrapperLoginWg* login() const { return m_controller->LoginWindow(); }

    QWebEngineView* View() const
    {
        QWebEngineView* view = nullptr;
        WaitUntil([&] {
            view = BrowserView(launcher()->LauncherWg()->Client());
            return view != nullptr;
        }, 30000);
        return view;
    }

    void Ask(const QString& key, const QJsonObject& message) const
    {
        RunJs(View(), QStringLiteral("ask(%1, %2)")
                          .arg(Quoted(key), QString::fromUtf8(QJsonDocument(message).toJson(QJsonDocument::Compact))));
    }

    // The last notification of the type, once it arrived.
    QJsonObject Notified(const QString& type, int timeoutMs = 15000) const
    {
        const QVariant text = WaitForJs(View(), QStringLiteral("typed(%1)").arg(Quoted(type)), timeoutMs);
        return QJsonDocument::fromJson(text.toString().toUtf8()).object();
    }
    QJsonObject NotifiedData(const QString& type) const { return Notified(type).value("data").toObject(); }
    void ForgetNotifications() const { RunJs(View(), "window.got = []"); }

    QJsonArray RequestsTo(const QString& path) const
    {
        QJsonArray matching;
        for (const QJsonValue& request : g_env->sandbox.Requests()) {
            if (request["path"].toString() == path)
                matching.append(request);
        }
        return matching;
    }

    static QStringList Opened()
    {
        QFile file(g_env->openerLog);
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts);
    }

    static QByteArray EventLog()
    {
        QFile file(g_env->logFile);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    std::unique_ptr<D7XMainControlWg> m_controller;
};

TEST_F(MainControlTest, SignInStatesAgainstTheSandbox)
{
    // Nobody remembered: both windows stay hidden until the first event-loop
    // pass decides, and then the login window shows.
    MakeController();
    EXPECT_FALSE(launcher()->isVisible());
    EXPECT_FALSE(login()->isVisible());
    ASSERT_TRUE(WaitUntil([&] { return login()->isVisible(); }));
    EXPECT_FALSE(launcher()->isVisible());
    EXPECT_FALSE(Store::GetInstance()->IsLoggedIn());
    SaveWindowScreenshot(login(), "shell-login-window");
    m_controller.reset();
    Store::DestroyInstance();

    // A remembered player signs in on their own: sign-in, token and device at
    // the platform, then the launcher window.
    RememberPlayer();
    MakeController();
    EXPECT_FALSE(launcher()->isVisible());
    EXPECT_FALSE(login()->isVisible());
    ASSERT_TRUE(WaitUntil([&] { return launcher()->isVisible(); }, 30000));
    EXPECT_FALSE(login()->isVisible());
    EXPECT_TRUE(Store::GetInstance()->IsLoggedIn());
    EXPECT_EQ(RequestsTo(ApiConstants::PathAuthSignInPlayer).size(), 1);
    EXPECT_EQ(RequestsTo(ApiConstants::PathAuthSetDevice).size(), 1);
    const QString firstAccess = Store::GetInstance()->GetAutoLoginInformation().AccessToken;
    EXPECT_FALSE(D7XPlatformApi::IsJwtExpired(firstAccess));

    // An expired access token is renewed with the refresh token.
    auto user = Store::GetInstance()->GetAutoLoginInformation();
    user.AccessToken = QStringLiteral("expired-token");
    Store::GetInstance()->SetAutoLoginInformation(user, false);
    EXPECT_TRUE(D7XMainControlWgTest::RefreshLoginToken(m_controller.get()));
    const QString renewed = Store::GetInstance()->GetAutoLoginInformation().AccessToken;
    EXPECT_FALSE(D7XPlatformApi::IsJwtExpired(renewed));
    EXPECT_NE(renewed, firstAccess);
    const QJsonArray grants = RequestsTo(ApiConstants::PathOAuthToken);
    ASSERT_FALSE(grants.isEmpty());
    EXPECT_EQ(grants.last().toObject().value("envelope_body").toObject().value("grant_type").toString(), "refresh_token");

    // Switching to a player nobody remembered signs out and leaves the window.
    ASSERT_TRUE(WaitForJs(View(), "window.ready === true ? true : null", 30000).toBool());
    Ask("switch", {{"type", "SWITCH_ACCOUNT"}, {"data", QJsonObject{{"PlayerID", "nobody"}}}});
    ASSERT_TRUE(WaitUntil([] { return !Store::GetInstance()->IsLoggedIn(); }));
    EXPECT_TRUE(launcher()->isVisible());
    EXPECT_FALSE(login()->isVisible());

    // Switching to the remembered player signs them in again.
    D7XMainControlWgTest::StatusLogin(m_controller.get(), true);
    ASSERT_TRUE(Store::GetInstance()->IsLoggedIn());
    const int signIns = RequestsTo(ApiConstants::PathAuthSignInPlayer).size();
    Ask("switch2", {{"type", "SWITCH_ACCOUNT"}, {"data", QJsonObject{{"PlayerID", kPlayer}}}});
    ASSERT_TRUE(WaitUntil([&] { return RequestsTo(ApiConstants::PathAuthSignInPlayer).size() > signIns; }));
    ASSERT_TRUE(WaitUntil([] { return Store::GetInstance()->IsLoggedIn(); }));
    EXPECT_TRUE(launcher()->isVisible());

    // A refresh the platform refuses signs the player out: the page hears of
    // it and the login window takes over.
    user = Store::GetInstance()->GetAutoLoginInformation();
    user.AccessToken = QStringLiteral("expired-token");
    user.RefreshToken = QStringLiteral("refused-refresh-token");
    Store::GetInstance()->SetAutoLoginInformation(user, false);
    ForgetNotifications();
    D7XMainControlWgTest::StatusLogin(m_controller.get(), true);
    EXPECT_FALSE(Store::GetInstance()->IsLoggedIn());
    EXPECT_FALSE(Notified("LAUNCHER_FAIL ").isEmpty());
    ASSERT_TRUE(WaitUntil([&] { return login()->isVisible() && !launcher()->isVisible(); }));
}

TEST_F(MainControlTest, WindowsOfTheShell)
{
    MakeController();
    ASSERT_TRUE(WaitUntil([&] { return login()->isVisible(); }));

    // The login window: fixed size, a title bar without title or window-state
    // buttons, a show asked for twice while hidden happens once, and a language
    // change carries a pending show out at once.
    EXPECT_EQ(login()->size(), QSize(664, 424));
    EXPECT_EQ(login()->minimumSize(), login()->maximumSize());
    EXPECT_FALSE(login()->TitleBar()->Form().ObjWgControl->isVisible());
    EXPECT_FALSE(login()->TitleBar()->Form().ObjLabelTitle->isVisible());
    EXPECT_FALSE(login()->TitleBar()->Form().ObjBtnMaximized->isVisible());
    login()->hide();
    int shows = 0;
    struct ShowCounter : QObject
    {
        int* count;
        explicit ShowCounter(int* c) : count(c) {}
        bool eventFilter(QObject*, QEvent* event) override
        {
            if (event->type() == QEvent::Show)
                ++*count;
            return false;
        }
    } counter(&shows);
    login()->installEventFilter(&counter);
    login()->SetShown(true);
    login()->SetShown(true);
    EXPECT_FALSE(login()->isVisible()); // one event-loop pass later
    ASSERT_TRUE(WaitUntil([&] { return login()->isVisible(); }));
    WaitUntil([] { return false; }, 100);
    EXPECT_EQ(shows, 1);
    login()->hide();
    login()->SetShown(true);
    QEvent languageChange(QEvent::LanguageChange);
    QCoreApplication::sendEvent(login(), &languageChange);
    EXPECT_TRUE(login()->isVisible());
    EXPECT_FALSE(login()->IsShowPending());
    login()->removeEventFilter(&counter);

    // Closing the browser page steps back to the selector and keeps the window.
    int exits = 0;
    QObject::connect(login(), &D7XWrapperLoginWg::sig_WrapperLoginExit, [&] { ++exits; });
    const QString zarnIndex = Store::GetInstance()->GetIdentityProviders().key("ZARN");
    ASSERT_FALSE(zarnIndex.isEmpty()); // the sandbox offers the platform's own accounts
    login()->LogInWg()->sl_ButtonClicked(zarnIndex, "ZARN");
    ASSERT_TRUE(WaitUntil([&] { return login()->LogInWg()->CurrentPageIndex() == 1; }));
    QMetaObject::invokeMethod(login()->TitleBar(), "sig_OnClosed");
    ASSERT_TRUE(WaitUntil([&] { return login()->LogInWg()->CurrentPageIndex() == 0; }));
    EXPECT_EQ(exits, 0);
    EXPECT_TRUE(login()->isVisible());

    // The launcher window: never smaller than 1280 x 720; maximise and back
    // returns to the exact geometry; the download badge follows the download
    // manager one event-loop pass later.
    launcher()->SetShown(true);
    ASSERT_TRUE(WaitUntil([&] { return launcher()->isVisible(); }));
    launcher()->resize(800, 500);
    EXPECT_EQ(launcher()->size(), QSize(1280, 720));
    const QRect normal(40, 30, 1300, 760);
    launcher()->setGeometry(normal);
    QMetaObject::invokeMethod(launcher(), "sl_OnSystemBarToggleMaxNormal", Q_ARG(bool, false));
    EXPECT_EQ(launcher()->SavedNormalGeometry(), normal);
    QMetaObject::invokeMethod(launcher(), "sl_OnSystemBarToggleMaxNormal", Q_ARG(bool, true));
    EXPECT_EQ(launcher()->geometry(), normal);
    emit D7XDownloadMgr::GetInstance()->sig_SetDownloadBadge(true);
    EXPECT_FALSE(launcher()->TitleBar()->DownloadBadge());
    ASSERT_TRUE(WaitUntil([&] { return launcher()->TitleBar()->DownloadBadge(); }));
    emit D7XDownloadMgr::GetInstance()->sig_SetDownloadBadge(false);

    // Without a notification area closing minimises the launcher window, and
    // closing the login window on its selector page ends the launcher.
    if (!m_controller->Tray()) {
        int quits = 0;
        QMetaObject::invokeMethod(launcher()->TitleBar(), "sig_OnClosed");
        ASSERT_TRUE(WaitUntil([&] { return launcher()->isMinimized(); }));
        EXPECT_TRUE(launcher()->isVisible());
        // From inside the event loop, as a click is: the closed browsers'
        // views go by deferred deletion, which only the loop carries out.
        QEventLoop loop;
        m_controller->Shutdown()->SetQuit([&] {
            ++quits;
            loop.quit();
        });
        QTimer::singleShot(0, login()->TitleBar(), [&] { QMetaObject::invokeMethod(login()->TitleBar(), "sig_OnClosed"); });
        QTimer::singleShot(20000, &loop, &QEventLoop::quit);
        loop.exec();
        EXPECT_EQ(exits, 1);
        EXPECT_EQ(quits, 1);
    }
}

TEST_F(MainControlTest, FailedAutomaticLoginShowsTheLoginWindowAndForgetsAutoLogin)
{
    RememberPlayer(QStringLiteral("Zarn wrong"));
    MakeController();
    ASSERT_TRUE(WaitUntil([&] { return login()->isVisible(); }, 30000));
    EXPECT_FALSE(launcher()->isVisible());
    EXPECT_FALSE(Store::GetInstance()->IsLoggedIn());
    EXPECT_FALSE(Store::GetInstance()->GetAutoLoginInformation().AutoLogin);
    // The player is told why the launcher did not sign them in.
    QLabel* notice = login()->LogInWg()->Selector()->NoticeLabel();
    ASSERT_NE(notice, nullptr);
    EXPECT_TRUE(notice->isVisible());
    EXPECT_EQ(notice->text(), "Your saved sign-in is no longer valid. Please sign in again.");
    SaveWindowScreenshot(login(), "shell-login-window-auto-sign-in-refused");
    Store::DestroyInstance();
    EXPECT_FALSE(Store::GetInstance()->GetAutoLoginInformation().AutoLogin); // also in the file
}

TEST_F(MainControlTest, OfflineTheLoginWindowSaysSoAndTryAgainRepeatsTheAutomaticSignIn)
{
    // A remembered player whose saved sign-in the platform no longer takes,
    // while the platform is reachable for nothing the sign-in needs: the
    // remembered player's sign-in and the provider list both break off.
    RememberPlayer(QStringLiteral("Zarn wrong"));
    ASSERT_TRUE(g_env->sandbox.SetFault({{"path", ApiConstants::PathAuthSignInPlayer}, {"drop", true}}));
    ASSERT_TRUE(g_env->sandbox.SetFault({{"path", ApiConstants::PathIdp}, {"drop", true}}));
    MakeController();
    ASSERT_TRUE(WaitUntil([&] { return login()->isVisible(); }, 30000));
    D7XLogInSelectorWg* selector = login()->LogInWg()->Selector();
    const auto retryButton = [&] { return selector->findChild<QPushButton*>("buttonIdpRetry"); };
    EXPECT_EQ(selector->CurrentNotice(), D7XLogInSelectorWg::Notice::AutoSignInUnreachable);
    ASSERT_NE(retryButton(), nullptr);
    EXPECT_TRUE(retryButton()->isVisible());
    EXPECT_EQ(selector->findChild<QLabel*>("labelIdpMaintenance"), nullptr);
    EXPECT_TRUE(selector->findChild<QLabel*>("labelIdpUnreachable")->text().contains("cannot be reached"));
    // No answer is no refusal: the choice to sign in automatically stays, and
    // the box shows it.
    EXPECT_TRUE(Store::GetInstance()->GetAutoLoginInformation().AutoLogin);
    ASSERT_TRUE(WaitUntil([&] { return selector->AutoLoginCheckBox()->isChecked(); }));
    SaveWindowScreenshot(login(), "shell-login-window-offline");

    // Still offline: "Try again" runs the automatic sign-in again.
    const int signIns = RequestsTo(ApiConstants::PathAuthSignInPlayer).size();
    retryButton()->click();
    ASSERT_TRUE(WaitUntil([&] { return RequestsTo(ApiConstants::PathAuthSignInPlayer).size() > signIns; }));
    ASSERT_TRUE(WaitUntil([&] { return retryButton() != nullptr; }));
    EXPECT_EQ(selector->CurrentNotice(), D7XLogInSelectorWg::Notice::AutoSignInUnreachable);
    EXPECT_TRUE(Store::GetInstance()->GetAutoLoginInformation().AutoLogin);

    // Back online: the platform now refuses the saved sign-in. The note tells
    // of this attempt, and the choice is forgotten, on the box as well.
    ASSERT_TRUE(g_env->sandbox.ClearFaults());
    retryButton()->click();
    ASSERT_TRUE(WaitUntil([&] { return !selector->ButtonGroup()->buttons().isEmpty(); }));
    ASSERT_TRUE(WaitUntil([&] { return selector->CurrentNotice() == D7XLogInSelectorWg::Notice::AutoSignInRefused; }));
    EXPECT_TRUE(selector->AutoLoginCheckBox()->isVisible());
    EXPECT_TRUE(selector->findChild<QLabel*>("labelLoginCaption")->isVisible());
    EXPECT_TRUE(selector->NoticeLabel()->isVisible());
    EXPECT_EQ(selector->NoticeLabel()->text(), "Your saved sign-in is no longer valid. Please sign in again.");
    EXPECT_FALSE(Store::GetInstance()->GetAutoLoginInformation().AutoLogin);
    ASSERT_TRUE(WaitUntil([&] { return !selector->AutoLoginCheckBox()->isChecked(); }));
    EXPECT_TRUE(login()->isVisible());
    EXPECT_FALSE(Store::GetInstance()->IsLoggedIn());
    SaveWindowScreenshot(login(), "shell-login-window-after-retry");
}

// The servers down at start (nothing listens) and back later: "Try again"
// signs the remembered player in, their choice to sign in automatically
// stays, and the launcher window shows the sandbox's launcher page, not the
// browser's error page from the start.
TEST_F(MainControlTest, AfterAnOutageTryAgainSignsInAndTheLauncherPageLoads)
{
    RememberPlayer();
    // This test's launcher page is the sandbox's own, down with the rest.
    const D7XServerEndpoints saved = D7XServerEndpoints::Current();
    D7XServerEndpoints endpoints = saved;
    const QUrl sandboxPage(QStringLiteral("https://dev-launcher.drevix.localhost:%1/").arg(g_env->sandbox.port()));
    for (const ServerMode mode : {ServerMode::DEV, ServerMode::TEST, ServerMode::SANDBOX, ServerMode::REAL})
        ASSERT_TRUE(endpoints.SetLauncherWebUrl(mode, sandboxPage));
    D7XServerEndpoints::SetCurrent(endpoints);
    struct Restore
    {
        D7XServerEndpoints endpoints;
        ~Restore() { D7XServerEndpoints::SetCurrent(endpoints); }
    } restore{saved};

    const int port = g_env->sandbox.port();
    g_env->sandbox.Stop();
    MakeController();
    // The page's load is reported through the event loop, which has not run yet.
    QSignalSpy loadErrors(launcher()->LauncherWg(), &D7XLauncherWg::sig_CefLoadError);
    ASSERT_TRUE(WaitUntil([&] { return login()->isVisible(); }, 30000));
    D7XLogInSelectorWg* selector = login()->LogInWg()->Selector();
    EXPECT_EQ(selector->CurrentNotice(), D7XLogInSelectorWg::Notice::AutoSignInUnreachable);
    EXPECT_TRUE(Store::GetInstance()->GetAutoLoginInformation().AutoLogin);
    // The launcher page behind it did not load either.
    ASSERT_TRUE(WaitUntil([&] { return loadErrors.count() > 0; }, 30000));
    SaveWindowScreenshot(login(), "outage-login-window");

    ASSERT_TRUE(g_env->sandbox.Start(g_env->sandbox.stateFolder(), {"--port", QString::number(port)}))
        << g_env->sandbox.output().toStdString();
    auto* retry = selector->findChild<QPushButton*>("buttonIdpRetry");
    ASSERT_NE(retry, nullptr);
    retry->click();
    ASSERT_TRUE(WaitUntil([&] { return launcher()->isVisible(); }, 30000));
    EXPECT_FALSE(login()->isVisible());
    EXPECT_TRUE(Store::GetInstance()->IsLoggedIn());
    EXPECT_TRUE(Store::GetInstance()->GetAutoLoginInformation().AutoLogin);

    // The sandbox's library page, signed in, where the error page was.
    ASSERT_TRUE(WaitForJs(View(), "document.getElementById('player-name') && "
                                  "document.getElementById('player-name').textContent !== 'Not signed in' ? true : null",
                          60000)
                    .toBool())
        << View()->url().toString().toStdString();
    EXPECT_EQ(View()->title(), "Drevix");
    SaveWindowScreenshot(launcher(), "outage-launcher-page");

    Store::DestroyInstance();
    EXPECT_TRUE(Store::GetInstance()->GetAutoLoginInformation().AutoLogin); // also in the file
}

TEST_F(MainControlTest, ALanguageChosenOnThePageAppliesAtOnceAndAtTheNextStart)
{
    MakeSignedInController();
    QLabel* caption = login()->LogInWg()->Selector()->findChild<QLabel*>("labelLoginCaption");
    ASSERT_NE(caption, nullptr);
    const auto manageAccount = [&] { return launcher()->TitleBar()->AccountMenu()->actions().first()->text().trimmed(); };
    EXPECT_EQ(caption->text(), "Sign in to Drevix");
    EXPECT_EQ(manageAccount(), "Manage account");

    Ask("settings", {{"type", "SET_GENERAL_SETTINGS"},
                     {"data", QJsonObject{{"lang", "ko"}, {"defaultDrive", "C"}, {"runOnStartup", false},
                                          {"installCompleteNotification", true}, {"updateCompleteNotification", true},
                                          {"maintenanceCompleteNotification", false}}}});
    // The open window and the hidden one change at once.
    ASSERT_TRUE(WaitUntil([&] { return manageAccount() == QStringLiteral("계정 관리"); }));
    ASSERT_TRUE(WaitUntil([&] { return caption->text() == QStringLiteral("드레빅스에 로그인"); }));
    EXPECT_EQ(launcher()->windowTitle(), QStringLiteral("드레빅스 런처"));
    EXPECT_EQ(login()->windowTitle(), QStringLiteral("드레빅스 런처"));

    // And at the next start.
    m_controller.reset();
    Store::DestroyInstance();
    MakeController();
    ASSERT_TRUE(WaitUntil([&] { return launcher()->isVisible(); }, 30000));
    caption = login()->LogInWg()->Selector()->findChild<QLabel*>("labelLoginCaption");
    ASSERT_TRUE(WaitUntil([&] { return caption->text() == QStringLiteral("드레빅스에 로그인"); }));
    EXPECT_EQ(manageAccount(), QStringLiteral("계정 관리"));
    EXPECT_EQ(launcher()->windowTitle(), QStringLiteral("드레빅스 런처"));
    login()->SetShown(true);
    ASSERT_TRUE(WaitUntil([&] { return login()->isVisible(); }));
    SaveWindowScreenshot(login(), "shell-login-window-korean");
}

TEST_F(MainControlTest, LogoutFromThePageMarksTheRememberedEntry)
{
    for (const bool save : {false, true}) {
        SCOPED_TRACE(save ? "LOGOUT" : "LOGOUT_WITHOUT_SAVE");
        if (!m_controller)
            MakeSignedInController();
        else {
            auto user = Store::GetInstance()->GetAutoLoginInformation();
            user.AutoLogin = true;
            Store::GetInstance()->SetAutoLoginInformation(user, true);
            D7XMainControlWgTest::StartupLogin(m_controller.get());
            ASSERT_TRUE(WaitUntil([&] { return launcher()->isVisible(); }));
        }
        auto tokens = Store::GetInstance()->GetJwtTokens();
        ASSERT_TRUE(tokens.contains(kPlayer));
        tokens[kPlayer].UtcMS = QStringLiteral("12345");
        Store::GetInstance()->SetJwtTokens(tokens);
        const qint64 before = QDateTime::currentMSecsSinceEpoch();

        Ask("logout", {{"type", save ? "LOGOUT" : "LOGOUT_WITHOUT_SAVE"}, {"data", QJsonObject{}}});
        ASSERT_TRUE(WaitUntil([&] { return login()->isVisible() && !launcher()->isVisible(); }));
        EXPECT_FALSE(Store::GetInstance()->IsLoggedIn());
        EXPECT_FALSE(Store::GetInstance()->GetAutoLoginInformation().AutoLogin);
        const auto entry = Store::GetInstance()->GetJwtTokens().value(kPlayer);
        EXPECT_TRUE(entry.isInitialized);
        EXPECT_EQ(entry.isSaved, save);
        if (save)
            EXPECT_GE(entry.UtcMS.toLongLong(), before);
        else
            EXPECT_EQ(entry.UtcMS, "12345");
    }
}

TEST_F(MainControlTest, PageRequestsForNativeWork)
{
    MakeSignedInController();
    Store* store = Store::GetInstance();
    SaveWindowScreenshot(launcher(), "shell-launcher-window");

    // Free space: the drive letter is compared exactly, and a drive without
    // room for the game is reported.
    const QJsonObject download{{"GameIndex", 1}, {"DisplayName", "R2FtZQ=="}, {"ManifestNumber", 3},
                               {"ManifestUrl", "https://cdn.drevix.localhost/g/sandbox.game/3/manifest.json"},
                               {"ManifestHash", "00000000000000ff"}, {"CdnUrlRoot", "https://cdn.drevix.localhost/g/"},
                               {"ImgUrl", ""}, {"Token", ""}, {"IsAutoStart", false}};
    QJsonObject lowerCase = download;
    lowerCase["InstallDrive"] = "c";
    lowerCase["GameSize"] = "1";
    RunJs(View(), "window.order = []");
    Ask("d1", {{"type", "DOWNLOAD_MGR_START"}, {"data", lowerCase}});
    EXPECT_EQ(NotifiedData("DISK_FULL"), QJsonObject({{"InstallDrive", "c"}}));
    // The page has its reply before the notification the request causes.
    EXPECT_EQ(RunJs(View(), "window.order.join(',')").toString(), "reply:d1,note:DISK_FULL");
    ForgetNotifications();
    QJsonObject tooBig = download;
    tooBig["InstallDrive"] = "C";
    tooBig["GameSize"] = "999999999999999999";
    Ask("d2", {{"type", "DOWNLOAD_MGR_START"}, {"data", tooBig}});
    EXPECT_EQ(NotifiedData("DISK_FULL"), QJsonObject({{"InstallDrive", "C"}}));

    // Pre-registration is kept once, and an over-long id not at all; deleting
    // the download of a game that is not installed also drops it from the
    // automatic updates.
    Ask("long", {{"type", "SET_PRE_REGISTRATION"}, {"data", QJsonObject{{"GameIndex", 1}, {"AppID", QString(300, 'p')}}}});
    for (const char* type : {"SET_PRE_REGISTRATION", "SET_PRE_REGISTRATION"})
        Ask(type, {{"type", type}, {"data", QJsonObject{{"GameIndex", 1}, {"AppID", "pre.game"}}}});
    ASSERT_TRUE(WaitUntil([&] { return store->GetPreRegistrationAppIds().contains("pre.game"); }));
    store->SetAutoUpdateAppIds({"gone.game", "kept.game"});
    Ask("del", {{"type", "DOWNLOAD_MGR_DELETE"}, {"data", QJsonObject{{"GameIndex", 1}, {"appId", "gone.game"}}}});
    ASSERT_TRUE(WaitUntil([&] { return store->GetAutoUpdateAppIds() == QStringList{"kept.game"}; }));
    EXPECT_EQ(store->GetPreRegistrationAppIds(), QStringList{"pre.game"});
    Ask("unpre", {{"type", "DEL_PRE_REGISTRATION"}, {"data", QJsonObject{{"GameIndex", 1}, {"AppID", "pre.game"}}}});
    ASSERT_TRUE(WaitUntil([&] { return store->GetPreRegistrationAppIds().isEmpty(); }));

    // Content the platform answers reaches the page: Base64 where the page
    // expects it, the social-network list as it is.
    const D7XPlatformApi* api = D7XPlatformApi::GetInstance();
    QString banner, community, shop, sns, maintenance;
    ASSERT_TRUE(api->RequestPromotionBanner("sandbox.game", banner));
    ASSERT_TRUE(api->RequestCommunityUrlList(1, community, shop));
    ASSERT_TRUE(api->RequestCommunitySnsList(1, "en", sns));
    ASSERT_TRUE(api->RequestMaintenance(1, maintenance));
    Ask("banner", {{"type", "GET_PROMOTION_BANNER"}, {"data", QJsonObject{{"GameAppID", "sandbox.game"}}}});
    Ask("urls", {{"type", "GET_COMMUNITY_STORE_URL"}, {"data", QJsonObject{{"gameIndex", 1}}}});
    Ask("sns", {{"type", "GET_COMMUNITY_SNS_LIST"}, {"data", QJsonObject{{"gameIndex", 1}, {"lang", "en"}}}});
    Ask("maint", {{"type", "GET_PROVISION_MAINTENANCE"}, {"data", QJsonObject{{"GameIndex", 1}, {"GameLanguage", "en"}}}});
    Ask("notice", {{"type", "GET_COMMUNITY_NOTICE"},
                   {"data", QJsonObject{{"gameIndex", 1}, {"boardIdx", 2}, {"lang", "en"}, {"page", 1}, {"count", 5}, {"type", "notice"}}}});
    EXPECT_EQ(Notified("SET_PROMOTION_BANNER").value("data").toString(), QString::fromLatin1(banner.toUtf8().toBase64()));
    const QJsonObject urls = NotifiedData("SET_COMMUNITY_STORE_URL");
    EXPECT_EQ(urls.value("recv").toObject(), QJsonObject({{"community_url", community}, {"shop_url", shop}}));
    EXPECT_EQ(NotifiedData("SET_COMMUNITY_SNS_LIST").value("recv").toArray(),
              QJsonDocument::fromJson(sns.toUtf8()).array());
    EXPECT_EQ(NotifiedData("SET_PROVISION_MAINTENANCE").value("Maintenance").toString(),
              QString::fromLatin1(maintenance.toUtf8().toBase64()));
    EXPECT_FALSE(NotifiedData("SET_COMMUNITY_NOTICE").value("recv").toString().isEmpty());

    // Only web addresses are opened; a file or custom-scheme address is refused.
    const auto b64 = [](const char* text) { return QString::fromLatin1(QByteArray(text).toBase64()); };
    Ask("open1", {{"type", "REQUEST_URL_OPEN"}, {"data", QJsonObject{{"URL", b64("file:///etc/passwd")}}}});
    Ask("open2", {{"type", "REQUEST_URL_OPEN"}, {"data", QJsonObject{{"URL", b64("drevixlauncher://Play/1")}}}});
    Ask("open3", {{"type", "REQUEST_URL_OPEN"}, {"data", QJsonObject{{"URL", b64("https://community.drevix.localhost/board")}}}});
    ASSERT_TRUE(WaitUntil([] { return !Opened().isEmpty(); }));
    WaitUntil([] { return false; }, 500); // the refused ones would have arrived by now
    EXPECT_EQ(Opened(), QStringList{"https://community.drevix.localhost/board"});

    // Single sign-on: the form only posts to our community host, every value
    // is escaped, and the page file is the player's alone.
    Ask("sso1", {{"type", "LINK_COMMUNITY_STORE_SSO_URL"},
                 {"data", QJsonObject{{"redirectUrl", "/"}, {"gamePrefix", "g"}, {"accessToken", "a"},
                                      {"refreshToken", "r"}, {"originalUrl", "https://evil.example"}}}});
    Ask("sso2", {{"type", "LINK_COMMUNITY_STORE_SSO_URL"},
                 {"data", QJsonObject{{"redirectUrl", "https://community.drevix.localhost/\"x"}, {"gamePrefix", "g"},
                                      {"accessToken", "acc\"><script>alert(1)</script>"}, {"refreshToken", "ref"},
                                      {"originalUrl", "https://community.drevix.localhost"}}}});
    QString html;
    ASSERT_TRUE(WaitUntil([&] {
        QFile page(g_env->openerLog + ".page");
        html = page.open(QIODevice::ReadOnly) ? QString::fromUtf8(page.readAll()) : QString();
        return html.contains("</html>");
    }));
    ASSERT_EQ(Opened().size(), 2);
    EXPECT_TRUE(Opened().last().startsWith("file:///")) << Opened().last().toStdString();
    EXPECT_TRUE(html.contains("action=\"https://community.drevix.localhost/g/api/auth/sso\""));
    EXPECT_TRUE(html.contains("value=\"acc&quot;&gt;&lt;script&gt;alert(1)&lt;/script&gt;\""));
    EXPECT_FALSE(html.contains("<script>"));
    QFile mode(g_env->openerLog + ".mode");
    ASSERT_TRUE(mode.open(QIODevice::ReadOnly));
    EXPECT_EQ(mode.readAll().trimmed(), "600");
    const QString written = QUrl(Opened().last()).toLocalFile();
    ASSERT_TRUE(WaitUntil([&] { return !QFileInfo::exists(written); }, 10000)); // removed after a moment
    EXPECT_FALSE(EventLog().contains("alert(1)"));
}

TEST_F(MainControlTest, UninstallRequestFromAnotherProcess)
{
    MakeSignedInController();
    const auto send = [](const QStringList& arguments) {
        QProcess sender;
        D7XTest::EndWithTestProgram(sender);
        sender.start(TestProgramDir() + "/UninstallRequestSenderHelper", arguments);
        EXPECT_TRUE(sender.waitForStarted());
        WaitUntil([&] { return sender.state() == QProcess::NotRunning; }, 20000);
        return QString::fromUtf8(sender.readAllStandardOutput()).trimmed();
    };
    ASSERT_TRUE(m_controller->IsMessageWindowListening());
    launcher()->hide();
    EXPECT_EQ(send({"{abc}"}), "1");
    EXPECT_TRUE(launcher()->isVisible());
    EXPECT_EQ(NotifiedData("UNINSTALL_REQ_OPEN"),
              QJsonObject({{"GameAppID", "abc"}, {"IsSelectable", true}}));
    EXPECT_EQ(send({"plain.id"}), "1");
    EXPECT_EQ(NotifiedData("UNINSTALL_REQ_OPEN").value("GameAppID").toString(), "plain.id");
    EXPECT_EQ(send({"{abc}", "2"}), "0");
    EXPECT_EQ(send({"{../abc}"}), "0");
    EXPECT_EQ(send({"{a\\b}"}), "0");
    EXPECT_EQ(send({""}), "0");

    Store::GetInstance()->m_isLogin = false;
    launcher()->hide();
    EXPECT_EQ(send({"{abc}"}), "0");
    EXPECT_FALSE(launcher()->isVisible());
}

// The library game "sandbox.play" on drive C, with the stand-in game as its
// run file; ended and gone again with the test.
struct PlayableGame
{
    PlayableGame()
    {
        QFile info(folder + "/InstallAppInformation.cache");
        ready = InstallStandInGame(run) && info.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
                info.write(R"({"cdnUrlRoot":"https://cdn.drevix.localhost/g/","displayName":"UGxheQ==","gameIndex":1,)"
                           R"("manifestHash":"00000000000000ff","manifestNumber":"3","runFile":"Bin/game"})") > 0;
    }
    ~PlayableGame()
    {
        EndStandInGames(run);
        QDir(folder).removeRecursively();
    }

    const QString appId = "sandbox.play";
    const QString folder = g_env->driveC + "/DrevixLibrary/Common/sandbox.play";
    const QString run = folder + "/Bin/game";
    bool ready = false;
};

TEST_F(MainControlTest, PlayGameStartsTheGameWithTheExactArgumentList)
{
    const PlayableGame game;
    ASSERT_TRUE(game.ready);
    const QString run = game.run;

    MakeSignedInController();
    m_controller->HandleLaunchRequest("gpg", "Open", "sandbox.play", "session-secret", true);
    EXPECT_EQ(NotifiedData("REQ_SCHEME_COMMAND"),
              QJsonObject({{"AppID", "sandbox.play"}, {"PageType", "gpg"}, {"SchemeType", "Open"}}));

    Ask("play", {{"type", "PLAY_GAME"},
                 {"data", QJsonObject{{"GameIndex", 1}, {"GameAppID", "SANDBOX.play"}, {"WebIDPToken", "idp&admin=1"}}}});
    const auto launch = WaitForStandInLaunch(run, 30000);
    ASSERT_TRUE(launch.has_value());
    EXPECT_EQ(launch->arguments,
              QStringList({"zarnlauncher:?app_id=SANDBOX.play&web_idp_token=idp%26admin%3D1&launcher_player_id=" + kPlayer,
                           "--g_session_token=session-secret", "--gpg_bypass"}));
    EXPECT_EQ(QDir(launch->workingDirectory).canonicalPath(), QDir(QFileInfo(run).path()).canonicalPath());
    const QByteArray log = EventLog();
    EXPECT_TRUE(log.contains("[PlayGame] Game launched successfully from:"));
    EXPECT_FALSE(log.contains("session-secret"));
    EXPECT_FALSE(log.contains("idp%26admin"));
}

// A Play request from a link that may start no game says why in the event log:
// the player clicked and may see nothing happen. Of a request handed to the
// page it says what the launcher knows; only one the launcher drops is "not
// carried out".
TEST_F(MainControlTest, APlayRequestThatMayStartNoGameSaysWhy)
{
    const PlayableGame game;
    ASSERT_TRUE(game.ready);
    MakeSignedInController();
    D7XL::D7XProcessTracker* tracker = D7XL::D7XProcessTracker::GetInstance();
    const auto seenOut = [&] {
        for (const auto& record : tracker->TrackInfos(game.appId.toStdString())) {
            if (record->RunStatus() == D7XL::ProcessRunStatus::StopPending)
                return true;
        }
        return false;
    };
    // The one line a request added to the event log that names it.
    const auto lineFor = [](const std::function<void()>& request, const QByteArray& gameId) {
        const QByteArray before = EventLog();
        request();
        QList<QByteArray> lines;
        for (const QByteArray& line : EventLog().mid(before.size()).split('\n')) {
            if (line.contains("[PlayGame] Play request for " + gameId))
                lines.append(line.mid(line.indexOf("[PlayGame]")).trimmed());
        }
        return (lines.size() == 1 ? lines.first() : "lines: " + QByteArray::number(lines.size())).toStdString();
    };
    const auto play = [&](const QString& gameId) {
        return lineFor([&] { m_controller->HandleLaunchRequest("normal", "Play", gameId, "", false); }, gameId.toUtf8());
    };

    EXPECT_EQ(play("absent.game"), "[PlayGame] Play request for absent.game forwarded to the page: the game is not installed");
    EXPECT_EQ(play(game.appId), "lines: 0") << "nothing stands in the way of an installed game that is not running";

    Ask("play", {{"type", "PLAY_GAME"}, {"data", QJsonObject{{"GameIndex", 1}, {"GameAppID", game.appId}}}});
    ASSERT_TRUE(WaitForStandInLaunch(game.run, 30000).has_value());
    ASSERT_TRUE(WaitUntil([&] { return tracker->IsRunning(game.appId.toStdString(), false); }, 30000));
    EXPECT_EQ(play("SANDBOX.play"), "[PlayGame] Play request for SANDBOX.play forwarded to the page: the game is still running");

    // The game ends; until the page's next look at the installed games it
    // still shows it running. The launcher cannot tell what the page will make
    // of the request, and says only what it knows.
    EndStandInGames(game.run);
    ASSERT_TRUE(WaitUntil(seenOut, 30000));
    EXPECT_EQ(play(game.appId), "[PlayGame] Play request for sandbox.play forwarded to the page: its last run is still "
                                "being seen out (StopPending)");

    // Nobody signed in: the request waits for the page after sign-in, unless an
    // earlier request for the same game holds that place.
    Store::GetInstance()->m_isLogin = false;
    EXPECT_EQ(play("later.game"), "[PlayGame] Play request for later.game waits until a player signs in");
    m_controller->HandleLaunchRequest("normal", "Open", "opened.game", "", false);
    EXPECT_EQ(play("opened.game"),
              "[PlayGame] Play request for opened.game not carried out: an earlier Open request for the same game is "
              "still pending");
    // The page's own Play while nobody is signed in gets the signed-out answer.
    EXPECT_EQ(lineFor(
                  [&] {
                      Ask("late", {{"type", "PLAY_GAME"}, {"data", QJsonObject{{"GameIndex", 1}, {"GameAppID", game.appId}}}});
                      WaitForJs(View(), "window.replies.late ? true : null");
                  },
                  game.appId.toUtf8()),
              "[PlayGame] Play request for sandbox.play not carried out: nobody is signed in");
}

TEST_F(MainControlTest, LauncherUpdateFromThePageStartsTheUpdaterOnlyForANewerVersion)
{
    MakeSignedInController();
    const QString updater = D7XUtils::GetUpdaterDirPath() + "/D7XUpdaterLauncherWin";
    const QString record = g_env->folder.filePath("updater-arguments.txt");
    QFile::remove(updater);
    const auto update = [&](const char* version) {
        Ask(version, {{"type", "SET_LAUNCHER_UPDATE"},
                      {"data", QJsonObject{{"version", version}, {"cdnUrlRoot", "https://cdn.drevix.localhost/l/"},
                                           {"manifestUri", "m"}, {"manifestHash", "h"}, {"totalSize", "1"},
                                           {"forceUpdate", false}, {"isInReviewIp", false}}}});
    };

    // No updater to start: the launcher keeps running instead of quitting.
    update("0.1.0.30");
    ASSERT_TRUE(WaitUntil([] { return EventLog().contains("[Updater] launch failed : "); }));
    EXPECT_FALSE(EventLog().contains("[Launcher Update] Force exit"));

    QDir().mkpath(QFileInfo(updater).path());
    QFile script(updater);
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    script.write(QStringLiteral("#!/bin/sh\nprintf '%s\\n' \"$PWD\" \"$@\" >> '%1'\n").arg(record).toUtf8());
    script.close();
    QFile::setPermissions(updater, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    update("0.1.0.29"); // the launcher's own version: nothing to do
    update("0.1.0.30");
    ASSERT_TRUE(WaitUntil([&] { return QFileInfo(record).size() > 0; }));
    QFile arguments(record);
    ASSERT_TRUE(arguments.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(arguments.readAll()).split('\n', Qt::SkipEmptyParts),
              QStringList({QDir(D7XUtils::GetUpdaterDirPath()).canonicalPath(), QCoreApplication::applicationDirPath(),
                           ServerModeName(D7XPlatformApi::GetInstance()->launcherMode)}));
    ASSERT_TRUE(WaitUntil([] { return EventLog().contains("[Launcher Update] Force exit"); }));
    EXPECT_EQ(EventLog().count("sl_WebMsgLauncherUpdate ::::: "), 3);
    WaitUntil([] { return false; }, 500);
    EXPECT_EQ(QFileInfo(record).size(), arguments.size()); // started once: the older version started nothing
}

TEST_F(MainControlTest, ExitHandshakeThroughThePage)
{
    MakeSignedInController();
    int quits = 0;
    m_controller->Shutdown()->SetQuit([&] { ++quits; });
    // The title bar's exit: the page answers, both browsers close, the loop quits.
    QMetaObject::invokeMethod(launcher(), "sig_Exit");
    ASSERT_TRUE(WaitUntil([&] { return quits == 1; }, 20000));
    EXPECT_TRUE(m_controller->Shutdown()->IsLauncherClosed());
    EXPECT_TRUE(m_controller->Shutdown()->IsLoginClosed());
    const QByteArray log = EventLog();
    EXPECT_TRUE(log.contains("[Shutdown] 종료 시작 - 브라우저 2개에 CloseBrowser 요청"));
    EXPECT_TRUE(log.contains("[Shutdown] 브라우저 2개 닫힘 확인 - quit 예약"));
}

} // namespace
