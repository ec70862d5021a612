/*
 * Checks how D7XHttpPolicy, whose process-wide options (an extra CA file and connect-to routes)
 * are set by Configure, makes each curl handle trust only that CA and speak only https. A loopback
 * TLS server answers with a certificate from a test CA. Fetch prepares a handle through Apply and
 * records curl's result, the status, the body and the raw header text. The fixture saves Current()
 * and restores it in TearDown, because the options outlive each test.
 */
#include "Source/D7XHttpPolicy.h"

#include "Sandbox/ServerThread.h"
#include "tests/support/LoopbackTlsServer.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <QProcessEnvironment>

#include <atomic>
#include <cstdlib>
#include <string>

namespace {

using D7XTest::LoopbackTlsServer;

struct Fetched
{
    // It starts as a failure, so a Fetch that stops at an assertion before perform never looks
    // like success.
    CURLcode code = CURLE_FAILED_INIT;
    long status = 0;
    std::string body;
    std::string headers; // every header line as received
};

// This serves as both the body and the header callback. Returning size * count tells curl every
// byte was taken; any other count makes curl abort the transfer.
size_t Collect(char* data, size_t size, size_t count, void* target)
{
    static_cast<std::string*>(target)->append(data, size * count);
    return size * count;
}

void Fetch(const QString& url, Fetched* out, long httpVersion = CURL_HTTP_VERSION_2TLS,
           const D7XHttpPolicy::Transfer& transfer = D7XHttpPolicy::Transfer())
{
    CURL* handle = curl_easy_init();
    ASSERT_NE(handle, nullptr);
    // Apply runs on the fresh handle before the request's own options. If it fails, the fetch ends
    // here with code still CURLE_FAILED_INIT.
    ASSERT_EQ(D7XHttpPolicy::Apply(handle, transfer), CURLE_OK);
    const QByteArray address = url.toUtf8();
    D7XCurlOptions set(handle);
    set.Set(CURLOPT_URL, address.constData())
        .Set(CURLOPT_HTTP_VERSION, httpVersion)
        .Set(CURLOPT_WRITEFUNCTION, &Collect)
        .Set(CURLOPT_WRITEDATA, &out->body)
        .Set(CURLOPT_HEADERFUNCTION, &Collect)
        .Set(CURLOPT_HEADERDATA, &out->headers);
    // Ok() is checked once, after the whole chain of Set calls.
    ASSERT_TRUE(set.Ok());
    out->code = curl_easy_perform(handle);
    // The status stays 0 when no response arrived, as after a failed certificate check.
    curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &out->status);
    curl_easy_cleanup(handle);
}

class HttpPolicyTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Curl's global set-up has to happen before the first handle is made.
        D7XHttpPolicy::GlobalInit();
        m_saved = D7XHttpPolicy::Current();
        m_server.server().Get("/hello", [](const httplib::Request&, httplib::Response& response) {
            // Sent in upper case; a later test looks for it in lower case.
            response.set_header("TIMESTAMP", "1700000000");
            response.set_content("hi", "text/plain");
        });
        ASSERT_TRUE(m_server.Start());
    }
    void TearDown() override { D7XHttpPolicy::Configure(m_saved); }

    D7XHttpPolicy::Options m_saved;
    LoopbackTlsServer m_server;
};

TEST_F(HttpPolicyTest, TrustsTheExtraCaAndVerifiesTheHostName)
{
    D7XHttpPolicy::Options options;
    options.extraCaFile = m_server.caFile();
    ASSERT_TRUE(D7XHttpPolicy::Configure(options));

    Fetched fetched;
    Fetch(m_server.baseUrl() + "/hello", &fetched);
    EXPECT_EQ(fetched.code, CURLE_OK);
    EXPECT_EQ(fetched.status, 200);
    EXPECT_EQ(fetched.body, "hi");

    // The certificate names localhost, not this name: refused although the CA is trusted.
    Fetched wrongName;
    D7XHttpPolicy::Options routed = options;
    // The curl connect-to form host:port:address:port sends wrong.example to the loopback server
    // without any DNS lookup.
    routed.connectTo << QStringLiteral("wrong.example:%1:127.0.0.1:%1").arg(m_server.port());
    ASSERT_TRUE(D7XHttpPolicy::Configure(routed));
    Fetch(QStringLiteral("https://wrong.example:%1/hello").arg(m_server.port()), &wrongName);
    EXPECT_EQ(wrongName.code, CURLE_PEER_FAILED_VERIFICATION);
}

TEST_F(HttpPolicyTest, RefusesAPeerWithoutTheExtraCa)
{
    // Empty options drop the extra CA, and the test CA is not among the default roots.
    D7XHttpPolicy::Configure({});
    Fetched fetched;
    Fetch(m_server.baseUrl() + "/hello", &fetched);
    EXPECT_EQ(fetched.code, CURLE_PEER_FAILED_VERIFICATION);
}

TEST_F(HttpPolicyTest, RefusesAServerCertificateFromAnotherCa)
{
    D7XTest::TempFolder folder;
    const auto foreign = D7XTest::MakeForeignCertificates(folder.path());
    LoopbackTlsServer impostor(foreign);
    impostor.server().Get("/hello", [](const httplib::Request&, httplib::Response& response) {
        response.set_content("impostor", "text/plain");
    });
    ASSERT_TRUE(impostor.Start());

    D7XHttpPolicy::Options options;
    options.extraCaFile = m_server.caFile(); // trusts our CA only
    ASSERT_TRUE(D7XHttpPolicy::Configure(options));
    Fetched fetched;
    Fetch(impostor.baseUrl() + "/hello", &fetched);
    EXPECT_EQ(fetched.code, CURLE_PEER_FAILED_VERIFICATION);
    // The handshake failed before any data, so nothing reached the body.
    EXPECT_TRUE(fetched.body.empty());
}

