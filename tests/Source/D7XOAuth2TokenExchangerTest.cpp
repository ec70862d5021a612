// The X and LINE code exchange against the sandbox's stand-ins, over verified
// HTTPS: the PKCE verifier is checked against the challenge the code was
// issued for, and only a 2xx answer counts.
#include "Source/D7XCappedBody.h"
#include "Source/D7XHttpPolicy.h"
#include "Source/D7XOAuth2TokenExchanger.h"
#include "Source/D7XServerEndpoints.h"
#include "Source/D7XSignInEndpoints.h"
#include "Source/D7XSignInRequests.h"
#include "Source/D7XUtilsCrypto.h"
#include "tests/support/EndlessAnswer.h"
#include "tests/support/HttpPolicyTrust.h"
#include "tests/support/LoopbackTlsServer.h"
#include "tests/support/SandboxProcess.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QUrl>
#include <QUrlQuery>

#include <gtest/gtest.h>

#include <curl/curl.h>

#include <atomic>
#include <memory>

namespace {

using D7XTest::SandboxProcess;

// The redirect address handed to every Start call in this file; the exchange cases all use the
// same one.
const QString kRedirect = QStringLiteral("https://dev-launcher.drevix.localhost/redirect");

// The sandbox process starts once per suite and is shared by every test. SetUp runs before each
// test because tests change the process-wide HTTP policy and the sandbox's fault table.
// FailuresAreReportedAsFailures drops the sandbox CA and adds a 503 fault, and the next test must
// not inherit either.
class OAuth2TokenExchangerTest : public ::testing::Test
{
protected:
    // The HTTP layer is initialised before the sandbox starts. If the sandbox fails to start, its
    // output is printed so the reason shows in the test log.
    static void SetUpTestSuite()
    {
        D7XHttpPolicy::GlobalInit();
        s_sandbox = std::make_unique<SandboxProcess>();
        ASSERT_TRUE(s_sandbox->Start()) << s_sandbox->output().toStdString();
    }
    static void TearDownTestSuite() { s_sandbox.reset(); }

    // Each test re-trusts the sandbox CA and clears any fault a previous test left. Without this,
    // the test order would decide the results.
    void SetUp() override
    {
        ASSERT_TRUE(s_sandbox);
        Trust(s_sandbox->caFile());
        s_sandbox->ClearFaults();
    }
    // Configures the process-wide policy to accept certificates from caFile. connectTo sends the
    // sandbox's host names to the sandbox process, so both this file's own curl handle and the
    // exchanger reach it.
    static void Trust(const QString& caFile)
    {
        D7XHttpPolicy::Options options;
        options.extraCaFile = caFile;
        options.connectTo = s_sandbox->connectTo();
        ASSERT_TRUE(D7XHttpPolicy::Configure(options));
    }

    // Asks the provider's authorize stand-in for a code, as the browser would,
    // and reads it from the redirect it answers with.
    static QString AuthorizeCode(const QString& provider, const QString& verifier)
    {
        // The challenge is derived from the verifier passed in, so the code the sandbox issues is
        // bound to that verifier. The state and origin are fixed texts that the tests never check.
        const QString address = D7XSignIn::AuthorizeUrl(provider, QStringLiteral("state~1"),
                                                        D7XUtils::MakeCodeChallenge(verifier),
                                                        QStringLiteral("https://dev-launcher.drevix.localhost"));
        CURL* handle = curl_easy_init();
        // TolerantMode accepts the address as written, and FullyEncoded percent-encodes anything
        // AuthorizeUrl left raw before curl sees it.
        const QByteArray url = QUrl(address, QUrl::TolerantMode).toString(QUrl::FullyEncoded).toUtf8();
        char* location = nullptr;
        QString code;
        // Each step runs only if the previous one returned CURLE_OK. The redirect target is taken
        // from CURLINFO_REDIRECT_URL and its code parameter is read. If any step fails, or there
        // is no redirect, the code stays empty.
        if (D7XHttpPolicy::Apply(handle) == CURLE_OK && curl_easy_setopt(handle, CURLOPT_URL, url.constData()) == CURLE_OK &&
            curl_easy_perform(handle) == CURLE_OK &&
            curl_easy_getinfo(handle, CURLINFO_REDIRECT_URL, &location) == CURLE_OK && location)
            code = QUrlQuery(QUrl(QString::fromUtf8(location))).queryItemValue(QStringLiteral("code"));
        // location points into the handle's memory. It has already been copied into code, so the
        // handle can be cleaned up on every path.
        curl_easy_cleanup(handle);
        return code;
    }

