// The download engine against real servers on loopback over TLS: nginx for
// what a CDN does (ranges, rates, a server that ignores ranges, stalls), the
// test's own HTTPS server for scripted answers (503 then 200).
#include "Source/CurlHandlePool.h"
#include "Source/D7XAppDownloader.h"
#include "Source/D7XFileLog.h"
#include "Source/D7XHttpPolicy.h"
#include "Source/D7XUtilSentry.h"
#include "Platform/CrashReport.h"
#include "Source/FileHashXxh3.h"
#include "tests/Source/EngineTestBuild.h"
#include "tests/Source/NginxServer.h"
#include "tests/support/ChildLifetime.h"
#include "tests/support/LoopbackTlsServer.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QThread>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <csignal>
#include <sys/resource.h>
#include <thread>

using D7XL::D7XAppDownloader;
using D7XL::DownloadState;
using D7XTest::TestBuild;
using D7XTest::TestBuildFile;

namespace {

// Names the environment variable that carries the path of the child's order file. Its presence is
// what makes EngineChild.Run do any work.
constexpr char kChildEnvironment[] = "D7X_ENGINE_CHILD_SPEC";

// Collects what one Start call leaves behind: its return value, the final state and the failure
// kind.
struct EngineOutcome
{
    bool result = false;
    DownloadState state = DownloadState::None;
    D7XAppDownloader::Failure failure = D7XAppDownloader::Failure::None;
};

// The keys must match those read back in RecordFromJson, so that the child rebuilds the same
// install record.
QJsonObject RecordToJson(const nsTagD7XDownloadMgr::stTag_GameInstallInfo& record)
{
    QJsonObject object;
    object.insert("cdnUrlRoot", QString::fromStdString(record.cdnUrlRoot));
    object.insert("uniqueID", QString::fromStdString(record.uniqueID));
    object.insert("installPath", QString::fromStdString(record.installPath));
    object.insert("downloadPath", QString::fromStdString(record.downloadPath));
    object.insert("stateFilePath", QString::fromStdString(record.stateFilePath));
    object.insert("manifestNumber", QString::fromStdString(record.manifestNumber));
    object.insert("manifestHash", QString::fromStdString(record.manifestHash));
    object.insert("manifestPath", QString::fromStdString(record.manifestPath));
    object.insert("displayName", QString::fromStdString(record.displayName));
    return object;
}

nsTagD7XDownloadMgr::stTag_GameInstallInfo RecordFromJson(const QJsonObject& object)
{
    nsTagD7XDownloadMgr::stTag_GameInstallInfo record;
    record.cdnUrlRoot = object.value("cdnUrlRoot").toString().toStdString();
    record.uniqueID = object.value("uniqueID").toString().toStdString();
    record.installPath = object.value("installPath").toString().toStdString();
    record.downloadPath = object.value("downloadPath").toString().toStdString();
    record.stateFilePath = object.value("stateFilePath").toString().toStdString();
    record.manifestNumber = object.value("manifestNumber").toString().toStdString();
    record.manifestHash = object.value("manifestHash").toString().toStdString();
    record.manifestPath = object.value("manifestPath").toString().toStdString();
    record.displayName = object.value("displayName").toString().toStdString();
    return record;
}

// Short timings shared by the in-process runs and by the child, so that tests relying on retries
// and waits finish quickly.
D7XAppDownloader::Tuning TestTuning()
{
    D7XAppDownloader::Tuning tuning;
    tuning.pollTimeoutMs = 200;
    tuning.waitGiveUpSeconds = 10.0;
    return tuning;
}

class EngineTest : public ::testing::Test
{
protected:
    // GlobalInit runs before any Configure call, which the fixture's Trust helper makes later.
    void SetUp() override
    {
        D7XFileLog::GetInstance()->SetLogFilePath(m_folder.filePath("engine-log.txt").toStdString());
        D7XHttpPolicy::GlobalInit();
    }

    // Clears the shared handle pool, so no handle set up against one test's server reaches the
    // next test.
    void TearDown() override { D7XL::CurlHandlePool::Clear(); }

    QString Log() const { return QString::fromUtf8(m_folder.readFile("engine-log.txt")); }

    // Writes the build, then serves it with nginx.
    void ServeWithNginx(const QList<TestBuildFile>& files, const QString& directives = QString())
    {
        // Writes the build into the temporary folder, serves its server root with nginx, and
        // points the record at that server's /cdn/ path. The server's CA is then trusted so TLS to
        // loopback verifies.
        m_build = D7XTest::MakeTestBuild(m_folder, QString(), files);
        D7XTest::NginxServer::Options options;
        options.serverDirectives = directives;
        m_nginx = std::make_unique<D7XTest::NginxServer>(m_build.serverRoot, options);
        ASSERT_TRUE(m_nginx->Start()) << "nginx did not start";
        m_build.record.cdnUrlRoot = (m_nginx->baseUrl() + "/cdn/").toStdString();
        Trust(m_nginx->caFile());
    }

    static void Trust(const QString& caFile)
    {
        D7XHttpPolicy::Options options;
        options.extraCaFile = caFile;
        ASSERT_TRUE(D7XHttpPolicy::Configure(options));
    }

