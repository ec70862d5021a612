// The launcher page host's end of the page protocol, through a real
// D7XLauncherWg in the real engine with a test page over loopback HTTPS.
#include "Source/CEF/D7XCefAppMgr.h"
#include "Source/D7XFileLog.h"
#include "Source/D7XUtilsFolders.h"
#include "Source/Manager/D7XDownloadCallbackInfo.h"
#include "Source/Manager/D7XLauncherCacheMgr.h"
#include "Source/Manager/D7XUninstallMgr.h"
#include "Source/Widget/D7XLauncherWgJson.h"
#include "Source/Widget/D7XLauncherWgRequests.h"
#include "tests/Source/Widget/LauncherPageTestSupport.h"
#include "tests/support/IsolatedUserData.h"
#include "tests/support/LoopbackTlsServer.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <vector>

using namespace D7XTest;

namespace {

// The page keeps every text the launcher pushes to onNativeMessage in window.received, in arrival
// order, and sends WEB_READY once on load. The same page is served at "/" and "/foreign", so only
// the origin differs between them.
const char kLauncherPage[] = R"HTML(<!doctype html>
<html><head><meta charset="utf-8"></head><body style="background:#121212;color:#eee">
<p>launcher test page</p>
<script>
window.received = [];
window.onNativeMessage = function (text) { window.received.push(text); };
// As the publisher's page does, it tells the launcher it has loaded.
cefQuery({request: JSON.stringify({type: 'WEB_READY'})});
</script></body></html>)HTML";

// Each test gets its own user data, a loopback TLS server, the initialised engine and a widget
// already showing the launcher page. Members are destroyed in reverse order, so the server
// outlives the host.
class LauncherWgProtocolTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        server = MakePageServer({{"/", kLauncherPage}, {"/foreign", kLauncherPage}});
        ASSERT_TRUE(server->Start());
        launcherUrl = QStringLiteral("https://launcher.drevix.localhost:%1/").arg(server->port());
        ASSERT_TRUE(D7XCefAppMgr::GetInstance()->Init(CefMainArgs()));
        host = std::make_unique<LauncherPageHost>(launcherUrl);
        ASSERT_TRUE(host->WaitForLoad());
    }

    void TearDown() override
    {
        // The widget and its browser are destroyed before the sign-out, while the server is still
        // running.
        host.reset();
        SignOut();
    }

    IsolatedUserData userData;
    std::unique_ptr<LoopbackTlsServer> server;
    QString launcherUrl;
    std::unique_ptr<LauncherPageHost> host;
};

} // namespace

