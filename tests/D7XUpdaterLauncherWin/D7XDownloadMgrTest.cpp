// A whole update of a launcher folder through the sandbox over HTTPS: the
// manifest thread, the package thread, the apply and its roll-back.
#include "D7XUpdaterLauncherWin/Source/Manager/D7XDownloadMgr.h"
#include "D7XUpdaterLauncherWin/Source/Manager/D7XPackageCacheMgr.h"
#include "D7XUpdaterLauncherWin/Source/UpdaterLauncherApi.h"
#include "D7XUpdaterLauncherWin/Source/UpdaterUtils.h"
#include "tests/D7XUpdaterLauncherWin/UpdaterRun.h"
#include "tests/D7XUpdaterLauncherWin/UpdaterSandbox.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/EventLogCapture.h"
#include "tests/support/FileSizeLimit.h"
#include "tests/support/StandInGame.h"
#include "tests/support/TempFolder.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>


namespace {

using D7XTest::TempFolder;
using D7XTest::UpdaterSandbox;
using D7XUpdater::D7XDownloadMgr;

// Builds one package entry from a path relative to the launcher folder and its bytes; Publish
// takes a list of these.
D7XSandbox::BuildFile File(const QString& path, const QByteArray& content)
{
    D7XSandbox::BuildFile file;
    file.path = path;
    file.content = content;
    return file;
}

// Makes a buffer of count copies of c, for example Bytes('n', 300000) is 300000 bytes of 'n', so
// each test can compare whole contents without storing fixtures.
QByteArray Bytes(char c, int count)
{
    return QByteArray(count, c);
}

class UpdaterDownloadTest : public D7XTest::UpdaterFolderTest
{
protected:
    void SetUp() override
    {
        // m_root and m_launcher, used below, are not declared here but come from the base fixture,
        // so its SetUp has to run before any file is written.
        UpdaterFolderTest::SetUp();

        // The launcher as installed: one file the package keeps, one it
        // changes, one it drops, and the player's and the updater's own folders.
        m_root.writeFile("Launcher/keep.txt", "same");
        // Differs from the package's change.bin (300000 bytes of 'n'), so the apply has to replace
        // it.
        m_root.writeFile("Launcher/change.bin", "old launcher bytes");
        // Absent from PackageFiles, so a successful update is expected to delete it.
        m_root.writeFile("Launcher/remove.bin", "gone in the new launcher");
        // Not part of the package; the tests expect the apply to leave it as it is.
        m_root.writeFile("Launcher/AppData/settings.json", "{}");
        m_root.writeFile("Launcher/Updater/D7XUpdaterLauncherWin", "running updater");
        m_root.writeFile("Launcher/InstallAppInformation.cache", "{\"version\":\"0.1.0.29\"}");
    }

    // Covers each case the apply meets: keep.txt equal to the installed one, change.bin changed,
    // add/new.bin new in a folder that does not exist yet, and an updater file that is only
    // staged.
    QList<D7XSandbox::BuildFile> PackageFiles() const
    {
        return {File("keep.txt", "same"), File("change.bin", Bytes('n', 300000)), File("add/new.bin", Bytes('a', 5000)),
                File("Updater/D7XUpdaterLauncherWin", "new updater")};
    }

    // Runs the manifest thread, then the package thread as the window does; the
    // package thread's result.
    int RunUpdate(const D7XSandbox::BuildResult& build, int number)
    {
        // Runs both threads against the build's manifest URL and hash with the given manifest
        // number.
        const D7XTest::UpdaterRunResult run =
            D7XTest::RunLauncherUpdate(m_launcher, UpdaterSandbox::CdnRoot(),
                                       UpdaterSandbox::ManifestUrl(build), build.manifestHash,
                                       number);
        // Expected even when a result is a failure: every run has to end rather than hang.
        EXPECT_TRUE(run.finished);
        // A failed manifest step leaves no package result worth reading, so its code is returned
        // instead.
        if (run.manifestResult != SUCCESS)
            return run.manifestResult;
        // Each run checked here gives exactly two package reports.
        EXPECT_EQ(run.packageReports, 2);
        return run.packageResult;
    }