    EngineOutcome RunEngine(const D7XAppDownloader::Tuning& tuning = TestTuning())
    {
        // Start runs on the calling thread. State and FailureKind are read only after it returns.
        D7XAppDownloader engine(m_build.record);
        engine.SetTuning(tuning);
        EngineOutcome outcome;
        outcome.result = engine.Start();
        outcome.state = engine.State();
        outcome.failure = engine.FailureKind();
        return outcome;
    }

    void ExpectStagedBuild() const
    {
        for (const TestBuildFile& file : m_build.files) {
            QFile staged(m_build.StagedPath(file));
            ASSERT_TRUE(staged.open(QIODevice::ReadOnly)) << file.path.toStdString();
            EXPECT_TRUE(staged.readAll() == file.content) << file.path.toStdString();
        }
    }

    // Runs this test binary again as a child that downloads the build
    // (EngineChild.Run); `prepare` runs in the child before it starts.
    QProcess* StartChild(const std::function<void()>& prepare = {}, const QString& logPath = QString())
    {
        // The child gets the record, the CA file and a log path through a JSON file whose path
        // sits in the environment. EngineChild.Run reads the same three keys.
        QJsonObject order;
        order.insert("record", RecordToJson(m_build.record));
        order.insert("caFile", m_nginx->caFile());
        order.insert("log", logPath.isEmpty() ? m_folder.filePath("child-log.txt") : logPath);
        const QString specPath = m_folder.writeFile("child-order.json", QJsonDocument(order).toJson());
        auto* child = new QProcess();
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(kChildEnvironment, specPath);
        child->setProcessEnvironment(environment);
        // Ties the child's lifetime to this test program and arranges for prepare to run in the
        // child before it starts.
        D7XTest::EndWithTestProgram(*child, SIGKILL, prepare);
        child->start(QCoreApplication::applicationFilePath(), {"--gtest_filter=EngineChild.Run"});
        EXPECT_TRUE(child->waitForStarted(5000));
        // The fixture keeps ownership of each child, so children are deleted along with the
        // fixture.
        m_children.emplace_back(child);
        return child;
    }

    // Polls every 20 ms and checks once more after the timeout, so a condition that turns true at
    // the very end still counts.
    static bool WaitFor(const std::function<bool()>& condition, int timeoutMs)
    {
        for (int waited = 0; waited < timeoutMs; waited += 20) {
            if (condition())
                return true;
            QThread::msleep(20);
        }
        return condition();
    }

    D7XTest::TempFolder m_folder;
    TestBuild m_build;
    std::unique_ptr<D7XTest::NginxServer> m_nginx;
    std::vector<std::unique_ptr<QProcess>> m_children;
};

// Seeds i and 100 + i give every file distinct bytes, so a file written to the wrong place fails
// the byte comparison.
QList<TestBuildFile> MixedFiles(int small, qint64 smallSize, int large, qint64 largeSize)
{
    QList<TestBuildFile> files;
    for (int i = 0; i < small; ++i)
        files.append({QStringLiteral("small/s%1.dat").arg(i), D7XTest::PatternBytes(i, smallSize)});
    for (int i = 0; i < large; ++i)
        files.append({QStringLiteral("large/l%1.pak").arg(i), D7XTest::PatternBytes(100 + i, largeSize)});
    return files;
}

} // namespace

// The child half of the process tests: downloads the build its order names and
// prints the outcome. Does nothing in a normal run.
TEST(EngineChild, Run)
{
    // Every normal test run also lists this test. Without the variable it skips, so it never
    // downloads on its own.
    const QByteArray specPath = qgetenv(kChildEnvironment);
    if (specPath.isEmpty())
        GTEST_SKIP() << "runs only as a child of the engine's process tests";
    QFile specFile(QString::fromLocal8Bit(specPath));
    ASSERT_TRUE(specFile.open(QIODevice::ReadOnly));
    const QJsonObject order = QJsonDocument::fromJson(specFile.readAll()).object();
    D7XFileLog::GetInstance()->SetLogFilePath(order.value("log").toString().toStdString());
    D7XHttpPolicy::GlobalInit();
    D7XHttpPolicy::Options options;
    options.extraCaFile = order.value("caFile").toString();
    ASSERT_TRUE(D7XHttpPolicy::Configure(options));

    D7XAppDownloader engine(RecordFromJson(order.value("record").toObject()));
    engine.SetTuning(TestTuning());
    const bool result = engine.Start();
    // Parent tests search stdout for "state=... failure=...", so this format must match the
    // strings they build.
    std::printf("ENGINE result=%d state=%d failure=%d\n", result ? 1 : 0, static_cast<int>(engine.State()),
                static_cast<int>(engine.FailureKind()));
    std::fflush(stdout);
}

