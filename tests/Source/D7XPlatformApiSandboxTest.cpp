// The platform client against the real sandbox program, over verified HTTPS.
#include "Source/CommunityResponse.h"
#include "Source/Constants/ApiConstants.h"
#include "Source/D7XHttpPolicy.h"
#include "Source/D7XPlatformApi.h"
#include "Source/D7XRequestEnvelope.h"
#include "Source/D7XServerEndpoints.h"
#include "Source/ServerResponse.h"
#include "tests/Source/NginxServer.h"
#include "tests/support/HttpPolicyTrust.h"
#include "tests/support/SandboxProcess.h"
#include "tests/support/TempFolder.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QUrl>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <csignal>

namespace {

using D7XTest::SandboxProcess;
using HeaderMap = D7XPlatformApi::HeaderMap;

// Test fixture in which each test gets its own freshly started sandbox process. The process's CA
// and connect-to routes are installed into the global HTTP policy before the test body runs.
class PlatformClientSandboxTest : public ::testing::Test
{
protected:
    // `Start` runs before `Trust`, because the CA file and the connect-to entries exist only once
    // the sandbox is up. If `Start` fails, the assertion stops the test and prints the sandbox's
    // output.
    void SetUp() override
    {
        D7XHttpPolicy::GlobalInit();
        ASSERT_TRUE(m_sandbox.Start()) << m_sandbox.output().toStdString();
        // Installs the routes that send the platform and launcher host names to this sandbox's
        // local port.
        Trust(m_sandbox.connectTo());
    }

    // Trusts the sandbox's CA and routes the given connect-to entries.
    void Trust(const QStringList& connectTo)
    {
        // The policy is process-wide. A later `Trust` or `Configure` call in the same test
        // replaces this setup.
        ASSERT_TRUE(D7XHttpPolicy::Configure(D7XTest::TrustingOptions(m_sandbox.caFile(), connectTo)));
    }

    // Returns the newest entry of the sandbox's request log. It returns an empty object when
    // nothing has been recorded, so `.value()` on it yields undefined values instead of indexing
    // an empty array.
    QJsonObject LastRequest() const
    {
        const QJsonArray requests = m_sandbox.Requests();
        return requests.isEmpty() ? QJsonObject() : requests.last().toObject();
    }

