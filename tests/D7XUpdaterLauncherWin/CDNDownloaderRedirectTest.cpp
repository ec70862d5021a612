// The updater's CDN transfers and redirects: a CDN may move a file within
// itself, never to another host or to plain http; and a manifest answer is
// bounded though it declares no size.
#include "D7XUpdaterLauncherWin/Source/Manager/CDNDownloader.h"

#include "tests/support/EventLogCapture.h"
#include "tests/support/RedirectingCdn.h"
#include "tests/support/UnboundedManifestCdn.h"

#include <gtest/gtest.h>

namespace {

TEST(UpdaterCdnDownloaderTest, FollowsARedirectWithinTheCdnHostOnly)
{
    D7XTest::RedirectingCdn cdn(QByteArrayLiteral("{\"structure\":{\"files\":[]}}"));
    ASSERT_TRUE(cdn.Start());
    D7XUpdater::CDNDownloader downloader;
    cdn.ExpectTheRedirectRule([&downloader](const QString& address, const QString& checksum, const QString& target) {
        const D7XTest::EventLogCapture log;
        std::wstring path = target.toStdWString();
        const bool arrived = downloader.DownLoadManifestFile(address.toStdString(), checksum.toStdString(), 30, {}, path);
        // The refusal is in the updater's event log, not only on its console.
        if (!arrived) {
            EXPECT_TRUE(log.Text().contains("redirect to ") && log.Text().contains(" refused"))
                << log.Text().toStdString();
        }
        return arrived;
    });
}

// The release names no size for its manifest: an answer that never ends, or
// one that decodes to far more than it sends, stops at the manifest limit and
// the event log says so.
TEST(UpdaterCdnDownloaderTest, AManifestAnswerWithoutEndStopsAtTheLimit)
{
    D7XTest::UnboundedManifestCdn cdn;
    ASSERT_TRUE(cdn.Start());
    D7XUpdater::CDNDownloader downloader;
    downloader.SetManifestLimit(D7XTest::UnboundedManifestCdn::kLimitBytes);
    cdn.ExpectEachAnswerStopsAtTheLimit([&downloader](const QString& address, const QString& checksum,
                                                      const QString& target) {
        const D7XTest::EventLogCapture log;
        std::wstring path = target.toStdWString();
        const bool arrived = downloader.DownLoadManifestFile(address.toStdString(), checksum.toStdString(), 7, {}, path);
        EXPECT_TRUE(log.Text().contains("limit of 1048576 bytes")) << log.Text().toStdString();
        return arrived;
    });
}

} // namespace