TEST_F(EngineTest, DownloadsVerifiesAndLeavesOnlyTheBuildInStaging)
{
    // The build includes an empty file and a file three folders deep, alongside both small and
    // large files.
    QList<TestBuildFile> files = MixedFiles(5, 3000, 2, 300000);
    files.append({QStringLiteral("empty.txt"), QByteArray()});
    files.append({QStringLiteral("deep/er/still/x.bin"), D7XTest::PatternBytes(77, 70000)});
    ServeWithNginx(files);
    // Left over from an older build: not in this manifest.
    m_folder.writeFile("library/DrevixLibrary/Downloads/4242/old/stale.bin", "stale");

    const EngineOutcome first = RunEngine();
    EXPECT_TRUE(first.result);
    EXPECT_EQ(first.state, DownloadState::Done);
    ExpectStagedBuild();
    EXPECT_FALSE(QFileInfo::exists(m_build.stagingFolder + "/old/stale.bin"));
    EXPECT_FALSE(QFileInfo::exists(m_build.stagingFolder + "/old"));
    EXPECT_TRUE(Log().contains("---+++===>>> Done."));
    // The request count after the first run is the baseline. The second run must add nothing to
    // it.
    const qsizetype requests = m_nginx->AccessLog().size();

    // Everything present: nothing is listed, nothing fetched, still Done.
    const EngineOutcome second = RunEngine();
    EXPECT_EQ(second.state, DownloadState::Done);
    EXPECT_EQ(m_nginx->AccessLog().size(), requests);
    EXPECT_TRUE(Log().contains("Download Finished! [elapsed: 00:00:00]"));
}

TEST_F(EngineTest, KilledDownloadResumesPartialFilesAndSkipsFinishedOnes)
{
    const QList<TestBuildFile> files = MixedFiles(4, 20000, 3, 600000);
    // limit_rate slows the transfers enough that the kill can land while a large file is only
    // partly written.
    ServeWithNginx(files, "limit_rate 200k;");
    QProcess* child = StartChild();

    // Kill once the small files are whole and a large one is part-way.
    const auto ready = [&] {
        // Ready means all four small files are whole and at least one large file is between 0
        // bytes and its full size.
        for (int i = 0; i < 4; ++i) {
            if (QFileInfo(m_build.StagedPath(files[i])).size() != files[i].content.size())
                return false;
        }
        for (int i = 4; i < files.size(); ++i) {
            const qint64 size = QFileInfo(m_build.StagedPath(files[i])).size();
            if (size > 0 && size < files[i].content.size())
                return true;
        }
        return false;
    };
    ASSERT_TRUE(WaitFor(ready, 20000)) << child->readAllStandardOutput().toStdString();
    ::kill(static_cast<pid_t>(child->processId()), SIGKILL);
    ASSERT_TRUE(child->waitForFinished(5000));
    QList<qint64> partAt;
    for (const TestBuildFile& file : files)
        partAt.append(QFileInfo(m_build.StagedPath(file)).size());

    const EngineOutcome outcome = RunEngine();
    EXPECT_EQ(outcome.state, DownloadState::Done);
    ExpectStagedBuild();
    // A file that was whole at the kill is requested only once over both runs. A partial file's
    // last request resumes at its staged size with "bytes=N-" and gets a 206 answer.
    for (int i = 0; i < files.size(); ++i) {
        const QList<D7XTest::NginxServer::AccessEntry> requests = m_nginx->RequestsFor(m_build.Uri(files[i]));
        if (partAt[i] == files[i].content.size()) {
            EXPECT_EQ(requests.size(), 1) << "a finished file was fetched again: " << files[i].path.toStdString();
        } else if (partAt[i] > 0) {
            ASSERT_GE(requests.size(), 2);
            EXPECT_EQ(requests.last().range, QStringLiteral("bytes=%1-").arg(partAt[i]));
            EXPECT_EQ(requests.last().status, 206);
        }
    }
}

TEST_F(EngineTest, CorruptedFinishedFileIsFoundAndFetchedAgain)
{
    const QList<TestBuildFile> files = MixedFiles(3, 50000, 0, 0);
    ServeWithNginx(files);
    ASSERT_EQ(RunEngine().state, DownloadState::Done);

    // Same size, one byte different: only the checksum can tell.
    const QString victim = m_build.StagedPath(files[1]);
    QFile file(victim);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    file.seek(1234);
    file.write("\x5a");
    file.close();

    EXPECT_EQ(RunEngine().state, DownloadState::Done);
    ExpectStagedBuild();
    const auto again = m_nginx->RequestsFor(m_build.Uri(files[1]));
    ASSERT_EQ(again.size(), 2);
    EXPECT_EQ(again[1].range, QStringLiteral("-")); // from byte 0, not resumed after wrong bytes
    EXPECT_EQ(m_nginx->RequestsFor(m_build.Uri(files[0])).size(), 1);
}

TEST_F(EngineTest, ServerThatIgnoresRangeStillCompletesPartialFiles)
{
    const QList<TestBuildFile> files = MixedFiles(0, 0, 3, 200000);
    // With max_ranges 0, nginx ignores Range and sends whole files. Each file is pre-staged with
    // its first 50000 bytes, so the engine must notice the full answer and log that it does not
    // continue.
    ServeWithNginx(files, "max_ranges 0;");
    for (const TestBuildFile& file : files)
        m_folder.writeFile(QDir(m_folder.path()).relativeFilePath(m_build.StagedPath(file)), file.content.left(50000));

    const EngineOutcome outcome = RunEngine();
    EXPECT_EQ(outcome.state, DownloadState::Done);
    ExpectStagedBuild();
    EXPECT_TRUE(Log().contains("Continue Download: No"));
}