    // Absolute path of a file inside the launcher folder.
    QString Launcher(const QString& relative) const { return m_launcher + "/" + relative; }
};

TEST_F(UpdaterDownloadTest, UpdatesTheLauncherFolderAndLeavesUpdaterFilesForTheLauncher)
{
    const auto build = UpdaterSandbox::Publish(PackageFiles(), 30);
    ASSERT_TRUE(build.ok) << build.error.toStdString();
    // ASSERT rather than EXPECT so the checks below never read a half-updated folder.
    ASSERT_EQ(RunUpdate(build, 30), SUCCESS);

    EXPECT_EQ(m_root.readFile("Launcher/change.bin"), Bytes('n', 300000));
    EXPECT_EQ(m_root.readFile("Launcher/add/new.bin"), Bytes('a', 5000));
    EXPECT_EQ(m_root.readFile("Launcher/keep.txt"), "same");
    // Deleted because the package no longer lists it.
    EXPECT_FALSE(QFile::exists(Launcher("remove.bin")));
    EXPECT_EQ(m_root.readFile("Launcher/AppData/settings.json"), "{}");
    // The updater's own files wait in the staging folder for the launcher.
    EXPECT_EQ(m_root.readFile("Launcher/Updater/D7XUpdaterLauncherWin"), "running updater");
    // The new updater stays in the staging folder,
    // Launcher/AppData/DownloadTemp/Downloads/launcher, since the running updater's own file is
    // not overwritten.
    EXPECT_EQ(m_root.readFile("Launcher/AppData/DownloadTemp/Downloads/launcher/Updater/D7XUpdaterLauncherWin"),
              "new updater");
    // Marked as checked whole, for the launcher to take; the mark stays staged.
    EXPECT_TRUE(QFile::exists(Launcher("AppData/DownloadTemp/Downloads/launcher/Updater.verified")));
    // The mark is not moved into the launcher folder along with the package files.
    EXPECT_FALSE(QFile::exists(Launcher("Updater.verified")));
    // Staged package files are moved out once applied, and the patch cache next to the staging
    // folder is removed.
    EXPECT_FALSE(QFile::exists(Launcher("AppData/DownloadTemp/Downloads/launcher/change.bin")));
    EXPECT_FALSE(QFile::exists(Launcher("AppData/DownloadTemp/Downloads/launcher.patch.cache")));

    // The install information is rewritten as JSON.
    const QJsonObject info = QJsonDocument::fromJson(m_root.readFile("Launcher/InstallAppInformation.cache")).object();
    // Here the last part of the version follows the manifest number, 29 becoming 30.
    EXPECT_EQ(info.value("version").toString(), "0.1.0.30");
    EXPECT_EQ(info.value("manifestNumber").toString(), "30");
    EXPECT_EQ(info.value("uniqueID").toString(), "launcher");
    EXPECT_EQ(info.value("manifestHash").toString(), build.manifestHash);
    // The backup taken during the apply is gone once it succeeds.
    EXPECT_FALSE(QFile::exists(Launcher("backup.InstallAppInformation.cache")));
}

TEST_F(UpdaterDownloadTest, AFailedApplyPutsEveryFileBack)
{
    const auto build = UpdaterSandbox::Publish(PackageFiles(), 31);
    ASSERT_TRUE(build.ok);
    // A folder stands where the package has a file: the apply fails half-way.
    m_root.writeFile("Launcher/add/new.bin/blocker", "x");
    const QByteArray infoBefore = m_root.readFile("Launcher/InstallAppInformation.cache");

    // An apply that cannot place a file is reported as FILE_DOWN_FAIL, the same code the checksum
    // test gets.
    ASSERT_EQ(RunUpdate(build, 31), FILE_DOWN_FAIL);
    EXPECT_EQ(m_root.readFile("Launcher/change.bin"), "old launcher bytes");
    EXPECT_EQ(m_root.readFile("Launcher/remove.bin"), "gone in the new launcher");
    EXPECT_EQ(m_root.readFile("Launcher/keep.txt"), "same");
    // Byte for byte the same, so the roll-back restored the information rather than rewriting it.
    EXPECT_EQ(m_root.readFile("Launcher/InstallAppInformation.cache"), infoBefore);
    EXPECT_FALSE(QFile::exists(Launcher("backup.InstallAppInformation.cache")));
    EXPECT_EQ(m_root.readFile("Launcher/Updater/D7XUpdaterLauncherWin"), "running updater");
    // The launcher stays as it was, and so does its updater.
    EXPECT_FALSE(QFile::exists(Launcher("AppData/DownloadTemp/Downloads/launcher/Updater.verified")));
}

TEST_F(UpdaterDownloadTest, ABackupThatIsAllThatIsLeftOfTheInstallInformationIsPutBackNeverDeleted)
{
    const auto build = UpdaterSandbox::Publish(PackageFiles(), 36);
    ASSERT_TRUE(build.ok);
    // An older updater was killed right after it set the information aside.
    const QByteArray information = m_root.readFile("Launcher/InstallAppInformation.cache");
    // Leaves the backup as the only copy, as a run killed just after setting the information aside
    // would.
    ASSERT_TRUE(QFile::rename(Launcher("InstallAppInformation.cache"), Launcher("backup.InstallAppInformation.cache")));
    // This apply fails too (a folder stands where the package has a file).
    m_root.writeFile("Launcher/add/new.bin/blocker", "x");

    ASSERT_EQ(RunUpdate(build, 36), FILE_DOWN_FAIL);
    // The failed apply restores the backup as the information file instead of deleting it.
    EXPECT_EQ(m_root.readFile("Launcher/InstallAppInformation.cache"), information);
}

TEST_F(UpdaterDownloadTest, ProgramsOfThePackageArriveRunnableAndDataDoesNot)
{
    // A package carries no file modes: the content says what may run.
    QFile program("/bin/true");
    ASSERT_TRUE(program.open(QIODevice::ReadOnly));
    // A real program of this platform, so the updated launcher can be started and checked.
    const QByteArray elf = program.readAll();
    m_root.writeFile("Launcher/D7XLauncher", "old launcher that is no program yet");
    // Three kinds of content: a real program, a shebang script, and data that begins like a
    // program header but is not one, so a partial prefix must not count.
    const auto build = UpdaterSandbox::Publish({File("D7XLauncher", elf), File("tools/report.sh", "#!/bin/sh\nexit 7\n"),
                                                File("change.bin", "\x7f" "EL not quite a program")},
                                               35);
    ASSERT_TRUE(build.ok);
    ASSERT_EQ(RunUpdate(build, 35), SUCCESS);

    // Exit code 0 comes from /bin/true, which shows the file arrived with an execute bit.
    const D7XTest::ChildResult launcher = D7XTest::RunChild(Launcher("D7XLauncher"));
    EXPECT_TRUE(launcher.started);
    EXPECT_EQ(launcher.exitCode, 0);
    const D7XTest::ChildResult script = D7XTest::RunChild(Launcher("tools/report.sh"));
    EXPECT_TRUE(script.started);
    // 7 can only come from the script itself, so it ran through its interpreter.
    EXPECT_EQ(script.exitCode, 7);
    EXPECT_FALSE(QFileInfo(Launcher("change.bin")).isExecutable());
    // The information file the updater writes must not be executable either.
    EXPECT_FALSE(QFileInfo(Launcher("InstallAppInformation.cache")).isExecutable());
}

TEST_F(UpdaterDownloadTest, ProgramsThatMatchedThePackageButLostTheirExecuteBitRunAfterTheUpdate)
{
    // Written as data by an older updater: the package's very bytes, so not
    // downloaded again, but not runnable.
    QFile program("/bin/true");
    ASSERT_TRUE(program.open(QIODevice::ReadOnly));
    const QByteArray elf = program.readAll();
    // Trailing text makes each program's bytes unique while it still runs.
    const QList<D7XSandbox::BuildFile> files{File("GpgGuard", elf + "handoff"),
                                             File("Uninstall/D7XGameUninstallWin", elf + "uninstaller"),
                                             File("change.bin", "new launcher bytes")};
    // Only the two programs are installed beforehand, equal to the package; change.bin keeps its
    // old bytes.
    for (const D7XSandbox::BuildFile& file : files.mid(0, 2)) {
        const QString installed = m_root.writeFile("Launcher/" + file.path, file.content);
        // Owner read and write only: the execute bit is gone.
        ASSERT_TRUE(QFile::setPermissions(installed, QFile::ReadOwner | QFile::WriteOwner));
    }
    const auto build = UpdaterSandbox::Publish(files, 38);
    ASSERT_TRUE(build.ok);
    // Empties the sandbox's request log so the check below sees only this run.
    ASSERT_TRUE(UpdaterSandbox::Get().ClearRequests());

    ASSERT_EQ(RunUpdate(build, 38), SUCCESS);
    for (const D7XSandbox::BuildFile& file : files.mid(0, 2)) {
        SCOPED_TRACE(file.path.toStdString());
        const D7XTest::ChildResult run = D7XTest::RunChild(Launcher(file.path));
        EXPECT_TRUE(run.started);
        EXPECT_EQ(run.exitCode, 0);
    }
    // change.bin holds plain text, so it must not be made executable.
    EXPECT_FALSE(QFileInfo(Launcher("change.bin")).isExecutable());
    // They were not fetched: equal files stay as they are, bytes and all.
    for (const QJsonValue& request : UpdaterSandbox::Get().Requests())
        EXPECT_FALSE(request.toObject().value("path").toString().endsWith("GpgGuard"));
}

TEST_F(UpdaterDownloadTest, ResumesAStagedFileCutShortByAnEarlierRun)
{
    const QByteArray big = Bytes('r', 400000);
    const auto build = UpdaterSandbox::Publish({File("change.bin", big)}, 32);
    ASSERT_TRUE(build.ok);
    // What an updater ended mid-transfer leaves behind.
    m_root.writeFile("Launcher/AppData/DownloadTemp/Downloads/launcher/change.bin", big.left(150000));
    // Only this run's requests are kept, so a Range header found later belongs to it.
    ASSERT_TRUE(UpdaterSandbox::Get().ClearRequests());

    ASSERT_EQ(RunUpdate(build, 32), SUCCESS);
    EXPECT_EQ(m_root.readFile("Launcher/change.bin"), big);
    // Header names are compared without case, since the server may record them in any case.
    bool resumed = false;
    for (const QJsonValue& request : UpdaterSandbox::Get().Requests()) {
        const QJsonObject headers = request.toObject().value("headers").toObject();
        for (auto it = headers.begin(); it != headers.end(); ++it)
            resumed = resumed || (it.key().compare("Range", Qt::CaseInsensitive) == 0 && it.value().toString() == "bytes=150000-");
    }
    EXPECT_TRUE(resumed) << QJsonDocument(UpdaterSandbox::Get().Requests()).toJson().toStdString();
}

// Why an update failed reaches the updater's event log, not only its console;
// and a fresh download says nothing of a state file it has not written yet.
TEST_F(UpdaterDownloadTest, AFailedUpdateSaysWhyInTheEventLog)
{
    // First update with 3000 bytes of 'w', which also gives the second update an installed file to
    // keep.
    const auto fresh = UpdaterSandbox::Publish({File("change.bin", Bytes('w', 3000))}, 36);
    ASSERT_TRUE(fresh.ok);
    {
        // Scoped so this capture ends before the second run opens its own.
        const D7XTest::EventLogCapture log;
        ASSERT_EQ(RunUpdate(fresh, 36), SUCCESS);
        // A fresh download has no state file yet, and it must not log a failure to open one.
        EXPECT_FALSE(log.Text().contains("file open fail")) << log.Text().toStdString();
    }

    const auto changed = UpdaterSandbox::Publish({File("change.bin", Bytes('v', 3000))}, 37);
    ASSERT_TRUE(changed.ok);
    // The CDN's copy no longer matches its manifest.
    QDirIterator files(UpdaterSandbox::Get().stateFolder() + "/cdn/launcher/37", {"change.bin"}, QDir::Files,
                       QDirIterator::Subdirectories);
    // The CDN keeps build 37's files under stateFolder/cdn/launcher/37, so the search goes through
    // subfolders.
    ASSERT_TRUE(files.hasNext());
    QFile cdnCopy(files.next());
    ASSERT_TRUE(cdnCopy.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // Same size with other bytes, so only the checksum can reveal the change.
    ASSERT_EQ(cdnCopy.write(Bytes('x', 3000)), 3000);
    cdnCopy.close();
    const D7XTest::EventLogCapture log;
    EXPECT_EQ(RunUpdate(changed, 37), FILE_DOWN_FAIL);
    EXPECT_TRUE(log.Text().contains("checksum mismatch")) << log.Text().toStdString();
    // The file the first update installed stays in place after the second fails.
    EXPECT_EQ(m_root.readFile("Launcher/change.bin"), Bytes('w', 3000));
}

TEST_F(UpdaterDownloadTest, AManifestThatClimbsOutOfItsFolderIsRefusedWithNothingWritten)
{
    const QString manifest = UpdaterCachesPath() + "/launcher.40.manifest";
    // One file whose path climbs two folders up out of the launcher folder.
    const QJsonObject evil{{"totalSize", 4},
                           {"structure", QJsonObject{{"path", ""},
                                                     {"files", QJsonArray{QJsonObject{{"path", "../../escaped.bin"},
                                                                                      {"cdnUri", "launcher/40/x"},
                                                                                      {"size", 4},
                                                                                      {"checksum", "0000000000000000"}}}},
                                                     {"subdirectories", QJsonArray{}}}}};
    // Written where UpdaterCachesPath() points, which the manifest path above relies on.
    m_root.writeFile("Launcher/AppData/DownloadTemp/Caches/launcher.40.manifest", QJsonDocument(evil).toJson());
    // The downloader is called directly, without the manager's threads.
    D7XUpdater::CDNDownloader downloader;
    downloader.m_isRunDownload = true;
    const std::string staging = (UpdaterDownloadsPath() + "/launcher").toStdString();
    // The manifest is refused as a bad JSON object before any transfer or write.
    EXPECT_EQ(downloader.DownLoadFilesByGameInfo(UpdaterSandbox::CdnRoot().toStdString(), "launcher", "",
                                                 m_launcher.toStdString(), "40", manifest.toStdString(), staging,
                                                 staging + ".patch.cache", {}, {}, L""),
              MANIFEST_JSON_OBJ_ERROR);
    // Neither the staging folder nor its patch cache was created.
    EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(staging)));
    EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(staging + ".patch.cache")));
    EXPECT_FALSE(QFileInfo::exists(m_root.filePath("Launcher/AppData/escaped.bin")));
    // The launcher folder is untouched: nothing was deleted.
    EXPECT_TRUE(QFile::exists(Launcher("remove.bin")));
}

