// The download pipeline end to end against the real sandbox over HTTPS: the
// manifest stage, the game stage with the engine, finalisation into the drive
// library and registration, on fake drives with an isolated registry and desktop.
#include "Platform/DesktopEntry.h"
#include "Platform/KnownFolders.h"
#include "Platform/ProcessSnapshot.h"
#include "Platform/RegistryStore.h"
#include "Platform/VolumeModel.h"
#include "Sandbox/make-build/BuildMaker.h"
#include "Source/Constants/UninstallRegConstants.h"
#include "Source/D7XAppDownloader.h"
#include "Source/D7XFileLog.h"
#include "Source/D7XHttpPolicy.h"
#include "Source/D7XPlatformApi.h"
#include "Source/D7XUtilsFolders.h"
#include "Source/D7XUtilsShell.h"
#include "Source/FileHashXxh3.h"
#include "Source/Manager/D7XDownloadMgr.h"
#include "Source/Manager/D7XLibraryMgr.h"
#include "Source/Manager/D7XProcessTracker.h"
#include "Source/Manager/D7XUninstallMgr.h"
#include "Source/ReviewDownloadClient.h"
#include "tests/support/DesktopFileCheck.h"
#include "tests/support/FileSizeLimit.h"
#include "tests/support/HttpPolicyTrust.h"
#include "tests/support/IsolatedUserData.h"
#include "tests/support/SandboxProcess.h"
#include "tests/support/StandInGame.h"
#include "tests/support/TempFolder.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QThread>

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <map>
#include <mutex>

namespace {

using Record = nsTagD7XDownloadMgr::stTag_DownloadCallbackInfo;
using Game = nsTagD7XDownloadMgr::stTag_GameInstallInfo;
using D7XPlatform::RegistryStore;

// Root of every CDN address the tests build; ManifestUrl appends a build's manifest path to it.
const QString kCdnRoot = QStringLiteral("https://cdn.drevix.localhost/");
// The token the sandbox's launcher API accepts for review downloads; one test passes another value
// to see it refused.
const QString kReviewToken = QStringLiteral("sandbox-review-token");

QString Qs(const std::string& text)
{
    return QString::fromStdString(text);
}

// Makes a folder refuse changes to its entries, for the file owner and for
// root alike (root passes permission bits, not the immutable flag).
class UnchangeableFolder
{
public:
    // Owners who are not root lose write permission on the folder. Root ignores permission bits,
    // so for root the folder's immutable attribute is set instead. Applied() reports whether the
    // chosen step took effect.
    explicit UnchangeableFolder(const QString& path)
        : m_path(path)
    {
        if (::geteuid() != 0) {
            m_applied = QFile::setPermissions(path, QFile::ReadOwner | QFile::ExeOwner);
            return;
        }
        m_applied = SetImmutable(true);
    }
    // Undoes the constructor. Non-root owners always get read, write and execute back, even if the
    // first change failed. Root clears the immutable flag only if it was set here.
    ~UnchangeableFolder()
    {
        if (::geteuid() != 0)
            QFile::setPermissions(m_path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        else if (m_applied)
            SetImmutable(false);
    }
    bool Applied() const { return m_applied; }

private:
    // Reads the folder's inode flags, turns the immutable bit on or off and writes them back.
    // Returns false if the folder can't be opened or either ioctl fails. Changing this flag needs
    // root with the CAP_LINUX_IMMUTABLE capability.
    bool SetImmutable(bool on)
    {
        // O_DIRECTORY makes the open fail if the path is not a folder.
        const int fd = ::open(QFile::encodeName(m_path).constData(), O_RDONLY | O_DIRECTORY);
        if (fd < 0)
            return false;
        int flags = 0;
        // If reading fails, flags stays 0 and the && below skips the set call, so no other flag is
        // wiped by writing back zero.
        bool ok = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
        flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
        ok = ok && ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
        ::close(fd);
        return ok;
    }

    QString m_path;
    bool m_applied = false;
};

using D7XTest::FolderContents;

// Gives each test fake drives C and D in a temporary folder, a redirected home and desktop, and a
// running sandbox server. It also hooks the download manager singleton's two callbacks into record
// vectors.
class DownloadPipelineTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const QString c = m_folder.makeFolder(QStringLiteral("c"));
        m_driveD = m_folder.makeFolder(QStringLiteral("d"));
        // The fake volume list tags C with ',home' and lists D after the ';'. C also serves as
        // HOME and holds the config folder and the desktop.
        qputenv("D7X_FAKE_VOLUMES", QStringLiteral("%1,home;%2").arg(c, m_driveD).toUtf8());
        // HOME is saved so TearDown can put it back; XDG_CONFIG_HOME is simply unset there.
        m_oldHome = qgetenv("HOME");
        qputenv("HOME", c.toUtf8());
        qputenv("XDG_CONFIG_HOME", (c + QStringLiteral("/.config")).toUtf8());
        m_desktop = m_folder.makeFolder(QStringLiteral("c/Desktop"));
        // Redirects the launcher's application folder into the temp folder, so folders derived
        // from it during the test lie there too.
        D7XUtils::OverrideApplicationFolder(m_folder.makeFolder(QStringLiteral("launcher")));

        // A sandbox that fails to start stops SetUp, with its output in the failure message.
        ASSERT_TRUE(m_sandbox.Start()) << m_sandbox.output().toStdString();
        ASSERT_TRUE(D7XTest::TrustSandbox(m_sandbox));
        // Resets the review token to empty values, so no token from an earlier test carries over.
        ReviewDownloadClient::SetDownloadToken(QString(), QString(), QString(), 0, 0);

        // A default-built Tuning with only the low-speed window shortened to 5 seconds; every
        // other field keeps its default.
        D7XL::D7XAppDownloader::Tuning tuning;
        tuning.lowSpeed.seconds = 5;
        D7XL::D7XAppDownloader::SetDefaultTuning(tuning);

        // The manager is one shared singleton, so its callbacks are rebound here and cleared in
        // TearDown. They may be called from its worker threads, which is why Keep and Records take
        // m_recordsMutex.
        m_manager = D7XDownloadMgr::GetInstance();
        m_manager->m_callbackFuncManifest = [this](void* info) { Keep(m_manifestRecords, info); };
        m_manager->m_callbackFuncGame = [this](void* info) { Keep(m_gameRecords, info); };
    }

    void TearDown() override
    {
        // SetUp can stop at a failed assertion before it fetches the manager; then there are no
        // threads or callbacks to undo.
        if (!m_manager)
            return;
        // Both stages are stopped before the callbacks are cleared, so no late record lands in
        // this fixture's vectors.
        m_manager->stopManifestThread();
        m_manager->stopGameThread();
        m_manager->m_callbackFuncManifest = nullptr;
        m_manager->m_callbackFuncGame = nullptr;
        D7XUtils::OverrideApplicationFolder(QString());
        qputenv("HOME", m_oldHome);
        qunsetenv("XDG_CONFIG_HOME");
        qunsetenv("D7X_FAKE_VOLUMES");
    }

    // Copies the record the manager passes as void*; only the copy is kept after the call.
    void Keep(std::vector<Record>& records, void* info)
    {
        std::lock_guard<std::mutex> lock(m_recordsMutex);
        records.push_back(*static_cast<Record*>(info));
    }

    // Returns a copy taken under the lock, so callers can read records while a stage keeps adding
    // more.
    std::vector<Record> Records(const std::vector<Record>& records)
    {
        std::lock_guard<std::mutex> lock(m_recordsMutex);
        return records;
    }