TEST_F(EngineTest, MissingFileFailsAfterRetriesAndCycles)
{
    const QList<TestBuildFile> files = MixedFiles(2, 4000, 0, 0);
    ServeWithNginx(files);
    // Removing the file from the CDN folder makes every request for it end with a 404.
    QFile::remove(m_build.cdnFolder + "/" + files[1].path);

    const EngineOutcome outcome = RunEngine();
    EXPECT_TRUE(outcome.result);
    EXPECT_EQ(outcome.state, DownloadState::VerifyFailed);
    EXPECT_EQ(outcome.failure, D7XAppDownloader::Failure::FileDownFailed);
    // One try and two retries in each of the four cycles.
    EXPECT_EQ(m_nginx->RequestsFor(m_build.Uri(files[1])).size(), 12);
    EXPECT_EQ(Log().count("Verify failed!"), 4);
    EXPECT_EQ(Log().count(QStringLiteral(" > 무결성 검사 실패로 인한 재 시도...")), 3);
    // Nothing of the 404 page reached the file.
    EXPECT_EQ(QFileInfo(m_build.StagedPath(files[1])).size(), 0);
}

// Every failed transfer that is retried goes to crash reporting with the status
// the failed attempt ended with; repeats of one error for one address within a
// minute are held back.
TEST_F(EngineTest, FailedTransfersReachCrashReportingOncePerErrorAndAddress)
{
    const QList<TestBuildFile> files = MixedFiles(2, 4000, 0, 0);
    ServeWithNginx(files);
    QFile::remove(m_build.cdnFolder + "/" + files[1].path);
    // An empty dsn with a local database keeps events on disk, in the pending folder, where the
    // test reads them.
    D7XUtilSentry::Settings reporting = D7XUtilSentry::LauncherSettings("TEST");
    reporting.dsn.clear();
    reporting.databasePath = m_folder.filePath("crash-db");
    ASSERT_EQ(D7XUtilSentry::Start(reporting), 0);
    const auto suppressedBefore = D7XUtilSentry::SuppressedDownloadErrors();

    const EngineOutcome outcome = RunEngine();
    // The reporting library is closed before its pending folder is read.
    sentry_close();
    EXPECT_EQ(outcome.state, DownloadState::VerifyFailed);

    const QStringList envelopes = QDir(reporting.databasePath + "/pending").entryList({"*.envelope"}, QDir::Files);
    ASSERT_EQ(envelopes.size(), 1);
    QFile envelope(reporting.databasePath + "/pending/" + envelopes[0]);
    ASSERT_TRUE(envelope.open(QIODevice::ReadOnly));
    // In the envelope format, the third line is the event's JSON, after the envelope header and
    // the item header.
    const QJsonObject event = QJsonDocument::fromJson(envelope.readAll().split('\n').value(2)).object();
    const QJsonObject download = event["contexts"]["download"].toObject();
    EXPECT_EQ(download["http_status"].toInt(), 404);
    EXPECT_TRUE(download["url"].toString().endsWith(files[1].path)) << download["url"].toString().toStdString();
    // Two retries in each of the four cycles, all but the first held back.
    EXPECT_EQ(D7XUtilSentry::SuppressedDownloadErrors() - suppressedBefore, 7u);
}

TEST_F(EngineTest, StallEntersRecoverModeOnceAndCompletesWhenDataFlowsAgain)
{
    const QList<TestBuildFile> files = MixedFiles(0, 0, 4, 300000);
    // The slow rate keeps transfers open long enough to freeze the server in mid-download.
    ServeWithNginx(files, "limit_rate 150k;");
    D7XAppDownloader engine(m_build.record);
    D7XAppDownloader::Tuning tuning = TestTuning();
    // A 1.5 s stall threshold lets the frozen server trigger recover mode well within the waits
    // below.
    tuning.stallSeconds = 1.5;
    engine.SetTuning(tuning);
    // The engine runs on its own thread so this thread can freeze and unfreeze the server while it
    // works.
    std::thread run([&engine] { engine.Start(); });

    ASSERT_TRUE(WaitFor([&] { return engine.ProgressCounters().downloadedBytes.load() > 0; }, 10000));
    ASSERT_TRUE(m_nginx->FreezeWorkers(true));
    const bool recovered = WaitFor([&] { return engine.ProgressCounters().recoverMode.load(); }, 10000);
    m_nginx->FreezeWorkers(false);
    run.join();

    EXPECT_TRUE(recovered);
    EXPECT_EQ(engine.State(), DownloadState::Done);
    ExpectStagedBuild();
    // The freeze is one stall for the whole download, so recover mode must start exactly once.
    EXPECT_EQ(Log().count(" >>>>> Start Recover Mode!"), 1);
    EXPECT_TRUE(Log().contains(" < Restarting..."));
}