TEST_F(UpdaterDownloadTest, AFullDiskStopsTheDownloadWithBothSizesAndLeavesTheLauncherAlone)
{
    const auto build = UpdaterSandbox::Publish({File("change.bin", Bytes('d', 600000))}, 33);
    ASSERT_TRUE(build.ok);
    // The manager is a single shared instance, so its downloader's figures can still be read after
    // RunUpdate returns.
    D7XDownloadMgr* manager = D7XDownloadMgr::GetInstance();
    int result = -1;
    {
        // Scoped so the 200000-byte limit on file size is lifted before the checks below; the
        // 600000-byte file cannot be written under it.
        const D7XTest::FileSizeLimit limit(200000);
        result = RunUpdate(build, 33);
    }
    EXPECT_EQ(result, DISK_SPACE_NOT_ENOUGH);
    // The required size is the whole package, 600000 bytes.
    EXPECT_EQ(manager->Downloader()->requiredBytes.load(), 600000);
    // The free space is recorded too, so both sizes can be reported.
    EXPECT_GT(manager->Downloader()->freeBytes.load(), 0);
    EXPECT_EQ(m_root.readFile("Launcher/change.bin"), "old launcher bytes");
    EXPECT_TRUE(QFile::exists(Launcher("remove.bin")));
}