    // Runs one exchange and returns its one report.
    static QList<QVariant> Exchange(D7XOAuth2TokenExchanger& exchanger, const QString& idp, const QString& code)
    {
        // The spy is attached before Start, so a report cannot be missed whenever it is emitted.
        QSignalSpy spy(&exchanger, &D7XOAuth2TokenExchanger::sig_TokenResult);
        // Any idp other than exactly "X" takes the Line client ID.
        const QString clientId = D7XSignInEndpoints::Current().ClientId(
            idp == QLatin1String("X") ? D7XSignInEndpoints::Provider::X : D7XSignInEndpoints::Provider::Line);
        // An empty list means Start refused, no report arrived within 20000 ms, or more than one
        // arrived. Callers then fail at ASSERT_EQ(size, 3).
        if (!exchanger.Start(idp, clientId, code, kRedirect))
            return {};
        if (!spy.wait(20000) || spy.count() != 1)
            return {};
        // The report is the success flag, the idp, and then either the token JSON or an error
        // text.
        return spy.takeFirst();
    }

    static std::unique_ptr<SandboxProcess> s_sandbox;
};

std::unique_ptr<SandboxProcess> OAuth2TokenExchangerTest::s_sandbox;

TEST_F(OAuth2TokenExchangerTest, CodeIsExchangedWithTheMatchingVerifierAndRefusedWithAnother)
{
    // Both providers go through the same success and refusal checks.
    for (const QString& idp : {QStringLiteral("X"), QStringLiteral("LINE")}) {
        SCOPED_TRACE(idp.toStdString());
        const QString verifier = D7XSignIn::MakeCodeVerifier();
        D7XOAuth2TokenExchanger exchanger;
        exchanger.SetCodeVerifier(verifier);
        const QList<QVariant> report = Exchange(exchanger, idp, AuthorizeCode(idp, verifier));
        ASSERT_EQ(report.size(), 3);
        // On failure, the third entry holds the error text, and it is printed to explain the
        // failure.
        EXPECT_TRUE(report.at(0).toBool()) << report.at(2).toString().toStdString();
        EXPECT_EQ(report.at(1).toString(), idp);
        const QJsonObject tokens = QJsonDocument::fromJson(report.at(2).toString().toUtf8()).object();
        EXPECT_EQ(tokens.value(QStringLiteral("access_token")).toString(),
                  idp == QLatin1String("X") ? QStringLiteral("x-access-1") : QStringLiteral("line-access-1"));

        // The form went out in the provider's order, with the verifier.
        const QJsonArray requests = s_sandbox->Requests();
        // The sandbox records each request it gets, and the last one is the token form this
        // exchange just sent.
        const QString form = requests.last().toObject().value(QStringLiteral("body")).toString();
        EXPECT_TRUE(form.startsWith(idp == QLatin1String("X") ? QStringLiteral("code=") : QStringLiteral("grant_type=")));
        EXPECT_TRUE(form.endsWith(QStringLiteral("code_verifier=") + verifier));

        // A verifier that does not belong to the challenge: an error answer,
        // reported as a failure with its status and never read as tokens.
        exchanger.SetCodeVerifier(D7XSignIn::MakeCodeVerifier());
        // A fresh code is issued for the original verifier's challenge but redeemed with a
        // different verifier. The sandbox answers 400, and that status is all the report carries.
        const QList<QVariant> refused = Exchange(exchanger, idp, AuthorizeCode(idp, verifier));
        ASSERT_EQ(refused.size(), 3);
        EXPECT_FALSE(refused.at(0).toBool());
        EXPECT_EQ(refused.at(2).toString(), QStringLiteral("HTTP 400"));
    }
}

TEST_F(OAuth2TokenExchangerTest, FailuresAreReportedAsFailures)
{
    D7XOAuth2TokenExchanger exchanger;
    exchanger.SetCodeVerifier(D7XSignIn::MakeCodeVerifier());

    // An empty code is refused without a report.
    QSignalSpy spy(&exchanger, &D7XOAuth2TokenExchanger::sig_TokenResult);
    // Start refuses an empty code at once and returns false, so no exchange is started.
    EXPECT_FALSE(exchanger.Start(QStringLiteral("X"), QStringLiteral("id"), QString(), kRedirect));
    EXPECT_EQ(spy.count(), 0);

    // A server error with a JSON body.
    ASSERT_TRUE(s_sandbox->SetFault(QJsonObject{{QStringLiteral("host"), QStringLiteral("x-api")},
                                                {QStringLiteral("path"), QStringLiteral("/2/oauth2/token")},
                                                {QStringLiteral("status"), 503},
                                                {QStringLiteral("body"), QStringLiteral(R"({"access_token":"bogus"})")}}));
    // The fault makes the X token path answer 503 with a body shaped like tokens. The report
    // carries only the status because a non-2xx answer is never parsed.
    const QList<QVariant> unavailable = Exchange(exchanger, QStringLiteral("X"), QStringLiteral("x-code-1"));
    ASSERT_EQ(unavailable.size(), 3);
    EXPECT_FALSE(unavailable.at(0).toBool());
    EXPECT_EQ(unavailable.at(2).toString(), QStringLiteral("HTTP 503"));

    // A peer the policy does not trust.
    D7XHttpPolicy::Options untrusted;
    // Only connectTo is kept, without extraCaFile, so the connection still reaches the sandbox but
    // its certificate no longer verifies. The error text just has to be non-empty. The next test's
    // SetUp restores trust.
    untrusted.connectTo = s_sandbox->connectTo();
    ASSERT_TRUE(D7XHttpPolicy::Configure(untrusted));
    const QList<QVariant> unverified = Exchange(exchanger, QStringLiteral("X"), QStringLiteral("x-code-1"));
    ASSERT_EQ(unverified.size(), 3);
    EXPECT_FALSE(unverified.at(0).toBool());
    EXPECT_FALSE(unverified.at(2).toString().isEmpty());
}

// A token endpoint that answers without end, or with an answer that is small
// on the wire and huge once decoded, fails the exchange at the limit of an
// API answer instead of growing the launcher's memory.
TEST(OAuth2TokenExchangerBoundTest, AnAnswerPastTheLimitFailsTheExchange)
{
    D7XTest::EndlessAnswer endless;
    D7XTest::LoopbackTlsServer server;
    // The flag is atomic because the server's handler reads it on the server's thread while the
    // test thread sets it for each case.
    std::atomic<bool> gzip{false};
    const auto answer = [&](const httplib::Request&, httplib::Response& response) {
        if (gzip)
            D7XTest::GzipAnswer::Provide(response);
        else
            endless.Provide(response);
    };
    D7XTest::GzipAnswer::Body(); // the exchange's time-out is short
    // Both providers' token paths get the same handler, so either exchange meets the oversized
    // answer.
    server.server().Post("/2/oauth2/token", answer);
    server.server().Post("/oauth2/v2.1/token", answer);
    ASSERT_TRUE(server.Start());

    const D7XServerEndpoints savedEndpoints = D7XServerEndpoints::Current();
    const D7XHttpPolicy::Options savedPolicy = D7XHttpPolicy::Current();
    D7XServerEndpoints endpoints = savedEndpoints;
    // The provider API hosts are pointed at names that only the connectTo entries below resolve,
    // to the loopback server.
    ASSERT_TRUE(endpoints.SetProviderApiHost(D7XServerEndpoints::ProviderApi::X, "x-api.drevix.localhost"));
    ASSERT_TRUE(endpoints.SetProviderApiHost(D7XServerEndpoints::ProviderApi::LINE, "line-api.drevix.localhost"));
    D7XServerEndpoints::SetCurrent(endpoints);
    const QString port = QString::number(server.port());
    D7XHttpPolicy::GlobalInit();
    // Port 443 of both provider names is mapped to the server's loopback port, and the server's CA
    // is trusted.
    ASSERT_TRUE(D7XHttpPolicy::Configure(D7XTest::TrustingOptions(
        server.caFile(), {"x-api.drevix.localhost:443:127.0.0.1:" + port, "line-api.drevix.localhost:443:127.0.0.1:" + port})));

    const struct
    {
        const char* idp;
        bool gzip;
    } cases[] = {{"X", false}, {"LINE", false}, {"X", true}, {"LINE", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.idp) + (c.gzip ? " gzip" : " endless"));
        gzip = c.gzip;
        // The byte count is taken before each case, so the bound is checked per exchange. In the
        // gzip cases the endless answer sends nothing, so the difference is zero.
        const long long sentBefore = endless.Sent();
        D7XOAuth2TokenExchanger exchanger;
        exchanger.SetCodeVerifier(D7XSignIn::MakeCodeVerifier());
        QSignalSpy spy(&exchanger, &D7XOAuth2TokenExchanger::sig_TokenResult);
        ASSERT_TRUE(exchanger.Start(c.idp, QStringLiteral("client"), QStringLiteral("code"), kRedirect));
        ASSERT_TRUE(spy.wait(20000));
        ASSERT_EQ(spy.count(), 1);
        const QList<QVariant> report = spy.takeFirst();
        EXPECT_FALSE(report.at(0).toBool());
        // The failure text must be exactly the capped body's exceeded text, showing the limit and
        // not a network error ended the exchange.
        EXPECT_EQ(report.at(2).toString(), D7XCappedBody().ExceededText()) << report.at(2).toString().left(200).toStdString();
        // Fewer than kBoundedBytes left the endless answer, so the exchange stopped reading soon
        // after the limit.
        EXPECT_LT(endless.Sent() - sentBefore, D7XTest::EndlessAnswer::kBoundedBytes);
    }
    // The saved policy and endpoints are put back so later tests see the process-wide settings
    // they expect.
    D7XHttpPolicy::Configure(savedPolicy);
    D7XServerEndpoints::SetCurrent(savedEndpoints);
}

} // namespace
