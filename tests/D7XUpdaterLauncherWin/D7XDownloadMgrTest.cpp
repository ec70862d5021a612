// A whole update of a launcher folder through the sandbox over HTTPS: the
// manifest thread, the package thread, the apply and its roll-back.
#include "D7XUpdaterLauncherWin/Source/Manager/D7XDownloadMgr.h"
#include "D7XUpdaterLauncherWin/Source/Manager/D7XPackageCacheMgr.h"
#include "D7XUpdaterLauncherWin/Source/UpdaterLauncherApi.h"
#include "D7XUpdaterLauncherWin/Source/UpdaterUtils.h"
#include "tests/D7XUpdaterLauncherWin/UpdaterSandbox.h"
#include "tests/support/FileSizeLimit.h"
#include "tests/support/StandInGame.h"
#include "tests/support/TempFolder.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <mutex>
#include <vector>

namespace {

using D7XTest::TempFolder;
using D7XTest::UpdaterSandbox;
using D7XUpdater::D7XDownloadMgr;
using Record = nsTagD7XDownloadMgr::stTag_PackageInstallInfo;

D7XSandbox::BuildFile File(const QString& path, const QByteArray& content)
{
    D7XSandbox::BuildFile file;
    file.path = path;
    file.content = content;
    return file;
}

QByteArray Bytes(char c, int count)
{
    return QByteArray(count, c);
}

class UpdaterDownloadTest : public D7XTest::UpdaterFolderTest
{
protected:
    void SetUp() override
    {
        UpdaterFolderTest::SetUp();

        // The launcher as installed: one file the package keeps, one it
        // changes, one it drops, and the player's and the updater's own folders.
        m_root.writeFile("Launcher/keep.txt", "same");
        m_root.writeFile("Launcher/change.bin", "old launcher bytes");
        m_root.writeFile("Launcher/remove.bin", "gone in the new launcher");
        m_root.writeFile("Launcher/AppData/settings.json", "{}");
        m_root.writeFile("Launcher/Updater/D7XUpdaterLauncherWin", "running updater");
        m_root.writeFile("Launcher/InstallAppInformation.cache", "{\"version\":\"0.1.0.29\"}");
    }

    QList<D7XSandbox::BuildFile> PackageFiles() const
    {
        return {File("keep.txt", "same"), File("change.bin", Bytes('n', 300000)), File("add/new.bin", Bytes('a', 5000)),
                File("Updater/D7XUpdaterLauncherWin", "new updater")};
    }

    // Runs the manifest thread, then the package thread as the window does; the
    // package thread's result.
    int RunUpdate(const D7XSandbox::BuildResult& build, int number)
    {
        D7XDownloadMgr* manager = D7XDownloadMgr::GetInstance();
        manager->m_endRunningLauncher = [](const std::string&) { return false; };
        std::mutex mutex;
        std::vector<int> manifestResults;
        std::vector<int> packageResults;
        std::string cachePath;
        manager->m_manifestCallback = [&](void* pointer) {
            const auto* info = static_cast<nsTagD7XDownloadMgr::stTag_DownloadCallbackInfo*>(pointer);
            std::lock_guard<std::mutex> lock(mutex);
            if (info->result != NONE)
                manifestResults.push_back(info->result);
            if (info->result == SUCCESS)
                cachePath = info->installDrive;
        };
        manager->m_packageCallback = [&](void* pointer) {
            const auto* info = static_cast<nsTagD7XDownloadMgr::stTag_DownloadCallbackInfo*>(pointer);
            std::lock_guard<std::mutex> lock(mutex);
            if (info->result != NONE)
                packageResults.push_back(info->result);
        };
        const std::string url = (UpdaterSandbox::CdnRoot() + build.manifestUrlPath.mid(1)).toStdString();
        manager->startManifestThread(UpdaterSandbox::CdnRoot().toStdString(), "launcher", url, number,
                                     build.manifestHash.toStdString());
        const bool manifestDone = D7XTest::WaitUntil([&] {
            std::lock_guard<std::mutex> lock(mutex);
            return !manifestResults.empty() && manifestResults.back() == MANAGER_THREAD_FINISH;
        });
        EXPECT_TRUE(manifestDone);
        if (!manifestDone || manifestResults.front() != SUCCESS)
            return manifestDone ? manifestResults.front() : -1;

        Record record;
        record.cdnUrlRoot = UpdaterSandbox::CdnRoot().toStdString();
        record.uniqueID = "launcher";
        record.installPath = m_launcher.toStdString();
        record.downloadPath = (UpdaterDownloadsPath() + "/launcher").toStdString();
        record.stateFilePath = record.downloadPath + ".patch.cache";
        record.manifestNumber = std::to_string(number);
        record.manifestHash = build.manifestHash.toStdString();
        record.manifestPath = cachePath;
        record.isInstalled = record.isDownloadPending = true;
        manager->startGameThread({record});
        const bool packageDone = D7XTest::WaitUntil([&] {
            std::lock_guard<std::mutex> lock(mutex);
            return !packageResults.empty() && packageResults.back() == MANAGER_THREAD_FINISH;
        }, 60000);
        EXPECT_TRUE(packageDone);
        EXPECT_EQ(packageResults.size(), 2u);
        return packageDone ? packageResults.front() : -1;
    }

