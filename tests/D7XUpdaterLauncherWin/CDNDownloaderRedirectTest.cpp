// The updater's CDN transfers and redirects: a CDN may move a file within
// itself, never to another host or to plain http.
#include "D7XUpdaterLauncherWin/Source/Manager/CDNDownloader.h"

#include "tests/support/RedirectingCdn.h"

#include <gtest/gtest.h>

namespace {

TEST(UpdaterCdnDownloaderTest, FollowsARedirectWithinTheCdnHostOnly)
{
    D7XTest::RedirectingCdn cdn(QByteArrayLiteral("{\"structure\":{\"files\":[]}}"));
    ASSERT_TRUE(cdn.Start());
    D7XUpdater::CDNDownloader downloader;
    cdn.ExpectTheRedirectRule([&downloader](const QString& address, const QString& checksum, const QString& target) {
        std::wstring path = target.toStdWString();
        return downloader.DownLoadManifestFile(address.toStdString(), checksum.toStdString(), 30, {}, path);
    });
}

} // namespace
