/*
 * Exercises D7XPlatformApi's HTTP transport against a real loopback TLS server. The tests cover
 * the answer size cap, passing status codes through unjudged, GET dropping its body, the progress
 * and abort callbacks, header line parsing, TLS and connection failures, and the encrypted
 * envelope exchange. SetUp registers every route before starting the server, then adds the
 * server's CA file to the global HTTP policy so the loopback certificate verifies. The /envelope
 * handler shares state with the test bodies: the answer style, whether the request opened, and a
 * copy of the last request headers. This state is held in atomics and a mutex-guarded map.
 */
#include "Source/D7XPlatformApi.h"

#include "Source/D7XCappedBody.h"
#include "Source/D7XHttpPolicy.h"
#include "Source/D7XRequestEnvelope.h"
#include "Source/D7XServerEndpoints.h"
#include "tests/support/EndlessAnswer.h"
#include "tests/support/LoopbackTlsServer.h"
#include "tests/support/TempFolder.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <mutex>
#include <string>

namespace {

using D7XTest::LoopbackTlsServer;
using Envelope = D7XRequestEnvelope;
using HeaderMap = D7XPlatformApi::HeaderMap;

// How the test server's /envelope answer carries its time stamp and signature.
enum class AnswerStyle { UpperCaseHeaders, LowerCaseHeaders, NoTimestamp, ForeignSignature, PlainJson };

class PlatformTransportTest : public ::testing::Test
{
protected:
    // GlobalInit runs before Configure. The CA file is passed as an extra trust source, so a
    // server with certificates from another CA is still refused.
    void SetUp() override
    {
        D7XHttpPolicy::GlobalInit();
        httplib::SSLServer& server = m_server.server();
        server.Get("/json500", [](const httplib::Request&, httplib::Response& response) {
            response.status = 500;
            response.set_content(R"({"result_code":500})", "application/json");
        });
        server.Get("/big", [](const httplib::Request&, httplib::Response& response) {
            // 200000 bytes is the exact total that the progress test expects as the last received
            // count.
            response.set_content(std::string(200000, 'x'), "application/octet-stream");
        });
        server.Get("/endless", [this](const httplib::Request&, httplib::Response& response) {
            m_endless.Provide(response);
        });
        server.Get("/declared-too-big", [](const httplib::Request&, httplib::Response& response) {
            // One byte over the API answer limit, sent whole with a stated length. The capped path
            // must refuse it, while a sink must receive every byte.
            response.set_content(std::string(D7XCappedBody::kApiAnswerLimitBytes + 1, ' '), "application/json");
        });
        server.Get("/echo", [](const httplib::Request& request, httplib::Response& response) {
            // Answers with the method and whatever body arrived, so a GET that sent no body reads
            // back as "GET:".
            response.set_content(request.method + ":" + request.body, "text/plain");
        });
        server.Post("/echo", [](const httplib::Request& request, httplib::Response& response) {
            // Echoes Content-Type as well, to show that caller-supplied headers reach the server.
            response.set_content(request.method + ":" + request.get_header_value("Content-Type") + ":" + request.body,
                                 "text/plain");
        });
        server.Post("/envelope", [this](const httplib::Request& request, httplib::Response& response) {
            AnswerEnvelope(request, response);
        });
        ASSERT_TRUE(m_server.Start());
        D7XHttpPolicy::Options options;
        options.extraCaFile = m_server.caFile();
        ASSERT_TRUE(D7XHttpPolicy::Configure(options));
    }

