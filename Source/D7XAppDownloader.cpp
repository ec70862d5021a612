#include "Source/D7XAppDownloader.h"

#include "Platform/VolumeModel.h"
#include "Source/Constants/LibraryConstants.h"
#include "Source/CurlHandlePool.h"
#include "Source/D7XFileLog.h"
#include "Source/D7XFileSize.h"
#include "Source/D7XHttpPolicy.h"
#include "Source/D7XInstallStateFiles.h"
#include "Source/D7XParallelFor.h"
#include "Source/D7XUtilSentry.h"
#include "Source/FileHashXxh3.h"
#include "Source/Manager/D7XLibraryMgr.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <chrono>
#include <future>
#include <map>
#include <thread>
#include <vector>

namespace D7XL {

namespace {

std::mutex g_tuningMutex;
D7XAppDownloader::Tuning g_defaultTuning;

std::mutex g_instanceMutex;
std::shared_ptr<D7XAppDownloader> g_instance;

std::int32_t ToNumber(const std::string& text)
{
    return text.empty() ? 0 : QString::fromStdString(text).toInt();
}

// The system's words for a disk that takes no more bytes (a file-size limit
// included), as a failed write reports them.
bool MeansNoSpace(const QString& systemError)
{
    for (const int code : {ENOSPC, EDQUOT, EFBIG}) {
        if (systemError.contains(QString::fromLocal8Bit(std::strerror(code))))
            return true;
    }
    return false;
}

void ProcessPendingEvents()
{
    if (QCoreApplication::instance() != nullptr)
        QCoreApplication::processEvents();
}

} // namespace

const char* DownloadStateName(DownloadState state)
{
    switch (state) {
    case DownloadState::None:
        return "None";
    case DownloadState::Running:
        return "Running";
    case DownloadState::Aborting:
        return "Aborting";
    case DownloadState::Aborted:
        return "Aborted";
    case DownloadState::Done:
        return "Done";
    case DownloadState::VerifyFailed:
        return "VerifyFailed";
    }
    return "(unknown)";
}

void D7XAppDownloader::SetDefaultTuning(const Tuning& tuning)
{
    std::lock_guard<std::mutex> lock(g_tuningMutex);
    g_defaultTuning = tuning;
}

D7XAppDownloader::Tuning D7XAppDownloader::DefaultTuning()
{
    std::lock_guard<std::mutex> lock(g_tuningMutex);
    return g_defaultTuning;
}

QString D7XAppDownloader::LocalPath(const std::string& recordPath)
{
    // The record speaks drive-letter paths ("D:\DrevixLibrary\..."); the volume
    // model knows where each drive lives. A letter no drive answers to gives an
    // empty path, so nothing is written somewhere unintended.
    return D7XPlatform::NativePath(QString::fromStdString(recordPath));
}

// --- Singleton -------------------------------------------------------------

D7XAppDownloader::Singleton::Singleton(const nsTagD7XDownloadMgr::stTag_GameInstallInfo& record)
{
    D7XLOG("%s", qUtf8Printable(QStringLiteral("[D7XAppDownloader::Singleton::constructor] Download Start! [%1][isReview:%2]")
                     .arg(QString::fromStdString(record.displayName), record.isReview ? "Yes" : "No")));
    auto engine = std::make_shared<D7XAppDownloader>(record);
    Exchange(engine);
    result = engine->Start();
    // A build without its install information would be installed as an unknown
    // game: that is a failed download, not a finished one.
    if (result && engine->State() == DownloadState::Done && !engine->SaveInstallAppInformation())
        result = false;
}

D7XAppDownloader::Singleton::~Singleton()
{
    const std::shared_ptr<D7XAppDownloader> engine = GetInstance();
    if (engine) {
        D7XLOG("%s", qUtf8Printable(QStringLiteral("[D7XAppDownloader::Singleton::destructor] Download Finished [%1][isReview:%2]")
                         .arg(engine->DisplayName(), engine->IsReview() ? "Yes" : "No")));
    }
    Exchange(nullptr);
}

std::shared_ptr<D7XAppDownloader> D7XAppDownloader::Singleton::GetInstance()
{
    std::lock_guard<std::mutex> lock(g_instanceMutex);
    return g_instance;
}

void D7XAppDownloader::Singleton::Exchange(std::shared_ptr<D7XAppDownloader> engine)
{
    std::shared_ptr<D7XAppDownloader> previous;
    {
        std::lock_guard<std::mutex> lock(g_instanceMutex);
        previous = std::move(g_instance);
        g_instance = std::move(engine);
    }
    // An engine released here is destroyed outside the lock.
}

// --- Engine ----------------------------------------------------------------

D7XAppDownloader::D7XAppDownloader(const nsTagD7XDownloadMgr::stTag_GameInstallInfo& record)
    : displayName(QString::fromStdString(record.displayName)),
      cdnUrlRoot(QString::fromStdString(record.cdnUrlRoot)),
      manifestNumber(ToNumber(record.ManifestNumberToInstall())),
      manifestHash(QString::fromStdString(record.manifestHash)),
      downloadPath(LocalPath(record.downloadPath)),
      installPath(LocalPath(record.installPath)),
      stateFilePath(LocalPath(record.stateFilePath)),
      manifestPath(LocalPath(record.manifestPath)),
      uniqueID(QString::fromStdString(record.uniqueID)),
      downloadManifestNumber(ToNumber(record.downloadManifestNumber)),
      isReview(record.isReview),
      m_record(record),
      m_tuning(DefaultTuning())
{
}

D7XAppDownloader::~D7XAppDownloader()
{
    Abort();
}

void D7XAppDownloader::Fail(Failure failure)
{
    Failure expected = Failure::None;
    m_failure.compare_exchange_strong(expected, failure);
}

int D7XAppDownloader::Abort()
{
    // Remembered before the state is looked at: whoever brings the state back
    // to Running afterwards sees it.
    m_stopRequested = true;
    DownloadState found = m_state.load();
    if (found != DownloadState::Done && found != DownloadState::Aborted)
        Fail(Failure::Paused);
    if (found == DownloadState::Running && m_state.compare_exchange_strong(found, DownloadState::Aborting))
        D7XLOG("Operation suspended...");
    return static_cast<int>(found);
}

void D7XAppDownloader::AbortInternal()
{
    DownloadState expected = DownloadState::Running;
    if (m_state.compare_exchange_strong(expected, DownloadState::Aborting))
        D7XLOG("Operation suspended...");
}

bool D7XAppDownloader::ResumeRunning(DownloadState from)
{
    DownloadState expected = from;
    if (!m_state.compare_exchange_strong(expected, DownloadState::Running))
        return false;
    if (m_stopRequested.load()) {
        expected = DownloadState::Running;
        m_state.compare_exchange_strong(expected, DownloadState::Aborting);
        return false;
    }
    return true;
}

ManifestModel::ManifestSource D7XAppDownloader::ManifestSourceFor() const
{
    ManifestModel::ManifestSource source{manifestPath, cdnUrlRoot, installPath, downloadPath, {}, manifestHash};
    // The first pair learnt for an app id stays: the library keeps it so.
    source.recordPlayGamesId = [](const QString& appId, const QString& gpgAppId) {
        D7XLibraryMgr::GetInstance()->RememberGpgAppId(appId.toStdWString(), gpgAppId.toStdWString());
    };
    return source;
}

bool D7XAppDownloader::Start()
{
    m_state = DownloadState::Running;
    if (m_stopRequested.load())
        m_state = DownloadState::Aborting;
    // Process-wide and never undone here: other threads may be using libcurl.
    D7XHttpPolicy::GlobalInit();
    m_connectionLimit = m_tuning.maxConnections;
    bool multiReady = true;
    for (int i = 0; i < TransferThreadCount(); ++i) {
        CURLM* multi = curl_multi_init();
        if (multi == nullptr) {
            multiReady = false;
            break;
        }
        m_multis.push_back(multi);
        // Each loop applies its own share at its first turn; until then no
        // handle may open more than the whole budget.
        multiReady = multiReady && SetConnectionLimit(multi, m_tuning.maxConnections);
    }

    bool result = false;
    if (!multiReady) {
        // Nothing can be fetched without it; the manifest is not to blame.
        D7XLOG("Failed to set up the transfers: no libcurl multi handle");
        Fail(Failure::FileDownFailed);
        m_state = DownloadState::VerifyFailed;
    } else if (downloadPath.isEmpty() || installPath.isEmpty() || stateFilePath.isEmpty() || manifestPath.isEmpty()) {
        // A path on a drive this machine does not have: with an empty root every
        // file would land at the top of the file system.
        D7XLOG("No drive for the game's folders: %s", qUtf8Printable(uniqueID));
        Fail(Failure::ManifestRejected);
    } else if (ManifestModel::ParseFailure why{}; !Manifest::Parse(ManifestSourceFor(), manifest, &why)) {
        // The manifest's bytes are hashed in the same pass that parses them.
        if (why == ManifestModel::ParseFailure::HashMismatch)
            D7XLOG("The hash values \xE2\x80\x8B\xE2\x80\x8B"
                   "do not match! (%s)",
                   qUtf8Printable(manifestPath));
        Fail(Failure::ManifestRejected);
    } else {
        result = true;
        {
            std::lock_guard<std::mutex> lock(m_verifiedMutex);
            m_verified.assign(manifest.files.size(), 0);
        }
        progress.Reset(0, 0);
        QString stateError;
        // Without the state file a library scan would take the staging folder
        // for an orphan and delete it under the running download: nothing starts.
        if (!SaveDownloadState(QString(), &stateError)) {
            if (MeansNoSpace(stateError)) {
                D7XLOG("No space left on device: the download state cannot be written: %s (%s)",
                       qUtf8Printable(stateFilePath), qUtf8Printable(stateError));
                Fail(Failure::DiskSpaceNotEnough);
            } else {
                D7XLOG("The download state cannot be written: %s (%s)", qUtf8Printable(stateFilePath),
                       qUtf8Printable(stateError));
                Fail(Failure::StateFileFailed);
            }
            m_state = DownloadState::Aborted;
        }

        for (int attempt = 0; m_state.load() != DownloadState::Aborted; ++attempt) {
            FileList list;
            const auto [count, bytes] = CreateDownloadFileList(list);
            progress.Reset(bytes, count);
            if (!list.empty() && m_state.load() == DownloadState::Running) {
                RunTransferTask(list);
            }

            if (m_state.load() == DownloadState::Running) {
                m_state = DownloadState::Done;
                m_failure = Failure::None;
                D7XLOG("Download Finished! [elapsed: %s]",
                       qUtf8Printable(Progress::FormatElapsedTime(static_cast<std::int64_t>(progress.elapsed.load()))));
                D7XLOG("---+++===>>> Cleaning up folders...");
                // The installed folder is cleaned by the download manager after the
                // move (RemoveStaleInstalledFiles); here only the staging folder.
                removeNotExistFiles(downloadPath, false, [this](const QString& relative) { return IsListed(relative); });
                D7XLOG("---+++===>>> Done.");
                break;
            }

            QString message = QStringLiteral("Unknown Error (%1)").arg(static_cast<int>(m_state.load()));
            if (m_state.load() == DownloadState::Aborting) {
                D7XLOG(" < (Aborting) Wait for thead aborted...");
                WaitForConcurrentDownloadThreadFinished(false);
                m_state = DownloadState::Aborted;
                message = QStringLiteral("Download Aborted!");
            } else if (m_state.load() == DownloadState::VerifyFailed) {
                message = QStringLiteral("Verify failed!");
            }
            D7XLOG("%s", qUtf8Printable(message));

            if (m_state.load() != DownloadState::VerifyFailed)
                break;
            if (attempt >= 3) {
                Fail(Failure::FileDownFailed);
                break;
            }
            if (!ResumeRunning(DownloadState::VerifyFailed)) {
                // A pause that came while the test ran: nothing is running now.
                m_state = DownloadState::Aborted;
                D7XLOG("Download Aborted!");
                break;
            }
            D7XLOG("%s", qUtf8Printable(QStringLiteral(" > 무결성 검사 실패로 인한 재 시도... (%1)").arg(attempt + 1)));
        }
    }

    // A refused manifest is a failed download, not one still running: whoever
    // looks at the state sees that it ended.
    if (!result)
        m_state = DownloadState::VerifyFailed;
    for (CURLM* multi : m_multis)
        curl_multi_cleanup(multi);
    m_multis.clear();
    return result;
}

void D7XAppDownloader::RunTransferTask(const FileList& list)
{
    // One task and one stall watch for both paths: CDN files through the multi
    // handle, review files through the launcher API.
    for (;;) {
        activeTransfers = 0;
        m_lastStallSecond = 0;
        auto task = std::async(std::launch::async, [this, &list] {
            m_transferring = true;
            if (isReview)
                ReviewDownload(list);
            else
                CurlMultiDownload(list);
            m_transferring = false;
            if (IntegrityTest(list) && progress.recoverMode.load())
                progress.EndRecoverMode();
        });
        const bool stalled = CheckRecoverMode(
            [&task] { return task.wait_for(std::chrono::milliseconds(100)) == std::future_status::ready; });

        // Only the watch's own abort restarts the transfers: a transfer that
        // finishes while they are being stopped may already have ended recover
        // mode, and the restart must still happen.
        if (!stalled) {
            task.wait();
            return;
        }
        D7XLOG(" < Wait for thead aborted...");
        WaitForConcurrentDownloadThreadFinished(false);
        D7XLOG(" < Restarting...");
        // The old task must be over before the state says Running again, or it
        // would run its integrity test over files still being fetched.
        task.wait();
        if (!ResumeRunning(DownloadState::Aborting))
            return;
    }
}

bool D7XAppDownloader::CheckRecoverMode(const std::function<bool()>& taskFinished)
{
    while (!taskFinished()) {
        if (m_state.load() != DownloadState::Running)
            return false;
        ProcessPendingEvents();
        if (progress.recoverMode.load() || !m_transferring.load())
            continue;
        const double stalled = progress.SecondsSinceStart() - progress.lastProgress.load();
        const auto whole = static_cast<std::int32_t>(stalled);
        if (whole != m_lastStallSecond) {
            m_lastStallSecond = whole;
            D7XLOG(" > Wait for resume: %d Seconds.", whole);
        }
        if (stalled > m_tuning.stallSeconds) {
            progress.SetRecoverMode();
            AbortInternal();
            // A pause that came first wins: then this is no restart.
            return m_state.load() == DownloadState::Aborting && !m_stopRequested.load();
        }
    }
    return false;
}

std::pair<std::int32_t, std::int64_t> D7XAppDownloader::CreateDownloadFileList(FileList& list)
{
    list.clear();
    FileList all;
    all.reserve(manifest.files.size());
    for (const Directory& directory : manifest.directories) {
        QDir().mkpath(manifest.FullPath(directory));
        for (std::uint32_t i = 0; i < directory.fileCount; ++i)
            all.push_back(directory.firstFile + i);
    }

    struct Check
    {
        bool upToDate = false;
        std::int64_t present = 0;
    };
    std::vector<Check> checks(all.size());
    ParallelFor(all.size(), m_tuning.hashThreads, [&](std::size_t i) {
        const std::size_t index = all[i];
        const std::int64_t size = manifest.files[index].size;
        Check& check = checks[i];
        const QString finalPath = manifest.FinalPath(index);
        if (QFileInfo::exists(finalPath)) {
            check.upToDate = FileHashXxh3::IsWhole(finalPath, size, manifest.Checksum(index));
            return;
        }
        const QString tempPath = manifest.TempPath(index);
        if (const std::int64_t staged = FileSizeOrAbsent(tempPath); staged >= 0) {
            check.present = staged;
            check.upToDate = WasVerified(index, staged) || FileHashXxh3::IsWhole(tempPath, size, manifest.Checksum(index));
        }
    });

    std::int64_t bytes = 0;
    for (std::size_t i = 0; i < all.size(); ++i) {
        if (checks[i].upToDate)
            continue;
        list.push_back(all[i]);
        bytes += std::max<std::int64_t>(0, manifest.files[all[i]].size - checks[i].present);
    }
    D7XLOG("Manifest: (%lld bytes, %d), Actual: (%lld bytes, %d)", static_cast<long long>(manifest.totalSize),
           manifest.fileCount, static_cast<long long>(bytes), static_cast<int>(list.size()));
    return {static_cast<std::int32_t>(list.size()), bytes};
}

void D7XAppDownloader::OnTransferEvent(CURL* /*handle*/, bool done, std::int64_t bytes)
{
    if (done) {
        // From every transfer thread: one progress line and one recover-mode
        // decision at a time.
        std::lock_guard<std::mutex> lock(m_transferDoneMutex);
        progress.OnTransferDone();
    }
    else
        progress.AddBytes(bytes);
}

void D7XAppDownloader::RememberVerified(std::size_t index)
{
    std::lock_guard<std::mutex> lock(m_verifiedMutex);
    if (index < m_verified.size())
        m_verified[index] = 1;
}

bool D7XAppDownloader::WasVerified(std::size_t index, std::int64_t stagedSize) const
{
    // Still the file that was verified: same size on disk.
    if (stagedSize != manifest.files[index].size)
        return false;
    std::lock_guard<std::mutex> lock(m_verifiedMutex);
    return index < m_verified.size() && m_verified[index] != 0;
}

bool D7XAppDownloader::IntegrityTest(const FileList& list)
{
    if (m_state.load() != DownloadState::Running)
        return false;
    D7XLOG(" > 무결성 검사 시작...");

    std::vector<QString> problems(list.size());
    ParallelFor(problems.size(), m_tuning.hashThreads, [&](std::size_t i) {
        const std::size_t index = list[i];
        struct
        {
            QString tempPath;
            std::int64_t size;
        } const file{manifest.TempPath(index), manifest.files[index].size};
        const std::int64_t size = FileSizeOrAbsent(file.tempPath);
        if (size < 0) {
            problems[i] = QStringLiteral(" > Verify 오류: File not found (%1)").arg(file.tempPath);
            return;
        }
        if (size != file.size) {
            problems[i] = QStringLiteral(" > Verify 오류: Wrong file size [%1 <=> %2] (%3)")
                              .arg(file.size)
                              .arg(size)
                              .arg(file.tempPath);
            return;
        }
        if (WasVerified(index, size))
            return;
        // Only a file that is hashed here needs its checksum text.
        const QString checksum = manifest.Checksum(index);
        const QString found = FileHashXxh3::HashFile(file.tempPath);
        if (found != checksum) {
            problems[i] = QStringLiteral(" > Verify 오류: Wrong checksum value [%1 <=> %2] (%3)")
                              .arg(checksum, found, file.tempPath);
            return;
        }
        RememberVerified(index);
    });

    for (const QString& problem : problems) {
        if (problem.isEmpty())
            continue;
        D7XLOG("%s", qUtf8Printable(problem));
        // A pause that came meanwhile wins over the failed test.
        DownloadState expected = DownloadState::Running;
        m_state.compare_exchange_strong(expected, DownloadState::VerifyFailed);
        D7XLOG(" > 무결성 검사 완료: 실패.");
        return false;
    }
    D7XLOG(" > 무결성 검사 완료: 성공.");
    return true;
}

bool D7XAppDownloader::IsListed(const QString& relative) const
{
    // The cleaned place of every file counts: a manifest path such as
    // "Data/../Bin/x.dll" names "Bin/x.dll" on disk, and that file stays.
    return manifest.FindByRelativePath(relative).has_value();
}

void D7XAppDownloader::RemoveStaleInstalledFiles()
{
    if (m_state.load() != DownloadState::Done)
        return;
    removeNotExistFiles(installPath, true, [this](const QString& relative) { return IsListed(relative); });
}

void D7XAppDownloader::removeNotExistFiles(const QString& root, bool keepInstallInformation,
                                           const std::function<bool(const QString&)>& keepFilter)
{
    const QDir base(root);
    if (root.isEmpty() || !base.exists())
        return;
    const QString installInformation = QString::fromStdString(LibraryConstants::InstallInfoFileName);

    QStringList doomed;
    QStringList folders;
    // Links are not followed: nothing outside the root is visited or removed.
    QDirIterator walk(root, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                      QDirIterator::Subdirectories);
    while (walk.hasNext()) {
        const QString path = walk.next();
        const QFileInfo info = walk.fileInfo();
        if (info.isDir() && !info.isSymLink()) {
            folders.append(path);
            continue;
        }
        const QString relative = base.relativeFilePath(path);
        if (keepFilter(relative))
            continue;
        if (keepInstallInformation && relative == installInformation)
            continue;
        doomed.append(path);
    }

    for (const QString& path : doomed) {
        QFile file(path);
        if (file.remove())
            D7XLOG("%s", qUtf8Printable(QStringLiteral("Removed file: %1").arg(path)));
        else
            D7XLOG("%s", qUtf8Printable(QStringLiteral("Failed to remove file: %1 Error: %2").arg(path, file.errorString())));
    }

    // Deepest first, so a folder emptied by its children goes too.
    std::sort(folders.begin(), folders.end(),
              [](const QString& a, const QString& b) { return a.count(QLatin1Char('/')) > b.count(QLatin1Char('/')); });
    for (const QString& folder : folders) {
        QDir dir(folder);
        if (!dir.isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System))
            continue;
        if (QDir().rmdir(folder))
            D7XLOG("%s", qUtf8Printable(QStringLiteral("Removed empty folder: %1").arg(folder)));
        else
            D7XLOG("%s", qUtf8Printable(QStringLiteral("Failed to remove file: %1 Error: %2").arg(folder, QStringLiteral("rmdir failed"))));
    }
}

