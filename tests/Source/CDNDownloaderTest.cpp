/*
 * Tests CDNDownloader's address handling and its manifest downloads. Two tests check the static
 * URL helpers against fixed strings. The others drive DownLoadManifestFile, either through a
 * review hook or through local test CDNs. Each test CDN holds its own expectations and calls back
 * with the address, checksum and target path to fetch.
 */
#include "Source/CDNDownloader.h"

#include "tests/support/RedirectingCdn.h"
#include "tests/support/UnboundedManifestCdn.h"

#include <gtest/gtest.h>

namespace {

TEST(CDNDownloaderTest, RequestAddressEncodesThePathOnly)
{
    // Pairs an input URL with the exact request address expected for it.
    struct Case
    {
        const char* url;
        const char* address;
    };
    // Only the path gets percent-encoded. Spaces, ':' and '+' in the path, and its non-ASCII
    // bytes, become uppercase %XX, while the query stays as given, even with a space. An address
    // with no path gains '/', and one with no scheme comes back unchanged.
    const Case cases[] = {
        {"https://cdn.example/game/12/manifest.json", "https://cdn.example/game/12/manifest.json"},
        {"https://cdn.example/my game/12/a b.json", "https://cdn.example/my%20game/12/a%20b.json"},
        // A signed address keeps its query as it was signed.
        {"https://cdn.example/g/1/m.json?Expires=1&Signature=a%2Bb=&Key-Pair-Id=K",
         "https://cdn.example/g/1/m.json?Expires=1&Signature=a%2Bb=&Key-Pair-Id=K"},
        {"https://cdn.example/g/1/m:n+o.json?x=y z", "https://cdn.example/g/1/m%3An%2Bo.json?x=y z"},
        {"https://cdn.example/\xea\xb2\x8c\xec\x9e\x84/1/m.json", "https://cdn.example/%EA%B2%8C%EC%9E%84/1/m.json"},
        {"https://cdn.example", "https://cdn.example/"},
        {"cdn.example/g/1/m.json", "cdn.example/g/1/m.json"},
    };
    for (const Case& c : cases) {
        // Labels any failure with the input URL.
        SCOPED_TRACE(c.url);
        EXPECT_EQ(CDNDownloader::RequestAddress(QString::fromUtf8(c.url)).toStdString(), c.address);
    }
}

TEST(CDNDownloaderTest, SplitUrlAtTheFirstSlashAfterTheScheme)
{
    QString domain;
    QString rest;
    CDNDownloader::splitUrl(QStringLiteral("https://host:8443/a/b?c=d"), domain, rest);
    EXPECT_EQ(domain, QStringLiteral("https://host:8443"));
    EXPECT_EQ(rest, QStringLiteral("/a/b?c=d"));
    // With no path, rest becomes '/', the same default RequestAddress applies above.
    CDNDownloader::splitUrl(QStringLiteral("https://host"), domain, rest);
    EXPECT_EQ(domain, QStringLiteral("https://host"));
    EXPECT_EQ(rest, QStringLiteral("/"));
}

TEST(CDNDownloaderTest, HookDecidesWithoutAnyTransferAndIsAskedOnEveryAttempt)
{
    CDNDownloader downloader;
    int asked = 0;
    // The hook answers false on every call, so each attempt is settled before any transfer.
    downloader.SetReviewHook([&asked](const std::wstring&, const std::wstring&) -> std::optional<bool> {
        ++asked;
        return false;
    });
    std::wstring path = L"/nonexistent-d7x-folder/never/written.manifest";
    EXPECT_FALSE(downloader.DownLoadManifestFile("https://cdn.invalid/g/1/m.json", "0123456789abcdef", {}, path));
    // Two calls mean the download is attempted twice and the hook is consulted again on the retry,
    // not once per download.
    EXPECT_EQ(asked, 2);
}

TEST(CDNDownloaderTest, FollowsARedirectWithinTheCdnHostOnly)
{
    // The CDN serves this minimal manifest body and runs the callback itself for the redirect
    // cases it checks.
    D7XTest::RedirectingCdn cdn(QByteArrayLiteral("{\"structure\":{}}"));
    ASSERT_TRUE(cdn.Start());
    cdn.ExpectTheRedirectRule([](const QString& address, const QString& checksum, const QString& target) {
        std::wstring path = target.toStdWString();
        // A fresh downloader for each call, so no state carries over between cases.
        return CDNDownloader().DownLoadManifestFile(address.toStdString(), checksum.toStdString(), {}, path);
    });
}

// The catalogue names no size for a manifest: an answer that never ends, or
// one that decodes to far more than it sends, stops at the manifest limit.
TEST(CDNDownloaderTest, AManifestAnswerWithoutEndStopsAtTheLimit)
{
    D7XTest::UnboundedManifestCdn cdn;
    ASSERT_TRUE(cdn.Start());
    cdn.ExpectEachAnswerStopsAtTheLimit([](const QString& address, const QString& checksum, const QString& target) {
        CDNDownloader downloader;
        // The limit is the CDN's own constant, so the server and the downloader agree on where the
        // answer must stop.
        downloader.SetManifestLimit(D7XTest::UnboundedManifestCdn::kLimitBytes);
        std::wstring path = target.toStdWString();
        return downloader.DownLoadManifestFile(address.toStdString(), checksum.toStdString(), {}, path);
    });
}

} // namespace