TEST_F(EngineTest, PauseDuringRecoveryEndsAbortedAndKeepsPartialFiles)
{
    const QList<TestBuildFile> files = MixedFiles(0, 0, 3, 300000);
    ServeWithNginx(files, "limit_rate 100k;");
    D7XAppDownloader engine(m_build.record);
    D7XAppDownloader::Tuning tuning = TestTuning();
    tuning.stallSeconds = 1.0;
    engine.SetTuning(tuning);
    std::atomic<bool> finished{false};
    std::thread run([&] {
        engine.Start();
        finished = true;
    });

    ASSERT_TRUE(WaitFor([&] { return engine.ProgressCounters().downloadedBytes.load() > 0; }, 10000));
    m_nginx->FreezeWorkers(true);
    ASSERT_TRUE(WaitFor([&] { return engine.ProgressCounters().recoverMode.load(); }, 10000));
    // Abort comes while recover mode is active, which is when the transfers are about to be
    // restarted.
    engine.Abort();
    // A lost pause would restart the transfers against the frozen server and
    // hang there until the low-speed limit (30 s) or longer.
    const bool ended = WaitFor([&] { return finished.load(); }, 15000);
    m_nginx->FreezeWorkers(false);
    run.join();

    EXPECT_TRUE(ended);
    EXPECT_EQ(engine.State(), DownloadState::Aborted);
    EXPECT_EQ(engine.FailureKind(), D7XAppDownloader::Failure::Paused);
    // No transfer may still be running after an abort.
    EXPECT_EQ(engine.ActiveTransfers(), 0);
    EXPECT_TRUE(Log().contains("Download Aborted!"));
    qint64 kept = 0;
    for (const TestBuildFile& file : files)
        kept += QFileInfo(m_build.StagedPath(file)).size();
    // An abort keeps the bytes already fetched, so a later run can resume from them.
    EXPECT_GT(kept, 0);
}

TEST_F(EngineTest, PauseBeforeStartIsNotLost)
{
    ServeWithNginx(MixedFiles(2, 1000, 0, 0));
    D7XAppDownloader engine(m_build.record);
    engine.SetTuning(TestTuning());
    // The pause is requested before Start. Start still returns true, ends Aborted and sends no
    // request.
    engine.Abort();
    EXPECT_TRUE(engine.Start());
    EXPECT_EQ(engine.State(), DownloadState::Aborted);
    EXPECT_TRUE(m_nginx->AccessLog().isEmpty());
}

TEST_F(EngineTest, FullDiskFailsCleanlyWithoutAFileClaimingToBeWhole)
{
    const QList<TestBuildFile> files = MixedFiles(2, 30000, 3, 400000);
    ServeWithNginx(files);
    // A file-size limit makes every write past 150 KiB fail as a full disk would.
    QProcess* child = StartChild([] {
        // RLIMIT_FSIZE caps every file at 150 KiB. With SIGXFSZ ignored, a write past the cap
        // fails with an error instead of killing the child.
        rlimit limit{150 * 1024, 150 * 1024};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        ::signal(SIGXFSZ, SIG_IGN);
    });
    ASSERT_TRUE(child->waitForFinished(30000));
    const QString output = QString::fromUtf8(child->readAllStandardOutput());
    EXPECT_TRUE(output.contains(QStringLiteral("state=%1 failure=%2")
                                    .arg(static_cast<int>(DownloadState::Aborted))
                                    .arg(static_cast<int>(D7XAppDownloader::Failure::DiskSpaceNotEnough))))
        << output.toStdString();
    // A staged file is either whole with the CDN copy's hash, or shorter than the listed size. A
    // file at full size with wrong bytes would fail here.
    for (const TestBuildFile& file : files) {
        const QString path = m_build.StagedPath(file);
        const qint64 size = QFileInfo(path).size();
        if (size == file.content.size())
            EXPECT_EQ(D7XL::FileHashXxh3::HashFile(path), D7XL::FileHashXxh3::HashFile(m_build.cdnFolder + "/" + file.path));
        else
            EXPECT_LT(size, file.content.size());
    }
    // The cache written when a build is complete must not exist after a failed run.
    EXPECT_FALSE(QFileInfo::exists(m_build.stagingFolder + "/InstallAppInformation.cache"));
}

// A disk that is full before anything starts is reported as such, not as a
// pause: the download-state file is the first write and it fails.
TEST_F(EngineTest, DiskFullBeforeTheStartIsADiskSpaceFailure)
{
    const QList<TestBuildFile> files = MixedFiles(2, 3000, 0, 0);
    ServeWithNginx(files);
    // Below the state file's size; the child's event log goes to its stderr, a
    // pipe no file-size limit touches.
    QProcess* child = StartChild(
        [] {
            // 64 bytes is below the size of the download-state file, so the very first write
            // fails.
            rlimit limit{64, 64};
            ::setrlimit(RLIMIT_FSIZE, &limit);
            ::signal(SIGXFSZ, SIG_IGN);
        },
        QStringLiteral("/dev/stderr"));
    ASSERT_TRUE(child->waitForFinished(30000));
    const QString output = QString::fromUtf8(child->readAllStandardOutput());
    const QString log = QString::fromUtf8(child->readAllStandardError());
    EXPECT_TRUE(output.contains(QStringLiteral("state=%1 failure=%2")
                                    .arg(static_cast<int>(DownloadState::Aborted))
                                    .arg(static_cast<int>(D7XAppDownloader::Failure::DiskSpaceNotEnough))))
        << output.toStdString();
    // The log must show the disk error and none of the pause or abort lines, and no request may
    // reach the server.
    EXPECT_TRUE(log.contains("No space left on device")) << log.toStdString();
    EXPECT_FALSE(log.contains("Operation suspended...")) << log.toStdString();
    EXPECT_FALSE(log.contains("Download Aborted!")) << log.toStdString();
    EXPECT_TRUE(m_nginx->AccessLog().isEmpty());
}