bool D7XAppDownloader::SaveDownloadState(const QString& filePath, QString* error)
{
    return D7XInstallStateFiles::WriteDownloadState(stateFilePath, m_record, manifest, filePath, error);
}

bool D7XAppDownloader::SaveInstallAppInformation()
{
    const QString path = QDir::cleanPath(downloadPath + QLatin1Char('/')
                                         + QString::fromStdString(LibraryConstants::InstallInfoFileName));
    if (!D7XInstallStateFiles::WriteInstallInformation(path, m_record, manifest)) {
        D7XLOG("state file open fail: %s", qUtf8Printable(path));
        return false;
    }
    D7XLOG("now install app information saved: %s", qUtf8Printable(path));
    return true;
}

double D7XAppDownloader::WaitForConcurrentDownloadThreadFinished(bool noEventProcessing)
{
    if (m_state.load() != DownloadState::Aborting) {
        D7XLOG("Wrong state value! (%d)", static_cast<int>(m_state.load()));
        return 0.0;
    }
    QElapsedTimer sinceChange;
    sinceChange.start();
    std::int32_t seen = activeTransfers.load();
    while (activeTransfers.load() > 0) {
        const std::int32_t now = activeTransfers.load();
        if (now != seen) {
            seen = now;
            sinceChange.restart();
        }
        if (!noEventProcessing)
            ProcessPendingEvents();
        QThread::msleep(100);
        if (static_cast<double>(sinceChange.elapsed()) / 1000.0 >= m_tuning.waitGiveUpSeconds)
            break;
    }
    return static_cast<double>(sinceChange.elapsed()) / 1000.0;
}

} // namespace D7XL