    // Waits for a stage's closing record; the records of that stage so far.
    std::vector<Record> WaitForFinish(std::vector<Record>& records, std::size_t finishes = 1)
    {
        QElapsedTimer timer;
        timer.start();
        // Polls every 20 ms and pumps the Qt event loop in between. After 90 s it gives up and
        // returns whatever arrived, so the caller's assertions show the failure.
        for (;;) {
            const std::vector<Record> now = Records(records);
            // Example: with finishes = 2, the records [NONE, FILE_DOWN_FAIL,
            // MANAGER_THREAD_FINISH] count 1, so the wait goes on until a second
            // MANAGER_THREAD_FINISH arrives.
            const auto count = std::count_if(now.begin(), now.end(),
                                             [](const Record& r) { return r.result == MANAGER_THREAD_FINISH; });
            if (static_cast<std::size_t>(count) >= finishes || timer.elapsed() > 90000)
                return now;
            QCoreApplication::processEvents();
            QThread::msleep(20);
        }
    }

    // Reduces records to their result codes. NONE marks a progress record and is dropped unless
    // withProgress is set, so a clean stage reads as {SUCCESS, MANAGER_THREAD_FINISH}.
    static std::vector<int> Results(const std::vector<Record>& records, bool withProgress = false)
    {
        std::vector<int> results;
        for (const Record& record : records) {
            if (withProgress || record.result != NONE)
                results.push_back(record.result);
        }
        return results;
    }

    // Writes a build into the sandbox's state folder, under review for review builds and under cdn
    // otherwise. Every build gets an executable at bin/game as its run file; gpgAppId is passed
    // through unchanged.
    D7XSandbox::BuildResult MakeBuild(const QString& appId, int number, const QList<D7XSandbox::BuildFile>& files,
                                      bool review = false, const QString& gpgAppId = QString())
    {
        D7XSandbox::BuildOrder order;
        order.cdnRoot = m_sandbox.stateFolder() + (review ? QStringLiteral("/review") : QStringLiteral("/cdn"));
        order.appId = appId;
        order.number = number;
        order.runFile = QStringLiteral("bin/game");
        order.gpgAppId = gpgAppId;
        order.files = files;
        order.files.append(D7XSandbox::StandInGameFile(order.runFile));
        const D7XSandbox::BuildResult result = D7XSandbox::MakeBuild(order);
        // A failed build is only reported, and the result is still returned, so the test goes on
        // and fails at a later check.
        EXPECT_TRUE(result.ok) << result.error.toStdString();
        return result;
    }

    QString ManifestUrl(const D7XSandbox::BuildResult& build) const
    {
        // Example: a manifestUrlPath of '/a/1/m' becomes kCdnRoot + 'a/1/m'; mid(1) drops the
        // leading slash so it is not doubled after the root's own slash.
        return kCdnRoot + build.manifestUrlPath.mid(1);
    }

    // The manifest stage for drive D; its records.
    std::vector<Record> DownloadManifest(const QString& url, const QString& hash, int number)
    {
        // Old records are dropped first, so WaitForFinish counts only this stage's closing record.
        m_manifestRecords.clear();
        // The display name goes in Base64-encoded, and the drive by its letter alone.
        m_manager->startManifestThread(kCdnRoot.toStdString(), m_displayName.toBase64().toStdString(),
                                       url.toStdString(), "D", number, hash.toStdString());
        return WaitForFinish(m_manifestRecords);
    }

    // The record the page host makes for a game whose manifest just arrived.
    Game QueueRecord(const QString& appId, int number, const QString& hash, bool review = false)
    {
        D7XLibraryMgr* library = D7XLibraryMgr::GetInstance();
        const std::string id = appId.toStdString();
        Game game;
        game.cdnUrlRoot = kCdnRoot.toStdString();
        game.uniqueID = id;
        // The paths follow the library layout on drive D. The tests look for the same folders
        // under Library(): Common/<id>, Downloads/<id> and Caches/<id>.<number>.manifest.
        game.installPath = library->GetCommonPath("D") + "/" + id;
        game.downloadPath = library->GetDownloadsPath("D") + "/" + id;
        // The resume state sits beside the staging folder as <downloadPath>.patch.cache; tests
        // check for it to tell whether a download is still resumable.
        game.stateFilePath = game.downloadPath + ".patch.cache";
        game.manifestNumber = std::to_string(number);
        game.manifestHash = hash.toStdString();
        game.manifestPath = library->GetCachesPath("D") + "/" + id + "." + std::to_string(number) + ".manifest";
        // Called only after the manifest stage, so the run file can be taken from that build's
        // manifest.
        game.runFile = library->ReadRunFileFromManifest(id, number, "D");
        game.displayName = m_displayName.toBase64().toStdString();
        // An existing InstallAppInformation.cache marks the game as installed; the update test
        // sees the next install then reported as a patch.
        game.isInstalled = QFileInfo(InstallFolder(appId) + QStringLiteral("/InstallAppInformation.cache")).exists();
        game.isDownloadPending = true;
        game.isReview = review;
        return game;
    }

    std::vector<Record> RunGameStage(const std::vector<Game>& queue)
    {
        m_gameRecords.clear();
        m_manager->startGameThread(queue);
        return WaitForFinish(m_gameRecords);
    }

    // Manifest stage and game stage for one build; the game stage's records.
    std::vector<Record> Install(const QString& appId, const D7XSandbox::BuildResult& build, int number)
    {
        const std::vector<Record> manifest = DownloadManifest(ManifestUrl(build), build.manifestHash, number);
        EXPECT_EQ(Results(manifest), (std::vector<int>{SUCCESS, MANAGER_THREAD_FINISH}));
        return RunGameStage({QueueRecord(appId, number, build.manifestHash)});
    }

    // Library root on fake drive D: Common holds installed games and Downloads their staged
    // builds.
    QString Library() const { return m_driveD + QStringLiteral("/DrevixLibrary"); }
    QString InstallFolder(const QString& appId) const { return Library() + QStringLiteral("/Common/") + appId; }
    QString StagingFolder(const QString& appId) const { return Library() + QStringLiteral("/Downloads/") + appId; }

    // What the build holds, as the install folder must hold it.
    std::map<QString, QByteArray> BuildContents(const D7XSandbox::BuildResult& build) const
    {
        // The build's files folder beside its manifest is the expected content; the install folder
        // must match it byte for byte.
        return FolderContents(QFileInfo(build.manifestFile).absolutePath() + QStringLiteral("/files"));
    }

    std::map<QString, QByteArray> InstalledGameFiles(const QString& appId) const
    {
        std::map<QString, QByteArray> files = FolderContents(InstallFolder(appId));
        // Finalisation writes the install information file, which is not part of the build, so it
        // is left out of comparisons.
        files.erase(QStringLiteral("InstallAppInformation.cache"));
        return files;
    }

    // Counts logged requests with this exact path and method. The log holds everything since the
    // sandbox started or since the last ClearRequests.
    int RequestsTo(const QString& path, const QString& method = QStringLiteral("GET")) const
    {
        int count = 0;
        for (const QJsonValue& value : m_sandbox.Requests()) {
            const QJsonObject request = value.toObject();
            if (request.value(QStringLiteral("path")).toString() == path
                && request.value(QStringLiteral("method")).toString() == method)
                ++count;
        }
        return count;
    }

    static QString UninstallKey(const QString& appId)
    {
        // Example: app id 'upd' gives UninstallPath + '{upd}', the same braced form passed to
        // requestUninstall.
        return QString::fromStdWString(UninstallRegConstants::UninstallPath) + QStringLiteral("{%1}").arg(appId);
    }