TEST_F(EngineTest, HostileManifestPathsNeverWriteOutsideStaging)
{
    ServeWithNginx(MixedFiles(1, 100, 0, 0));
    // Each path either climbs out of staging or is absolute.
    const QStringList hostile = {"../escape.bin", "../../Common/4242/x.bin", "/tmp/abs.bin", "C:/Windows/x.dll",
                                 "a/../../up.bin"};
    for (const QString& path : hostile) {
        // Writes a manifest listing the path and stores its real hash in the record. The hash
        // check then passes, so the rejection must come from the path itself.
        D7XTest::WriteManifest(m_build.manifestPath, "4242/", {{path, QByteArray("evil")}});
        m_build.record.manifestHash = D7XL::FileHashXxh3::HashFile(m_build.manifestPath).toStdString();
        const EngineOutcome outcome = RunEngine();
        EXPECT_FALSE(outcome.result) << path.toStdString();
        EXPECT_EQ(outcome.failure, D7XAppDownloader::Failure::ManifestRejected) << path.toStdString();
    }
    EXPECT_TRUE(m_nginx->AccessLog().isEmpty());
    // Walks the whole temporary tree to confirm that none of the listed names was written
    // anywhere.
    QDirIterator walk(m_folder.path(), QDir::Files, QDirIterator::Subdirectories);
    while (walk.hasNext()) {
        const QString path = walk.next();
        EXPECT_FALSE(path.endsWith("escape.bin") || path.endsWith("x.bin") || path.endsWith("up.bin")) << path.toStdString();
    }
}

TEST_F(EngineTest, RecordOnAnUnknownDriveTouchesNothing)
{
    ServeWithNginx(MixedFiles(1, 100, 0, 0));
    // A download path on drive Q: must fail as ManifestRejected before any request is made.
    m_build.record.downloadPath = "Q:\\DrevixLibrary\\Downloads\\4242";
    const EngineOutcome outcome = RunEngine();
    EXPECT_FALSE(outcome.result);
    EXPECT_EQ(outcome.failure, D7XAppDownloader::Failure::ManifestRejected);
    EXPECT_TRUE(m_nginx->AccessLog().isEmpty());
}

TEST_F(EngineTest, ManifestWithAnotherHashIsRefused)
{
    ServeWithNginx(MixedFiles(1, 100, 0, 0));
    // The record's hash differs from the manifest file's hash. The run ends as VerifyFailed with
    // ManifestRejected, and no request is made.
    m_build.record.manifestHash = "0123456789abcdef";
    const EngineOutcome outcome = RunEngine();
    EXPECT_FALSE(outcome.result);
    // Ended, and failed: a refused manifest is no download still running.
    EXPECT_EQ(outcome.state, DownloadState::VerifyFailed);
    EXPECT_EQ(outcome.failure, D7XAppDownloader::Failure::ManifestRejected);
    EXPECT_TRUE(Log().contains("do not match!"));
    EXPECT_TRUE(m_nginx->AccessLog().isEmpty());
}

