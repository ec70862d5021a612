// Whole sign-ins in the real login widget: the real engine for the login
// browser, the sandbox for the publisher's and the providers' servers, and the
// headless stand-in for the system browser. Each attempt ends with the tokens
// and the current player in the settings store and sig_ResultLogin(true), or
// with nothing stored.
#include "Source/CEF/D7XCefAppMgr.h"
#include "Source/CEF/Engine/CefBrowser.h"
#include "Source/D7XFileLog.h"
#include "Source/D7XPlatformApi.h"
#include "Source/D7XQtMessageLog.h"
#include "Source/D7XRedirectHttpServer.h"
#include "Source/D7XServerEndpoints.h"
#include "Source/D7XUtilsFolders.h"
#include "Source/Manager/D7XLauncherCacheMgr.h"
#include "Source/Widget/D7XLogInSelectorWg.h"
#include "Source/Widget/D7XLogInWg.h"
#include "tests/Source/CEF/BrowserTestSupport.h"
#include "tests/Source/Widget/LogInTestEnvironment.h"
#include "tests/Source/Widget/WidgetTestSupport.h"
#include "tests/support/EventLogCapture.h"
#include "tests/support/OtherUserChild.h"
#include "tests/support/TestPaths.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTcpSocket>
#include <QTest>
#include <QTranslator>
#include <QUrl>
#include <QApplication>
#include <QWebEngineView>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace D7XTest;