    // Opens the request as the platform hosts do and answers {"echo": <request>}.
    void AnswerEnvelope(const httplib::Request& request, httplib::Response& response)
    {
        {
            // The server's own request log is written after the answer has
            // gone out; keep the headers before answering.
            std::lock_guard lock(m_mutex);
            m_lastHeaders = request.headers;
        }
        // The request's own TIMESTAMP header drives decryption. m_requestOpened becomes true only
        // when the body opens to non-empty text, its SIGNATURE matches that text, and KEY equals
        // KeyText of the same timestamp.
        const QString timestamp = QString::fromStdString(request.get_header_value("TIMESTAMP"));
        const QString plain = Envelope::Open(QString::fromStdString(request.body), timestamp, m_iv);
        m_requestOpened = !plain.isEmpty() &&
            Envelope::SignatureMatches(plain, QString::fromStdString(request.get_header_value("SIGNATURE"))) &&
            request.get_header_value("KEY") == Envelope::KeyText(timestamp).toStdString();
        QJsonObject answer{{QStringLiteral("result_code"), 0}, {QStringLiteral("result_msg"), QStringLiteral("SUCCESS")},
                           {QStringLiteral("data"), QJsonDocument::fromJson(plain.toUtf8()).object()}};
        const QString answerText = Envelope::PlainBodyText(answer);
        // PlainJson answers unencrypted, standing for an error page that the client must fail to
        // open.
        if (m_style == AnswerStyle::PlainJson) {
            response.set_content(answerText.toStdString(), "application/json");
            return;
        }
        // The answer is sealed under a fixed timestamp of its own. That timestamp travels in the
        // TIMESTAMP header unless the style is NoTimestamp.
        const Envelope::Sealed sealed = Envelope::Seal(answerText, QStringLiteral("1765600000999"), m_iv);
        const bool lower = m_style == AnswerStyle::LowerCaseHeaders;
        if (m_style != AnswerStyle::NoTimestamp)
            response.set_header(lower ? "timestamp" : "TIMESTAMP", sealed.timestamp.toStdString());
        response.set_header(lower ? "signature" : "SIGNATURE",
                            m_style == AnswerStyle::ForeignSignature ? std::string(64, 'a') : sealed.signature.toStdString());
        response.set_content(sealed.cipherText.toStdString(), "text/plain");
    }

    QString Url(const char* path) const { return m_server.baseUrl() + QLatin1String(path); }

