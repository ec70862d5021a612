/*
 * Runs the updater's two jobs on worker threads behind a single lazily created instance. The
 * manifest thread fetches a package manifest into the updater cache. The package thread walks
 * m_queue, downloads each package into its staging folder through CDNDownloader and applies it to
 * the launcher folder. Each start stops both threads first, so at most one runs, and every thread
 * run ends with a MANAGER_THREAD_FINISH report on its callback, after any result reports.
 * stopGameThread keeps only records still pending, so Queue() shows what is left to do.
 */
#include "D7XUpdaterLauncherWin/Source/Manager/D7XDownloadMgr.h"

#include "D7XUpdaterLauncherWin/Source/UpdaterConstants.h"
#include "D7XUpdaterLauncherWin/Source/UpdaterUtils.h"
#include "Platform/AtomicFile.h"
#include "Source/Constants/ProgramConstants.h"
#include "Source/D7XFileLog.h"
#include "Source/D7XSelfUpdateHandoff.h"

#include <QDir>
#include <QFile>
#include <QString>
#include <QStringList>

#include <exception>
#include <stdexcept>

namespace D7XUpdater {

namespace {

// Created by GetInstance and cleared by DeleteInstance with no locking, so both belong on one
// thread.
D7XDownloadMgr* g_instance = nullptr;

// Skips an empty callback. The callback gets the address of a local info, which is valid only for
// the call.
void Send(const std::function<void(void*)>& callback, nsTagD7XDownloadMgr::stTag_DownloadCallbackInfo& info)
{
    if (callback)
        callback(&info);
}

QString CompleteMarkerPath(const std::string& downloadPath)
{
    return QString::fromStdString(downloadPath) + QLatin1Char('/') + ProgramConstants::PendingUpdaterCompleteMarker;
}

// The mark that the staged Updater files are whole and belong to the build in
// the launcher folder travels with that build: staged where the install
// transaction places it at CompleteMarkerPath, it stands there exactly when
// the change was completed, and goes back with the change when it is undone
// (here, or by the recovery of a later start). Empty when the staging folder
// is not inside the launcher folder.
QString StagedCompleteMarkerPath(const std::string& downloadPath, const std::string& installPath)
{
    const QString staging = QDir::cleanPath(QString::fromStdString(downloadPath));
    // Example: staging L/Downloads/pkg inside install L gives relative Downloads/pkg and the path
    // L/Downloads/pkg/Downloads/pkg/<mark>. That is the place inside staging that moving staging
    // into L lands at L/Downloads/pkg/<mark>.
    const QString relative = QDir(QDir::cleanPath(QString::fromStdString(installPath))).relativeFilePath(staging);
    // An empty relative path, one leading out through .., or an absolute one (as across drives)
    // means staging is not below the install folder.
    if (relative.isEmpty() || relative == QLatin1String("..") || relative.startsWith(QLatin1String("../"))
        || QDir::isAbsolutePath(relative))
        return {};
    return staging + QLatin1Char('/') + relative + QLatin1Char('/') + ProgramConstants::PendingUpdaterCompleteMarker;
}

} // namespace

// Names a result code for logs; any other value gives the unknown name.
const char* DownloadResultCodeName(int code)
{
    switch (code) {
    case NONE: return "DownloadResultCode::NONE";
    case SUCCESS: return "DownloadResultCode::SUCCESS";
    case FILE_DOWN_FAIL: return "DownloadResultCode::FILE_DOWN_FAIL";
    case MANAGER_THREAD_FINISH: return "DownloadResultCode::MANAGER_THREAD_FINISH";
    case MANIFEST_READ_FAIL: return "DownloadResultCode::MANIFEST_READ_FAIL";
    case DISK_SPACE_NOT_ENOUGH: return "DownloadResultCode::DISK_SPACE_NOT_ENOUGH";
    case WORK_THREAD_PAUSE: return "DownloadResultCode::WORK_THREAD_PAUSE";
    case MANIFEST_JSON_OBJ_ERROR: return "DownloadResultCode::MANIFEST_JSON_OBJ_ERROR";
    default: return "DownloadResultCode::(unknown)";
    }
}

D7XDownloadMgr* D7XDownloadMgr::GetInstance()
{
    if (!g_instance)
        g_instance = new D7XDownloadMgr;
    return g_instance;
}

D7XDownloadMgr* D7XDownloadMgr::ExistingInstance()
{
    return g_instance;
}

// Deleting runs the destructor, which joins both threads before the pointer is cleared.
void D7XDownloadMgr::DeleteInstance()
{
    delete g_instance;
    g_instance = nullptr;
}

D7XDownloadMgr::D7XDownloadMgr()
    : m_endRunningLauncher([](const std::string& installPath) {
        return TerminateProcessByPath(QString::fromStdString(installPath) + QLatin1Char('/')
                                      + UpdaterConstants::kLauncherProgram);
    })
    , m_cdnDownloader(std::make_unique<CDNDownloader>())
{
}

D7XDownloadMgr::~D7XDownloadMgr()
{
    // Threads are joined before the callbacks are cleared, so their last reports still reach the
    // callbacks.
    stopGameThread();
    stopManifestThread();
    m_manifestCallback = nullptr;
    m_packageCallback = nullptr;
}

void D7XDownloadMgr::startManifestThread(std::string cdnUrlRoot, std::string displayName, std::string manifestUrl,
                                         int manifestNumber, const std::string& manifestHash)
{
    // Both threads are stopped and joined first, so the new thread never runs beside an earlier
    // one.
    stopManifestThread();
    stopGameThread();
    m_isRunManifestThread = true;
    m_manifestThread = std::thread(&D7XDownloadMgr::runThreadManifest, this, std::move(cdnUrlRoot),
                                   std::move(displayName), std::move(manifestUrl), manifestNumber, manifestHash);
}

void D7XDownloadMgr::startGameThread(std::vector<nsTagD7XDownloadMgr::stTag_PackageInstallInfo> queue)
{
    stopManifestThread();
    stopGameThread();
    // Replaces whatever stopGameThread left pending with the given queue.
    m_queue = std::move(queue);
    m_isRunGameThread = true;
    m_gameThread = std::thread(&D7XDownloadMgr::runThreadGame, this);
}

void D7XDownloadMgr::stopManifestThread()
{
    m_isRunManifestThread = false;
    if (m_manifestThread.joinable())
        m_manifestThread.join();
}

void D7XDownloadMgr::stopGameThread()
{
    // exchange lowers the downloader's run flag only when this call is the one that stopped a
    // flagged run.
    if (m_isRunGameThread.exchange(false))
        m_cdnDownloader->m_isRunDownload = false;
    if (m_gameThread.joinable())
        m_gameThread.join();
    // After the join, the thread no longer touches the queue. Records that were applied, with
    // isDownloadPending cleared, are dropped.
    std::vector<nsTagD7XDownloadMgr::stTag_PackageInstallInfo> pending;
    for (const auto& record : m_queue) {
        if (record.isDownloadPending)
            pending.push_back(record);
    }
    m_queue = std::move(pending);
}

void D7XDownloadMgr::runThreadManifest(D7XDownloadMgr* self, std::string cdnUrlRoot, std::string displayName,
                                       std::string manifestUrl, int manifestNumber, std::string manifestHash)
{
    D7XLOG("Thread Start (m_isRunManifestThread = %s)", self->m_isRunManifestThread ? "True" : "False");
    const QStringList tokens = QString::fromStdString(manifestUrl).split(QLatin1Char('/'), Qt::SkipEmptyParts);
    nsTagD7XDownloadMgr::stTag_DownloadCallbackInfo info;
    info.isManifestStage = true;
    info.cdnUrlRoot = cdnUrlRoot;
    info.manifestUrl = manifestUrl;
    info.manifestHash = manifestHash;
    info.manifestNumber = std::to_string(manifestNumber);
    info.displayName = displayName;
    // Fewer than three tokens leave no key, so failure and finish are reported without a download.
    if (tokens.size() < 3) {
        // Still a finishing report: the window waits for one to end the update.
        D7XLOG("tokens.size() is lower then 3");
        info.result = FILE_DOWN_FAIL;
        Send(self->m_manifestCallback, info);
        info.result = MANAGER_THREAD_FINISH;
        Send(self->m_manifestCallback, info);
        return;
    }
    const std::string key = tokens.at(tokens.size() - 3).toStdString();
    info.uniqueID = key;
    // The cache file is <UpdaterCachesPath>/<key>.<manifestNumber>.manifest, e.g. ABC.7.manifest;
    // its UTF-8 form travels in installDrive.
    std::wstring cachePath =
        (UpdaterCachesPath() + QLatin1Char('/') + QString::fromStdString(key) + QLatin1Char('.')
         + QString::number(manifestNumber) + QStringLiteral(".manifest"))
            .toStdWString();
    info.installDrive = QString::fromStdWString(cachePath).toStdString();

    // A stop before this point skips the download and its result report; the finish report below
    // still goes out.
    if (self->m_isRunManifestThread) {
        // Preset to failure so an exception reports FILE_DOWN_FAIL.
        int result = FILE_DOWN_FAIL;
        try {
            result = self->m_cdnDownloader->DownLoadManifestFile(manifestUrl, manifestHash, manifestNumber,
                                                                 self->m_manifestCallback, cachePath)
                ? SUCCESS
                : FILE_DOWN_FAIL;
        } catch (const std::exception& error) {
            D7XLOG("Manifest thread exception (%s) : %s", key.c_str(), error.what());
        } catch (...) {
            D7XLOG("Manifest thread unknown exception (%s)", key.c_str());
        }
        info.result = result;
        Send(self->m_manifestCallback, info);
    }
    info.result = MANAGER_THREAD_FINISH;
    Send(self->m_manifestCallback, info);
    D7XLOG("Thread Finish");
}

void D7XDownloadMgr::runThreadGame(D7XDownloadMgr* self)
{
    D7XLOG("Thread Start (m_isRunGameThread = %s)", self->m_isRunGameThread ? "True" : "False");
    if (self->m_isRunGameThread) {
        self->m_cdnDownloader->m_isRunDownload = true;
        // Records are processed in queue order, and each gets exactly one result report,
        // exceptions included.
        for (auto& record : self->m_queue) {
            self->m_currentUniqueID = record.uniqueID;
            int result = FILE_DOWN_FAIL;
            try {
                // Until this download is applied, its staged Updater files are
                // not the launcher's to take.
                const QString marker = CompleteMarkerPath(record.downloadPath);
                // A mark left by an earlier download is removed first. If it cannot be removed,
                // the throw below makes this record fail and the loop moves to the next.
                if (QFile::exists(marker) && !QFile::remove(marker))
                    throw std::runtime_error("the completion mark of an earlier download cannot be removed");
                // The Updater and AppData folders are passed as exclusions; the two remaining
                // string arguments are empty.
                result = self->m_cdnDownloader->DownLoadFilesByGameInfo(
                    record.cdnUrlRoot, record.uniqueID, std::string(), record.installPath, record.manifestNumber,
                    record.manifestPath, record.downloadPath, record.stateFilePath, self->m_packageCallback,
                    {UpdaterConstants::kUpdaterFolderName, UpdaterConstants::kAppDataFolderName}, std::wstring());
                if (result == SUCCESS) {
                    result = self->applyPackage(record) ? SUCCESS : FILE_DOWN_FAIL;
                    if (result == SUCCESS) {
                        // Clearing isDownloadPending lets a later stopGameThread drop this record
                        // from the queue.
                        record.isInstalled = true;
                        record.isDownloadPending = false;
                        // Only an applied update keeps the launcher from offering it again,
                        // and it brought every file to the package's.
                        D7XSelfUpdateHandoff::RecordCompletedUpdate(QString::fromStdString(record.version));
                        D7XSelfUpdateHandoff::RecordRepaired(UpdaterDownloadsPath());
                    }
                }
            } catch (const std::exception& error) {
                result = FILE_DOWN_FAIL;
                D7XLOG("Download thread exception (%s) : %s", record.uniqueID.c_str(), error.what());
            } catch (...) {
                result = FILE_DOWN_FAIL;
                D7XLOG("Download thread unknown exception (%s)", record.uniqueID.c_str());
            }
            nsTagD7XDownloadMgr::stTag_DownloadCallbackInfo info;
            info.isManifestStage = false;
            info.cdnUrlRoot = record.cdnUrlRoot;
            info.manifestHash = record.manifestHash;
            info.manifestNumber = record.manifestNumber;
            info.uniqueID = record.uniqueID;
            info.result = result;
            Send(self->m_packageCallback, info);
            self->m_currentUniqueID.clear();
        }
        // Both flags are lowered once the queue is done, so a later stopGameThread's exchange
        // finds nothing running and only joins.
        self->m_isRunGameThread = false;
        self->m_cdnDownloader->m_isRunDownload = false;
    }
    // Sent even when the thread was stopped before it started.
    nsTagD7XDownloadMgr::stTag_DownloadCallbackInfo finish;
    finish.isManifestStage = false;
    finish.result = MANAGER_THREAD_FINISH;
    Send(self->m_packageCallback, finish);
    self->m_currentUniqueID.clear();
    D7XLOG("Thread Finish");
}

// The steps are ordered so that any early failure leaves the launcher folder untouched. Install
// information is written into staging so the move carries it, then the completion mark is written,
// then the current information is backed up. Only then is a running launcher ended and the package
// moved; the backup is dropped on success and put back on failure.
bool D7XDownloadMgr::applyPackage(const nsTagD7XDownloadMgr::stTag_PackageInstallInfo& record)
{
    // Without the new install information the launcher would not know what it
    // holds: the update fails before anything of the launcher is touched.
    if (!m_cdnDownloader->SaveInstallAppInformation(
            record.downloadPath + "/" + UpdaterConstants::kInstallInfoFileName, record.manifestNumber,
            record.uniqueID)) {
        D7XLOG("Install information could not be written: the update is not applied");
        return false;
    }
    // Every file passed its size and XXH3 check: the Updater files are whole.
    const QString stagedMarker = StagedCompleteMarkerPath(record.downloadPath, record.installPath);
    D7XPlatform::AtomicFile::Options markerOptions;
    markerOptions.createParentFolder = true;
    // An empty mark path, meaning staging lies outside the launcher folder, fails the apply just
    // as a failed write would. The mark's content is the manifest hash.
    if (stagedMarker.isEmpty()
        || !D7XPlatform::AtomicFile::WriteAll(stagedMarker, QByteArray::fromStdString(record.manifestHash),
                                              markerOptions)) {
        D7XLOG("Completion mark not written: %s", qUtf8Printable(stagedMarker));
        return false;
    }
    std::wstring installInfoPath;
    std::wstring backupPath;
    // Without a backup of the current install information, stop here, before
    // anything changed.
    if (!setBackupInstallInfo(record.installPath, installInfoPath, backupPath))
        return false;
    // Whether a launcher was ended only decides the log line; the move proceeds either way.
    if (m_endRunningLauncher && m_endRunningLauncher(record.installPath))
        D7XLOG("Launcher was running before apply. terminated.");
    const bool applied = setMoveAndCleanup(record.stateFilePath, record.downloadPath, record.installPath);
    setFinalizeInstallInfo(installInfoPath, backupPath, applied);
    return applied;
}

} // namespace D7XUpdater