    D7XTest::IsolatedUserData m_userData;
    D7XTest::TempFolder m_folder;
    D7XTest::SandboxProcess m_sandbox;
    QString m_driveD;
    QString m_desktop;
    QByteArray m_oldHome;
    QByteArray m_displayName = "Sandbox Quest";
    D7XDownloadMgr* m_manager = nullptr;
    std::mutex m_recordsMutex;
    std::vector<Record> m_manifestRecords;
    std::vector<Record> m_gameRecords;
};

TEST_F(DownloadPipelineTest, FullInstallVerifiesMovesRegistersAndReportsInOrder)
{
    const QString appId = QStringLiteral("com.sandbox.quest");
    const D7XSandbox::BuildResult build = MakeBuild(appId, 1, D7XSandbox::GeneratedFiles(7, 40000));

    const std::vector<Record> manifest = DownloadManifest(ManifestUrl(build), build.manifestHash, 1);
    // ASSERT here, because the game stage below needs the manifest this stage caches.
    ASSERT_EQ(Results(manifest), (std::vector<int>{SUCCESS, MANAGER_THREAD_FINISH}));
    for (const Record& record : manifest) {
        EXPECT_TRUE(record.isManifestStage);
        // Progress records carry no texts, only numbers.
        EXPECT_EQ(Qs(record.uniqueID), record.result == NONE ? QString() : appId);
        if (record.result == NONE) {
            EXPECT_GT(record.totalByte, 0);
            EXPECT_LE(record.nowByte, record.totalByte);
        }
    }
    // Taken as second to last, which relies on no progress record following SUCCESS.
    const Record& success = manifest[manifest.size() - 2];
    EXPECT_EQ(success.installDrive, "D");
    EXPECT_EQ(success.manifestNumber, "1");
    const QString cached = Library() + QStringLiteral("/Caches/com.sandbox.quest.1.manifest");
    // The cached manifest must hash to the same XXH3 value that the build reported.
    EXPECT_EQ(D7XL::FileHashXxh3::HashFile(cached), build.manifestHash);

    const std::vector<Record> game = RunGameStage({QueueRecord(appId, 1, build.manifestHash)});
    ASSERT_EQ(Results(game), (std::vector<int>{SUCCESS, MANAGER_THREAD_FINISH}));
    // game[0] and game[1] are read directly, so this expects the game stage to send only its
    // SUCCESS and closing records here; the closing record carries no id.
    EXPECT_FALSE(game[0].isManifestStage);
    EXPECT_EQ(Qs(game[0].uniqueID), appId);
    EXPECT_FALSE(game[0].isPatch);
    EXPECT_TRUE(game[1].uniqueID.empty());
    // After the closing record the thread has stopped and no game is current.
    EXPECT_FALSE(m_manager->isGameThreadRunning());
    EXPECT_TRUE(m_manager->getCurrentUniqueID().empty());

    // Folders final: the game in Common, nothing left of the download.
    EXPECT_EQ(InstalledGameFiles(appId), BuildContents(build));
    EXPECT_TRUE(QFileInfo::exists(InstallFolder(appId) + QStringLiteral("/InstallAppInformation.cache")));
    // Finalisation leaves no backup copy of the information file behind.
    EXPECT_FALSE(QFileInfo::exists(InstallFolder(appId) + QStringLiteral("/backup.InstallAppInformation.cache")));
    EXPECT_FALSE(QFileInfo::exists(StagingFolder(appId)));
    EXPECT_FALSE(QFileInfo::exists(StagingFolder(appId) + QStringLiteral(".patch.cache")));
    // The run file keeps its executable bit after the move into Common.
    EXPECT_TRUE(QFileInfo(InstallFolder(appId) + QStringLiteral("/bin/game")).isExecutable());

    // The Uninstall entry, value by value.
    const RegistryStore registry;
    const QString key = UninstallKey(appId);
    auto text = [&](const char* name) {
        return registry.ReadString(HKEY_LOCAL_MACHINE, key, QString::fromLatin1(name)).value_or(QStringLiteral("<none>"));
    };
    // Paths are stored in drive-letter form with backslashes; NativePath below maps DisplayIcon
    // back to the folder on the fake drive.
    EXPECT_EQ(text("DisplayIcon"), QStringLiteral("D:\\DrevixLibrary\\Common\\com.sandbox.quest\\bin\\game"));
    EXPECT_EQ(text("DisplayName"), QStringLiteral("Sandbox Quest"));
    EXPECT_EQ(text("Publisher"), QStringLiteral("Drevix Coporation"));
    // The uninstall command, pasted into a shell, reaches the uninstaller in
    // the launcher's Uninstall folder with the key.
    const QString uninstaller = D7XUtils::GetUninstallDirPath() + QStringLiteral("/D7XGameUninstallWin");
    ASSERT_TRUE(D7XTest::InstallStandInGame(uninstaller));
    const auto uninstall = D7XTest::RunShellCommandWithStandIn(text("UninstallString"), uninstaller);
    ASSERT_TRUE(uninstall.has_value()) << text("UninstallString").toStdString();
    EXPECT_EQ(uninstall->arguments, QStringList{QStringLiteral("{com.sandbox.quest}")});
    // For a build without a gpgAppId, GpgID exists but is empty, while GPGInstallLocation is
    // absent.
    EXPECT_EQ(text("GpgID"), QString());
    EXPECT_EQ(text("InstallLocation"), QStringLiteral("D:\\DrevixLibrary\\Common\\com.sandbox.quest"));
    EXPECT_EQ(text("GPGInstallLocation"), QStringLiteral("<none>"));
    // A key this install created holds the pre-created marker as 0; the update test shows that an
    // existing 1 is kept.
    EXPECT_EQ(registry.ReadDword(HKEY_LOCAL_MACHINE, key, QString::fromStdWString(UninstallRegConstants::ValuePreCreatedMarker)),
              std::optional<std::uint32_t>(0));
    // Readers find the game through those values.
    EXPECT_EQ(D7XPlatform::NativePath(text("DisplayIcon")), InstallFolder(appId) + QStringLiteral("/bin/game"));

    // The desktop shortcut is known by the game's link and, started as the
    // desktop starts it, hands that link to the launcher (a stand-in here),
    // which starts the game for the signed-in player.
    const QString shortcutPath = m_desktop + QStringLiteral("/Sandbox Quest.desktop");
    const auto shortcut = D7XPlatform::ReadDesktopEntryFile(shortcutPath);
    ASSERT_TRUE(shortcut.has_value());
    const QString link = QStringLiteral("drevixlauncher://Open/com.sandbox.quest");
    EXPECT_EQ(shortcut->link, link);
    EXPECT_EQ(shortcut->icon, QStringLiteral("drevix-launcher")); // the build brings no image
    const QString launcher = D7XUtils::GetAppDirPath() + QStringLiteral("D7XLauncher");
    ASSERT_TRUE(D7XTest::InstallStandInGame(launcher));
    const QString runFile = InstallFolder(appId) + QStringLiteral("/bin/game");
    // gio launch starts the desktop file as the desktop would. Its exit code is checked only after
    // both processes are ended, so a failure leaves neither running.
    const D7XTest::ChildResult started = D7XTest::RunChild(QStringLiteral("gio"), {.arguments = {"launch", shortcutPath}});
    const auto launch = D7XTest::WaitForStandInLaunch(launcher);
    D7XTest::EndStandInGames(launcher);
    D7XTest::EndStandInGames(runFile);
    EXPECT_EQ(started.exitCode, 0) << "gio is missing (libglib2.0-bin)? " << started.standardError.toStdString();
    ASSERT_TRUE(launch.has_value());
    EXPECT_EQ(launch->arguments, QStringList{link});
    EXPECT_FALSE(QFileInfo::exists(runFile + QStringLiteral(".launch")));
    D7X_EXPECT_VALID_DESKTOP_FILE(shortcutPath);
}