    // Owned by the fixture and destroyed with it after each test.
    SandboxProcess m_sandbox;
};

// Checks the sealed round trip end to end: the client seals the body, the sandbox opens it and
// checks the signature, and the sandbox answers with a sealed body that the client opens into
// `plain`.
TEST_F(PlatformClientSandboxTest, EncryptedRequestIsOpenedCheckedAndAnsweredSealed)
{
    const D7XPlatformApi api; // platform mode falls back to SANDBOX
    const QJsonObject object{{QStringLiteral("device_id"), QStringLiteral("D-42")},
                             {QStringLiteral("gpu"), QStringLiteral("하드웨어 \"quoted\"")}};
    HeaderMap answerHeaders;
    QString plain;
    // ASSERT, because the parse and header checks below read the outputs this call fills in.
    ASSERT_TRUE(api.PostEncrypted(api.PlatformUrl(PlatformHost::PROVISION, ApiConstants::PathAddsetInfo), object,
                                  {{QStringLiteral("X-Access-Token"), QStringLiteral("token")}}, &answerHeaders, plain));
    EXPECT_TRUE(api.ParseProvisionAddSetInfo(plain)) << plain.toStdString();
    // A non-empty SIGNATURE header on the answer shows that the sandbox sealed its reply.
    EXPECT_FALSE(D7XPlatformApi::HeaderValue(answerHeaders, QStringLiteral("SIGNATURE")).isEmpty());

    const QJsonObject recorded = LastRequest();
    EXPECT_EQ(recorded.value(QStringLiteral("host_kind")).toString(), QStringLiteral("provision"));
    EXPECT_EQ(recorded.value(QStringLiteral("mode")).toString(), QStringLiteral("SANDBOX"));
    // `envelope_body` is the object the sandbox got after opening the envelope. Equality means it
    // survived the whole path unchanged.
    EXPECT_EQ(recorded.value(QStringLiteral("envelope_body")).toObject(), object);
    EXPECT_FALSE(recorded.contains(QStringLiteral("envelope_error")));
    const QJsonObject headers = recorded.value(QStringLiteral("headers")).toObject();
    EXPECT_EQ(headers.value(QStringLiteral("ISCRYPT")).toString(), QStringLiteral("1"));
    EXPECT_EQ(headers.value(QStringLiteral("X-Access-Token")).toString(), QStringLiteral("token"));
    // The expected signature is recomputed from the same plain body with timestamp "0" and an
    // empty IV. This test expects it to equal the one the client sent.
    EXPECT_EQ(headers.value(QStringLiteral("SIGNATURE")).toString(),
              D7XRequestEnvelope::Seal(D7XRequestEnvelope::PlainBodyText(object), QStringLiteral("0"), {}).signature);
}

// Sends a genuine envelope whose only defect is the SIGNATURE, and checks that the sandbox refuses
// it.
TEST_F(PlatformClientSandboxTest, TamperedRequestIsRefusedInTheClear)
{
    const D7XPlatformApi api;
    const QString plainBody = D7XRequestEnvelope::PlainBodyText({{QStringLiteral("a"), 1}});
    const D7XRequestEnvelope::Sealed sealed = D7XRequestEnvelope::Seal(
        plainBody, D7XRequestEnvelope::CurrentTimestamp(), D7XServerEndpoints::Current().EnvelopeIv());
    // The headers are built by hand rather than through `PostEncrypted`. That way KEY, TIMESTAMP
    // and the cipher text are real, and only SIGNATURE (64 zeros) is wrong.
    const HeaderMap headers{{QStringLiteral("Content-Type"), QStringLiteral("application/json")},
                            {QStringLiteral("ISCRYPT"), QStringLiteral("1")},
                            {QStringLiteral("KEY"), sealed.key},
                            {QStringLiteral("TIMESTAMP"), sealed.timestamp},
                            {QStringLiteral("SIGNATURE"), QString(64, QLatin1Char('0'))}};
    const auto result = api.SendRequest(D7XPlatformApi::POST,
                                        api.PlatformUrl(PlatformHost::PROVISION, ApiConstants::PathAddsetInfo), headers,
                                        sealed.cipherText);
    // The refusal is an HTTP answer, so the transport itself reports no failure.
    ASSERT_FALSE(result.Failed()) << result.error.toStdString();
    // Per the test name, the refusal is answered in the clear, so the add-set-info parse of it
    // fails.
    EXPECT_FALSE(api.ParseProvisionAddSetInfo(QString::fromUtf8(result.body)));
    // The sandbox records why it refused. The text pins the signature check as the cause.
    EXPECT_EQ(LastRequest().value(QStringLiteral("envelope_error")).toString(),
              QStringLiteral("SIGNATURE does not match the body"));
}

// Runs the same four plain requests once per server mode, with the client and launcher modes set
// alike.
TEST_F(PlatformClientSandboxTest, PlainRequestOfEveryHostKindInEveryMode)
{
    for (const char* modeName : {"DEV", "TEST", "SANDBOX", "REAL"}) {
        SCOPED_TRACE(modeName);
        const D7XPlatformApi api(QString::fromLatin1(modeName), QString::fromLatin1(modeName));
        const QString platformMode = ServerModeName(api.zarnMode);

        // The query text is joined to `PathMaintenance` as is. The check below expects the sandbox
        // to record exactly `game_index=42` as the query.
        const auto maintenance = api.SendRequest(
            D7XPlatformApi::GET,
            api.PlatformUrl(PlatformHost::PROVISION, ApiConstants::PathMaintenance + QStringLiteral("game_index=42")),
            {{QStringLiteral("Content-Type"), ApiConstants::ContentTypeJson}, {QStringLiteral("ISCRYPT"), QStringLiteral("0")}},
            QString());
        // Only asks for a JSON object. On failure the transport error is printed.
        EXPECT_TRUE(QJsonDocument::fromJson(maintenance.body).isObject()) << maintenance.error.toStdString();
        QJsonObject recorded = LastRequest();
        EXPECT_EQ(recorded.value(QStringLiteral("query")).toString(), QStringLiteral("game_index=42"));
        EXPECT_EQ(recorded.value(QStringLiteral("mode")).toString(), platformMode);
        EXPECT_EQ(recorded.value(QStringLiteral("method")).toString(), QStringLiteral("GET"));

        const auto banner = api.SendRequest(D7XPlatformApi::POST, api.PlatformUrl(PlatformHost::PROMOTION, ApiConstants::PathBanner),
                                            {{QStringLiteral("Content-Type"), ApiConstants::ContentTypeJson}},
                                            QStringLiteral("{}"));
        EXPECT_TRUE(QJsonDocument::fromJson(banner.body).isObject());
        EXPECT_EQ(LastRequest().value(QStringLiteral("host_kind")).toString(), QStringLiteral("promotion"));

        // The community body is sent pre-formatted, with four-space indentation and a trailing
        // newline, as a literal string.
        const auto urls = api.SendRequest(D7XPlatformApi::POST,
                                          api.PlatformUrl(PlatformHost::COMMUNITY, ApiConstants::PathGetUrlList),
                                          {{QStringLiteral("Content-Type"), ApiConstants::ContentTypeCommunity}},
                                          QStringLiteral("{\n    \"game_index\": 1\n}\n"));
        EXPECT_TRUE(CommunityResponse::Accept(QString::fromUtf8(urls.body), EnvelopePayload::Object).has_value());
        recorded = LastRequest();
        // The sandbox records headers as received, so this pins the literal value of
        // `ContentTypeCommunity`.
        EXPECT_EQ(recorded.value(QStringLiteral("headers")).toObject().value(QStringLiteral("Content-Type")).toString(),
                  QStringLiteral("text/html;charset-utf-8"));

        const auto latest = api.SendRequest(D7XPlatformApi::POST, api.LauncherApiUrl(ApiConstants::PathLauncherLatest),
                                            {{QStringLiteral("Content-Type"), ApiConstants::ContentTypeJson}},
                                            QStringLiteral("{\n    \"private_ip\": \"127.0.0.1\"\n}\n"));
        const auto accepted = ServerResponse::Accept(QString::fromUtf8(latest.body), ServerResponse::Rules::LatestLauncher);
        ASSERT_TRUE(accepted.has_value()) << latest.body.toStdString() << latest.error.toStdString();
        EXPECT_EQ(accepted->DataObject().value(QStringLiteral("version")).toString(), QStringLiteral("0.1.0.29"));
        recorded = LastRequest();
        EXPECT_EQ(recorded.value(QStringLiteral("mode")).toString(), QString::fromLatin1(modeName));
        // When `LauncherApiHost` carries a colon, the expected recorded host is the mode prefix
        // with its first eight characters dropped, followed by the host. Without a colon, it is
        // the host alone.
        EXPECT_EQ(recorded.value(QStringLiteral("host")).toString(), api.LauncherApiHost().contains(QLatin1Char(':'))
                      ? ServerModePrefix(api.launcherMode).mid(8) + api.LauncherApiHost()
                      : api.LauncherApiHost());
    }
}

// Shows that seed files are read on each request and that SetFault entries are keyed by path. A
// `times` count ends an entry, while entries without one last until ClearFaults.
TEST_F(PlatformClientSandboxTest, SeedsAreReadLiveAndFaultsSwitchPerPath)
{
    const D7XPlatformApi api(QStringLiteral("REAL"), QStringLiteral("REAL"));
    const QString url = api.LauncherApiUrl(ApiConstants::PathLauncherLatest);
    // The seed is overwritten while the sandbox runs, and the next request sees the new version
    // without a restart.
    QFile seed(m_sandbox.seedFolder() + QStringLiteral("/launcher-latest.json"));
    ASSERT_TRUE(seed.open(QIODevice::WriteOnly | QIODevice::Truncate));
    seed.write(R"({"version": "9.9.9.9", "is_in_review_ip": true})");
    seed.close();
    auto latest = api.SendRequest(D7XPlatformApi::POST, url, {}, QStringLiteral("{}"));
    auto accepted = ServerResponse::Accept(QString::fromUtf8(latest.body), ServerResponse::Rules::LatestLauncher);
    ASSERT_TRUE(accepted.has_value());
    EXPECT_EQ(accepted->DataObject().value(QStringLiteral("version")).toString(), QStringLiteral("9.9.9.9"));

    // A one-shot entry: `times` 1 makes only the next request to this path get 503 "busy".
    ASSERT_TRUE(m_sandbox.SetFault({{QStringLiteral("path"), QStringLiteral("/api/launcher/latest")},
                                    {QStringLiteral("status"), 503},
                                    {QStringLiteral("body"), QStringLiteral("busy")},
                                    {QStringLiteral("times"), 1}}));
    latest = api.SendRequest(D7XPlatformApi::POST, url, {}, QStringLiteral("{}"));
    EXPECT_FALSE(latest.Failed()); // the status is not the transport's business
    // The body comes back raw, so `ServerResponse::Accept` would not be satisfied by it.
    EXPECT_EQ(latest.body, QByteArray("busy"));
    // With the single use spent, the path answers from its seed again.
    latest = api.SendRequest(D7XPlatformApi::POST, url, {}, QStringLiteral("{}"));
    EXPECT_TRUE(ServerResponse::Accept(QString::fromUtf8(latest.body), ServerResponse::Rules::LatestLauncher).has_value());

    // A `drop` entry limited to the launcher-api host, with no `times`. It stays in force until
    // ClearFaults.
    ASSERT_TRUE(m_sandbox.SetFault({{QStringLiteral("path"), QStringLiteral("/api/launcher/latest")},
                                    {QStringLiteral("host"), QStringLiteral("launcher-api")},
                                    {QStringLiteral("drop"), true}}));
    latest = api.SendRequest(D7XPlatformApi::POST, url, {}, QStringLiteral("{}"));
    // A dropped connection surfaces as a transport error with the "curl error: " prefix and an
    // empty body.
    EXPECT_TRUE(latest.error.startsWith(QStringLiteral("curl error: "))) << latest.error.toStdString();
    EXPECT_TRUE(latest.body.isEmpty());
    ASSERT_TRUE(m_sandbox.ClearFaults());
    // Once the entries are cleared, the same request goes through again.
    EXPECT_FALSE(api.SendRequest(D7XPlatformApi::POST, url, {}, QStringLiteral("{}")).Failed());
}

// Covers three kinds of refusal, each answered as JSON carrying a `result_code`: an unknown host
// name (421), an unknown path (404) and a wrong method (405).
TEST_F(PlatformClientSandboxTest, UnknownHostsAndPathsAreAnsweredAsErrors)
{
    // A name the certificate holds but no sandbox host kind plays.
    QStringList connectTo = m_sandbox.connectTo();
    // Routes localhost:443 to the sandbox's port, added after the sandbox's own entries.
    connectTo << QStringLiteral("localhost:443:127.0.0.1:%1").arg(m_sandbox.port());
    // Reconfigures the global policy with the extended list. The CA stays the same.
    Trust(connectTo);
    const D7XPlatformApi api;
    const auto unknownHost = api.SendRequest(D7XPlatformApi::GET, QStringLiteral("https://localhost/api/maintenance"), {}, QString());
    ASSERT_FALSE(unknownHost.Failed()) << unknownHost.error.toStdString();
    // The misdirected request still gets an answer, so the 421 is read from the JSON body and not
    // from a transport error.
    EXPECT_EQ(QJsonDocument::fromJson(unknownHost.body).object().value(QStringLiteral("result_code")).toInt(), 421);
    // No host kind matched, so the log entry carries an empty `host_kind`.
    EXPECT_TRUE(LastRequest().value(QStringLiteral("host_kind")).toString().isEmpty());

    // A path the AUTH host does not serve gets 404.
    const auto unknownPath = api.SendRequest(D7XPlatformApi::GET, api.PlatformUrl(PlatformHost::AUTH, QStringLiteral("/nothing")), {}, QString());
    EXPECT_EQ(QJsonDocument::fromJson(unknownPath.body).object().value(QStringLiteral("result_code")).toInt(), 404);
    // The launcher API's route is a POST; a GET of it is refused as such.
    const auto wrongMethod = api.SendRequest(D7XPlatformApi::GET, api.LauncherApiUrl(ApiConstants::PathLauncherLatest), {}, QString());
    EXPECT_EQ(QJsonDocument::fromJson(wrongMethod.body).object().value(QStringLiteral("result_code")).toInt(), 405);
    // The 405 is still recorded under the launcher-api host kind, so the host was recognized
    // before the method was refused.
    EXPECT_EQ(LastRequest().value(QStringLiteral("host_kind")).toString(), QStringLiteral("launcher-api"));
}

// A second sandbox has its own CA. Routing to it while trusting only the first CA must fail the
// TLS verification.
TEST_F(PlatformClientSandboxTest, AnotherSandboxesCertificateIsRefused)
{
    SandboxProcess other;
    ASSERT_TRUE(other.Start()) << other.output().toStdString();
    Trust(other.connectTo()); // routes to the other sandbox, trusts only the first one's CA
    const D7XPlatformApi api;
    const auto result = api.SendRequest(D7XPlatformApi::POST, api.LauncherApiUrl(ApiConstants::PathLauncherLatest), {},
                                        QStringLiteral("{}"));
    // The failed verification is reported as a transport error.
    EXPECT_TRUE(result.error.startsWith(QStringLiteral("curl error: "))) << result.error.toStdString();
    // Nothing reached the other sandbox's request log, because the handshake ended before any HTTP
    // request was sent.
    EXPECT_TRUE(other.Requests().isEmpty());
}

// Restarts the sandbox on the same state folder. The CA file must come back byte for byte, while
// the server certificate must be issued anew.
TEST_F(PlatformClientSandboxTest, RestartKeepsTheCaAndSignsANewServerCertificate)
{
    // Both files are read before `Stop`, so the comparison is against the first run's contents.
    QFile ca(m_sandbox.caFile());
    ASSERT_TRUE(ca.open(QIODevice::ReadOnly));
    const QByteArray caBefore = ca.readAll();
    ca.close();
    QFile server(m_sandbox.serverCertificateFile());
    ASSERT_TRUE(server.open(QIODevice::ReadOnly));
    const QByteArray serverBefore = server.readAll();
    server.close();
    // Stopped before the second process starts on the same state folder.
    m_sandbox.Stop();

    SandboxProcess again;
    // Passing the first run's state folder makes the new process reuse the stored CA.
    ASSERT_TRUE(again.Start(m_sandbox.stateFolder())) << again.output().toStdString();
    // The same `QFile` objects are reopened; they still name the same paths.
    ASSERT_TRUE(ca.open(QIODevice::ReadOnly));
    EXPECT_EQ(ca.readAll(), caBefore);
    ASSERT_TRUE(server.open(QIODevice::ReadOnly));
    EXPECT_NE(server.readAll(), serverBefore);

    // The restarted process's own connect-to entries are used.
    Trust(again.connectTo());
    const D7XPlatformApi api;
    // Success means the new server certificate verifies against the kept CA.
    EXPECT_FALSE(api.SendRequest(D7XPlatformApi::POST, api.LauncherApiUrl(ApiConstants::PathLauncherLatest), {},
                                 QStringLiteral("{}")).Failed());
}

// HTTP/2 sends every header name in lower case: the envelope must still open.
// nginx speaks HTTP/2 to the client and passes the requests on to the sandbox.
TEST_F(PlatformClientSandboxTest, EnvelopeOverHttp2)
{
    // Holds nginx's files for the duration of the test.
    D7XTest::TempFolder root;
    D7XTest::NginxServer::Options options;
    options.http2 = true;
    // nginx forwards everything to the sandbox's port and keeps the client's Host header. It
    // verifies the sandbox against the sandbox's CA under the name localhost. %1 is the sandbox
    // port and %2 is the CA file.
    options.serverDirectives = QStringLiteral(
        "location / {\n"
        "      proxy_pass https://127.0.0.1:%1;\n"
        "      proxy_set_header Host $http_host;\n"
        "      proxy_ssl_verify on;\n      proxy_ssl_trusted_certificate %2;\n      proxy_ssl_name localhost;\n"
        "    }")
                                   .arg(m_sandbox.port())
                                   .arg(m_sandbox.caFile());
    D7XTest::NginxServer proxy(root.path(), options);
    ASSERT_TRUE(proxy.Start()) << proxy.ErrorLog().toStdString();
    QStringList throughProxy;
    // Each entry is a copy, so `replace` rewrites only that copy's trailing port to nginx's port.
    // `m_sandbox`'s list is left unchanged.
    for (QString entry : m_sandbox.connectTo())
        throughProxy << entry.replace(QRegularExpression(QStringLiteral(":\\d+$")), QStringLiteral(":%1").arg(proxy.port()));
    // The client now trusts nginx's CA. The sandbox's CA is used only by nginx upstream.
    ASSERT_TRUE(D7XHttpPolicy::Configure(D7XTest::TrustingOptions(proxy.caFile(), throughProxy)));

    const D7XPlatformApi api(QStringLiteral("TEST"), QStringLiteral("TEST"));
    HeaderMap answerHeaders;
    QString plain;
    ASSERT_TRUE(api.PostEncrypted(api.PlatformUrl(PlatformHost::PROVISION, ApiConstants::PathAddsetInfo),
                                  {{QStringLiteral("n"), 1}}, {}, &answerHeaders, plain));
    // A lower-case `timestamp` header in the answer shows that the exchange really ran over
    // HTTP/2.
    EXPECT_TRUE(answerHeaders.contains(QStringLiteral("timestamp"))) << "the answer did not come over HTTP/2";
    EXPECT_FALSE(answerHeaders.contains(QStringLiteral("TIMESTAMP")));
    EXPECT_TRUE(api.ParseProvisionAddSetInfo(plain)) << plain.toStdString();
    // The sandbox saw the TEST mode even through the proxy.
    EXPECT_EQ(LastRequest().value(QStringLiteral("mode")).toString(), QStringLiteral("TEST"));
}

} // namespace

