// The verified fetch against a loopback CDN over verified HTTPS: a file cut
// short is continued from its end also when the CDN redirects it within
// itself, and no answer puts more on disk than the file's declared size, or
// without one its limit.
#include "Source/D7XVerifiedFetch.h"

#include "Source/D7XHttpPolicy.h"
#include "Source/FileHashXxh3.h"
#include "tests/support/EndlessAnswer.h"
#include "tests/support/HttpPolicyTrust.h"
#include "tests/support/LoopbackTlsServer.h"
#include "tests/support/TempFolder.h"

#include <QFileInfo>

#include <gtest/gtest.h>

namespace {

using D7XTest::LoopbackTlsServer;
using D7XTest::TempFolder;

QByteArray Content(int size)
{
    QByteArray bytes(size, '\0');
    for (int i = 0; i < size; ++i)
        bytes[i] = static_cast<char>('a' + (i * 7 + i / 251) % 26);
    return bytes;
}

class VerifiedFetchTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        httplib::SSLServer& server = m_server.server();
        // Whole or by range, as a CDN answers.
        server.Get("/files/big.bin", [this](const httplib::Request&, httplib::Response& response) {
            response.set_content(m_content.toStdString(), "application/octet-stream");
        });
        // Moved within the CDN, with a page of its own, as CDNs answer.
        server.Get("/moved/big.bin", [](const httplib::Request&, httplib::Response& response) {
            response.status = 302;
            response.set_header("Location", "/files/big.bin");
            response.set_chunked_content_provider("text/html", [](size_t, httplib::DataSink& sink) {
                const std::string page = "<html><body>moved</body></html>";
                sink.write(page.data(), page.size());
                sink.done();
                return true;
            });
        });
        server.Get("/endless.bin", [this](const httplib::Request&, httplib::Response& response) {
            m_endless.Provide(response, {}, "application/octet-stream");
        });
        server.Get("/gzip.bin", [](const httplib::Request&, httplib::Response& response) {
            D7XTest::GzipAnswer::Provide(response);
        });
        server.Get("/longer.bin", [](const httplib::Request&, httplib::Response& response) {
            response.set_content(std::string(3000, 'x'), "application/octet-stream");
        });
        ASSERT_TRUE(m_server.Start());
        D7XHttpPolicy::GlobalInit();
        ASSERT_TRUE(D7XHttpPolicy::Configure(D7XTest::TrustingOptions(m_server.caFile())));
    }
    void TearDown() override { D7XHttpPolicy::Configure(m_saved); }

    QString Url(const QString& path) const { return m_server.baseUrl() + path; }

    // The Range header of the last request for `path`; empty when none.
    std::string LastRange(const std::string& path) const
    {
        std::string range;
        for (const auto& request : m_server.requests()) {
            if (request.path == path && request.method == "GET") {
                const auto found = request.headers.find("Range");
                range = found == request.headers.end() ? std::string() : found->second;
            }
        }
        return range;
    }

    const QByteArray m_content = Content(400000);
    D7XTest::EndlessAnswer m_endless; // outlives the server that serves it
    LoopbackTlsServer m_server;
    const D7XHttpPolicy::Options m_saved = D7XHttpPolicy::Current();
    D7XVerifiedFetch m_fetch;
    TempFolder m_folder;
};

// The range applies to the final answer: a redirect's page is not the range,
// and a file behind one continues from its offset all the same.
TEST_F(VerifiedFetchTest, AFileCutShortContinuesFromItsOffsetAlsoBehindARedirect)
{
    const QString checksum = D7XL::FileHashXxh3::HashFile(m_folder.writeFile("expected", m_content));
    const struct
    {
        const char* name;
        QString path;
    } cases[] = {{"directly", QStringLiteral("/files/big.bin")},
                 {"behind a redirect within the CDN", QStringLiteral("/moved/big.bin")}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        m_server.clearRequests();
        const QString target = m_folder.writeFile(QStringLiteral("part-%1.bin").arg(c.name), m_content.left(150000));
        D7XVerifiedFetch::Request request;
        request.address = Url(c.path);
        request.path = target;
        request.size = m_content.size();
        request.checksum = checksum;
        request.resume = true;
        const D7XVerifiedFetch::Result result = m_fetch.Fetch(request);
        EXPECT_TRUE(result.ok) << result.Reason().toStdString();
        EXPECT_EQ(result.local, D7XVerifiedFetch::Local::Continued);
        EXPECT_EQ(result.resumedFrom, 150000);
        EXPECT_EQ(LastRange("/files/big.bin"), "bytes=150000-");
        EXPECT_EQ(m_folder.readFile(QFileInfo(target).fileName()), m_content);
    }
}

// The declared size bounds what reaches the disk, and without one the
// request's limit, counted in decoded bytes: an answer that would pass its
// bound fails there, whether it ends later, never, or decodes to far more than
// it sends; the failure says which bound it passed.
TEST_F(VerifiedFetchTest, AnAnswerPastItsBoundStopsThere)
{
    const struct
    {
        const char* name;
        QString path;
        std::int64_t size;
        std::int64_t maxBytes;
        QString reason;
    } cases[] = {
        {"a longer file", QStringLiteral("/longer.bin"), 1000, -1, QStringLiteral("file's 1000 bytes")},
        {"an endless answer", QStringLiteral("/endless.bin"), 1000, -1, QStringLiteral("file's 1000 bytes")},
        // The declared size is the bound when there is one.
        {"an endless answer with both", QStringLiteral("/endless.bin"), 1000, 200000,
         QStringLiteral("file's 1000 bytes")},
        {"an endless answer without a size", QStringLiteral("/endless.bin"), -1, 200000,
         QStringLiteral("limit of 200000 bytes")},
        {"a gzip answer without a size", QStringLiteral("/gzip.bin"), -1, 200000,
         QStringLiteral("limit of 200000 bytes")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        D7XVerifiedFetch::Request request;
        request.address = Url(c.path);
        request.path = m_folder.filePath(QStringLiteral("%1.bin").arg(c.name));
        request.size = c.size;
        request.maxBytes = c.maxBytes;
        request.checksum = QStringLiteral("0123456789abcdef");
        const D7XVerifiedFetch::Result result = m_fetch.Fetch(request);
        EXPECT_FALSE(result.ok);
        EXPECT_TRUE(result.tooLong);
        // What passed the bound is not kept.
        EXPECT_FALSE(QFileInfo::exists(request.path));
        EXPECT_TRUE(result.Reason().contains(c.reason)) << result.Reason().toStdString();
    }
    EXPECT_LT(m_endless.Sent(), D7XTest::EndlessAnswer::kBoundedBytes);
}

} // namespace