TEST_F(UpdaterDownloadTest, AReviewMachineFetchesThePackageThroughTheLauncherApi)
{
    const auto build = UpdaterSandbox::Publish(PackageFiles(), 34);
    ASSERT_TRUE(build.ok);
    // The provider makes downloads go through the launcher API with the given address, which is
    // sent as Authorization: ip 10.1.2.3.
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
    // Both the manifest and the package file come from the API path for manifest number 34.
    EXPECT_TRUE(launcherApiPaths.contains("/api/launcher/download/34/manifest.json")) << launcherApiPaths.join(' ').toStdString();
    EXPECT_TRUE(launcherApiPaths.contains("/api/launcher/download/34/files/change.bin"));
}

TEST_F(UpdaterDownloadTest, AReviewAnswerLargerThanItsFileIsRefusedAndLeavesTheTargetAlone)
{
    const auto build = UpdaterSandbox::Publish({File("change.bin", Bytes('c', 5000))}, 35);
    ASSERT_TRUE(build.ok);
    m_root.writeFile("Launcher/staged/change.bin", "before");
    const QString target = Launcher("staged/change.bin");

    // With 4999 as the last argument, the 5000-byte answer is larger and is refused, and the
    // target keeps its old bytes.
    EXPECT_FALSE(ReviewDownloadFile(ServerModeInstance(), "10.1.2.3", "/35/files/change.bin", target, true, 4999));
    EXPECT_EQ(m_root.readFile("Launcher/staged/change.bin"), "before");

    // With 5000 the same answer fits and replaces the target whole.
    EXPECT_TRUE(ReviewDownloadFile(ServerModeInstance(), "10.1.2.3", "/35/files/change.bin", target, true, 5000));
    EXPECT_EQ(m_root.readFile("Launcher/staged/change.bin"), Bytes('c', 5000));
}

} // namespace