namespace {

const char kNoAgreements[] = R"([{"type":"terms_of_service","version":"3","url":"https://provision.drevix.localhost/terms/service/3","review_url":"","show":false,"view_mode":"full","terms_id":"tos-3"}])";

class LogInWgTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        QDir().mkpath(BrowserTestEnvironment::ProgramFolder());
        QFile::link(ProgramDir() + QStringLiteral("/Resource"),
                    BrowserTestEnvironment::ProgramFolder() + QStringLiteral("/Resource"));
        D7XUtils::OverrideApplicationFolder(BrowserTestEnvironment::ProgramFolder());
        static QTranslator english;
        ASSERT_TRUE(english.load(ProgramDir() + QStringLiteral("/Resource/Translations/app_en_US.qm")));
        QApplication::installTranslator(&english);
        ASSERT_TRUE(D7XCefAppMgr::GetInstance()->Init(CefMainArgs()));
    }

    void SetUp() override
    {
        SetAgreements(kNoAgreements);
        Sandbox().ClearFaults();
        Sandbox().ClearRequests();
        // Every test's players meet the terms afresh.
        ASSERT_TRUE(Sandbox().ForgetAgreements());
        QFile::remove(LogInTestEnvironment::BrowserLog());
        qputenv("D7X_URL_OPENER", (SandboxToolDir() + QStringLiteral("/d7x-headless-browser")).toUtf8());
        StartWidget();
    }

    // A fresh store and login widget, as at a launcher's first start.
    void StartWidget()
    {
        D7XLauncherCacheMgr::DestroyInstance();
        QDir(BrowserTestEnvironment::ProgramFolder() + QStringLiteral("/AppData")).removeRecursively();
        auto info = Store()->GetLauncherInformation();
        info.LauncherProductMode = QStringLiteral("DEV");
        info.ZarnProductMode = QStringLiteral("SANDBOX");
        info.AppID = QStringLiteral("drevix-launcher");
        info.AppVersion = QStringLiteral("1.0.0.0");
        info.OSMode = QStringLiteral("WINDOWS");
        info.AuthType = QStringLiteral("launcher");
        info.DeviceID = QStringLiteral("sandbox-device-1");
        info.CountryCode = QStringLiteral("KR");
        Store()->SetLauncherInformation(info);
        Api()->RequestMetadataInitInteraction(); // the OAuth client the platform expects back
        Store()->SetAgreements({});
        Api()->RequestIdpList();
        ASSERT_EQ(Store()->GetIdentityProviders().size(), 7);

        m_widget = std::make_unique<D7XLogInWg>();
        m_widget->resize(664, 364);
        m_widget->show();
        ASSERT_TRUE(QTest::qWaitFor([this] { return m_widget->Client() && m_widget->Client()->m_browser; }, 20000));
        m_results = std::make_unique<QSignalSpy>(m_widget.get(), &D7XLogInWg::sig_ResultLogin);
    }

    void TearDown() override
    {
        m_results.reset();
        m_widget.reset();
        D7XLauncherCacheMgr::DestroyInstance();
    }

    static SandboxProcess& Sandbox() { return LogInTestEnvironment::Sandbox(); }
    static D7XLauncherCacheMgr* Store() { return D7XLauncherCacheMgr::GetInstance(); }
    static D7XPlatformApi* Api() { return D7XPlatformApi::GetInstance(); }

    static void SetAgreements(const QByteArray& json)
    {
        QFile file(Sandbox().seedFolder() + QStringLiteral("/agreements.json"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(json);
    }
    static void SetCountry(const QString& code)
    {
        auto info = Store()->GetLauncherInformation();
        info.CountryCode = code;
        Store()->SetLauncherInformation(info);
    }

    void Press(const QString& idpId)
    {
        for (QAbstractButton* button : m_widget->Selector()->ButtonGroup()->buttons()) {
            if (button->property("idpId").toString() == idpId) {
                button->click();
                return;
            }
        }
        ADD_FAILURE() << "no button for " << idpId.toStdString();
    }

    bool WaitForResult(int timeoutMs = 45000) { return m_results->count() > 0 || m_results->wait(timeoutMs); }

    void ExpectSignedIn(const QString& playerId)
    {
        ASSERT_EQ(m_results->count(), 1);
        EXPECT_TRUE(m_results->at(0).at(0).toBool());
        const auto user = Store()->GetAutoLoginInformation();
        EXPECT_EQ(user.PlayerID, playerId);
        EXPECT_FALSE(user.AccessToken.isEmpty());
        EXPECT_FALSE(user.RefreshToken.isEmpty());
        const PlayerTokenMap tokens = Store()->GetJwtTokens();
        ASSERT_TRUE(tokens.contains(playerId));
        EXPECT_EQ(tokens.value(playerId).AccessToken, user.AccessToken);
        // The attempt is over: its state is spent (the receiver keeps its port,
        // refusing everything), and the selector shows.
        EXPECT_TRUE(m_widget->OAuthState().isEmpty());
        EXPECT_TRUE(QTest::qWaitFor([this] { return m_widget->CurrentPageIndex() == 0; }, 5000));
    }

    void ExpectNothingStored()
    {
        EXPECT_EQ(m_results->count(), 0);
        EXPECT_TRUE(Store()->GetAutoLoginInformation().PlayerID.isEmpty());
        EXPECT_TRUE(Store()->GetAutoLoginInformation().AccessToken.isEmpty());
        EXPECT_TRUE(Store()->GetJwtTokens().isEmpty());
    }

    QWebEngineView* LoginView() const { return BrowserView(m_widget->Client()); }

    // The sandbox's Google player signs in with one terms page to agree to.
    void SignInWithGoogleAgreeingToTheTerms()
    {
        SetAgreements(R"([{"type":"terms_of_service","version":"3","url":"https://provision.drevix.localhost/terms/service/3","review_url":"","show":true,"view_mode":"full","terms_id":"tos-3"}])");
        Press(QStringLiteral("GOOGLE"));
        ASSERT_TRUE(RunOnPage(QStringLiteral("agree"), QStringLiteral("document.getElementById('agree').click();")))
            << BrowserLog().toStdString();
        ASSERT_TRUE(WaitForResult());
        ExpectSignedIn(QStringLiteral("7203685477580912345"));
    }

    // Waits until the login browser shows a page with the element, then runs the script.
    bool RunOnPage(const QString& elementId, const QString& script)
    {
        const bool ready = QTest::qWaitFor(
            [&] {
                return LoginView() &&
                       RunJs(LoginView(), QStringLiteral("!!document.getElementById('%1')").arg(elementId)).toBool();
            },
            30000);
        if (ready)
            RunJs(LoginView(), script);
        else if (LoginView())
            ADD_FAILURE() << "the login browser shows " << LoginView()->url().toString().toStdString() << ": "
                          << RunJs(LoginView(), QStringLiteral("document.body ? document.body.innerText : ''"))
                                 .toString().toStdString();
        return ready;
    }

    QJsonArray RecordedRequests(const QString& path) const
    {
        QJsonArray found;
        for (const QJsonValue& request : Sandbox().Requests())
            if (request.toObject().value(QStringLiteral("path")).toString() == path)
                found.append(request);
        return found;
    }

    QByteArray BrowserLog() const
    {
        QFile file(LogInTestEnvironment::BrowserLog());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // A stand-in system browser that appends every address it is given to `list`.
    static QString MakeUrlRecorder(const QString& name, const QString& list)
    {
        const QString recorder = BrowserTestEnvironment::HomeFolder() + QLatin1Char('/') + name;
        QFile script(recorder);
        EXPECT_TRUE(script.open(QIODevice::WriteOnly));
        script.write(QStringLiteral("#!/bin/sh\necho \"$1\" >> '%1'\n").arg(list).toUtf8());
        script.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        return recorder;
    }

    // A request straight to the receiver, as another page or program would send it.
    QByteArray SendToReceiver(const QByteArray& request)
    {
        QTcpSocket socket;
        socket.connectToHost(QStringLiteral("127.0.0.1"), m_widget->RedirectPort());
        if (!QTest::qWaitFor([&] { return socket.state() == QAbstractSocket::ConnectedState; }, 10000))
            return {};
        socket.write(request);
        QByteArray answer;
        (void)QTest::qWaitFor([&] {
            answer += socket.readAll();
            return answer.contains("\r\n\r\n") || socket.state() == QAbstractSocket::UnconnectedState;
        }, 10000);
        return answer;
    }

    // Requests straight to the receiver, each on a connection of its own, a
    // batch at a time that the receiver takes all at once; returns once the
    // receiver has answered and closed every one.
    void SendEachToReceiver(const QList<QByteArray>& requests)
    {
        constexpr qsizetype kBatch = D7XRedirectHttpServer::kMaxConnections - 2;
        for (qsizetype first = 0; first < requests.size(); first += kBatch) {
            std::vector<std::unique_ptr<QTcpSocket>> sockets;
            for (const QByteArray& request : requests.mid(first, kBatch)) {
                auto socket = std::make_unique<QTcpSocket>();
                QTcpSocket* raw = socket.get();
                QObject::connect(raw, &QTcpSocket::connected, raw, [raw, request] { raw->write(request); });
                raw->connectToHost(QStringLiteral("127.0.0.1"), m_widget->RedirectPort());
                sockets.push_back(std::move(socket));
            }
            ASSERT_TRUE(QTest::qWaitFor(
                [&] {
                    for (const auto& socket : sockets) {
                        socket->readAll();
                        if (socket->state() != QAbstractSocket::UnconnectedState)
                            return false;
                    }
                    return true;
                },
                D7XRedirectHttpServer::kRequestDeadlineMs + 15000));
        }
    }

    // What the publisher's redirect page posts for a Google result.
    static QByteArray GoogleRedirect(const QString& state)
    {
        const QByteArray body = ("\"code\":\"google-code-1\",\"state\":\"" + state.toUtf8() + "\"").toBase64();
        return "POST / HTTP/1.1\r\nHost: 127.0.0.1\r\nOrigin: https://dev-launcher.drevix.localhost\r\n"
               "Content-Type: text/plain\r\nContent-Length: " +
               QByteArray::number(body.size()) + "\r\n\r\n" + body;
    }

    std::unique_ptr<D7XLogInWg> m_widget;
    std::unique_ptr<QSignalSpy> m_results;
};

TEST_F(LogInWgTest, EveryOutsideProviderOfTheSandboxSignsIn)
{
    struct Case
    {
        const char* idp;
        const char* playerId;
    };
    // Google, Facebook and Apple codes go to the platform; X and LINE are
    // exchanged with PKCE (the sandbox checks the verifier); Telegram's result
    // comes in the redirect page's fragment.
    const Case cases[] = {{"GOOGLE", "7203685477580912345"}, {"X", "9007199254740993"},
                          {"FACEBOOK", "1000000000000000001"}, {"LINE", "4611686018427387904"},
                          {"SIGNIN_APPLE", "2305843009213693951"},  {"TELEGRAM", "3458764513820540928"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.idp);
        if (&c != &cases[0])
            SetUp();
        Press(QString::fromUtf8(c.idp));
        ASSERT_TRUE(WaitForResult()) << BrowserLog().toStdString();
        ExpectSignedIn(QString::fromUtf8(c.playerId));
        // The redirect page delivered as a browser does: preflight, then POST.
        const QByteArray log = BrowserLog();
        EXPECT_TRUE(log.contains("OPTIONS http://127.0.0.1:")) << log.toStdString();
        EXPECT_TRUE(log.contains("POST http://127.0.0.1:")) << log.toStdString();
        TearDown();
    }
}

// A launcher started from the sandbox's settings (as scripts/run starts it)
// names its page with the sandbox's port; the providers take that address back.
TEST_F(LogInWgTest, ALauncherPageAddressWithThePortOfTheSandboxSignsIn)
{
    const D7XServerEndpoints saved = D7XServerEndpoints::Current();
    D7XServerEndpoints endpoints = saved;
    ASSERT_TRUE(endpoints.SetLauncherWebUrl(
        ServerMode::DEV, QUrl(QStringLiteral("https://dev-launcher.drevix.localhost:%1/").arg(Sandbox().port()))));
    D7XServerEndpoints::SetCurrent(endpoints);
    Press(QStringLiteral("GOOGLE"));
    const bool answered = WaitForResult();
    D7XServerEndpoints::SetCurrent(saved);
    ASSERT_TRUE(answered) << BrowserLog().toStdString();
    ExpectSignedIn(QStringLiteral("7203685477580912345"));
    EXPECT_TRUE(BrowserLog().contains(QStringLiteral("GET https://dev-launcher.drevix.localhost:%1/redirect")
                                          .arg(Sandbox().port()).toUtf8()))
        << BrowserLog().toStdString();
}

TEST_F(LogInWgTest, XTokenRequestCarriesAVerifierThatNeverTravelledThroughTheBrowser)
{
    Press(QStringLiteral("X"));
    ASSERT_TRUE(WaitForResult());
    ExpectSignedIn(QStringLiteral("9007199254740993"));
    const QJsonArray authorize = RecordedRequests(QStringLiteral("/i/oauth2/authorize"));
    const QJsonArray token = RecordedRequests(QStringLiteral("/2/oauth2/token"));
    ASSERT_EQ(authorize.size(), 1);
    ASSERT_EQ(token.size(), 1);
    const QString form = token.first().toObject().value(QStringLiteral("body")).toString();
    const QString verifier = form.mid(form.indexOf(QStringLiteral("code_verifier=")) + 14);
    ASSERT_GE(verifier.size(), 43);
    // Not in the authorize address, and not the state.
    EXPECT_FALSE(authorize.first().toObject().value(QStringLiteral("query")).toString().contains(verifier));
}

TEST_F(LogInWgTest, FacebookTokenBecomesTheExclusiveAccessToken)
{
    Press(QStringLiteral("FACEBOOK"));
    ASSERT_TRUE(WaitForResult());
    ExpectSignedIn(QStringLiteral("1000000000000000001"));
    EXPECT_EQ(Store()->GetAutoLoginInformation().ExclusiveAccessToken, QStringLiteral("facebook-idp-token-1"));
    EXPECT_EQ(Store()->GetJwtTokens().value(QStringLiteral("1000000000000000001")).ExclusiveAccessToken,
              QStringLiteral("facebook-idp-token-1"));
}

TEST_F(LogInWgTest, PlatformAccountSignsInThroughTheMemberLoginPage)
{
    Press(QStringLiteral("ZARN"));
    EXPECT_EQ(m_widget->CurrentPageIndex(), 1);
    ASSERT_TRUE(RunOnPage(QStringLiteral("login"),
                          QStringLiteral("document.getElementById('account').value='player@drevix.localhost';"
                                         "document.getElementById('password').value='sandbox-password';"
                                         "document.getElementById('submit').click();")));
    ASSERT_TRUE(WaitForResult());
    ExpectSignedIn(QStringLiteral("6917529027641081856"));
    // The form went over https to the member host, with the device's data.
    const QJsonArray pages = RecordedRequests(QStringLiteral("/main/login"));
    ASSERT_EQ(pages.size(), 1);
    const QJsonObject page = pages.first().toObject();
    EXPECT_EQ(page.value(QStringLiteral("host_kind")).toString(), QStringLiteral("member-web"));
    EXPECT_EQ(page.value(QStringLiteral("mode")).toString(), QStringLiteral("SANDBOX"));
    EXPECT_EQ(QJsonDocument::fromJson(page.value(QStringLiteral("body")).toString().toUtf8()).object().value("did").toString(),
              QStringLiteral("sandbox-device-1"));
}

TEST_F(LogInWgTest, GamerIdPageAndOneAgreementPageLeadToTheSignIn)
{
    SetCountry(QStringLiteral("US")); // a country whose players need a gamer id
    SetAgreements(R"([
        {"type":"terms_of_service","version":"3","url":"https://provision.drevix.localhost/terms/service/3","review_url":"","show":true,"view_mode":"full","terms_id":"tos-3"},
        {"type":"privacy_policy","version":"5","url":"https://provision.drevix.localhost/terms/privacy/5","review_url":"","show":true,"view_mode":"summary","terms_id":"pp-5"}])");
    Press(QStringLiteral("GOOGLE"));
    ASSERT_TRUE(RunOnPage(QStringLiteral("gamerid"), QStringLiteral("document.getElementById('submit').click();")))
        << BrowserLog().toStdString();
    // Only the first agreement is shown; its consent finishes the attempt.
    ASSERT_TRUE(RunOnPage(QStringLiteral("agree"), QStringLiteral("document.getElementById('agree').click();")));
    ASSERT_TRUE(WaitForResult());
    ExpectSignedIn(QStringLiteral("7203685477580912345"));
    EXPECT_FALSE(Store()->IsAgreementPending());

    const QJsonArray signIns = RecordedRequests(QStringLiteral("/auth/idp"));
    ASSERT_EQ(signIns.size(), 1);
    EXPECT_EQ(signIns.first().toObject().value(QStringLiteral("envelope_body")).toObject().value(QStringLiteral("player")).toString(),
              QStringLiteral("SandboxGamer"));
    const QJsonArray consents = RecordedRequests(QStringLiteral("/provision/addset-info"));
    ASSERT_EQ(consents.size(), 1);
    EXPECT_EQ(RecordedRequests(QStringLiteral("/terms/privacy/5")).size(), 0);
    const QJsonObject agreement = consents.first().toObject().value(QStringLiteral("envelope_body")).toObject()
                                      .value(QStringLiteral("agreement")).toArray().first().toObject();
    EXPECT_EQ(agreement.value(QStringLiteral("type")).toString(), QStringLiteral("terms_of_service"));
}

TEST_F(LogInWgTest, FailedAttemptsStoreNothing)
{
    const QByteArray origin = "https://dev-launcher.drevix.localhost";
    auto post = [&](const QByteArray& members, const QByteArray& from) {
        const QByteArray body = members.toBase64();
        return "POST / HTTP/1.1\r\nHost: 127.0.0.1\r\nOrigin: " + from + "\r\nContent-Type: text/plain\r\nContent-Length: " +
               QByteArray::number(body.size()) + "\r\n\r\n" + body;
    };
    struct Case
    {
        const char* name;
        const char* idp;
        bool realBrowser;
        std::function<void()> before;
        std::function<void()> after;
    };
    const Case cases[] = {
        {"a redirect from a foreign page", "GOOGLE", false, [] {},
         [&] {
             const QByteArray members = "\"code\":\"google-code-1\",\"state\":\"" + m_widget->OAuthState().toUtf8() + "\"";
             EXPECT_TRUE(SendToReceiver(post(members, "https://evil.example")).startsWith("HTTP/1.1 403"));
             QTest::qWait(300);
             EXPECT_TRUE(m_widget->RedirectServer()->IsListening()); // still waiting for the real page
         }},
        {"a redirect that never completes", "GOOGLE", false, [] {},
         [&] {
             QTcpSocket socket;
             socket.connectToHost(QStringLiteral("127.0.0.1"), m_widget->RedirectPort());
             ASSERT_TRUE(QTest::qWaitFor([&] { return socket.state() == QAbstractSocket::ConnectedState; }, 10000));
             socket.write("POST / HTTP/1.1\r\nContent-Length: 100\r\n\r\nabc");
             // Closed at its deadline; the receiver still waits for the real page.
             EXPECT_TRUE(QTest::qWaitFor([&] { return socket.state() == QAbstractSocket::UnconnectedState; },
                                         D7XRedirectHttpServer::kRequestDeadlineMs + 15000));
             EXPECT_TRUE(m_widget->RedirectServer()->IsListening());
         }},
        {"a token endpoint answering 500", "X", true,
         [] {
             ASSERT_TRUE(Sandbox().SetFault(QJsonObject{{"host", "x-api"}, {"path", "/2/oauth2/token"}, {"status", 500},
                                                        {"body", R"({"access_token":"x-access-1"})"}}));
         },
         [&] {
             EXPECT_TRUE(QTest::qWaitFor([&] { return RecordedRequests(QStringLiteral("/2/oauth2/token")).size() == 1; },
                                         30000));
             QTest::qWait(500);
             EXPECT_TRUE(RecordedRequests(QStringLiteral("/2/users/me")).isEmpty());
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (&c != &cases[0])
            SetUp();
        // Without the real browser nothing answers the authorize page: the
        // test plays the redirect page itself.
        if (!c.realBrowser)
            qputenv("D7X_URL_OPENER", "true");
        c.before();
        Press(QString::fromUtf8(c.idp));
        ASSERT_TRUE(m_widget->RedirectServer()->IsListening());
        c.after();
        ExpectNothingStored();
        TearDown();
    }
}

// Other programs on the machine can reach the receiver's port. Whatever they
// send or hold open, the attempt waits on, and the redirect with the
// attempt's own state still signs the player in.
TEST_F(LogInWgTest, ForeignDeliveriesNeitherBlockNorEndTheAttempt)
{
    const QByteArray origin = "https://dev-launcher.drevix.localhost";
    auto post = [&](const QByteArray& members) {
        const QByteArray body = members.toBase64();
        return "POST / HTTP/1.1\r\nHost: 127.0.0.1\r\nOrigin: " + origin +
               "\r\nContent-Type: text/plain\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" +
               body;
    };
    struct Case
    {
        const char* name;
        QByteArray heldOpen; // sent on a connection that stays open meanwhile
        QByteArray delivered; // refused before the real redirect
    };
    const Case cases[] = {
        {"an idle connection held open", QByteArray(), QByteArray()},
        {"a connection that stopped inside its request", "POST / HTTP/1.1\r\nContent-Length: 50\r\n\r\nab",
         QByteArray()},
        {"a redirect with another state", QByteArray(), post(R"("code":"google-code-1","state":"forged~1")")},
        {"a post that is no sign-in result", QByteArray(), "POST / HTTP/1.1\r\nContent-Length: 4\r\n\r\n!!!!"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (&c != &cases[0])
            SetUp();
        qputenv("D7X_URL_OPENER", "true"); // the test plays the redirect page
        Press(QStringLiteral("GOOGLE"));
        ASSERT_TRUE(m_widget->RedirectServer()->IsListening());
        const QString state = m_widget->OAuthState();

        QTcpSocket held;
        held.connectToHost(QStringLiteral("127.0.0.1"), m_widget->RedirectPort());
        ASSERT_TRUE(QTest::qWaitFor([&] { return held.state() == QAbstractSocket::ConnectedState; }, 10000));
        if (!c.heldOpen.isEmpty())
            held.write(c.heldOpen);
        if (!c.delivered.isEmpty()) {
            const QByteArray answer = SendToReceiver(c.delivered);
            EXPECT_TRUE(answer.startsWith("HTTP/1.1 403")) << answer.toStdString();
            EXPECT_TRUE(m_widget->RedirectServer()->IsListening());
            EXPECT_EQ(m_widget->OAuthState(), state);
            EXPECT_EQ(m_results->count(), 0);
        }

        const QByteArray answer =
            SendToReceiver(post("\"code\":\"google-code-1\",\"state\":\"" + state.toUtf8() + "\""));
        EXPECT_TRUE(answer.startsWith("HTTP/1.1 200")) << answer.toStdString();
        ASSERT_TRUE(WaitForResult());
        ExpectSignedIn(QStringLiteral("7203685477580912345"));
        TearDown();
    }
}

// Pressing a provider again gives up the attempt whose tab is still open in
// the system browser. That tab may still post its code, to the port in its
// state: it meets the same receiver, which refuses it and hands nothing on.
TEST_F(LogInWgTest, AnAbandonedAttemptsRedirectIsRefusedAndNotHandedOn)
{
    qputenv("D7X_URL_OPENER", "true"); // the test plays the redirect pages
    Press(QStringLiteral("GOOGLE"));
    const QString abandoned = m_widget->OAuthState();
    const quint16 port = m_widget->RedirectPort();
    ASSERT_FALSE(abandoned.isEmpty());
    Press(QStringLiteral("GOOGLE"));
    const QString waiting = m_widget->OAuthState();
    ASSERT_NE(waiting, abandoned);
    EXPECT_EQ(m_widget->RedirectPort(), port);
    EXPECT_TRUE(waiting.endsWith(QStringLiteral("~%1").arg(port)));

    // The receiver decides before it answers: by the time the refusal is read
    // a handed-on result would have reached the platform.
    QByteArray answer = SendToReceiver(GoogleRedirect(abandoned));
    EXPECT_TRUE(answer.startsWith("HTTP/1.1 403")) << answer.toStdString();
    EXPECT_TRUE(answer.contains("Access-Control-Allow-Origin: https://dev-launcher.drevix.localhost\r\n"))
        << answer.toStdString(); // the page can tell the player it was refused
    EXPECT_EQ(m_results->count(), 0);
    EXPECT_TRUE(RecordedRequests(QStringLiteral("/auth/idp-token")).isEmpty());
    EXPECT_EQ(m_widget->OAuthState(), waiting);

    answer = SendToReceiver(GoogleRedirect(waiting));
    EXPECT_TRUE(answer.startsWith("HTTP/1.1 200")) << answer.toStdString();
    ASSERT_TRUE(WaitForResult());
    ExpectSignedIn(QStringLiteral("7203685477580912345"));
    EXPECT_EQ(RecordedRequests(QStringLiteral("/auth/idp-token")).size(), 1);

    // Late posts after the sign-in, of either attempt, are refused as well.
    for (const QString& state : {abandoned, waiting}) {
        answer = SendToReceiver(GoogleRedirect(state));
        EXPECT_TRUE(answer.startsWith("HTTP/1.1 403")) << answer.toStdString();
    }
    EXPECT_EQ(m_results->count(), 1);
    EXPECT_EQ(RecordedRequests(QStringLiteral("/auth/idp-token")).size(), 1);
}

// Any web page the player opens can make the player's own browser reach the
// receiver's port (an image, a no-cors fetch or form post), as often as it
// likes, for as long as the port is open. None of that may push the player's
// history out of the event log: each kind of refused request is told once,
// then counted; and the real redirect still signs the player in.
TEST_F(LogInWgTest, RequestsAnyPageCanSendLeaveTheEventLogAlone)
{
    qputenv("D7X_URL_OPENER", "true"); // the test plays the redirect page
    Press(QStringLiteral("GOOGLE"));
    ASSERT_TRUE(m_widget->RedirectServer()->IsListening());
    const QString state = m_widget->OAuthState();

    const EventLogCapture log;
    const QtMessageHandler previous = qInstallMessageHandler(D7XQtMessageLog::Route);
    D7XLOG("[Test] the player's history");
    const qsizetype linesBefore = log.Text().count('\n');

    const QByteArray host = "Host: 127.0.0.1:" + QByteArray::number(m_widget->RedirectPort()) + "\r\n";
    const QByteArray image = "GET /pixel.gif HTTP/1.1\r\n" + host + "Accept: image/*\r\n\r\n";
    const QByteArray forged = QByteArray(R"("code":"c","state":"forged~1")").toBase64();
    const QByteArray formPost = "POST / HTTP/1.1\r\n" + host + "Content-Type: text/plain\r\nContent-Length: " +
                                QByteArray::number(forged.size()) + "\r\n\r\n" + forged;
    const QByteArray garbage = QByteArray("no result").toBase64();
    const QByteArray noResult = "POST / HTTP/1.1\r\n" + host + "Content-Type: text/plain\r\nContent-Length: " +
                                QByteArray::number(garbage.size()) + "\r\n\r\n" + garbage;
    QList<QByteArray> requests;
    for (int i = 0; i < 300; ++i)
        requests << image << formPost << noResult;
    SendEachToReceiver(requests);
    // Connections that stop inside their request, each closed at its deadline.
    SendEachToReceiver(QList<QByteArray>(10, "POST / HTTP/1.1\r\n" + host + "Content-Length: 50\r\n\r\nab"));
    qInstallMessageHandler(previous);

    const QByteArray text = log.Text();
    EXPECT_TRUE(text.contains("[Test] the player's history"));
    // The first of each kind: a request that is no sign-in result, one with
    // another state, one that stopped half-way.
    EXPECT_LE(text.count('\n') - linesBefore, 3) << text.right(3000).toStdString();
    EXPECT_TRUE(text.contains("not a sign-in result")) << text.toStdString();
    EXPECT_TRUE(text.contains("does not match a waiting attempt")) << text.toStdString();
    EXPECT_TRUE(text.contains("ran out of time")) << text.toStdString();

    EXPECT_EQ(m_results->count(), 0);
    EXPECT_EQ(m_widget->OAuthState(), state);
    EXPECT_TRUE(SendToReceiver(GoogleRedirect(state)).startsWith("HTTP/1.1 200"));
    ASSERT_TRUE(WaitForResult());
    ExpectSignedIn(QStringLiteral("7203685477580912345"));
}

// The authorize address, with the state and so the port, is readable by every
// user of the machine. Another user who keeps binding that port must never get
// it while a tab that was given it may post: whatever the player presses, and
// after the sign-in, for as long as the login window lives.
TEST_F(LogInWgTest, NoOtherUserCanTakeTheSignInPortWhileTheLoginWindowLives)
{
    if (!CanRunAsOtherUser())
        GTEST_SKIP() << "only root can bind as another user";
    // Exit codes of the other user's try: 0 the port is taken, 4 bound it, 3 no socket.
    const auto otherUserBinds = [](quint16 port) {
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        const pid_t child = StartAsOtherUser([&] {
            const int descriptor = ::socket(AF_INET, SOCK_STREAM, 0);
            if (descriptor < 0)
                return 3;
            // Whatever sharing the kernel would allow, as a determined user asks for it.
            const int on = 1;
            ::setsockopt(descriptor, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on));
            ::setsockopt(descriptor, SOL_SOCKET, SO_REUSEPORT, &on, sizeof(on));
            if (::bind(descriptor, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0)
                return 4;
            return errno == EADDRINUSE ? 0 : 5;
        });
        return child > 0 ? AwaitOtherUserChild(child, 30000) : -1;
    };

    qputenv("D7X_URL_OPENER", "true"); // the test plays the redirect page
    Press(QStringLiteral("GOOGLE"));
    const quint16 port = m_widget->RedirectPort();
    ASSERT_NE(port, 0);
    EXPECT_EQ(otherUserBinds(port), 0);

    struct Step
    {
        const char* name;
        std::function<void()> run;
    };
    const Step steps[] = {
        {"another provider pressed", [&] { Press(QStringLiteral("FACEBOOK")); }},
        {"the platform's own account pressed", [&] { Press(QStringLiteral("ZARN")); }},
        {"the same provider pressed again", [&] { Press(QStringLiteral("GOOGLE")); }},
        {"the waiting attempt signed in",
         [&] {
             EXPECT_TRUE(SendToReceiver(GoogleRedirect(m_widget->OAuthState())).startsWith("HTTP/1.1 200"));
             ASSERT_TRUE(WaitForResult());
             ExpectSignedIn(QStringLiteral("7203685477580912345"));
         }},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        step.run();
        EXPECT_TRUE(m_widget->RedirectServer()->IsListening());
        EXPECT_EQ(otherUserBinds(port), 0);
    }
}

// The consent address can be reached by any page the login browser shows. It
// completes a sign-in only while the attempt's own terms page waits for it.
TEST_F(LogInWgTest, ConsentWithNoTermsPendingChangesNothing)
{
    const QString opened = BrowserTestEnvironment::HomeFolder() + QStringLiteral("/consent-opened.txt");
    const QString recorder = MakeUrlRecorder(QStringLiteral("record-consent-url"), opened);
    const QByteArray consent =
        QByteArray(R"({"type":"terms_of_service","version":"3","terms_id":"tos-3","agree":true})").toBase64();
    // Sends the consent address, then an address that reaches the system
    // browser: once that arrives, the consent was handled before it.
    int sentinels = 0;
    auto sendConsent = [&] {
        qputenv("D7X_URL_OPENER", recorder.toUtf8());
        const QString sentinel = QStringLiteral("https://example.com/after-consent-%1").arg(++sentinels);
        RunJs(LoginView(), QStringLiteral("location.href='d7x://activeuser?agreement=%1'")
                               .arg(QString::fromLatin1(QUrl::toPercentEncoding(QString::fromLatin1(consent)))));
        RunJs(LoginView(), QStringLiteral("location.href='zarn://openbrowser?url=%1'")
                               .arg(QString::fromLatin1(QUrl::toPercentEncoding(sentinel))));
        return QTest::qWaitFor(
            [&] {
                QFile list(opened);
                return list.open(QIODevice::ReadOnly) && list.readAll().contains(sentinel.toUtf8());
            },
            15000);
    };

    // Before any attempt.
    ASSERT_TRUE(sendConsent());
    EXPECT_EQ(m_results->count(), 0);
    EXPECT_TRUE(RecordedRequests(QStringLiteral("/provision/addset-info")).isEmpty());

    // After an attempt that finished with its terms page: the same consent
    // again signs nobody in a second time.
    qputenv("D7X_URL_OPENER", (SandboxToolDir() + QStringLiteral("/d7x-headless-browser")).toUtf8());
    ASSERT_NO_FATAL_FAILURE(SignInWithGoogleAgreeingToTheTerms());
    ASSERT_EQ(RecordedRequests(QStringLiteral("/provision/addset-info")).size(), 1);
    ASSERT_TRUE(sendConsent());
    EXPECT_EQ(m_results->count(), 1);
    EXPECT_EQ(RecordedRequests(QStringLiteral("/provision/addset-info")).size(), 1);
}

// The platform asks a player for a version of the terms once: the same
// Google player signing in by hand again, on a launcher that remembers
// nothing, is not shown the terms page a second time.
TEST_F(LogInWgTest, ThePlatformAsksThePlayerForTheTermsOnce)
{
    ASSERT_NO_FATAL_FAILURE(SignInWithGoogleAgreeingToTheTerms());
    ASSERT_EQ(RecordedRequests(QStringLiteral("/terms/service/3")).size(), 1);

    TearDown();
    StartWidget();
    Press(QStringLiteral("GOOGLE"));
    ASSERT_TRUE(WaitForResult()) << BrowserLog().toStdString();
    ExpectSignedIn(QStringLiteral("7203685477580912345"));
    EXPECT_FALSE(Store()->IsAgreementPending());
    EXPECT_EQ(RecordedRequests(QStringLiteral("/terms/service/3")).size(), 1);
    EXPECT_EQ(RecordedRequests(QStringLiteral("/provision/addset-info")).size(), 1);
    EXPECT_EQ(RecordedRequests(QStringLiteral("/provision/agreement-determine-base-player")).size(), 2);
}

TEST_F(LogInWgTest, SelectorShowsTheSandboxProviders)
{
    m_widget->Selector()->RunRetranslateList();
    // The login window's own background, so the picture shows what a player sees.
    QPalette palette = m_widget->palette();
    palette.setColor(QPalette::Window, QColor(QStringLiteral("#1F2021")));
    m_widget->setPalette(palette);
    m_widget->setAutoFillBackground(true);
    QTest::qWait(200);
    SaveScreenshot(m_widget.get(), QStringLiteral("login-selector"));
    for (QAbstractButton* button : m_widget->Selector()->ButtonGroup()->buttons())
        EXPECT_TRUE(button->isVisible());
    EXPECT_TRUE(m_widget->Selector()->AutoLoginCheckBox()->isVisible());
    EXPECT_EQ(m_widget->Selector()->ButtonGroup()->buttons().size(), 7);
}

TEST_F(LogInWgTest, PageAddressesAndBrowserActions)
{
    // LoadUrl loads an address once.
    m_widget->LoadUrl(QStringLiteral("about:blank"));
    m_widget->LoadUrl(QStringLiteral("about:blank"));

    // Buttons whose index is unknown or names another provider start nothing.
    m_widget->sl_ButtonClicked(QStringLiteral("99"), QStringLiteral("GOOGLE"));
    m_widget->sl_ButtonClicked(QStringLiteral("1"), QStringLiteral("X"));
    EXPECT_FALSE(m_widget->RedirectServer()->IsListening());

    // Closing the browser is reported once it closed.
    // Addresses the login page may hand to the system browser: web pages only.
    const QString opened = BrowserTestEnvironment::HomeFolder() + QStringLiteral("/opened.txt");
    const QString recorder = MakeUrlRecorder(QStringLiteral("record-url"), opened);
    qputenv("D7X_URL_OPENER", recorder.toUtf8());
    RunJs(LoginView(), QStringLiteral("location.href='zarn://openbrowser?url=file%3A%2F%2F%2Fetc%2Fpasswd'"));
    RunJs(LoginView(), QStringLiteral("location.href='d7x://somethingelse?x=1'"));
    RunJs(LoginView(), QStringLiteral("location.href='zarn://openbrowser?url=https%3A%2F%2Fexample.com%2Fhelp%3Fa%3D1%26b%3D2'"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return QFile::exists(opened); }, 15000));
    QTest::qWait(500);
    QFile list(opened);
    ASSERT_TRUE(list.open(QIODevice::ReadOnly));
    EXPECT_EQ(list.readAll(), QByteArray("https://example.com/help?a=1&b=2\n"));

    QSignalSpy closed(m_widget.get(), &D7XLogInWg::sig_BrowserClosed);
    m_widget->RequestCloseBrowser();
    EXPECT_TRUE(closed.count() > 0 || closed.wait(10000));
    QSignalSpy again(m_widget.get(), &D7XLogInWg::sig_BrowserClosed);
    m_widget->RequestCloseBrowser(); // no browser now: reported at once
    EXPECT_EQ(again.count(), 1);
}

} // namespace