namespace {

// A request body past the sandbox's bound is refused before it is read into
// memory or the request log; the sandbox keeps serving.
TEST_F(PlatformClientSandboxTest, OversizedRequestBodyIsRefusedAndNotRecorded)
{
    const D7XPlatformApi api(QStringLiteral("TEST"), QStringLiteral("TEST"));
    const QString url = api.PlatformUrl(PlatformHost::PROMOTION, ApiConstants::PathBanner);
    const HeaderMap headers = {{QStringLiteral("Content-Type"), ApiConstants::ContentTypeJson}};
    ASSERT_TRUE(m_sandbox.ClearRequests());
    // 16 * 1024 * 1024 + 1 = 16,777,217 ASCII characters. That is one byte past the sandbox's 16
    // MiB bound once encoded as UTF-8.
    const auto tooBig = api.SendRequest(D7XPlatformApi::POST, url, headers, QString(16 * 1024 * 1024 + 1, QLatin1Char('x')));
    // Refused with HTTP 413. `status` is checked rather than `Failed()`.
    EXPECT_EQ(tooBig.status, 413) << tooBig.error.toStdString();
    EXPECT_TRUE(m_sandbox.Requests().isEmpty());

    const auto small = api.SendRequest(D7XPlatformApi::POST, url, headers, QStringLiteral("{}"));
    EXPECT_EQ(small.status, 200) << small.error.toStdString();
    // Exactly one entry: the small request. This shows the refused one was never logged.
    EXPECT_EQ(m_sandbox.Requests().size(), 1);
}

// Past its bound the request log drops the oldest requests, in memory and on disk.
TEST(SandboxRequestLogTest, KeepsTheNewestRequestsWithinItsBound)
{
    // No fixture here. The sandbox is started with an extra argument, and trust is set up through
    // `TrustSandbox`.
    SandboxProcess sandbox;
    // Caps the request log at three entries.
    ASSERT_TRUE(sandbox.Start(QString(), {QStringLiteral("--request-log-limit"), QStringLiteral("3")}))
        << sandbox.output().toStdString();
    ASSERT_TRUE(D7XTest::TrustSandbox(sandbox));
    const D7XPlatformApi api(QStringLiteral("TEST"), QStringLiteral("TEST"));
    // Five requests, numbered 1 to 5 in their query, so the survivors can be identified.
    for (int i = 1; i <= 5; ++i) {
        const auto answer = api.SendRequest(
            D7XPlatformApi::GET,
            api.PlatformUrl(PlatformHost::PROVISION, ApiConstants::PathMaintenance + QStringLiteral("game_index=%1").arg(i)),
            {}, QString());
        ASSERT_FALSE(answer.Failed()) << answer.error.toStdString();
    }
    const QJsonArray kept = sandbox.Requests();
    // Only the last three remain: `kept[i]` carries `game_index=i+3`, that is 3, 4 and 5.
    ASSERT_EQ(kept.size(), 3);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(kept[i].toObject().value(QStringLiteral("query")).toString(), QStringLiteral("game_index=%1").arg(i + 3));

    QFile log(sandbox.stateFolder() + QStringLiteral("/requests.jsonl"));
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    // At most three lines remain in the live log file. The `.old` file beside it shows that older
    // lines were moved out on disk.
    EXPECT_LE(log.readAll().count('\n'), 3);
    EXPECT_TRUE(QFileInfo::exists(log.fileName() + QStringLiteral(".old")));
}

// HTTP spoken by hand over a verified TLS connection to the sandbox, for what
// the programs' own clients never send: a chunked body, one that trickles in.
class HandMadeRequest
{
public:
    HandMadeRequest(const SandboxProcess& sandbox, const QUrl& address) : m_address(address)
    {
        QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
        configuration.addCaCertificates(QSslCertificate::fromPath(sandbox.caFile()));
        m_socket.setSslConfiguration(configuration);
        m_socket.connectToHostEncrypted(QStringLiteral("127.0.0.1"), static_cast<quint16>(sandbox.port()),
                                        address.host());
    }