// Each row sets the sign-in state, sends one text and checks two things: whether the query was
// accepted and the exact reply. Signed out, GET_LAUNCHER_INFO, LOGOUT_WITHOUT_SAVE and
// SYSTEM_ALARM_MSG get the logged-out reply with code 10. LOGOUT and LAUNCHER_EXIT_READY succeed
// in either state. Type matching is case-sensitive, so "web_ready" is accepted with an empty
// reply. An object with no type or a numeric type is also accepted with an empty reply. An array,
// non-JSON text or an empty text is refused.
TEST_F(LauncherWgProtocolTest, RepliesFollowTheGateAndTheFourForms)
{
    const std::string loggedOut = R"({"result_code":10,"result_msg":"Launcher Logout Stats"})";
    const std::string success = R"({"result_code":0,"result_msg":"success"})";
    struct Case
    {
        const char* request;
        bool signedIn;
        bool accepted;
        std::string reply;
    };
    const Case cases[] = {
        {R"({"type":"GET_LAUNCHER_INFO"})", false, true, loggedOut},
        {R"({"type":"LOGOUT_WITHOUT_SAVE"})", false, true, loggedOut},
        {R"({"type":"SYSTEM_ALARM_MSG"})", false, true, loggedOut},
        {R"({"type":"LOGOUT"})", false, true, success},
        {R"({"type":"LAUNCHER_EXIT_READY"})", false, true, success},
        {R"({"type":"LAUNCHER_EXIT_READY"})", true, true, success},
        {R"({"type":"web_ready"})", true, true, ""},
        {R"({})", true, true, ""},
        {R"({"type":42})", true, true, ""},
        {R"([{"type":"LOGOUT"}])", true, false, ""},
        {R"(not json)", true, false, ""},
        {"", true, false, ""},
        {R"({"type":"SYSTEM_ALARM_MSG"})", true, true, success},
        {R"({"type":"SYSTEM_ALARM_MSG","data":"text"})", true, true, success},
        {R"({"type":"REQUEST_URL_OPEN"})", true, true, ""},
        {R"({"type":"WEB_NETWORK_PENDING"})", true, true, ""},
        {R"({"type":"WEB_NETWORK_PENDING","data":{}})", true, true, success},
        {R"({"type":"GET_PROMOTION_BANNER","data":{}})", true, true, success},
        {R"({"type":"GET_SCHEME_COMMAND"})", true, true,
         R"({"data":{"AppID":"","PageType":"","SchemeType":""},"result_code":0,"result_msg":"success"})"},
    };
    for (const Case& test : cases) {
        if (test.signedIn)
            SignIn();
        else
            SignOut();
        // The flag starts as the opposite of the expected value, so a row passes only if Ask
        // really writes it.
        bool accepted = !test.accepted;
        const std::string reply = host->Ask(test.request, &accepted);
        EXPECT_EQ(accepted, test.accepted) << test.request;
        EXPECT_EQ(reply, test.reply) << test.request;
    }

    // A query with another owner's handle is refused and touches nothing.
    std::string response = "untouched";
    // A handle that differs from the widget's own is refused before any work, so the response
    // string keeps the value it had.
    EXPECT_FALSE(host->widget().OnQuery(host->widget().OwnerHandle() + 1, R"({"type":"LOGOUT"})", response));
    EXPECT_EQ(response, "untouched");

    // Through the page itself: the browser client answers an empty reply with
    // its default text, and a refused query with 404.
    SignIn();
    // An empty reply becomes "ok:" followed by the default success text with empty data. A refused
    // query becomes a 404 failure, and a non-empty reply passes through unchanged.
    EXPECT_EQ(host->AskFromPage(QStringLiteral(R"({"type":"NOT_A_REQUEST"})")),
              QStringLiteral(R"(ok:{"result_code":0,"result_msg":"success","data":{}})"));
    EXPECT_EQ(host->AskFromPage(QStringLiteral("[1,2]")), QStringLiteral("fail:404:Unknown Request"));
    EXPECT_EQ(host->AskFromPage(QStringLiteral(R"({"type":"LAUNCHER_EXIT_READY"})")),
              QStringLiteral(R"(ok:{"result_code":0,"result_msg":"success"})"));
}