TEST_F(DownloadPipelineTest, UpdateChangesAddsAndRemovesFilesAndKeepsTheMarker)
{
    const QString appId = QStringLiteral("upd");
    QList<D7XSandbox::BuildFile> first = D7XSandbox::GeneratedFiles(4, 30000, 1);
    first.append({QStringLiteral("old/only-in-1.txt"), QByteArray("going away")});
    const D7XSandbox::BuildResult build1 = MakeBuild(appId, 1, first);
    // Build 1 is installed first, so build 2 below arrives as a patch over it.
    ASSERT_EQ(Results(Install(appId, build1, 1)), (std::vector<int>{SUCCESS, MANAGER_THREAD_FINISH}));

    // A key Windows already marked keeps its mark.
    RegistryStore registry;
    const QString marker = QString::fromStdWString(UninstallRegConstants::ValuePreCreatedMarker);
    // The marker is set to 1 by hand before the update; the end of the test checks that the update
    // left it at 1.
    ASSERT_TRUE(registry.WriteDword(HKEY_LOCAL_MACHINE, UninstallKey(appId), marker, 1));

    QList<D7XSandbox::BuildFile> second = D7XSandbox::GeneratedFiles(4, 30000, 1);
    // Build 2 changes one file, drops another and adds two. old/only-in-1.txt is absent from it
    // too, so the update must remove that file.
    second[1].content = QByteArray("changed");
    second.removeAt(3);
    second.append({QStringLiteral("new/added.txt"), QByteArray("arrived")});
    // A game's helper programs need to run too, not only its run file.
    second.append({QStringLiteral("tools/helper.sh"), QByteArray("#!/bin/sh\nexit 0\n")});
    const D7XSandbox::BuildResult build2 = MakeBuild(appId, 2, second);
    const std::vector<Record> game = Install(appId, build2, 2);
    ASSERT_EQ(Results(game), (std::vector<int>{SUCCESS, MANAGER_THREAD_FINISH}));
    EXPECT_TRUE(game[0].isPatch);

    EXPECT_EQ(InstalledGameFiles(appId), BuildContents(build2));
    // The shell script must come out executable and the plain text file must not.
    EXPECT_TRUE(QFileInfo(InstallFolder(appId) + QStringLiteral("/tools/helper.sh")).isExecutable());
    EXPECT_FALSE(QFileInfo(InstallFolder(appId) + QStringLiteral("/new/added.txt")).isExecutable());
    EXPECT_FALSE(QFileInfo::exists(StagingFolder(appId)));
    // After a successful update, neither the staging folder nor a '~previous' sibling of it
    // remains.
    EXPECT_FALSE(QFileInfo::exists(StagingFolder(appId) + QStringLiteral("~previous")));
    EXPECT_EQ(registry.ReadDword(HKEY_LOCAL_MACHINE, UninstallKey(appId), marker), std::optional<std::uint32_t>(1));
    std::string cdn, number, hash, runFile, name;
    bool review = false;
    // The information file now names build 2; the other fields are read but not checked.
    ASSERT_TRUE(D7XLibraryMgr::GetInstance()->ReadInstallInfoFile(
        (InstallFolder(appId) + QStringLiteral("/InstallAppInformation.cache")).toStdString(), cdn, number, hash,
        runFile, name, review));
    EXPECT_EQ(number, "2");
}

TEST_F(DownloadPipelineTest, FailedMoveRestoresThePreviousInstallAndKeepsTheStagedBuild)
{
    const QString appId = QStringLiteral("stuck");
    QList<D7XSandbox::BuildFile> files = D7XSandbox::GeneratedFiles(3, 20000, 2);
    files.append({QStringLiteral("locked/settings.ini"), QByteArray("v1")});
    const D7XSandbox::BuildResult build1 = MakeBuild(appId, 1, files);
    ASSERT_EQ(Results(Install(appId, build1, 1)), (std::vector<int>{SUCCESS, MANAGER_THREAD_FINISH}));
    // The snapshot includes the information file, so the whole folder can be compared after the
    // failed update.
    const std::map<QString, QByteArray> before = FolderContents(InstallFolder(appId));

    // Every file changes in build 2, settings.ini included, so the update must write into the
    // locked folder.
    for (D7XSandbox::BuildFile& file : files)
        file.content.prepend("v2 ");
    const D7XSandbox::BuildResult build2 = MakeBuild(appId, 2, files);
    {
        UnchangeableFolder locked(InstallFolder(appId) + QStringLiteral("/locked"));
        // Skipped where neither the permissions nor the immutable flag can be changed.
        if (!locked.Applied())
            GTEST_SKIP() << "cannot make a folder refuse changes here";
        const std::vector<Record> game = Install(appId, build2, 2);
        // The blocked move ends the game as FILE_DOWN_FAIL instead of SUCCESS.
        ASSERT_EQ(Results(game), (std::vector<int>{FILE_DOWN_FAIL, MANAGER_THREAD_FINISH}));
    }
    // The installed game and its information are as they were.
    EXPECT_EQ(FolderContents(InstallFolder(appId)), before);
    // The staged build is still a download the library resumes.
    EXPECT_TRUE(QFileInfo::exists(StagingFolder(appId) + QStringLiteral(".patch.cache")));
    EXPECT_FALSE(QFileInfo::exists(StagingFolder(appId) + QStringLiteral("~previous")));

    // Once the folder takes changes again, the same build finishes without
    // fetching anything again.
    ASSERT_TRUE(m_sandbox.ClearRequests());
    const std::vector<Record> retry = RunGameStage({QueueRecord(appId, 2, build2.manifestHash)});
    ASSERT_EQ(Results(retry), (std::vector<int>{SUCCESS, MANAGER_THREAD_FINISH}));
    EXPECT_EQ(InstalledGameFiles(appId), BuildContents(build2));
    // No request for the file that was blocked: it comes from the staged build kept after the
    // failure.
    EXPECT_EQ(RequestsTo(QStringLiteral("/stuck/2/files/locked/settings.ini")), 0);
}

TEST_F(DownloadPipelineTest, CachedManifestWithTheRightHashMakesNoRequest)
{
    const D7XSandbox::BuildResult build = MakeBuild(QStringLiteral("cached"), 4, D7XSandbox::GeneratedFiles(1, 100));
    ASSERT_EQ(Results(DownloadManifest(ManifestUrl(build), build.manifestHash, 4)),
              (std::vector<int>{SUCCESS, MANAGER_THREAD_FINISH}));
    // The log is cleared so the second run can be seen to make no request at all.
    ASSERT_TRUE(m_sandbox.ClearRequests());

    const std::vector<Record> again = DownloadManifest(ManifestUrl(build), build.manifestHash, 4);
    // withProgress keeps the NONE records too, so this also shows that a cache hit reports no
    // progress.
    EXPECT_EQ(Results(again, true), (std::vector<int>{SUCCESS, MANAGER_THREAD_FINISH}));
    EXPECT_TRUE(m_sandbox.Requests().isEmpty());

    // A cached copy with another hash is fetched anew.
    const QString cached = Library() + QStringLiteral("/Caches/cached.4.manifest");
    QFile file(cached);
    // Appending a single space changes the file's hash, so the cached copy no longer matches.
    ASSERT_TRUE(file.open(QIODevice::Append));
    file.write(" ");
    file.close();
    EXPECT_EQ(Results(DownloadManifest(ManifestUrl(build), build.manifestHash, 4)),
              (std::vector<int>{SUCCESS, MANAGER_THREAD_FINISH}));
    // Exactly one GET to the manifest path, and the fetched copy again matches the build's hash.
    EXPECT_EQ(RequestsTo(build.manifestUrlPath), 1);
    EXPECT_EQ(D7XL::FileHashXxh3::HashFile(cached), build.manifestHash);
}

