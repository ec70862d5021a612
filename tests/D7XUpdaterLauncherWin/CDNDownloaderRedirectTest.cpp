// The updater's CDN transfers and redirects: a CDN may move a file within
// itself, never to another host or to plain http.
#include "D7XUpdaterLauncherWin/Source/Manager/CDNDownloader.h"

#include "Source/D7XHttpPolicy.h"
#include "Source/FileHashXxh3.h"
#include "tests/support/RedirectingCdn.h"
#include "tests/support/TempFolder.h"

#include <QFileInfo>

#include <gtest/gtest.h>

namespace {

TEST(UpdaterCdnDownloaderTest, FollowsARedirectWithinTheCdnHostOnly)
{
    D7XTest::RedirectingCdn cdn(QByteArrayLiteral("{\"structure\":{\"files\":[]}}"));
    ASSERT_TRUE(cdn.Start());
    const D7XHttpPolicy::Options saved = D7XHttpPolicy::Current();
    D7XHttpPolicy::Options options;
    options.extraCaFile = cdn.CaFile();
    options.connectTo = cdn.ConnectTo();
    ASSERT_TRUE(D7XHttpPolicy::Configure(options));

    D7XTest::TempFolder folder;
    const QString hash = D7XL::FileHashXxh3::HashFile(folder.writeFile("expected", cdn.Content()));
    D7XUpdater::CDNDownloader downloader;
    for (std::size_t i = 0; i < cdn.Cases().size(); ++i) {
        const auto& redirect = cdn.Cases()[i];
        SCOPED_TRACE(redirect.name);
        const QString target = folder.filePath(QStringLiteral("launcher.%1.manifest").arg(i));
        std::wstring path = target.toStdWString();
        EXPECT_EQ(downloader.DownLoadManifestFile(cdn.Address(i).toStdString(), hash.toStdString(), 30, {}, path),
                  redirect.followed);
        if (redirect.followed)
            EXPECT_EQ(folder.readFile(QFileInfo(target).fileName()), cdn.Content());
        else
            EXPECT_FALSE(QFileInfo::exists(target));
    }
    EXPECT_FALSE(cdn.MirrorWasAsked());
    D7XHttpPolicy::Configure(saved);
}

} // namespace
