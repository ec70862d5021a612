#include "Source/D7XHttpPolicy.h"

#include "tests/support/LoopbackTlsServer.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using D7XTest::LoopbackTlsServer;

struct Fetched
{
    CURLcode code = CURLE_FAILED_INIT;
    long status = 0;
    std::string body;
    D7XHttpHeaders headers;
};

size_t Collect(char* data, size_t size, size_t count, void* target)
{
    static_cast<std::string*>(target)->append(data, size * count);
    return size * count;
}

void Fetch(const QString& url, Fetched* out, long httpVersion = CURL_HTTP_VERSION_2TLS)
{
    CURL* handle = curl_easy_init();
    ASSERT_NE(handle, nullptr);
    ASSERT_EQ(D7XHttpPolicy::Apply(handle), CURLE_OK);
    curl_easy_setopt(handle, CURLOPT_URL, url.toUtf8().constData());
    curl_easy_setopt(handle, CURLOPT_HTTP_VERSION, httpVersion);
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, &Collect);
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, &out->body);
    ASSERT_EQ(out->headers.AttachTo(handle), CURLE_OK);
    out->code = curl_easy_perform(handle);
    curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &out->status);
    curl_easy_cleanup(handle);
}

class HttpPolicyTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        D7XHttpPolicy::GlobalInit();
        m_saved = D7XHttpPolicy::Current();
        m_server.server().Get("/hello", [](const httplib::Request&, httplib::Response& response) {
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
    routed.connectTo << QStringLiteral("wrong.example:%1:127.0.0.1:%1").arg(m_server.port());
    ASSERT_TRUE(D7XHttpPolicy::Configure(routed));
    Fetch(QStringLiteral("https://wrong.example:%1/hello").arg(m_server.port()), &wrongName);
    EXPECT_EQ(wrongName.code, CURLE_PEER_FAILED_VERIFICATION);
}

TEST_F(HttpPolicyTest, RefusesAPeerWithoutTheExtraCa)
{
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
    EXPECT_TRUE(fetched.body.empty());
}

// Host names of the programs' configuration reach the local server through the
// connect-to map, and the certificate is still checked against that name.
TEST_F(HttpPolicyTest, ConnectToRoutesConfiguredHostNames)
{
    D7XHttpPolicy::Options options;
    options.extraCaFile = m_server.caFile();
    options.connectTo << QStringLiteral("dev-auth.drevix.localhost:443:127.0.0.1:%1").arg(m_server.port());
    ASSERT_TRUE(D7XHttpPolicy::Configure(options));
    Fetched fetched;
    Fetch(QStringLiteral("https://dev-auth.drevix.localhost/hello"), &fetched, CURL_HTTP_VERSION_1_1);
    EXPECT_EQ(fetched.code, CURLE_OK);
    EXPECT_EQ(fetched.body, "hi");
    EXPECT_EQ(fetched.headers.Value("timestamp"), "1700000000");
}

TEST(HttpPolicyConfiguration, UnreadableOrNonPemExtraCaIsRefused)
{
    D7XTest::TempFolder folder;
    D7XHttpPolicy::Options options;
    options.extraCaFile = folder.filePath("missing.pem");
    EXPECT_FALSE(D7XHttpPolicy::Configure(options));
    options.extraCaFile = folder.writeFile("junk.pem", "not a certificate");
    EXPECT_FALSE(D7XHttpPolicy::Configure(options));
}

TEST(HttpHeaders, LookupIgnoresCaseAndANewStatusLineStartsOver)
{
    D7XHttpHeaders headers;
    headers.AddLine("HTTP/1.1 301 Moved\r\n");
    headers.AddLine("Location: /next\r\n");
    headers.AddLine("HTTP/2 200\r\n");
    headers.AddLine("timestamp: 1700000000\r\n");
    headers.AddLine("SIGNATURE:  abc=\r\n");
    headers.AddLine("\r\n");
    EXPECT_EQ(headers.StatusCode(), 200);
    EXPECT_FALSE(headers.Contains("location"));
    EXPECT_EQ(headers.Value("TIMESTAMP"), "1700000000");
    EXPECT_EQ(headers.Value("Signature"), "abc=");
    EXPECT_FALSE(headers.Contains("Authorization"));
    EXPECT_EQ(headers.Value("Authorization"), "");
}

} // namespace