TEST_F(DownloadPipelineTest, MissingManifestIsTriedTwiceAndLeavesNoFile)
{
    // A path with no build behind it, so the sandbox has nothing to serve there.
    const std::vector<Record> records =
        DownloadManifest(kCdnRoot + QStringLiteral("gone/9/manifest.json"), QStringLiteral("0123456789abcdef"), 9);
    EXPECT_EQ(Results(records), (std::vector<int>{FILE_DOWN_FAIL, MANAGER_THREAD_FINISH}));
    // Two GETs: the first attempt and one retry, no more.
    EXPECT_EQ(RequestsTo(QStringLiteral("/gone/9/manifest.json")), 2);
    // A failed manifest leaves no partial file in Caches.
    EXPECT_FALSE(QFileInfo::exists(Library() + QStringLiteral("/Caches/gone.9.manifest")));
}

TEST_F(DownloadPipelineTest, BadManifestAddressesAreReportedAsFailures)
{
    // Too few pieces for a game id, and a piece that is no id.
    for (const QString& url : {QStringLiteral("https://cdn.drevix.localhost"),
                               QStringLiteral("https://cdn.drevix.localhost/..%2F/1/manifest.json")}) {
        SCOPED_TRACE(url.toStdString());
        EXPECT_EQ(Results(DownloadManifest(url, QStringLiteral("0123456789abcdef"), 1)),
                  (std::vector<int>{FILE_DOWN_FAIL, MANAGER_THREAD_FINISH}));
    }
    // Neither address reached the sandbox: both are refused before any request is made.
    EXPECT_TRUE(m_sandbox.Requests().isEmpty());
}

TEST_F(DownloadPipelineTest, PauseResumeAndRemoveFromTheQueue)
{
    // 'slow' has many files, each delayed below; 'other' is small and comes after it in the queue.
    const D7XSandbox::BuildResult slow = MakeBuild(QStringLiteral("slow"), 1, D7XSandbox::GeneratedFiles(12, 20000, 3));
    const D7XSandbox::BuildResult other = MakeBuild(QStringLiteral("other"), 1, D7XSandbox::GeneratedFiles(2, 1000, 4));
    for (const D7XSandbox::BuildResult* build : {&slow, &other}) {
        ASSERT_EQ(Results(DownloadManifest(ManifestUrl(*build), build->manifestHash, 1)),
                  (std::vector<int>{SUCCESS, MANAGER_THREAD_FINISH}));
    }
    // Every file of the slow game answers late: once the stage has asked for
    // one, it is mid-download for seconds.
    ASSERT_TRUE(m_sandbox.SetFault(QJsonObject{{QStringLiteral("path"), QStringLiteral("/slow/1/files/*")},
                                               {QStringLiteral("delay_ms"), 3000}}));
    // Scans the whole request log on every call; WaitUntil polls it as its condition.
    const auto slowFileAsked = [this] {
        for (const QJsonValue& value : m_sandbox.Requests()) {
            if (value.toObject().value(QStringLiteral("path")).toString().startsWith(QStringLiteral("/slow/1/files/")))
                return true;
        }
        return false;
    };

    m_gameRecords.clear();
    m_manager->startGameThread({QueueRecord(QStringLiteral("slow"), 1, slow.manifestHash),
                                QueueRecord(QStringLiteral("other"), 1, other.manifestHash)});
    QElapsedTimer wait;
    wait.start();
    // Waits up to 30 s for slow to become the current game. A timeout ends the loop quietly, and
    // the request check below fails instead.
    while (m_manager->getCurrentUniqueID() != "slow" && wait.elapsed() < 30000)
        QThread::msleep(10);
    ASSERT_TRUE(D7XTest::WaitUntil(slowFileAsked, 30000));

    // Pause: the running game fails as paused, both stay queued as pending.
    m_manager->stopGameThread();
    EXPECT_FALSE(m_manager->isGameThreadRunning());
    // The interrupted game reports FILE_DOWN_FAIL and the stage closes; 'other' never started.
    EXPECT_EQ(Results(Records(m_gameRecords)), (std::vector<int>{FILE_DOWN_FAIL, MANAGER_THREAD_FINISH}));
    // Stopping keeps the queue: both entries stay, and slow's resume state stays on disk.
    ASSERT_EQ(m_manager->getGameQueue().size(), 2u);
    EXPECT_TRUE(QFileInfo::exists(StagingFolder(QStringLiteral("slow")) + QStringLiteral(".patch.cache")));

    // Remove the slow one while the stage runs again: it goes with its files,
    // the stage restarts on what is left and installs it.
    m_gameRecords.clear();
    // The stage restarts from the kept queue, so slow runs first again.
    m_manager->startGameThread(m_manager->getGameQueue());
    wait.restart();
    while (m_manager->getCurrentUniqueID() != "slow" && wait.elapsed() < 30000)
        QThread::msleep(10);
    // Removing the current game ends it as failed and closes that stage; a new stage then runs for
    // 'other', hence the wait for two closing records.
    EXPECT_TRUE(m_manager->removeDownload("slow"));
    const std::vector<Record> records = WaitForFinish(m_gameRecords, 2);
    // Order: slow's failure and its closing record, then other's SUCCESS and its closing record.
    EXPECT_EQ(Results(records), (std::vector<int>{FILE_DOWN_FAIL, MANAGER_THREAD_FINISH, SUCCESS, MANAGER_THREAD_FINISH}));
    EXPECT_EQ(Qs(records[2].uniqueID), QStringLiteral("other"));
    EXPECT_FALSE(QFileInfo::exists(StagingFolder(QStringLiteral("slow"))));
    EXPECT_FALSE(QFileInfo::exists(StagingFolder(QStringLiteral("slow")) + QStringLiteral(".patch.cache")));
    // Besides the staging folder and resume state, removal also deletes the game's cached
    // manifest.
    EXPECT_FALSE(QFileInfo::exists(Library() + QStringLiteral("/Caches/slow.1.manifest")));
    EXPECT_EQ(InstalledGameFiles(QStringLiteral("other")), BuildContents(other));

    // After the stage, the finished game is no longer pending: a stop drops it.
    EXPECT_FALSE(m_manager->removeDownload("not-queued"));
    m_manager->stopGameThread();
    EXPECT_TRUE(m_manager->getGameQueue().empty());
}

