// The launcher page host's end of the page protocol, through a real
// D7XLauncherWg in the real engine with a test page over loopback HTTPS.
#include "Source/CEF/D7XCefAppMgr.h"
#include "Source/D7XFileLog.h"
#include "Source/D7XUtilsFolders.h"
#include "Source/Manager/D7XLauncherCacheMgr.h"
#include "tests/Source/Widget/LauncherPageTestSupport.h"
#include "tests/support/IsolatedUserData.h"
#include "tests/support/LoopbackTlsServer.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

using namespace D7XTest;

namespace {

const char kLauncherPage[] = R"HTML(<!doctype html>
<html><head><meta charset="utf-8"></head><body style="background:#121212;color:#eee">
<p>launcher test page</p>
<script>
window.received = [];
window.onNativeMessage = function (text) { window.received.push(text); };
</script></body></html>)HTML";

class LauncherWgProtocolTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        D7XFileLog::GetInstance()->SetLogFilePath(
            (BrowserTestEnvironment::ProgramFolder() + "/events.log").toStdString());
        D7XUtils::OverrideApplicationFolder(BrowserTestEnvironment::ProgramFolder());
        server = std::make_unique<LoopbackTlsServer>(BrowserTestEnvironment::Certificates());
        auto html = [](const char* body) {
            return [body](const httplib::Request&, httplib::Response& response) {
                response.set_content(body, "text/html; charset=utf-8");
            };
        };
        server->server().Get("/", html(kLauncherPage));
        server->server().Get("/foreign", html(kLauncherPage));
        ASSERT_TRUE(server->Start());
        launcherUrl = QStringLiteral("https://launcher.drevix.localhost:%1/").arg(server->port());
        ASSERT_TRUE(D7XCefAppMgr::GetInstance()->Init(CefMainArgs()));
        host = std::make_unique<LauncherPageHost>(launcherUrl);
        ASSERT_TRUE(host->WaitForLoad());
    }

    void TearDown() override
    {
        host.reset();
        SignOut();
    }

    IsolatedUserData userData;
    std::unique_ptr<LoopbackTlsServer> server;
    QString launcherUrl;
    std::unique_ptr<LauncherPageHost> host;
};

} // namespace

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
        bool accepted = !test.accepted;
        const std::string reply = host->Ask(test.request, &accepted);
        EXPECT_EQ(accepted, test.accepted) << test.request;
        EXPECT_EQ(reply, test.reply) << test.request;
    }

    // A query with another owner's handle is refused and touches nothing.
    std::string response = "untouched";
    EXPECT_FALSE(host->widget().OnQuery(host->widget().OwnerHandle() + 1, R"({"type":"LOGOUT"})", response));
    EXPECT_EQ(response, "untouched");

    // Through the page itself: the browser client answers an empty reply with
    // its default text, and a refused query with 404.
    SignIn();
    EXPECT_EQ(host->AskFromPage(QStringLiteral(R"({"type":"NOT_A_REQUEST"})")),
              QStringLiteral(R"(ok:{"result_code":0,"result_msg":"success","data":{}})"));
    EXPECT_EQ(host->AskFromPage(QStringLiteral("[1,2]")), QStringLiteral("fail:404:Unknown Request"));
    EXPECT_EQ(host->AskFromPage(QStringLiteral(R"({"type":"LAUNCHER_EXIT_READY"})")),
              QStringLiteral(R"(ok:{"result_code":0,"result_msg":"success"})"));
}