    QString Launcher(const QString& relative) const { return m_launcher + "/" + relative; }
};

TEST_F(UpdaterDownloadTest, UpdatesTheLauncherFolderAndLeavesUpdaterFilesForTheLauncher)
{
    const auto build = UpdaterSandbox::Publish(PackageFiles(), 30);
    ASSERT_TRUE(build.ok) << build.error.toStdString();
    ASSERT_EQ(RunUpdate(build, 30), SUCCESS);

    EXPECT_EQ(m_root.readFile("Launcher/change.bin"), Bytes('n', 300000));
    EXPECT_EQ(m_root.readFile("Launcher/add/new.bin"), Bytes('a', 5000));
    EXPECT_EQ(m_root.readFile("Launcher/keep.txt"), "same");
    EXPECT_FALSE(QFile::exists(Launcher("remove.bin")));
    EXPECT_EQ(m_root.readFile("Launcher/AppData/settings.json"), "{}");
    // The updater's own files wait in the staging folder for the launcher.
    EXPECT_EQ(m_root.readFile("Launcher/Updater/D7XUpdaterLauncherWin"), "running updater");
    EXPECT_EQ(m_root.readFile("Launcher/AppData/DownloadTemp/Downloads/launcher/Updater/D7XUpdaterLauncherWin"),
              "new updater");
    EXPECT_FALSE(QFile::exists(Launcher("AppData/DownloadTemp/Downloads/launcher/change.bin")));
    EXPECT_FALSE(QFile::exists(Launcher("AppData/DownloadTemp/Downloads/launcher.patch.cache")));

    const QJsonObject info = QJsonDocument::fromJson(m_root.readFile("Launcher/InstallAppInformation.cache")).object();
    EXPECT_EQ(info.value("version").toString(), "0.1.0.30");
    EXPECT_EQ(info.value("manifestNumber").toString(), "30");
    EXPECT_EQ(info.value("uniqueID").toString(), "launcher");
    EXPECT_EQ(info.value("manifestHash").toString(), build.manifestHash);
    EXPECT_FALSE(QFile::exists(Launcher("backup.InstallAppInformation.cache")));
}

TEST_F(UpdaterDownloadTest, AFailedApplyPutsEveryFileBack)
{
    const auto build = UpdaterSandbox::Publish(PackageFiles(), 31);
    ASSERT_TRUE(build.ok);
    // A folder stands where the package has a file: the apply fails half-way.
    m_root.writeFile("Launcher/add/new.bin/blocker", "x");
    const QByteArray infoBefore = m_root.readFile("Launcher/InstallAppInformation.cache");

    ASSERT_EQ(RunUpdate(build, 31), FILE_DOWN_FAIL);
    EXPECT_EQ(m_root.readFile("Launcher/change.bin"), "old launcher bytes");
    EXPECT_EQ(m_root.readFile("Launcher/remove.bin"), "gone in the new launcher");
    EXPECT_EQ(m_root.readFile("Launcher/keep.txt"), "same");
    EXPECT_EQ(m_root.readFile("Launcher/InstallAppInformation.cache"), infoBefore);
    EXPECT_FALSE(QFile::exists(Launcher("backup.InstallAppInformation.cache")));
    EXPECT_EQ(m_root.readFile("Launcher/Updater/D7XUpdaterLauncherWin"), "running updater");
}

TEST_F(UpdaterDownloadTest, ResumesAStagedFileCutShortByAnEarlierRun)
{
    const QByteArray big = Bytes('r', 400000);
    const auto build = UpdaterSandbox::Publish({File("change.bin", big)}, 32);
    ASSERT_TRUE(build.ok);
    // What an updater ended mid-transfer leaves behind.
    m_root.writeFile("Launcher/AppData/DownloadTemp/Downloads/launcher/change.bin", big.left(150000));
    ASSERT_TRUE(UpdaterSandbox::Get().ClearRequests());

    ASSERT_EQ(RunUpdate(build, 32), SUCCESS);
    EXPECT_EQ(m_root.readFile("Launcher/change.bin"), big);
    bool resumed = false;
    for (const QJsonValue& request : UpdaterSandbox::Get().Requests()) {
        const QJsonObject headers = request.toObject().value("headers").toObject();
        for (auto it = headers.begin(); it != headers.end(); ++it)
            resumed = resumed || (it.key().compare("Range", Qt::CaseInsensitive) == 0 && it.value().toString() == "bytes=150000-");
    }
    EXPECT_TRUE(resumed) << QJsonDocument(UpdaterSandbox::Get().Requests()).toJson().toStdString();
}

TEST_F(UpdaterDownloadTest, AManifestThatClimbsOutOfItsFolderIsRefusedWithNothingWritten)
{
    const QString manifest = UpdaterCachesPath() + "/launcher.40.manifest";
    const QJsonObject evil{{"totalSize", 4},
                           {"structure", QJsonObject{{"path", ""},
                                                     {"files", QJsonArray{QJsonObject{{"path", "../../escaped.bin"},
                                                                                      {"cdnUri", "launcher/40/x"},
                                                                                      {"size", 4},
                                                                                      {"checksum", "0000000000000000"}}}},
                                                     {"subdirectories", QJsonArray{}}}}};
    m_root.writeFile("Launcher/AppData/DownloadTemp/Caches/launcher.40.manifest", QJsonDocument(evil).toJson());
    D7XUpdater::CDNDownloader downloader;
    downloader.m_isRunDownload = true;
    const std::string staging = (UpdaterDownloadsPath() + "/launcher").toStdString();
    EXPECT_EQ(downloader.DownLoadFilesByGameInfo(UpdaterSandbox::CdnRoot().toStdString(), "launcher", "",
                                                 m_launcher.toStdString(), "40", manifest.toStdString(), staging,
                                                 staging + ".patch.cache", {}, {}, L""),
              MANIFEST_JSON_OBJ_ERROR);
    EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(staging)));
    EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(staging + ".patch.cache")));
    EXPECT_FALSE(QFileInfo::exists(m_root.filePath("Launcher/AppData/escaped.bin")));
    EXPECT_TRUE(QFile::exists(Launcher("remove.bin")));
}