// Host names of the programs' configuration reach the local server through the
// connect-to map, and the certificate is still checked against that name.
TEST_F(HttpPolicyTest, ConnectToRoutesConfiguredHostNames)
{
    D7XHttpPolicy::Options options;
    options.extraCaFile = m_server.caFile();
    // Port 443 of this name is mapped to the server's port, which is why the URL below can leave
    // the port out.
    options.connectTo << QStringLiteral("dev-auth.drevix.localhost:443:127.0.0.1:%1").arg(m_server.port());
    ASSERT_TRUE(D7XHttpPolicy::Configure(options));
    Fetched fetched;
    Fetch(QStringLiteral("https://dev-auth.drevix.localhost/hello"), &fetched, CURL_HTTP_VERSION_1_1);
    EXPECT_EQ(fetched.code, CURLE_OK);
    EXPECT_EQ(fetched.body, "hi");
    // Lower-casing the received headers makes the match independent of how the name was cased.
    EXPECT_NE(QByteArray::fromStdString(fetched.headers).toLower().indexOf("timestamp: 1700000000"), -1);
}

TEST(HttpPolicyConfiguration, UnreadableOrNonPemExtraCaIsRefused)
{
    D7XTest::TempFolder folder;
    D7XHttpPolicy::Options options;
    options.extraCaFile = folder.filePath("missing.pem");
    EXPECT_FALSE(D7XHttpPolicy::Configure(options));
    // writeFile returns the path of the file it wrote.
    options.extraCaFile = folder.writeFile("junk.pem", "not a certificate");
    EXPECT_FALSE(D7XHttpPolicy::Configure(options));
}

// Plain http is never spoken: neither asked for directly nor reached by a
// redirect from an https answer. The plain server must see no request at all.
TEST_F(HttpPolicyTest, PlainHttpIsRefusedDirectlyAndAfterARedirect)
{
    httplib::Server plain;
    std::atomic<int> plainRequests{0};
    plain.Get("/hello", [&](const httplib::Request&, httplib::Response& response) {
        ++plainRequests;
        response.set_content("plain", "text/plain");
    });
    // Started only once it serves: a stop before that would be lost, and the end hang.
    D7XSandbox::ServerThread serving;
    // Start returns the bound port; a value of 0 or below means the server failed to start.
    const int plainPort = serving.Start(plain, "127.0.0.1");
    ASSERT_GT(plainPort, 0);
    const QString plainUrl = QStringLiteral("http://127.0.0.1:%1/hello").arg(plainPort);
    m_server.server().Get("/to-plain", [&](const httplib::Request&, httplib::Response& response) {
        response.set_redirect(plainUrl.toStdString());
    });

    D7XHttpPolicy::Options options;
    options.extraCaFile = m_server.caFile();
    ASSERT_TRUE(D7XHttpPolicy::Configure(options));
    D7XHttpPolicy::Transfer following;
    following.followRedirects = true;
    // The first URL asks for http directly; the second gets an https answer that redirects to it.
    // Both must end in CURLE_UNSUPPORTED_PROTOCOL.
    for (const QString& url : {plainUrl, m_server.baseUrl() + "/to-plain"}) {
        Fetched fetched;
        Fetch(url, &fetched, CURL_HTTP_VERSION_1_1, following);
        EXPECT_EQ(fetched.code, CURLE_UNSUPPORTED_PROTOCOL) << url.toStdString();
        EXPECT_EQ(fetched.body.find("plain"), std::string::npos) << url.toStdString();
    }
    // The server is stopped before its count is read, so no request can still be in flight.
    serving.Stop();
    // Zero requests shows that curl refused the scheme before connecting at all.
    EXPECT_EQ(plainRequests.load(), 0);
}

// Options that cannot be used make every handle set-up fail, with the reason,
// instead of leaving a handle that runs with less trust than was asked for.
TEST(HttpPolicyConfiguration, UnusableEnvironmentFailsEveryHandleSetUp)
{
    D7XTest::TempFolder folder;
    const D7XHttpPolicy::Options saved = D7XHttpPolicy::Current();
    const QByteArray missing = folder.filePath("missing-ca.pem").toUtf8();
    // A null result means the variable was unset, which is different from set but empty; the
    // restore below depends on that difference.
    const QByteArray before = qgetenv("D7X_EXTRA_CA_FILE");
    qputenv("D7X_EXTRA_CA_FILE", missing);
    EXPECT_FALSE(D7XHttpPolicy::ConfigureFromEnvironment());
    // The error text names the path that could not be used.
    EXPECT_TRUE(D7XHttpPolicy::ConfigurationError().contains(QString::fromUtf8(missing)))
        << D7XHttpPolicy::ConfigurationError().toStdString();
    CURL* handle = curl_easy_init();
    ASSERT_NE(handle, nullptr);
    // The handle itself is fine; Apply fails only because the last configuration failed.
    EXPECT_NE(D7XHttpPolicy::Apply(handle), CURLE_OK);
    curl_easy_cleanup(handle);

    if (before.isNull())
        qunsetenv("D7X_EXTRA_CA_FILE");
    else
        qputenv("D7X_EXTRA_CA_FILE", before);
    // Configuring with usable options again clears the stored error.
    ASSERT_TRUE(D7XHttpPolicy::Configure(saved));
    EXPECT_TRUE(D7XHttpPolicy::ConfigurationError().isEmpty());
}

} // namespace