    D7XTest::EndlessAnswer m_endless; // outlives the server that serves it
    LoopbackTlsServer m_server;
    // Open and Seal in the handler both use this IV, so the exchange only works if the client uses
    // the same one.
    const QByteArray m_iv = D7XServerEndpoints::Current().EnvelopeIv();
    // Written by the test thread and read inside the server handler, hence atomic.
    std::atomic<AnswerStyle> m_style{AnswerStyle::UpperCaseHeaders};
    std::atomic<bool> m_requestOpened{false};
    std::mutex m_mutex;
    httplib::Headers m_lastHeaders;
    D7XPlatformApi m_api;
};

// An answer that never ends, or one larger than any API answer, fails the
// request once the limit is passed instead of growing in memory; a caller
// that streams the body through a sink decides for itself.
TEST_F(PlatformTransportTest, AnswersLargerThanTheLimitFailTheRequest)
{
    // A const instance shows that SendRequest needs no mutable state.
    const D7XPlatformApi api;
    const D7XPlatformApi::RequestResult endless = api.SendRequest(D7XPlatformApi::GET, Url("/endless"), {}, QString());
    EXPECT_TRUE(endless.Failed());
    EXPECT_TRUE(endless.body.isEmpty());
    // The error names the limit in bytes. Fewer than kBoundedBytes sent proves the client stopped
    // reading rather than draining the stream.
    EXPECT_TRUE(endless.error.contains(QString::number(D7XCappedBody::kApiAnswerLimitBytes))) << endless.error.toStdString();
    EXPECT_LT(m_endless.Sent(), D7XTest::EndlessAnswer::kBoundedBytes);

    const D7XPlatformApi::RequestResult declared =
        api.SendRequest(D7XPlatformApi::GET, Url("/declared-too-big"), {}, QString());
    EXPECT_TRUE(declared.Failed());
    EXPECT_TRUE(declared.body.isEmpty());

    // With a sink as the last argument the cap no longer applies: the sink is handed all limit + 1
    // bytes and the request succeeds.
    qint64 streamed = 0;
    const D7XPlatformApi::RequestResult sunk =
        api.SendRequest(D7XPlatformApi::GET, Url("/declared-too-big"), {}, QString(), nullptr, {}, {},
                        [&](const char*, std::size_t size) {
                            streamed += static_cast<qint64>(size);
                            return true;
                        });
    EXPECT_FALSE(sunk.Failed()) << sunk.error.toStdString();
    EXPECT_EQ(streamed, D7XCappedBody::kApiAnswerLimitBytes + 1);
}

TEST_F(PlatformTransportTest, StatusIsNotJudgedAndGetSendsNoBody)
{
    // A 500 status is not an error at this layer. The JSON body is returned as-is for the caller
    // to judge.
    const auto error = m_api.SendRequest(D7XPlatformApi::GET, Url("/json500"), {}, QString());
    EXPECT_TRUE(error.error.isEmpty());
    EXPECT_EQ(error.body, QByteArray(R"({"result_code":500})"));

    // The "ignored" body is dropped for GET, as the echo shows.
    const auto get = m_api.SendRequest(D7XPlatformApi::GET, Url("/echo"), {}, QStringLiteral("ignored"));
    EXPECT_EQ(get.body, QByteArray("GET:"));
    const auto post = m_api.SendRequest(D7XPlatformApi::POST, Url("/echo"),
                                        {{QStringLiteral("Content-Type"), QStringLiteral("application/json")}},
                                        QStringLiteral("{\"ü\":1}"));
    EXPECT_EQ(post.body, QStringLiteral("POST:application/json:{\"ü\":1}").toUtf8());
}

TEST_F(PlatformTransportTest, ProgressNeedsBothCallablesAndCanAbort)
{
    int reports = 0;
    std::int64_t lastReceived = 0;
    auto onProgress = [&](std::int64_t received, std::int64_t) {
        ++reports;
        lastReceived = received;
    };
    // A progress callable without the continue callable produces no reports at all.
    auto onlyProgress = m_api.SendRequest(D7XPlatformApi::GET, Url("/big"), {}, QString(), nullptr, {}, onProgress);
    EXPECT_FALSE(onlyProgress.Failed());
    EXPECT_EQ(reports, 0);

    // With both callables set, reports arrive and the last one equals the full 200000 bytes.
    auto both = m_api.SendRequest(D7XPlatformApi::GET, Url("/big"), {}, QString(), nullptr, [] { return true; },
                                  onProgress);
    EXPECT_FALSE(both.Failed());
    EXPECT_GT(reports, 0);
    EXPECT_EQ(lastReceived, 200000);

    // A continue callable returning false aborts the transfer. The result is a curl error and an
    // empty body.
    auto aborted = m_api.SendRequest(D7XPlatformApi::GET, Url("/big"), {}, QString(), nullptr, [] { return false; },
                                     onProgress);
    EXPECT_TRUE(aborted.error.startsWith(QStringLiteral("curl error: "))) << aborted.error.toStdString();
    EXPECT_TRUE(aborted.body.isEmpty());
}

TEST_F(PlatformTransportTest, HeaderLinesAreTrimmedAndLaterOnesWin)
{
    HeaderMap map;
    auto feed = [&map](const char* line) {
        std::string text(line);
        // Called the way curl calls a header callback, with size 1 and count equal to the line
        // length. Returning anything but that byte count would make curl abort.
        EXPECT_EQ(D7XPlatformApi::OnCurlHeader(text.data(), 1, text.size(), &map), text.size());
    };
    // Status lines, the blank line and ":no-name" add nothing to the map. The X-Trace value from
    // the 100 Continue block is later replaced by the final block's "second", with name and value
    // trimmed of blanks.
    feed("HTTP/1.1 100 Continue\r\n");
    feed("  X-Trace  :   first value \r\n");
    feed("\r\n");
    feed(":no-name\r\n");
    feed("HTTP/1.1 200 OK\r\n");
    feed("X-Trace: second\r\n");
    feed("timestamp: 17\r\n");
    // Two entries remain: X-Trace and timestamp.
    EXPECT_EQ(map.size(), 2);
    EXPECT_EQ(map.value(QStringLiteral("X-Trace")), QStringLiteral("second"));
    // HeaderValue ignores case, so TIMESTAMP finds the lower-case entry. An absent name yields an
    // empty string.
    EXPECT_EQ(D7XPlatformApi::HeaderValue(map, QStringLiteral("TIMESTAMP")), QStringLiteral("17"));
    EXPECT_TRUE(D7XPlatformApi::HeaderValue(map, QStringLiteral("SIGNATURE")).isEmpty());
}

TEST_F(PlatformTransportTest, PeersFromAnotherCaAndDeadPortsFail)
{
    D7XTest::TempFolder folder;
    // Certificates from a CA the policy was never given, so the TLS handshake must fail before any
    // body is read.
    LoopbackTlsServer foreign(D7XTest::MakeForeignCertificates(folder.filePath(QStringLiteral("foreign"))));
    foreign.server().Get("/echo", [](const httplib::Request&, httplib::Response& response) {
        response.set_content("should not be read", "text/plain");
    });
    ASSERT_TRUE(foreign.Start());
    const auto refused = m_api.SendRequest(D7XPlatformApi::GET, foreign.baseUrl() + QStringLiteral("/echo"), {}, QString());
    EXPECT_TRUE(refused.error.startsWith(QStringLiteral("curl error: "))) << refused.error.toStdString();
    EXPECT_TRUE(refused.body.isEmpty());

    // The port of the stopped server is reused, so nothing listens there and the exact connect
    // error can be checked.
    const int deadPort = foreign.port();
    foreign.Stop();
    const auto dead = m_api.SendRequest(D7XPlatformApi::GET, QStringLiteral("https://localhost:%1/").arg(deadPort), {},
                                        QString());
    EXPECT_EQ(dead.error, QStringLiteral("curl error: Couldn't connect to server"));
}

TEST_F(PlatformTransportTest, EncryptedExchangeOpensAnswersWhateverTheHeaderCase)
{
    const QJsonObject object{{QStringLiteral("device_id"), QStringLiteral("D-1")}, {QStringLiteral("n"), 3}};
    const HeaderMap extra{{QStringLiteral("Authorization"), QStringLiteral("Bearer abc")},
                          {QStringLiteral("X-Access-Token"), QStringLiteral("tok")}};
    for (AnswerStyle style : {AnswerStyle::UpperCaseHeaders, AnswerStyle::LowerCaseHeaders}) {
        m_style = style;
        // Reset each round, so a true left over from the previous style cannot pass this one.
        m_requestOpened = false;
        HeaderMap answerHeaders;
        QString plain;
        ASSERT_TRUE(m_api.PostEncrypted(Url("/envelope"), object, extra, &answerHeaders, plain));
        EXPECT_TRUE(m_requestOpened);
        const auto response = QJsonDocument::fromJson(plain.toUtf8()).object();
        EXPECT_EQ(response.value(QStringLiteral("data")).toObject(), object);
        // A mixed-case lookup finds the header whichever case the server sent.
        EXPECT_FALSE(D7XPlatformApi::HeaderValue(answerHeaders, QStringLiteral("Timestamp")).isEmpty());
    }
    // The handler writes m_lastHeaders, so it is read under the same mutex.
    std::lock_guard lock(m_mutex);
    // The request must carry ISCRYPT 1, both caller headers, and a JSON content type.
    for (const auto& [name, value] : std::map<std::string, std::string>{{"ISCRYPT", "1"},
                                                                       {"Authorization", "Bearer abc"},
                                                                       {"X-Access-Token", "tok"},
                                                                       {"Content-Type", "application/json"}}) {
        const auto found = m_lastHeaders.find(name);
        ASSERT_NE(found, m_lastHeaders.end()) << name;
        EXPECT_EQ(found->second, value);
    }
}

// The answer's SIGNATURE is not the client's to judge: whatever the platform
// puts there, an answer that opens is taken.
TEST_F(PlatformTransportTest, EncryptedAnswerWithAForeignSignatureIsAccepted)
{
    const QJsonObject object{{QStringLiteral("a"), 1}};
    m_style = AnswerStyle::ForeignSignature;
    QString plain;
    // A null header map is accepted when the caller does not need the answer's headers.
    ASSERT_TRUE(m_api.PostEncrypted(Url("/envelope"), object, {}, nullptr, plain));
    EXPECT_EQ(QJsonDocument::fromJson(plain.toUtf8()).object().value(QStringLiteral("data")).toObject(), object);
}

TEST_F(PlatformTransportTest, EncryptedExchangeRefusesWhatDoesNotOpen)
{
    const QJsonObject object{{QStringLiteral("a"), 1}};
    QString plain = QStringLiteral("untouched");

    m_style = AnswerStyle::NoTimestamp; // obtained, but opens to nothing
    // The exchange itself succeeded, so PostEncrypted returns true. The answer cannot be opened
    // without its timestamp, so plain is cleared.
    EXPECT_TRUE(m_api.PostEncrypted(Url("/envelope"), object, {}, nullptr, plain));
    EXPECT_TRUE(plain.isEmpty());

    m_style = AnswerStyle::PlainJson; // an unencrypted error page opens to nothing too
    plain = QStringLiteral("untouched");
    EXPECT_TRUE(m_api.PostEncrypted(Url("/envelope"), object, {}, nullptr, plain));
    EXPECT_TRUE(plain.isEmpty());

    // A transport failure is no answer: nothing is handed to the decryptor.
    plain = QStringLiteral("untouched");
    const int port = m_server.port();
    m_server.Stop();
    // With the server stopped, the call returns false and plain keeps its earlier value.
    EXPECT_FALSE(m_api.PostEncrypted(QStringLiteral("https://localhost:%1/envelope").arg(port), object, {}, nullptr, plain));
    EXPECT_EQ(plain, QStringLiteral("untouched"));
}

} // namespace