TEST_F(EngineTest, BusyOrUnauthorisedAnswersLowerConnectionsAndComplete)
{
    struct Case
    {
        int status;
        const char* line;
        int connections; // at most this many files served at once after the answer
    };
    // Each case gives the first answer's status, the log line expected, and the limit on files
    // served at once. A 503 lowers the limit from 6 to 2; a 401 lowers it from 6 to 1.
    for (const Case c : {Case{503, " > Max Connections: Reduce 6 to 2.", 2},
                         Case{401, " > Max Connections: Reduce 6 to 1.", 1}}) {
        // Each case gets its own folder and log, so the single "Reduce" line is counted per case.
        D7XTest::TempFolder folder;
        D7XFileLog::GetInstance()->SetLogFilePath(folder.filePath("log.txt").toStdString());
        const QList<TestBuildFile> files = MixedFiles(6, 20000, 0, 0);
        D7XTest::LoopbackTlsServer server;
        m_build = D7XTest::MakeTestBuild(folder, QString(), files);
        std::mutex mutex;
        std::map<std::string, int> seen;
        int serving = 0;
        int mostServed = 0;
        // Each file is refused once, then served, slowly enough that files the
        // lowered limit no longer allows at once would overlap here. Every file
        // is asked for before any answer comes back, so each one it serves is
        // a retry started after the limit was lowered.
        server.server().Get(R"(/cdn/.*)", [&](const httplib::Request& request, httplib::Response& response) {
            {
                std::lock_guard<std::mutex> lock(mutex);
                // The first request for each path is refused with a 100000-byte body. seen is
                // guarded by the mutex because the server answers on several threads.
                if (seen[request.path]++ == 0) {
                    response.status = c.status;
                    response.set_content(std::string(100000, 'x'), "text/html");
                    return;
                }
                // serving counts answers being served at the same moment. mostServed keeps its
                // peak, which must not exceed the lowered limit.
                mostServed = std::max(mostServed, ++serving);
            }
            // The 50 ms sleep widens the window in which two served answers would overlap if the
            // limit were broken.
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            QFile file(m_build.serverRoot + QString::fromStdString(request.path));
            file.open(QIODevice::ReadOnly);
            response.set_content(file.readAll().toStdString(), "application/octet-stream");
            // The counter drops only after the body is ready, so each answer's whole serving time
            // counts as overlap.
            std::lock_guard<std::mutex> lock(mutex);
            --serving;
        });
        ASSERT_TRUE(server.Start());
        m_build.record.cdnUrlRoot = (server.baseUrl() + "/cdn/").toStdString();
        Trust(server.caFile());

        const EngineOutcome outcome = RunEngine();
        EXPECT_EQ(outcome.state, DownloadState::Done) << c.status;
        ExpectStagedBuild();
        const QString log = QString::fromUtf8(folder.readFile("log.txt"));
        EXPECT_TRUE(log.contains(QString::fromLatin1(c.line))) << c.status;
        // The limit is lowered only once, even though every file's first request fails.
        EXPECT_EQ(log.count(" > Max Connections: Reduce"), 1) << c.status;
        EXPECT_LE(mostServed, c.connections) << c.status;
    }
}

// The race the test above can only meet by chance, met by construction: the
// second of two transfer threads has finished its file and is about to take
// the next one when the first thread's answer lowers the budget to one
// connection, which leaves the second thread none. It must not start anything
// from then on; the first thread fetches the rest.
TEST_F(EngineTest, ThreadAboutToTakeWorkWhenTheBudgetIsLoweredStartsNothing)
{
    const QList<TestBuildFile> files = MixedFiles(4, 20000, 0, 0);
    m_build = D7XTest::MakeTestBuild(m_folder, QString(), files);
    const QString lowered = QStringLiteral(" > Max Connections: Reduce 2 to 1.");

    std::mutex mutex;
    std::condition_variable changed;
    int requests = 0;
    bool secondThreadWaits = false; // it has finished its file and is about to take another
    bool secondThreadReleased = false;
    int takenAfterLowering = 0;
    constexpr auto kSafetyBound = std::chrono::seconds(60);

    D7XTest::LoopbackTlsServer server;
    // Only the first request waits. It is held until the second thread stands at its next take,
    // then answered 401, which lowers the budget to one.
    server.server().Get(R"(/cdn/.*)", [&](const httplib::Request& request, httplib::Response& response) {
        std::unique_lock<std::mutex> lock(mutex);
        const bool first = requests++ == 0;
        changed.notify_all();
        if (first) {
            // The first thread's file: refused, once the second thread stands
            // at its next take.
            EXPECT_TRUE(changed.wait_for(lock, kSafetyBound, [&] { return secondThreadWaits; }));
            response.status = 401;
            response.set_content("no", "text/plain");
            return;
        }
        // Later requests are served at once, outside the lock, so they never wait on the hook.
        lock.unlock();
        QFile file(m_build.serverRoot + QString::fromStdString(request.path));
        file.open(QIODevice::ReadOnly);
        response.set_content(file.readAll().toStdString(), "application/octet-stream");
    });
    ASSERT_TRUE(server.Start());
    m_build.record.cdnUrlRoot = (server.baseUrl() + "/cdn/").toStdString();
    Trust(server.caFile());

    D7XAppDownloader::Tuning tuning = TestTuning();
    tuning.maxConnections = 2;
    tuning.transferThreads = 2;
    int secondThreadEmptyTurns = 0;
    // Called on each take attempt with the thread index, the number of active transfers and
    // whether work was taken. Only thread 1 is steered; any take after its release counts against
    // the test.
    tuning.onTake = [&](int thread, std::size_t active, bool took) {
        if (thread != 1)
            return;
        std::unique_lock<std::mutex> lock(mutex);
        if (took) {
            takenAfterLowering += secondThreadReleased ? 1 : 0;
            return;
        }
        // Only idle turns with nothing active take part, and only the first two of them. Later
        // idle turns return at once so the run can finish.
        if (active != 0 || ++secondThreadEmptyTurns > 2)
            return;
        // On the first idle turn, the thread waits until a request has been made, so the first
        // file goes to thread 0.
        if (secondThreadEmptyTurns == 1) {
            // The first file goes to the first thread.
            EXPECT_TRUE(changed.wait_for(lock, kSafetyBound, [&] { return requests > 0; }));
            return;
        }
        // The second idle turn marks the thread as waiting, which lets the server refuse the first
        // file. The thread then blocks until the log shows the lowered budget.
        secondThreadWaits = true;
        changed.notify_all();
        lock.unlock();
        // The lock is released while waiting, so the server handler can take it and answer.
        EXPECT_TRUE(WaitFor([&] { return Log().contains(lowered); }, 60000));
        lock.lock();
        secondThreadReleased = true;
    };

    const EngineOutcome outcome = RunEngine(tuning);
    EXPECT_EQ(outcome.state, DownloadState::Done);
    ExpectStagedBuild();
    std::lock_guard<std::mutex> lock(mutex);
    EXPECT_TRUE(secondThreadReleased);
    // Once released, thread 1 must never take work. Thread 0 fetches the remaining files.
    EXPECT_EQ(takenAfterLowering, 0);
}