TEST_F(DownloadPipelineTest, ReviewBuildComesFromTheLauncherApiWithTheAccessToken)
{
    const QString appId = QStringLiteral("review.game");
    // The final true puts the build under the sandbox's review folder instead of cdn.
    const D7XSandbox::BuildResult build = MakeBuild(appId, 3, D7XSandbox::GeneratedFiles(8, 25000, 5), true);
    const QString url = ManifestUrl(build);

    // A wrong token: the launcher API refuses, the manifest stage fails.
    ReviewDownloadClient::SetDownloadToken(QStringLiteral("wrong"), url, build.manifestHash, 3, 11);
    EXPECT_EQ(Results(DownloadManifest(url, build.manifestHash, 3)),
              (std::vector<int>{FILE_DOWN_FAIL, MANAGER_THREAD_FINISH}));
    // A refused manifest leaves no cached copy.
    EXPECT_FALSE(QFileInfo::exists(Library() + QStringLiteral("/Caches/review.game.3.manifest")));

    ReviewDownloadClient::SetDownloadToken(kReviewToken, url, build.manifestHash, 3, 11);
    // Checks that the token is enabled before going on, so a disabled token can't send the rest of
    // the test through the CDN unnoticed.
    ASSERT_TRUE(ReviewDownloadClient::Token().enabled);
    // The log is cleared so the checks below see only requests made with the right token.
    ASSERT_TRUE(m_sandbox.ClearRequests());
    ASSERT_EQ(Results(DownloadManifest(url, build.manifestHash, 3)), (std::vector<int>{SUCCESS, MANAGER_THREAD_FINISH}));
    // The queue record is marked as review, so the game stage also fetches from the launcher API.
    const std::vector<Record> game = RunGameStage({QueueRecord(appId, 3, build.manifestHash, true)});
    ASSERT_EQ(Results(game), (std::vector<int>{SUCCESS, MANAGER_THREAD_FINISH}));
    EXPECT_EQ(InstalledGameFiles(appId), BuildContents(build));

    // Everything came from the launcher API with the bearer token, nothing from the CDN.
    const QJsonArray requests = m_sandbox.Requests();
    ASSERT_FALSE(requests.isEmpty());
    // Every logged request, manifest and files alike, must use the path prefix for review.game
    // build 3 and carry the bearer token.
    for (const QJsonValue& value : requests) {
        const QJsonObject request = value.toObject();
        EXPECT_EQ(request.value(QStringLiteral("host_kind")).toString(), QStringLiteral("launcher-api"));
        EXPECT_TRUE(request.value(QStringLiteral("path")).toString().startsWith(QStringLiteral("/api/game/download/review.game/3/")));
        EXPECT_EQ(request.value(QStringLiteral("headers")).toObject().value(QStringLiteral("Authorization")).toString(),
                  QStringLiteral("Bearer ") + kReviewToken);
    }
    // The manifest was fetched exactly once with the right token.
    EXPECT_EQ(RequestsTo(QStringLiteral("/api/game/download/review.game/3/manifest.json")), 1);

    // A file the launcher API cannot give is tried three times, then the
    // download ends as failed.
    const D7XSandbox::BuildResult broken = MakeBuild(appId, 4, D7XSandbox::GeneratedFiles(2, 1000, 6), true);
    ASSERT_TRUE(QFile::remove(QFileInfo(broken.manifestFile).absolutePath() + QStringLiteral("/files/data/1/file1.bin")));
    ReviewDownloadClient::SetDownloadToken(kReviewToken, ManifestUrl(broken), broken.manifestHash, 4, 11);
    ASSERT_EQ(Results(DownloadManifest(ManifestUrl(broken), broken.manifestHash, 4)),
              (std::vector<int>{SUCCESS, MANAGER_THREAD_FINISH}));
    // The manifest stage still succeeds; only the game stage fails, on the missing file.
    EXPECT_EQ(Results(RunGameStage({QueueRecord(appId, 4, broken.manifestHash, true)})),
              (std::vector<int>{FILE_DOWN_FAIL, MANAGER_THREAD_FINISH}));
    EXPECT_EQ(RequestsTo(QStringLiteral("/api/game/download/review.game/4/files/data/1/file1.bin")), 3);
    // The failed build 4 leaves the installed build 3 as it was.
    EXPECT_EQ(InstalledGameFiles(appId), BuildContents(build));
}

// A review file whose answer stands still is treated as a stalled CDN transfer
// is: the stall watch enters recover mode, stops the request and starts it again.
TEST_F(DownloadPipelineTest, StalledReviewDownloadRecoversAndCompletes)
{
    const QString log = m_folder.filePath(QStringLiteral("review-stall-log.txt"));
    // Logs go to a file in the temp folder, so the recovery messages can be counted.
    D7XFileLog::GetInstance()->SetLogFilePath(log.toStdString());
    D7XL::D7XAppDownloader::Tuning tuning;
    // A 1 s stall threshold makes the 8 s delay below count as a stall long before the answer
    // comes.
    tuning.stallSeconds = 1.0;
    D7XL::D7XAppDownloader::SetDefaultTuning(tuning);

    const QString appId = QStringLiteral("review.stall");
    const D7XSandbox::BuildResult build = MakeBuild(appId, 2, D7XSandbox::GeneratedFiles(4, 20000, 8), true);
    const QString url = ManifestUrl(build);
    ReviewDownloadClient::SetDownloadToken(kReviewToken, url, build.manifestHash, 2, 11);
    ASSERT_EQ(Results(DownloadManifest(url, build.manifestHash, 2)), (std::vector<int>{SUCCESS, MANAGER_THREAD_FINISH}));
    // The first answer for one file comes only after a long silence; the second at once.
    const QString stalledPath = QStringLiteral("/api/game/download/review.stall/2/files/data/1/file1.bin");
    // With times set to 1, only the first request is delayed, so the restarted request is answered
    // at once.
    ASSERT_TRUE(m_sandbox.SetFault(QJsonObject{{QStringLiteral("path"), stalledPath},
                                               {QStringLiteral("delay_ms"), 8000},
                                               {QStringLiteral("times"), 1}}));

    const std::vector<Record> game = RunGameStage({QueueRecord(appId, 2, build.manifestHash, true)});
    EXPECT_EQ(Results(game), (std::vector<int>{SUCCESS, MANAGER_THREAD_FINISH}));
    EXPECT_EQ(InstalledGameFiles(appId), BuildContents(build));
    // Recovered, not waited out: the stalled request was given up and asked again.
    EXPECT_EQ(RequestsTo(stalledPath), 2);
    QFile logFile(log);
    ASSERT_TRUE(logFile.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(logFile.readAll());
    // One recover-mode entry, a restart message and no plain retry show that the stall path was
    // taken, not the retry path.
    EXPECT_EQ(text.count(QStringLiteral(" >>>>> Start Recover Mode!")), 1) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral(" < Restarting...")));
    EXPECT_FALSE(text.contains(QStringLiteral("Retry download")));
}

// A review answer that cannot be written whole (a full disk: here a file-size
// limit below its size) fails, and the file already at the target stays as it was.
TEST_F(DownloadPipelineTest, ReviewFileThatCannotBeWrittenLeavesTheOldFile)
{
    const QString appId = QStringLiteral("review.full");
    const D7XSandbox::BuildResult build = MakeBuild(appId, 1, D7XSandbox::GeneratedFiles(1, 5000, 9), true);
    ReviewDownloadClient::SetDownloadToken(kReviewToken, ManifestUrl(build), build.manifestHash, 1, 11);
    // Old content already sits at the target, to see that a failed download leaves it alone.
    const QString target = m_folder.writeFile(QStringLiteral("review-target/file0.bin"), "old bytes");
    // Writing past the file-size limit raises SIGXFSZ, which ends the process by default. With the
    // signal ignored, the write fails with EFBIG instead.
    std::signal(SIGXFSZ, SIG_IGN);
    bool downloaded = true;
    {
        // The limit holds only inside this scope; 1000 bytes is below the 5000-byte file.
        D7XTest::FileSizeLimit limit(1000);
        downloaded = ReviewDownloadClient::Download(QStringLiteral("/review.full/1/files/data/0/file0.bin"), target);
    }
    EXPECT_FALSE(downloaded);
    EXPECT_EQ(m_folder.readFile(QStringLiteral("review-target/file0.bin")), QByteArray("old bytes"));
    // Only the target remains in its folder: the failed write left no temporary or hidden file.
    EXPECT_EQ(QDir(QFileInfo(target).absolutePath()).entryList(QDir::Files | QDir::Hidden).size(), 1);
    // Without the limit the same request replaces it.
    EXPECT_TRUE(ReviewDownloadClient::Download(QStringLiteral("/review.full/1/files/data/0/file0.bin"), target));
    EXPECT_EQ(QFileInfo(target).size(), 5000);
}