    // The request line and headers of a chunked POST.
    bool StartChunkedPost()
    {
        // Waits up to 15 s for the handshake. It then sends the request line and headers with
        // `Transfer-Encoding: chunked` and no Content-Length.
        return m_socket.waitForEncrypted(15000) &&
               Send("POST " + m_address.path(QUrl::FullyEncoded).toUtf8() + " HTTP/1.1\r\nHost: " +
                    m_address.host().toUtf8() +
                    "\r\nContent-Type: application/json\r\nTransfer-Encoding: chunked\r\n\r\n");
    }
    // Writes the chunk size in hex on its own line, then the data. For example, 16,777,217 bytes
    // gives "1000001\r\n".
    bool SendChunk(const QByteArray& data)
    {
        if (!Send(QByteArray::number(data.size(), 16) + "\r\n"))
            return false;
        // In slices: the socket encrypts all it is given before it sends a
        // byte, and a loaded machine must not make the server wait for seconds.
        constexpr qsizetype kSlice = 256 * 1024;
        // With 256 KiB slices, a 16 MiB + 1 byte chunk goes out in 65 writes: 64 full slices and
        // one single byte.
        for (qsizetype at = 0; at < data.size(); at += kSlice) {
            if (!Send(data.mid(at, kSlice)))
                return false;
        }
        return true;
    }
    // Blocks until everything is written. It returns false when one 15 s wait passes with no
    // progress.
    bool Send(const QByteArray& bytes)
    {
        m_socket.write(bytes);
        while (m_socket.bytesToWrite() > 0) {
            if (!m_socket.waitForBytesWritten(15000))
                return false;
        }
        return true;
    }
    // The status line of the answer, once it has come (at most `timeoutMs`).
    QByteArray StatusLine(int timeoutMs)
    {
        // Collects bytes into `m_received` until a CRLF arrives or `timeoutMs` passes. It polls in
        // 200 ms steps and stops early if the connection closes with nothing left to read.
        QElapsedTimer clock;
        clock.start();
        while (!m_received.contains("\r\n") && clock.elapsed() < timeoutMs) {
            if (m_socket.waitForReadyRead(200) || m_socket.bytesAvailable() > 0)
                m_received += m_socket.readAll();
            else if (m_socket.state() != QAbstractSocket::ConnectedState)
                break;
        }
        // Returns the text before the first CRLF, without the CRLF itself.
        return m_received.left(m_received.indexOf("\r\n"));
    }

private:
    // Source of both the request path and the Host header.
    QUrl m_address;
    QSslSocket m_socket;
    // Kept across calls, so bytes read by one `StatusLine` call are not lost.
    QByteArray m_received;
};

// The sandbox's bound on request bodies holds for a chunked body too: it
// stops reading once the body passes the bound and answers 413, and it keeps
// serving; the refused request is not recorded.
TEST(SandboxRequestBodyTest, ChunkedBodyPastTheBoundIsRefused)
{
    D7XHttpPolicy::GlobalInit();
    SandboxProcess sandbox;
    ASSERT_TRUE(sandbox.Start()) << sandbox.output().toStdString();
    const D7XPlatformApi api(QStringLiteral("TEST"), QStringLiteral("TEST"));
    const QUrl address(api.PlatformUrl(PlatformHost::PROMOTION, ApiConstants::PathBanner));

    // Bypasses the client so that a chunked body can be sent.
    HandMadeRequest request(sandbox, address);
    ASSERT_TRUE(request.StartChunkedPost());
    // Exactly one byte past the bound, and nothing after it: the answer must
    // come without the body ever ending.
    ASSERT_TRUE(request.SendChunk(QByteArray(16 * 1024 * 1024 + 1, ' ')));
    // Waits up to 30 s, although the body never ends.
    const QByteArray status = request.StatusLine(30000);
    EXPECT_TRUE(status.startsWith("HTTP/1.1 413 ")) << status.toStdString();

    // Trust is set up only now, because the hand-made request carried its own CA.
    ASSERT_TRUE(D7XTest::TrustSandbox(sandbox));
    const auto small = api.SendRequest(D7XPlatformApi::POST, address.toString(),
                                       {{QStringLiteral("Content-Type"), ApiConstants::ContentTypeJson}}, QStringLiteral("{}"));
    EXPECT_EQ(small.status, 200) << small.error.toStdString();
    // One entry, the small request. The refused chunked request was not recorded.
    EXPECT_EQ(sandbox.Requests().size(), 1);
}

// A request whose body keeps trickling in does not keep a stopped sandbox
// running.
TEST(SandboxRequestBodyTest, StopsOnSigtermWhileABodyTricklesIn)
{
    // Without the fixture, the sandbox and the HTTP setup are prepared here.
    D7XHttpPolicy::GlobalInit();
    SandboxProcess sandbox;
    ASSERT_TRUE(sandbox.Start()) << sandbox.output().toStdString();
    const D7XPlatformApi api(QStringLiteral("TEST"), QStringLiteral("TEST"));
    HandMadeRequest request(sandbox, QUrl(api.PlatformUrl(PlatformHost::PROMOTION, ApiConstants::PathBanner)));
    ASSERT_TRUE(request.StartChunkedPost());
    // An opening brace starts a body that is never completed.
    ASSERT_TRUE(request.SendChunk("{"));
    // SIGTERM is sent while the request body is still open.
    ASSERT_EQ(::kill(static_cast<pid_t>(sandbox.processId()), SIGTERM), 0);
    // The client goes on sending a byte now and then for far longer than a
    // stop may take; the sandbox ends all the same.
    bool ended = false;
    // Up to 200 rounds of a one-byte chunk followed by a 100 ms wait for the process to end. The
    // send's result is ignored, since sending stops working once the sandbox is gone.
    for (int round = 0; round < 200 && !ended; ++round) {
        request.SendChunk(" ");
        ended = sandbox.WaitForEnd(100);
    }
    EXPECT_TRUE(ended);
}

} // namespace