TEST_F(UpdaterDownloadTest, AFullDiskStopsTheDownloadWithBothSizesAndLeavesTheLauncherAlone)
{
    const auto build = UpdaterSandbox::Publish({File("change.bin", Bytes('d', 600000))}, 33);
    ASSERT_TRUE(build.ok);
    D7XDownloadMgr* manager = D7XDownloadMgr::GetInstance();
    int result = -1;
    {
        const D7XTest::FileSizeLimit limit(200000);
        result = RunUpdate(build, 33);
    }
    EXPECT_EQ(result, DISK_SPACE_NOT_ENOUGH);
    EXPECT_EQ(manager->Downloader()->requiredBytes.load(), 600000);
    EXPECT_GT(manager->Downloader()->freeBytes.load(), 0);
    EXPECT_EQ(m_root.readFile("Launcher/change.bin"), "old launcher bytes");
    EXPECT_TRUE(QFile::exists(Launcher("remove.bin")));
}

TEST_F(UpdaterDownloadTest, AReviewMachineFetchesThePackageThroughTheLauncherApi)
{
    const auto build = UpdaterSandbox::Publish(PackageFiles(), 34);
    ASSERT_TRUE(build.ok);
    D7XDownloadMgr::GetInstance()->Downloader()->SetReviewIpInfoProvider(
        [] { return ReviewIpInfo{true, QStringLiteral("0.1.0.30"), QStringLiteral("10.1.2.3")}; });
    ASSERT_TRUE(UpdaterSandbox::Get().ClearRequests());

    ASSERT_EQ(RunUpdate(build, 34), SUCCESS);
    EXPECT_EQ(m_root.readFile("Launcher/change.bin"), Bytes('n', 300000));
    QStringList launcherApiPaths;
    for (const QJsonValue& value : UpdaterSandbox::Get().Requests()) {
        const QJsonObject request = value.toObject();
        const QString path = request.value("path").toString();
        // Nothing of this package came from the CDN.
        EXPECT_FALSE(path.startsWith("/launcher/34/")) << path.toStdString();
        if (path.startsWith("/api/launcher/download/")) {
            launcherApiPaths << path;
            EXPECT_EQ(request.value("headers").toObject().value("Authorization").toString(), "ip 10.1.2.3");
        }
    }
    EXPECT_TRUE(launcherApiPaths.contains("/api/launcher/download/34/manifest.json")) << launcherApiPaths.join(' ').toStdString();
    EXPECT_TRUE(launcherApiPaths.contains("/api/launcher/download/34/files/change.bin"));
}

TEST_F(UpdaterDownloadTest, AReviewAnswerLargerThanItsFileIsRefusedAndLeavesTheTargetAlone)
{
    const auto build = UpdaterSandbox::Publish({File("change.bin", Bytes('c', 5000))}, 35);
    ASSERT_TRUE(build.ok);
    m_root.writeFile("Launcher/staged/change.bin", "before");
    const QString target = Launcher("staged/change.bin");

    EXPECT_FALSE(ReviewDownloadFile(ServerModeInstance(), "10.1.2.3", "/35/files/change.bin", target, true, 4999));
    EXPECT_EQ(m_root.readFile("Launcher/staged/change.bin"), "before");

    EXPECT_TRUE(ReviewDownloadFile(ServerModeInstance(), "10.1.2.3", "/35/files/change.bin", target, true, 5000));
    EXPECT_EQ(m_root.readFile("Launcher/staged/change.bin"), Bytes('c', 5000));
}

} // namespace