TEST_F(LauncherWgProtocolTest, NotificationsReachThePageInTheirExactTexts)
{
    // Every call until the table is one the sender must drop: empty ids or texts, an object
    // instead of an array for the SNS list, and non-JSON. The final comparison is exact, so any of
    // them arriving would fail the test.
    D7XLauncherWg& widget = host->widget();
    // Sent with empty arguments where the sender refuses them: nothing arrives.
    widget.SendUninstallCompleted(QString());
    widget.SendCommunityNotice(3, QString());
    widget.SendPlayGameRequest(QString());
    widget.SendDownloadCompleted(QString(), true);
    widget.SendUninstallRequestOpen(QString(), false);
    widget.SendCommunitySnsList(3, QStringLiteral(R"({"sns_type":"youtube"})"));
    widget.SendCommunitySnsList(3, QStringLiteral("not json"));
    widget.SendCommunitySnsList(3, QString());

    // Base64 of UTF-8 bytes that include non-ASCII characters; the expected texts show that it is
    // passed on verbatim.
    const QString banner = QString::fromLatin1(QByteArray("배너 banner").toBase64());
    struct Case
    {
        std::function<void()> send;
        QString text;
    };
    // Two text shapes appear. Some are hand-spaced strings with the type first. The others are
    // compact JSON with keys in sorted order, since a QJsonObject sorts its keys, so "data" comes
    // before "type". Odd values such as the trailing space in "LAUNCHER_FAIL " reach the page
    // unchanged.
    const std::vector<Case> cases = {
        {[&] { widget.SendLauncherReady(); }, R"({"type":"LAUNCHER_READY"})"},
        {[&] { widget.SendLogoutOpen(); }, R"({"type":"LOGOUT_OPEN"})"},
        {[&] { widget.SendPromotionBanner(banner); }, R"({ "type":"SET_PROMOTION_BANNER", "data":")" + banner + R"("})"},
        {[&] { widget.SendProvisionMaintenance(7, banner); },
         R"({ "type":"SET_PROVISION_MAINTENANCE", "data": {"GameIndex":7,"Maintenance":")" + banner + R"("}  })"},
        {[&] { widget.SendSchemeCommand(QStringLiteral("Play"), QStringLiteral("demo")); },
         R"({"data":{"AppID":"demo","PageType":"","SchemeType":"Play"},"type":"REQ_SCHEME_COMMAND"})"},
        {[&] { widget.SendSchemeCommand(QString(), QString()); },
         R"({"data":{"AppID":"","PageType":"","SchemeType":""},"type":"REQ_SCHEME_COMMAND"})"},
        {[&] { widget.SendDiskFull(QStringLiteral("D")); }, R"({"data":{"InstallDrive":"D"},"type":"DISK_FULL"})"},
        {[&] { widget.SendUninstallCompleted(QStringLiteral("{demo}")); },
         R"({"data":{"GameAppID":"{demo}"},"type":"UNINSTALL_MGR_COMPLETED"})"},
        {[&] { widget.SendCommunityStoreUrl(2, QStringLiteral("https://c/"), QStringLiteral("https://s/")); },
         R"({"data":{"gameIndex":2,"recv":{"community_url":"https://c/","shop_url":"https://s/"}},"type":"SET_COMMUNITY_STORE_URL"})"},
        {[&] { widget.SendCommunityNotice(2, banner); },
         R"({"data":{"gameIndex":2,"recv":")" + banner + R"("},"type":"SET_COMMUNITY_NOTICE"})"},
        {[&] { widget.SendCommunitySnsList(2, QStringLiteral(R"([{"sns_type":"discord","url":"https://d/"}])")); },
         R"({"data":{"gameIndex":2,"recv":[{"sns_type":"discord","url":"https://d/"}]},"type":"SET_COMMUNITY_SNS_LIST"})"},
        {[&] { widget.SendPlayGameRequest(QStringLiteral("demo")); }, R"({"data":{"GameAppID":"demo"},"type":"REQ_PLAY_GAME"})"},
        {[&] { widget.SendDownloadCompleted(QStringLiteral("demo"), true); },
         R"({"data":{"GameAppID":"demo","IsPatch":true},"type":"DOWNLOAD_MGR_COMPLETED"})"},
        {[&] { widget.SendUninstallRequestOpen(QStringLiteral("demo"), true); },
         R"({"data":{"GameAppID":"demo","IsSelectable":false},"type":"UNINSTALL_REQ_OPEN"})"},
        {[&] { widget.SendTypeOnly(QStringLiteral("LAUNCHER_FAIL ")); }, R"({"type":"LAUNCHER_FAIL "})"},
        {[&] { widget.SendTypeOnly(QStringLiteral("LAUNCHER_EXIT_OPEN")); }, R"({"type":"LAUNCHER_EXIT_OPEN"})"},
    };
    QStringList expected;
    for (const Case& test : cases) {
        test.send();
        expected << test.text;
    }
    // After the count is reached, the extra 300 ms give any further texts time to arrive, so the
    // exact comparison would catch them.
    ASSERT_TRUE(QTest::qWaitFor([&] { return host->Received().size() >= expected.size(); }, 15000));
    QTest::qWait(300);
    EXPECT_EQ(host->Received(), expected);
}

TEST_F(LauncherWgProtocolTest, AnotherOriginGetsNeitherAnswersNorNotifications)
{
    SignIn();
    // On the launcher's own origin with a player signed in, the auth code request is answered.
    EXPECT_TRUE(host->AskFromPage(QStringLiteral(R"({"type":"GET_ZARN_AUTH_CODE"})"))
                    .contains(QStringLiteral("auth-code-secret")));

    // The same browser, moved to a page of another origin.
    host->widget().Client()->m_browser->GetMainFrame()->LoadURL(
        QStringLiteral("https://localhost:%1/foreign").arg(server->port()).toStdString());
    // The path is checked before WaitForLoad so that the wait applies to the foreign document and
    // not to the old one.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return RunJs(host->View(), QStringLiteral("location.pathname")).toString() == "/foreign"; }, 20000));
    ASSERT_TRUE(host->WaitForLoad());
    // From the other origin, every sensitive request gets the same 404 answer as an unknown
    // request.
    for (const char* request : {R"({"type":"GET_ZARN_AUTH_CODE"})", R"({"type":"GET_IDP_ACCESS_TOKEN"})",
                                R"({"type":"GET_LOCAL_USERS_INFO"})"})
        EXPECT_EQ(host->AskFromPage(QString::fromLatin1(request)), QStringLiteral("fail:404:Unknown Request"));
    // Notifications sent while the foreign page is shown must not reach it; the one-second wait
    // lets any stray delivery land before the check.
    host->widget().SendLauncherReady();
    host->widget().SendDownloadCompleted(QStringLiteral("demo"), false);
    QTest::qWait(1000);
    EXPECT_TRUE(host->Received().isEmpty());

    // Back on the launcher's page, everything works again.
    host->widget().ReloadLauncherPage();
    // ReloadLauncherPage goes back to the launcher's URL, not to the page currently shown, which
    // is why the path returns to "/".
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return RunJs(host->View(), QStringLiteral("location.pathname")).toString() == "/"; }, 20000));
    ASSERT_TRUE(host->WaitForLoad());
    // The key is matched exactly as the reply spells it.
    EXPECT_TRUE(host->AskFromPage(QStringLiteral(R"({"type":"GET_IDP_ACCESS_TOKEN"})"))
                    .contains(QStringLiteral(R"("IdpAcessToken":"idp-token-secret")")));
}

TEST_F(LauncherWgProtocolTest, RequestsReadAndWriteTheStoreAsThePageAsks)
{
    // Player 200 is the signed-in one, and the rows below depend on that.
    SignIn(QStringLiteral("200"));
    D7XLauncherCacheMgr* store = D7XLauncherCacheMgr::GetInstance();
    PlayerTokenMap players;
    // Three remembered players, all initialised and saved, so a forget shows up as flags turning
    // false.
    for (const char* id : {"100", "200", "300"}) {
        nsTagD7XLauncherCacheMgr::stTag_PlayerToken token;
        token.isInitialized = token.isSaved = true;
        token.UtcMS = QStringLiteral("1700000000000");
        token.IdpId = QStringLiteral("google");
        players.insert(QString::fromLatin1(id), token);
    }
    ASSERT_TRUE(store->SetJwtTokens(players));
    auto player = store->GetAutoLoginInformation();
    player.AutoLogin = true;
    store->SetAutoLoginInformation(player, false);

    // Mixed elements: only the object naming a remembered player counts.
    EXPECT_EQ(host->Ask(R"({"type":"DELETE_LOCAL_USERS_INFO","data":[{"PlayerID":"300"},"100",{"PlayerID":""},{"PlayerID":"999"},7]})"),
              R"({"result_code":0,"result_msg":"success"})");
    players = store->GetJwtTokens();
    EXPECT_TRUE(players["100"].isSaved);
    EXPECT_FALSE(players["300"].isSaved);
    EXPECT_FALSE(players["300"].isInitialized);
    EXPECT_EQ(players["300"].UtcMS, "0");
    EXPECT_EQ(players.size(), 3);
    EXPECT_TRUE(store->GetAutoLoginInformation().AutoLogin);
    // Forgetting the signed-in player turns automatic sign-in off.
    host->Ask(R"({"type":"DELETE_LOCAL_USERS_INFO","data":[{"PlayerID":"200"}]})");
    EXPECT_FALSE(store->GetAutoLoginInformation().AutoLogin);
    // Remembering again: only the signed-in player, with its tokens.
    host->Ask(R"({"type":"SET_LOCAL_USERS_INFO","data":{"PlayerID":"100"}})");
    EXPECT_FALSE(store->GetJwtTokens()["100"].AccessToken == QLatin1String("access-token-secret"));
    host->Ask(R"({"type":"SET_LOCAL_USERS_INFO","data":{"PlayerID":"200"}})");
    EXPECT_TRUE(store->GetJwtTokens()["200"].isSaved);
    EXPECT_EQ(store->GetJwtTokens()["200"].AccessToken, "access-token-secret");
    EXPECT_TRUE(store->GetAutoLoginInformation().AutoLogin);
    // The page's view of the players carries no token.
    const std::string users = host->Ask(R"({"type":"GET_LOCAL_USERS_INFO"})");
    EXPECT_EQ(users.find("access-token-secret"), std::string::npos);
    EXPECT_NE(users.find(R"("PlayerID":"300","UtcMS":"0","isInitialized":false,"isSaved":false)"), std::string::npos);

    // A non-string element stores an empty id in its place; no array, no list.
    EXPECT_EQ(host->Ask(R"({"type":"SET_AUTO_UPDATE_GAME_LIST","data":["demo",5,"tidebound"]})"),
              R"({"result_code":0,"result_msg":"success"})");
    EXPECT_EQ(store->GetAutoUpdateAppIds(), (QStringList{"demo", "", "tidebound"}));
    EXPECT_EQ(host->Ask(R"({"type":"GET_AUTO_UPDATE_GAME_LIST"})"),
              R"({"data":["demo","","tidebound"],"result_code":0,"result_msg":"success"})");

    // A finished uninstall, successful or not, leaves the auto-update list and
    // resets the status.
    nsTagD7XUninstallMgr::UninstallEvent progress;
    progress.gameKey = QStringLiteral("{demo}");
    progress.event = nsTagD7XUninstallMgr::UninstallEvent::FileDeleted;
    progress.totalBytes = 1000;
    progress.processedBytes = 400;
    progress.remainingBytes = 600;
    progress.percent = 40.0;
    emit D7XUninstallMgr::GetInstance()->sig_UninstallEvent(progress);
    ASSERT_TRUE(QTest::qWaitFor([&] { return host->widget().CurrentUninstallStatus().appId == "demo"; }, 5000));
    EXPECT_EQ(host->widget().CurrentUninstallStatus().processedBytes, 400);
    nsTagD7XUninstallMgr::UninstallEvent finished = progress;
    // Even with success false, the Finished event clears the status to empty and zero figures and
    // removes "demo" from the auto-update list. The empty entry and "tidebound" stay.
    finished.event = nsTagD7XUninstallMgr::UninstallEvent::Finished;
    finished.success = false;
    emit D7XUninstallMgr::GetInstance()->sig_UninstallEvent(finished);
    ASSERT_TRUE(QTest::qWaitFor([&] { return host->widget().CurrentUninstallStatus().appId.isEmpty(); }, 5000));
    EXPECT_EQ(host->widget().CurrentUninstallStatus().totalBytes, 0);
    EXPECT_EQ(store->GetAutoUpdateAppIds(), (QStringList{"", "tidebound"}));

    // Settings: missing keys store empty values.
    host->Ask(R"({"type":"SET_GENERAL_SETTINGS","data":{"lang":"ko"}})");
    const auto setup = store->GetGeneralSetup();
    EXPECT_EQ(setup.AppLanguage, "ko");
    EXPECT_TRUE(setup.DefaultDrive.isEmpty());
    EXPECT_FALSE(setup.RunOnStartup || setup.InstallCompleteNotification || setup.UpdateCompleteNotification ||
                 setup.MaintenanceCompleteNotification);
    // The reply's keys come out in sorted order, with false flags written as JSON booleans.
    EXPECT_EQ(host->Ask(R"({"type":"GET_GENERAL_SETTINGS"})"),
              R"({"data":{"defaultDrive":"","installCompleteNotification":false,"lang":"ko","maintenanceCompleteNotification":false,"runOnStartup":false,"updateCompleteNotification":false},"result_code":0,"result_msg":"success"})");

    // None of the player's secrets reached the event log.
    QFile log(BrowserTestEnvironment::ProgramFolder() + "/events.log");
    // The secrets check runs only when the log file can be opened; otherwise it is skipped.
    if (log.open(QIODevice::ReadOnly)) {
        const QByteArray text = log.readAll();
        for (const char* secret : {"auth-code-secret", "idp-token-secret", "access-token-secret", "refresh-token-secret"})
            EXPECT_FALSE(text.contains(secret)) << secret;
    }
}

// Values the page stores keep their shape: known language codes, drive
// letters, bounded texts and lists. A refused value is not stored (the one
// before stays) and the reply is the same as for an accepted one.
TEST_F(LauncherWgProtocolTest, PageValuesOutsideTheirShapeAreNotStored)
{
    SignIn();
    D7XLauncherCacheMgr* store = D7XLauncherCacheMgr::GetInstance();
    const std::string success = R"({"result_code":0,"result_msg":"success"})";
    auto setGeneral = [&](const QJsonValue& lang, const QJsonValue& drive) {
        const QJsonObject data{{"lang", lang}, {"defaultDrive", drive}, {"runOnStartup", true}};
        return host->Ask(QJsonDocument(QJsonObject{{"type", "SET_GENERAL_SETTINGS"}, {"data", data}})
                             .toJson(QJsonDocument::Compact)
                             .toStdString());
    };
    // The starting state is "ja" and drive "D", so each row below can show whether a value
    // replaced the one before.
    ASSERT_EQ(setGeneral("ja", "D"), success);
    struct Case
    {
        QJsonValue lang, drive;
        QString storedLang, storedDrive;
    };
    // Tracing the rows: a lowercase drive letter "e" is stored as is. A 4 MiB language, "klingon"
    // and "KO" are refused, so "zh-hant" stays, while "de", "en" and "ko" are stored. "G:", "GG",
    // 4096 letters, "1" and a non-ASCII letter are refused as drives, so "F" stays. Empty values
    // are stored as empty.
    const Case cases[] = {
        {"zh-hant", "e", "zh-hant", "e"},
        {QString(4 * 1024 * 1024, 'x'), "F", "zh-hant", "F"},
        {"klingon", "G:", "zh-hant", "F"},
        {"KO", "GG", "zh-hant", "F"},
        {"ko", QString(4096, 'C'), "ko", "F"},
        {"en", "1", "en", "F"},
        {"de", QString::fromUtf8("\xc3\x84"), "de", "F"},
        {"", "", "", ""}, // missing values are the defaults, as before
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lang.toString().left(16).toStdString() + " / " + c.drive.toString().left(16).toStdString());
        EXPECT_EQ(setGeneral(c.lang, c.drive), success);
        const auto setup = store->GetGeneralSetup();
        EXPECT_EQ(setup.AppLanguage, c.storedLang);
        EXPECT_EQ(setup.DefaultDrive, c.storedDrive);
        // A refused field does not refuse the request: runOnStartup is stored every time.
        EXPECT_TRUE(setup.RunOnStartup); // the values next to a refused one are stored
    }

    // An over-long player id changes neither it nor the flag that goes with it.
    const QString playerId = store->GetAutoLoginInformation().PlayerID;
    const bool autoLogin = store->GetAutoLoginInformation().AutoLogin;
    // A player id of 100000 characters is refused, and the toggled AutoLogin sent with it is not
    // applied either.
    host->Ask(QJsonDocument(QJsonObject{{"type", "AUTO_LOGIN_SETUP_CHANGED"},
                                        {"data", QJsonObject{{"PlayerID", QString(100000, '7')}, {"AutoLogin", !autoLogin}}}})
                  .toJson(QJsonDocument::Compact)
                  .toStdString());
    EXPECT_EQ(store->GetAutoLoginInformation().PlayerID, playerId);
    EXPECT_EQ(store->GetAutoLoginInformation().AutoLogin, autoLogin);

    // Lists: an over-long id is left out; a list longer than any catalogue is
    // not stored at all.
    store->SetAutoUpdateAppIds({"before"});
    QJsonArray tooMany;
    for (int i = 0; i < 5000; ++i)
        tooMany.append(QStringLiteral("game.%1").arg(i));
    // 5000 ids are more than the list may hold, so the whole list is dropped and "before" stays.
    // The reply is still success.
    EXPECT_EQ(host->Ask(QJsonDocument(QJsonObject{{"type", "SET_AUTO_UPDATE_GAME_LIST"}, {"data", tooMany}})
                            .toJson(QJsonDocument::Compact)
                            .toStdString()),
              success);
    EXPECT_EQ(store->GetAutoUpdateAppIds(), QStringList{"before"});
    // Here only the 1000-character id is left out; the others keep their order. An over-long
    // string is dropped, while a non-string element earlier became an empty id.
    EXPECT_EQ(host->Ask(QJsonDocument(QJsonObject{{"type", "SET_AUTO_UPDATE_GAME_LIST"},
                                                  {"data", QJsonArray{"demo", QString(1000, 'd'), "tidebound"}}})
                            .toJson(QJsonDocument::Compact)
                            .toStdString()),
              success);
    EXPECT_EQ(store->GetAutoUpdateAppIds(), (QStringList{"demo", "tidebound"}));
}

TEST_F(LauncherWgProtocolTest, DownloadRequestsAndResultsFollowTheRules)
{
    SignIn();
    D7XLauncherWg& widget = host->widget();
    QSignalSpy starts(&widget, &D7XLauncherWg::sig_WebMsgDownloadMgrStart);
    // The request is built through QJsonDocument. Only the manifest URL, the CDN root and the
    // auto-start flag vary between calls.
    auto start = [&](const QString& manifestUrl, const QString& cdnRoot, bool autoStart) {
        const QJsonObject data{{"GameIndex", 1}, {"DisplayName", "Demo"}, {"ManifestNumber", 3},
                               {"ManifestUrl", manifestUrl}, {"ManifestHash", "00112233aabbccdd"},
                               {"InstallDrive", "D"}, {"GameSize", "1024"}, {"CdnUrlRoot", cdnRoot},
                               {"ImgUrl", ""}, {"Token", ""}, {"IsAutoStart", autoStart}};
        return host->Ask(QJsonDocument(QJsonObject{{"type", "DOWNLOAD_MGR_START"}, {"data", data}})
                             .toJson(QJsonDocument::Compact)
                             .toStdString());
    };
    const QString root = QStringLiteral("https://cdn.drevix.localhost/");
    // Refused: not https, not a CDN host, user information, no valid game id.
    for (const auto& [manifest, cdn] : std::vector<std::pair<QString, QString>>{
             {"http://cdn.drevix.localhost/demo/3/manifest.json", root},
             {"https://evil.example/demo/3/manifest.json", root},
             {"https://cdn.drevix.localhost/demo/3/manifest.json", "https://evil.example/"},
             {"https://user@cdn.drevix.localhost/demo/3/manifest.json", root},
             {"https://cdn.drevix.localhost/../3/manifest.json", root},
             {"https://cdn.drevix.localhost/manifest.json", root}}) {
        // Refused starts: plain http, a non-CDN manifest host, a non-CDN root, user info in the
        // URL, ".." as the game id, and no game id segment. Each still answers with an empty
        // reply, so only the signal count and the auto-start list show the refusal.
        EXPECT_EQ(start(manifest, cdn, true), "") << manifest.toStdString();
    }
    EXPECT_EQ(starts.count(), 0);
    EXPECT_TRUE(widget.AutoStartList().isEmpty());

    // Accepted, twice for the same game: listed once; the mode prefixes count.
    EXPECT_EQ(start(root + "demo/3/manifest.json", root, true), "");
    // The "dev-" host prefix counts as a CDN host. Starting "demo" twice with auto-start lists it
    // once, and "other" without auto-start is not listed.
    EXPECT_EQ(start("https://dev-cdn.drevix.localhost/demo/3/manifest.json", "https://dev-cdn.drevix.localhost/", true), "");
    EXPECT_EQ(start(root + "other/3/manifest.json", root, false), "");
    ASSERT_EQ(starts.count(), 3);
    // Signal argument 1 is the manifest number (3) and argument 2 is the manifest URL.
    EXPECT_EQ(starts.at(0).at(2).toString(), root + "demo/3/manifest.json");
    EXPECT_EQ(starts.at(0).at(1).toInt(), 3);
    EXPECT_EQ(widget.AutoStartList(), QStringList{"demo"});

    // Uninstall ids pass the one id check.
    QSignalSpy uninstalls(&widget, &D7XLauncherWg::sig_WebMsgUninstallMgrStart);
    // The key is misspelled and the id fails the id check, yet the reply is success; only the
    // signal count shows the request was dropped.
    EXPECT_EQ(host->Ask(R"({"type":"UNINSTALL_MGR_START","data":{"GameIdex":4,"AppID":"../x"}})"),
              R"({"result_code":0,"result_msg":"success"})");
    host->Ask(R"({"type":"UNINSTALL_MGR_START","data":{"GameIndex":4,"AppID":"demo"}})");
    ASSERT_EQ(uninstalls.count(), 1);
    EXPECT_EQ(uninstalls.at(0).at(0).toInt(), 0);
    EXPECT_EQ(uninstalls.at(0).at(1).toString(), "demo");

    // Status with nothing running, with the figures in their text forms.
    EXPECT_EQ(host->Ask(R"({"type":"DOWNLOAD_MGR_STATUS"})"),
              R"({"data":{"DownloadInfo":{"DownloadNowByte":"0","DownloadTotalByte":"0","ElapsedSec":"0.000","EstimatedSec":"0.000","NowFileCount":"0","Percent":"0.000","RemainSec":"0.000","SpeedBytePerSec":"0.000","TotalFileCount":"0"},"DownloadPending":[],"IsRunDownloadMgr":false},"result_code":0,"result_msg":"success"})");
    // With nothing running, every figure is a string: byte and file counts as integers, and times
    // and percents with three decimals.
    EXPECT_EQ(host->Ask(R"({"type":"UNINSTALL_MGR_STATUS"})"),
              R"({"data":{"IsRunUninstallMgr":false,"UninstallInfo":{"AppID":"","Percent":"0.000","ProcessedByte":"0","RemainingByte":"0","TotalByte":"0"},"UninstallPending":[]},"result_code":0,"result_msg":"success"})");

    // Progress records fill the progress; a final record zeroes it.
    nsTagD7XDownloadMgr::stTag_DownloadCallbackInfo report;
    report.isManifestStage = false;
    report.result = NONE;
    report.totalNowByte = 1048576.6;
    report.totalPercent = 12.34567;
    widget.callbackFuncGame(&report);
    EXPECT_EQ(widget.DownloadProgress().percent, 12.34567);
    // Fixed rounds to the given decimals: 1048576.6 with 0 decimals gives "1048577", and 12.34567
    // with 3 gives "12.346".
    EXPECT_EQ(D7XLauncherWgJson::Fixed(widget.DownloadProgress().nowByte, 0), "1048577");
    EXPECT_EQ(D7XLauncherWgJson::Fixed(widget.DownloadProgress().percent, 3), "12.346");

    // A finished auto-start game: completion first, then the request to play;
    // another game only its completion.
    report.result = SUCCESS;
    report.uniqueID = "other";
    // "other" was never listed for auto-start, so only its completion is sent. "demo" was listed,
    // so its completion is followed by REQ_PLAY_GAME and it leaves the list. A SUCCESS record also
    // zeroes the progress.
    widget.callbackFuncGame(&report);
    report.uniqueID = "demo";
    report.isPatch = false;
    widget.callbackFuncGame(&report);
    EXPECT_EQ(widget.DownloadProgress().percent, 0.0);
    EXPECT_TRUE(widget.AutoStartList().isEmpty());
    const QStringList expected = {R"({"data":{"GameAppID":"other","IsPatch":false},"type":"DOWNLOAD_MGR_COMPLETED"})",
                                  R"({"data":{"GameAppID":"demo","IsPatch":false},"type":"DOWNLOAD_MGR_COMPLETED"})",
                                  R"({"data":{"GameAppID":"demo"},"type":"REQ_PLAY_GAME"})"};
    ASSERT_TRUE(QTest::qWaitFor([&] { return host->Received().size() >= expected.size(); }, 15000));
    EXPECT_EQ(host->Received(), expected);
    // Wrong-stage and missing records change nothing.
    widget.callbackFuncGame(nullptr);
    // A null record and a manifest-stage record are both ignored, so the 50.0 never reaches the
    // progress.
    report.isManifestStage = true;
    report.result = NONE;
    report.totalPercent = 50.0;
    widget.callbackFuncGame(&report);
    EXPECT_EQ(widget.DownloadProgress().percent, 0.0);
}

namespace {

// The download monitor lists the game being downloaded first, the rest in
// queue order, and only records still pending.
TEST(LauncherWgDownloadPending, TheCurrentGameLeadsAndOnlyPendingRecordsShow)
{
    auto record = [](const char* id, bool pending) {
        nsTagD7XDownloadMgr::stTag_GameInstallInfo info;
        info.uniqueID = id;
        info.installPath = std::string("C:/DrevixLibrary/Common/") + id;
        info.isDownloadPending = pending;
        return info;
    };
    // The output alternates an AppID object and an InstallTarget object for each game. The loop
    // reads them in pairs and checks each target against the library path.
    auto ids = [](const QJsonArray& pending) {
        QStringList out;
        for (qsizetype i = 0; i + 1 < pending.size(); i += 2) {
            const QString id = pending.at(i).toObject().value("AppID").toString();
            EXPECT_EQ(pending.at(i + 1).toObject().value("InstallTarget").toString(), "C:/DrevixLibrary/Common/" + id);
            out << id;
        }
        return out;
    };
    const struct
    {
        const char* name;
        std::vector<nsTagD7XDownloadMgr::stTag_GameInstallInfo> queue;
        std::string current;
        QStringList expected;
    } cases[] = {
        {"A queued first, B downloading", {record("a", true), record("b", true)}, "b", {"b", "a"}},
        {"B from the middle, the rest keep their order",
         {record("a", true), record("c", true), record("b", true), record("d", true)}, "b", {"b", "a", "c", "d"}},
        {"the current game already first", {record("b", true), record("a", true)}, "b", {"b", "a"}},
        {"nothing downloading", {record("a", true), record("b", true)}, "", {"a", "b"}},
        {"current not in the queue", {record("a", true)}, "x", {"a"}},
        {"records no longer pending are left out", {record("a", false), record("b", true)}, "b", {"b"}},
        {"empty queue", {}, "b", {}},
    };
    // Worked case: queue a, c, b, d with b current gives b, a, c, d. The current game is moved to
    // the front and the rest keep their order. Records not pending are left out, and a current id
    // absent from the queue changes nothing.
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.name);
        const QJsonArray pending = D7XLauncherWgRequests::PendingDownloads(entry.queue, entry.current);
        // Two array elements per game, so three games give six.
        EXPECT_EQ(pending.size(), entry.expected.size() * 2);
        EXPECT_EQ(ids(pending), entry.expected);
    }
}

} // namespace