TEST_F(DownloadPipelineTest, PlayGamesTitleIsRegisteredOnceWithItsStubAndUninstallsThroughItsEntry)
{
    const QString appId = QStringLiteral("gpg.title");
    m_displayName.clear(); // a name that decodes to nothing
    // The last argument gives the build a gpgAppId, which changes how the title is registered.
    const D7XSandbox::BuildResult build1 =
        MakeBuild(appId, 1, D7XSandbox::GeneratedFiles(2, 5000, 7), false, QStringLiteral("com.play.title"));
    ASSERT_EQ(Results(Install(appId, build1, 1)), (std::vector<int>{SUCCESS, MANAGER_THREAD_FINISH}));

    const RegistryStore registry;
    const QString key = UninstallKey(appId);
    auto text = [&](const char* name) {
        return registry.ReadString(HKEY_LOCAL_MACHINE, key, QString::fromLatin1(name)).value_or(QStringLiteral("<none>"));
    };
    const QString stub = D7XUtils::GetPlayGamesStubPath(appId);
    EXPECT_EQ(text("GpgID"), QStringLiteral("com.play.title"));
    EXPECT_EQ(text("GPGInstallLocation"), QStringLiteral("D:\\DrevixLibrary\\Common\\gpg.title"));
    // With a gpgAppId, InstallLocation points to the stub folder, the game's real folder moves to
    // GPGInstallLocation, and GpgID holds the id.
    EXPECT_EQ(text("InstallLocation"), stub);
    // With an empty display name, DisplayName is built from a fixed prefix and the braced app id;
    // the shortcut file below uses the same name.
    EXPECT_EQ(text("DisplayName"), QStringLiteral("드레빅스 런처-{gpg.title}"));
    QFile info(stub + QStringLiteral("/install.info"));
    ASSERT_TRUE(info.open(QIODevice::ReadOnly));
    const QByteArray firstStub = info.readAll();
    info.close();
    // The stub's install.info starts with the app id line and has exactly two line breaks.
    EXPECT_TRUE(firstStub.startsWith("gpg.title\n"));
    EXPECT_EQ(firstStub.count('\n'), 2);
    const auto shortcut =
        D7XPlatform::ReadDesktopEntryFile(m_desktop + QStringLiteral("/드레빅스 런처-{gpg.title}.desktop"));
    ASSERT_TRUE(shortcut.has_value());
    const QString link = QStringLiteral("d7xgpgguard://open/?gpg_appid=com.play.title&zarn_appid=gpg.title");
    EXPECT_EQ(shortcut->link, link);
    // The shortcut runs GpgGuard from the application folder, with the link as its only argument.
    EXPECT_EQ(shortcut->exec, (QStringList{D7XUtils::GetAppDirPath() + QStringLiteral("GpgGuard"), link}));

    // A second registration keeps the first stub and its place.
    QThread::msleep(1100); // the stub's time has seconds: a rewrite would show
    // Build 2 keeps the same gpgAppId, so its install registers the same title a second time.
    const D7XSandbox::BuildResult build2 =
        MakeBuild(appId, 2, D7XSandbox::GeneratedFiles(3, 5000, 8), false, QStringLiteral("com.play.title"));
    ASSERT_EQ(Results(Install(appId, build2, 2)), (std::vector<int>{SUCCESS, MANAGER_THREAD_FINISH}));
    ASSERT_TRUE(info.open(QIODevice::ReadOnly));
    EXPECT_EQ(info.readAll(), firstStub);
    info.close();
    EXPECT_EQ(text("InstallLocation"), stub);

    // The uninstall manager takes the entry as the launcher's own and removes
    // the game, its stub, its entry and its shortcut.
    D7XUninstallMgr uninstaller;
    std::atomic<bool> removed{false};
    // DirectConnection runs the slot on the emitting thread, so the flag is set even if the signal
    // comes from the worker thread.
    QObject::connect(&uninstaller, &D7XUninstallMgr::sig_UninstallSuccess, &uninstaller,
                     [&removed](const QString&) { removed = true; }, Qt::DirectConnection);
    uninstaller.requestUninstall(QStringLiteral("{gpg.title}"));
    QElapsedTimer timer;
    timer.start();
    // Polls for up to 30 s; the checks below run either way and fail if the removal did not
    // finish.
    while (!removed && timer.elapsed() < 30000) {
        QCoreApplication::processEvents();
        QThread::msleep(20);
    }
    // The worker thread is stopped before the checks and before the manager leaves scope.
    uninstaller.stopWorkerThread();
    EXPECT_TRUE(removed);
    EXPECT_FALSE(QFileInfo::exists(InstallFolder(appId)));
    EXPECT_FALSE(QFileInfo::exists(stub));
    EXPECT_FALSE(registry.KeyExists(HKEY_LOCAL_MACHINE, key));
    EXPECT_FALSE(QFileInfo::exists(m_desktop + QStringLiteral("/드레빅스 런처-{gpg.title}.desktop")));
}

// A game the pipeline installed is started from its library record, followed
// while it runs, kept by the uninstaller while it runs, and removed once it ended.
TEST_F(DownloadPipelineTest, InstalledGameIsStartedTrackedAndUninstalled)
{
    const QString appId = QStringLiteral("com.sandbox.played");
    const D7XSandbox::BuildResult build = MakeBuild(appId, 1, D7XSandbox::GeneratedFiles(3, 5000, 9));
    ASSERT_EQ(Results(Install(appId, build, 1)), (std::vector<int>{SUCCESS, MANAGER_THREAD_FINISH}));
    // The library rescans the drives so that its records include the new install before Launch.
    ASSERT_TRUE(D7XLibraryMgr::GetInstance()->ScanAllDrives());

    D7XL::D7XProcessTracker* tracker = D7XL::D7XProcessTracker::GetInstance();
    // The arguments must reach the game process exactly as given here.
    const QStringList arguments{QStringLiteral("zarnlauncher:?app_id=%1&web_idp_token=a b").arg(appId)};
    ASSERT_TRUE(tracker->Launch(appId, arguments));
    const QString runFile = InstallFolder(appId) + QStringLiteral("/bin/game");
    const auto launch = D7XTest::WaitForStandInLaunch(runFile);
    ASSERT_TRUE(launch.has_value());
    // The game starts in its run file's folder, bin; both sides are compared as canonical paths.
    EXPECT_EQ(QDir(launch->workingDirectory).canonicalPath(), QDir(InstallFolder(appId) + "/bin").canonicalPath());
    EXPECT_EQ(launch->arguments, arguments); // a blank inside an argument stays inside it
    ASSERT_TRUE(D7XTest::WaitUntil([&] { return tracker->IsRunning(appId.toStdString(), true); }));

    D7XUninstallMgr uninstaller;
    std::vector<int> events;
    std::atomic<bool> removed{false};
    QObject::connect(&uninstaller, &D7XUninstallMgr::sig_UninstallEvent, &uninstaller,
                     [&events](const nsTagD7XUninstallMgr::UninstallEvent& event) { events.push_back(event.event); });
    QObject::connect(&uninstaller, &D7XUninstallMgr::sig_UninstallSuccess, &uninstaller,
                     [&removed](const QString&) { removed = true; }, Qt::DirectConnection);
    const QString key = QStringLiteral("{%1}").arg(appId);
    uninstaller.requestUninstall(key);
    ASSERT_TRUE(D7XTest::WaitUntil([&] { return !events.empty(); }));
    // The first event is SkippedRunning: the uninstall request is declined while the game runs,
    // and its run file stays.
    EXPECT_EQ(events.front(), static_cast<int>(nsTagD7XUninstallMgr::UninstallEvent::SkippedRunning));
    EXPECT_TRUE(QFileInfo::exists(runFile));

    // End the game the way a player's exit would look to the launcher.
    const QString comparable = D7XPlatform::ProcessSnapshot::ComparablePath(runFile);
    pid_t pid = 0;
    for (const auto& process : D7XPlatform::ProcessSnapshot::TakeSnapshot()) {
        if (process.executablePath == comparable)
            pid = process.pid;
    }
    // SIGKILL ends the game at once, with no cleanup by the program.
    ASSERT_GT(pid, 0);
    ::kill(pid, SIGKILL);
    EXPECT_TRUE(D7XTest::WaitUntil([&] { return !tracker->IsRunning(appId.toStdString(), true); }));

    // A second request now goes through, since the tracker no longer sees the game running.
    events.clear();
    uninstaller.requestUninstall(key);
    EXPECT_TRUE(D7XTest::WaitUntil([&] { return removed.load(); }, 30000));
    uninstaller.stopWorkerThread();
    EXPECT_FALSE(QFileInfo::exists(InstallFolder(appId)));
    EXPECT_FALSE(RegistryStore().KeyExists(HKEY_LOCAL_MACHINE, UninstallKey(appId)));
    // The tracker singleton is destroyed so the next test does not inherit it.
    D7XL::D7XProcessTracker::DestroyInstance();
}