TEST_F(EngineTest, SingletonRunsTheEngineAndWritesBothStateFiles)
{
    ServeWithNginx(MixedFiles(3, 5000, 0, 0));
    // The Singleton builds its engine internally, so the short timings are passed through the
    // default tuning.
    D7XAppDownloader::SetDefaultTuning(TestTuning());
    {
        // The engine runs inside the constructor and stores result there. GetInstance returns it
        // only while this object is alive, and null once the scope ends.
        D7XAppDownloader::Singleton run(m_build.record);
        EXPECT_TRUE(run.result);
        const auto engine = D7XAppDownloader::Singleton::GetInstance();
        ASSERT_TRUE(engine);
        EXPECT_EQ(engine->State(), DownloadState::Done);
    }
    EXPECT_FALSE(D7XAppDownloader::Singleton::GetInstance());
    ExpectStagedBuild();
    // Both state files are written: the record's stateFilePath and the cache file in staging.
    EXPECT_TRUE(QFileInfo::exists(QString::fromStdString(m_build.record.stateFilePath)));
    EXPECT_TRUE(QFileInfo::exists(m_build.stagingFolder + "/InstallAppInformation.cache"));
    EXPECT_TRUE(Log().contains("Download Finished [" + QString::fromStdString(m_build.record.displayName) + "][isReview:No]"));
}

TEST_F(EngineTest, InstalledGameLosesStaleFilesOnlyWhenAskedAfterTheMove)
{
    QList<TestBuildFile> files = MixedFiles(3, 2000, 0, 0);
    ServeWithNginx(files);
    // Everything already installed, plus files the build no longer has.
    for (const TestBuildFile& file : files)
        m_folder.writeFile("library/DrevixLibrary/Common/4242/" + file.path, file.content);
    m_folder.writeFile("library/DrevixLibrary/Common/4242/old/stale.pak", "old");
    m_folder.writeFile("library/DrevixLibrary/Common/4242/InstallAppInformation.cache", "{}");

    D7XAppDownloader engine(m_build.record);
    engine.SetTuning(TestTuning());
    EXPECT_TRUE(engine.Start());
    EXPECT_EQ(engine.State(), DownloadState::Done);
    EXPECT_TRUE(m_nginx->AccessLog().isEmpty()); // nothing listed, nothing fetched
    // The download itself never deletes from the installed game: a move that
    // fails afterwards must not cost the player files.
    EXPECT_TRUE(QFileInfo::exists(m_build.installFolder + "/old/stale.pak"));

    // Only this explicit call deletes from the install folder. It removes files not in the build
    // and their emptied folders, and keeps the cache file and the build's own files.
    engine.RemoveStaleInstalledFiles();
    EXPECT_FALSE(QFileInfo::exists(m_build.installFolder + "/old/stale.pak"));
    EXPECT_FALSE(QFileInfo::exists(m_build.installFolder + "/old"));
    EXPECT_TRUE(QFileInfo::exists(m_build.installFolder + "/InstallAppInformation.cache"));
    for (const TestBuildFile& file : files)
        EXPECT_TRUE(QFileInfo::exists(m_build.installFolder + "/" + file.path));
}

TEST_F(EngineTest, FileWhosePathClimbsInsideItsFolderIsKeptByTheCleanUp)
{
    // "Data/../Bin/x.dll" names Bin/x.dll on disk; the clean-up must match it so.
    const QList<TestBuildFile> files = {{QStringLiteral("Data/../Bin/x.dll"), D7XTest::PatternBytes(9, 3000)}};
    // The server holds the file at Bin/x.dll, while the manifest lists it as "Data/../Bin/x.dll".
    // The hash is refreshed after rewriting the manifest so that the run gets past the hash check.
    m_build = D7XTest::MakeTestBuild(m_folder, QString(), {{QStringLiteral("Bin/x.dll"), files[0].content}});
    D7XTest::WriteManifest(m_build.manifestPath, "4242/", files);
    m_build.record.manifestHash = D7XL::FileHashXxh3::HashFile(m_build.manifestPath).toStdString();
    D7XTest::NginxServer::Options options;
    m_nginx = std::make_unique<D7XTest::NginxServer>(m_build.serverRoot, options);
    ASSERT_TRUE(m_nginx->Start());
    m_build.record.cdnUrlRoot = (m_nginx->baseUrl() + "/cdn/").toStdString();
    Trust(m_nginx->caFile());

    EXPECT_EQ(RunEngine().state, DownloadState::Done);
    EXPECT_TRUE(QFileInfo::exists(m_build.stagingFolder + "/Bin/x.dll"));
}