TEST_F(DownloadPipelineTest, NewManifestRequestInterruptsAStalledOneWithoutItsResult)
{
    const D7XSandbox::BuildResult stalled = MakeBuild(QStringLiteral("stalled"), 1, D7XSandbox::GeneratedFiles(1, 100));
    const D7XSandbox::BuildResult next = MakeBuild(QStringLiteral("next"), 1, D7XSandbox::GeneratedFiles(1, 100, 1));
    // The CDN holds the first manifest's answers back: waiting them out would
    // take 18 s (the HEAD, then the GET).
    ASSERT_TRUE(m_sandbox.SetFault(QJsonObject{{QStringLiteral("path"), stalled.manifestUrlPath},
                                               {QStringLiteral("delay_ms"), 9000}}));
    m_manifestRecords.clear();
    // An empty display name is passed, and the stalled manifest's answers are each held for 9 s.
    m_manager->startManifestThread(kCdnRoot.toStdString(), std::string(), ManifestUrl(stalled).toStdString(), "D", 1,
                                   stalled.manifestHash.toStdString());
    QElapsedTimer wait;
    wait.start();
    // Waits until the HEAD for the stalled manifest has reached the sandbox, so that stage is
    // mid-request when the next one starts.
    while (RequestsTo(stalled.manifestUrlPath, QStringLiteral("HEAD")) == 0 && wait.elapsed() < 20000)
        QThread::msleep(20);

    // The new request stops the stalled stage: no result for it, only its
    // closing record, then the new manifest arrives. A stage that was waited
    // out instead would have had its answer and reported it.
    m_manager->startManifestThread(kCdnRoot.toStdString(), std::string(), ManifestUrl(next).toStdString(), "D", 1,
                                   next.manifestHash.toStdString());
    std::vector<Record> records = WaitForFinish(m_manifestRecords, 2);
    // Progress records are dropped before indexing, so records[0] is the stalled stage's closing
    // record.
    std::erase_if(records, [](const Record& r) { return r.result == NONE; });
    ASSERT_EQ(Results(records), (std::vector<int>{MANAGER_THREAD_FINISH, SUCCESS, MANAGER_THREAD_FINISH}));
    EXPECT_EQ(Qs(records[0].uniqueID), QStringLiteral("stalled"));
    EXPECT_EQ(Qs(records[1].uniqueID), QStringLiteral("next"));
    // The interrupted manifest was never written to the cache.
    EXPECT_FALSE(QFileInfo::exists(Library() + QStringLiteral("/Caches/stalled.1.manifest")));
}

TEST_F(DownloadPipelineTest, CdnAnswersRangesAndAPartialFileStillCompletesWhenRangesAreIgnored)
{
    const QString appId = QStringLiteral("ranged");
    const D7XSandbox::BuildResult build = MakeBuild(appId, 1, D7XSandbox::GeneratedFiles(1, 100000, 9));
    const QString file = QStringLiteral("/ranged/1/files/data/0/file0.bin");
    // The whole file's bytes from the build, to compare with what the range requests return.
    const QByteArray whole = BuildContents(build).at(QStringLiteral("data/0/file0.bin"));

    // The CDN serves byte ranges, and whole files once switched not to.
    const D7XPlatformApi api;
    const D7XPlatformApi::HeaderMap range{{QStringLiteral("Range"), QStringLiteral("bytes=100-199")}};
    // bytes=100-199 is inclusive, so the 206 answer carries the 100 bytes at offsets 100 to 199.
    D7XPlatformApi::RequestResult answer = api.SendRequest(D7XPlatformApi::GET, kCdnRoot + file.mid(1), range, QString());
    EXPECT_EQ(answer.status, 206);
    EXPECT_EQ(answer.body, whole.mid(100, 100));
    // From here the sandbox ignores Range for every path under /ranged/ and answers 200 with the
    // whole file.
    ASSERT_TRUE(m_sandbox.SetFault(QJsonObject{{QStringLiteral("path"), QStringLiteral("/ranged/*")},
                                               {QStringLiteral("ignore_range"), true}}));
    answer = api.SendRequest(D7XPlatformApi::GET, kCdnRoot + file.mid(1), range, QString());
    EXPECT_EQ(answer.status, 200);
    EXPECT_EQ(answer.body, whole);

    // A download that left half the file resumes; the CDN ignores the range,
    // and the file is fetched whole instead of being glued together wrong.
    ASSERT_EQ(Results(DownloadManifest(ManifestUrl(build), build.manifestHash, 1)),
              (std::vector<int>{SUCCESS, MANAGER_THREAD_FINISH}));
    // Half the file, 50000 of its 100000 bytes, is left in the staging folder, as an interrupted
    // download would leave it.
    m_folder.writeFile(QDir(m_folder.path()).relativeFilePath(StagingFolder(appId) + QStringLiteral("/data/0/file0.bin")),
                       whole.left(50000));
    const std::vector<Record> game = RunGameStage({QueueRecord(appId, 1, build.manifestHash)});
    ASSERT_EQ(Results(game), (std::vector<int>{SUCCESS, MANAGER_THREAD_FINISH}));
    EXPECT_EQ(InstalledGameFiles(appId), BuildContents(build));
    // The resume asks for bytes=50000-, from the first missing byte on. The whole-file 200 answer
    // must then replace the partial file, not be appended to it.
    bool askedToResume = false;
    for (const QJsonValue& value : m_sandbox.Requests()) {
        const QJsonObject request = value.toObject();
        if (request.value(QStringLiteral("path")).toString() == file
            && request.value(QStringLiteral("headers")).toObject().value(QStringLiteral("Range")).toString()
                   == QStringLiteral("bytes=50000-"))
            askedToResume = true;
    }
    EXPECT_TRUE(askedToResume);
}

} // namespace
