/*
 * Runs the launcher's two download stages on worker threads. One fetches and verifies a game's
 * manifest into the library's caches folder; the other walks a queue of games, installs each
 * through the download engine, moves the files into place and registers them. Starting either
 * stage first stops and joins both, and a start made from a stage thread is posted to this
 * object's thread instead, because a thread cannot join itself. Each stage reports through its
 * callback with records built on its own stack and closes with MANAGER_THREAD_FINISH. The queue
 * and the current id are shared under m_queueMutex.
 */
#include "Source/Manager/D7XDownloadMgr.h"

#include "Platform/DirectoryRemover.h"
#include "Platform/VolumeModel.h"
#include "Source/CDNDownloader.h"
#include "Source/Constants/LibraryConstants.h"
#include "Source/D7XAppDownloader.h"
#include "Source/D7XFileLog.h"
#include "Source/D7XGameDisplayName.h"
#include "Source/D7XIdValidation.h"
#include "Source/D7XQtText.h"
#include "Source/Manager/D7XLibraryMgr.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMetaObject>
#include <QString>
#include <QStringList>

#include <chrono>
#include <exception>
#include <system_error>

namespace {

using nsTagD7XDownloadMgr::stTag_DownloadCallbackInfo;

const char* TrueFalse(bool value)
{
    return value ? "True" : "False";
}

// True when `nativePath` lies directly in <library>/<folder>. A queued record's
// files are removed only there, so a damaged record can never aim a removal at
// anything else.
bool IsInLibraryFolder(const QString& nativePath, const std::string& folder)
{
    // Both the parent folder's name and the name of the folder above it must match, so a
    // same-named folder outside a library folder is refused; cdUp returns false at a drive root.
    const QDir parent = QFileInfo(nativePath).absoluteDir();
    QDir library = parent;
    return parent.dirName() == Qs(folder) && library.cdUp() && library.dirName() == Qs(LibraryConstants::LibraryFolder);
}

// A queued game's staging folder: <library>/Downloads/<valid id>.
bool IsStagingFolder(const QString& nativePath)
{
    // The path's own name must be a valid id, so only an id folder directly inside Downloads
    // qualifies.
    return D7XIdValidation::IsValidId(QFileInfo(nativePath).fileName())
        && IsInLibraryFolder(nativePath, LibraryConstants::DownloadsFolder);
}

} // namespace

D7XDownloadMgr* D7XDownloadMgr::GetInstance()
{
    // Kept for the life of the process, like the other managers.
    static D7XDownloadMgr* const instance = new D7XDownloadMgr();
    return instance;
}

// The downloader's continue check reads m_isRunManifestThread, so clearing that flag stops a
// manifest transfer that is already running.
D7XDownloadMgr::D7XDownloadMgr()
    : m_cdnDownloader(std::make_unique<CDNDownloader>([this] { return m_isRunManifestThread.load(); }))
{
    setObjectName(QStringLiteral("D7XDownloadMgr"));
}

D7XDownloadMgr::~D7XDownloadMgr()
{
    // Both stops join their threads, so no stage calls back into this object once the destructor
    // has returned.
    stopManifestThread();
    stopGameThread();
}

void D7XDownloadMgr::JoinStage(Stage& stage, const std::function<void()>& interrupt)
{
    // A stage that was never started, or that has already been joined, leaves nothing to wait for.
    if (!stage.thread.joinable())
        return;
    // Joining its own thread would throw; the thread stays joinable, and a later stop made from
    // another thread joins it.
    if (stage.thread.get_id() == std::this_thread::get_id()) {
        // A callback that stops its own stage: the stage ends by itself after it.
        D7XLOG("A stage cannot wait for itself; it ends after this record.");
        return;
    }
    // The stage is told again and again: an engine it starts after the first
    // word is stopped as well.
    while (!stage.finished.load()) {
        if (interrupt)
            interrupt();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // finished is the thread's last write, so this join waits only for the lambda to return.
    stage.thread.join();
}

bool D7XDownloadMgr::OnStageThread() const
{
    // A stage with no thread has a default id, which never equals the id of a running thread.
    const std::thread::id self = std::this_thread::get_id();
    return self == m_manifestStage.thread.get_id() || self == m_gameStage.thread.get_id();
}

void D7XDownloadMgr::stopManifestThread()
{
    m_isRunManifestThread = false;
    // The downloader asks the flag during every transfer and gives up at once.
    JoinStage(m_manifestStage, {});
}

void D7XDownloadMgr::stopGameThread()
{
    // Cleared before the abort: the stage must not begin the next game between.
    m_isRunGameThread = false;
    // GetInstance can be empty between games, so an abort is sent only while an engine exists.
    JoinStage(m_gameStage, [] {
        if (const auto engine = D7XL::D7XAppDownloader::Singleton::GetInstance())
            engine->Abort();
    });
    std::lock_guard<std::mutex> lock(m_queueMutex);
    // Once the stage has stopped, entries that are not pending a download leave the queue; pending
    // ones stay for a later run.
    std::erase_if(m_gameQueue, [](const GameInstallInfo& record) { return !record.isDownloadPending; });
}

void D7XDownloadMgr::startManifestThread(std::string cdnUrlRoot, std::string displayName, std::string manifestUrl,
                                         std::string installDrive, int manifestNumber, std::string manifestHash)
{
    // Starting a stage joins the stage threads, which a stage thread cannot do for itself, so such
    // a call is posted to this object's thread and repeated there with copies of its arguments.
    if (OnStageThread()) {
        QMetaObject::invokeMethod(this, [=, this] {
            startManifestThread(cdnUrlRoot, displayName, manifestUrl, installDrive, manifestNumber, manifestHash);
        }, Qt::QueuedConnection);
        return;
    }
    stopManifestThread();
    stopGameThread();
    // The badge stays cleared while the manifest stage runs; the stage's failure paths set it
    // again from the library's pending downloads.
    emit sig_SetDownloadBadge(false);
    // The flags are set before the thread exists, so the new thread never sees the values left
    // behind by the stopped stage.
    m_isRunManifestThread = true;
    m_manifestStage.finished = false;
    try {
        m_manifestStage.thread = std::thread([=, this] {
            // An exception that left the thread would end the process, so it is caught inside, and
            // finished is set either way so that JoinStage returns.
            try {
                runThreadManifest(cdnUrlRoot, displayName, manifestUrl, installDrive, manifestNumber, manifestHash);
            } catch (const std::exception& error) {
                D7XLOG("Manifest stage failed: %s", error.what());
            }
            m_manifestStage.finished = true;
        });
    } catch (const std::system_error& error) {
        // Called from a Qt slot: nothing may escape. The page hears a failure.
        D7XLOG("Cannot start the manifest thread: %s", error.what());
        m_manifestStage.finished = true;
        m_isRunManifestThread = false;
        // These are the same two records the stage sends when it fails, so the page sees the usual
        // order of failure and then finish.
        const CallbackInfo request =
            ManifestRequestRecord(cdnUrlRoot, displayName, manifestUrl, installDrive, manifestNumber, manifestHash);
        sendManifestRecord(request, FILE_DOWN_FAIL);
        sendManifestRecord(request, MANAGER_THREAD_FINISH);
    }
}

void D7XDownloadMgr::startGameThread(std::vector<GameInstallInfo> queue)
{
    if (OnStageThread()) {
        // The queue is copied into the posted call because the argument is gone once this call
        // returns.
        QMetaObject::invokeMethod(this, [this, queue] { startGameThread(queue); }, Qt::QueuedConnection);
        return;
    }
    stopManifestThread();
    stopGameThread();
    {
        std::lock_guard<std::mutex> lock(m_queueMutex);
        // The queue is replaced only after both stages are joined, which keeps the run loop's
        // indexes stable.
        m_gameQueue = std::move(queue);
    }
    emit sig_SetDownloadBadge(false);
    launchGameStage();
}

void D7XDownloadMgr::launchGameStage()
{
    m_isRunGameThread = true;
    m_gameStage.finished = false;
    try {
        m_gameStage.thread = std::thread([this] {
            try {
                runThreadGame();
            } catch (const std::exception& error) {
                D7XLOG("Game stage failed: %s", error.what());
                // Clearing the flag lets removeDownload treat the stage as no longer running.
                m_isRunGameThread = false;
            }
            m_gameStage.finished = true;
        });
    } catch (const std::system_error& error) {
        D7XLOG("Cannot start the game thread: %s", error.what());
        m_gameStage.finished = true;
        m_isRunGameThread = false;
        CallbackInfo closing;
        // A thread that never started still owes the page its closing record, so it is sent from
        // the calling thread.
        closing.result = MANAGER_THREAD_FINISH;
        sendGameRecord(closing);
    }
}

std::vector<D7XDownloadMgr::GameInstallInfo> D7XDownloadMgr::getGameQueue() const
{
    std::lock_guard<std::mutex> lock(m_queueMutex);
    // The copy is returned by value, so callers hold a snapshot that later queue edits leave
    // unchanged.
    return m_gameQueue;
}

std::string D7XDownloadMgr::getCurrentUniqueID() const
{
    std::lock_guard<std::mutex> lock(m_queueMutex);
    return m_currentUniqueID;
}

void D7XDownloadMgr::sendManifestRecord(const CallbackInfo& request, int result)
{
    // Each send gets its own copy because one request record is reused for several results, for
    // example FILE_DOWN_FAIL followed by MANAGER_THREAD_FINISH.
    CallbackInfo info = request;
    info.result = result;
    if (m_callbackFuncManifest)
        m_callbackFuncManifest(&info);
}

void D7XDownloadMgr::sendGameRecord(CallbackInfo info)
{
    // Every record sent here is marked as a game-stage record, whatever the caller set.
    info.isManifestStage = false;
    if (m_callbackFuncGame)
        m_callbackFuncGame(&info);
}

D7XDownloadMgr::CallbackInfo D7XDownloadMgr::ManifestRequestRecord(const std::string& cdnUrlRoot,
                                                                   const std::string& displayName,
                                                                   const std::string& manifestUrl,
                                                                   const std::string& installDrive, int manifestNumber,
                                                                   const std::string& manifestHash)
{
    CallbackInfo request;
    request.isManifestStage = true;
    request.cdnUrlRoot = cdnUrlRoot;
    request.installDrive = installDrive;
    request.manifestUrl = manifestUrl;
    request.manifestHash = manifestHash;
    // The number travels as decimal text: a manifest number of 42 becomes "42".
    request.manifestNumber = std::to_string(manifestNumber);
    request.uniqueID = D7XIdValidation::GameIdFromManifestAddress(Qs(manifestUrl)).toStdString();
    request.displayName = displayName;
    return request;
}

void D7XDownloadMgr::runThreadManifest(std::string cdnUrlRoot, std::string displayName, std::string manifestUrl,
                                       std::string installDrive, int manifestNumber, std::string manifestHash)
{
    D7XLOG("Thread Start (m_isRunManifestThread = %s)", TrueFalse(m_isRunManifestThread.load()));

    const CallbackInfo request =
        ManifestRequestRecord(cdnUrlRoot, displayName, manifestUrl, installDrive, manifestNumber, manifestHash);
    // The id names the cached manifest's file: an address that gives none, or
    // one that is not an id, is a failed request the page must hear about.
    QString problem;
    const QString gameId = D7XIdValidation::GameIdFromManifestAddress(Qs(manifestUrl), &problem);
    // The caches look-up is skipped once the id is refused, and an empty folder from the library
    // means there is no library on that drive.
    const std::string cachesFolder =
        problem.isEmpty() ? D7XLibraryMgr::GetInstance()->GetCachesPath(installDrive) : "";
    if (problem.isEmpty() && cachesFolder.empty())
        problem = QStringLiteral("No library on drive: ") + Qs(installDrive);

    if (!problem.isEmpty()) {
        D7XLOG("%s", qUtf8Printable(problem));
        // The flag is checked again because a stop may have arrived while the id and folder were
        // being worked out.
        if (m_isRunManifestThread.load()) {
            updateDownloadBadge();
            sendManifestRecord(request, FILE_DOWN_FAIL);
        }
    } else if (m_isRunManifestThread.load()) {
        QString caches = Qs(cachesFolder);
        // Backslashes become slashes before the cached manifest's path is built from the caches
        // folder, the game id and the manifest number.
        caches.replace(QLatin1Char('\\'), QLatin1Char('/'));
        std::wstring path =
            D7XLibraryMgr::CachedManifestPath(caches, gameId, QString::number(manifestNumber)).toStdWString();
        // The manifest callback is handed to the downloader, which reports through it during the
        // transfer; this stage adds only the result record and the closing record.
        const bool downloaded =
            m_cdnDownloader->DownLoadManifestFile(manifestUrl, manifestHash, m_callbackFuncManifest, path);
        // A stop during the transfer is no failure to report: whoever stopped
        // the stage has started something else.
        if (m_isRunManifestThread.load()) {
            if (!downloaded)
                updateDownloadBadge();
            sendManifestRecord(request, downloaded ? SUCCESS : FILE_DOWN_FAIL);
        }
    }
    // The closing record is sent on every path, stopped or not, and is always the stage's last.
    sendManifestRecord(request, MANAGER_THREAD_FINISH);
    D7XLOG("Thread Finish");
}

void D7XDownloadMgr::runThreadGame()
{
    D7XLOG("Thread Start (m_isRunGameThread = %s)", TrueFalse(m_isRunGameThread.load()));
    if (m_isRunGameThread.load()) {
        // The queue changes only while this stage is stopped, so an index stays
        // the same record for the whole run.
        for (std::size_t index = 0; m_isRunGameThread.load(); ++index) {
            GameInstallInfo game;
            {
                std::lock_guard<std::mutex> lock(m_queueMutex);
                // The bounds are read under the lock on each round, and the loop also ends once
                // the run flag is cleared, which is checked before each game.
                if (index >= m_gameQueue.size())
                    break;
                game = m_gameQueue[index];
                // m_currentUniqueID names the game in progress for getCurrentUniqueID and is
                // cleared again after that game's record is sent.
                m_currentUniqueID = game.uniqueID;
            }
            // This is read before runGame, which takes the record by reference: an installed game
            // with a download pending counts as a patch.
            const bool isPatch = game.isInstalled && game.isDownloadPending;
            const bool success = runGame(game);
            if (success) {
                // Only the queue's own entry is marked installed, since the local copy was taken
                // before the run.
                std::lock_guard<std::mutex> lock(m_queueMutex);
                m_gameQueue[index].isInstalled = true;
                m_gameQueue[index].isDownloadPending = false;
            }

            CallbackInfo info;
            info.cdnUrlRoot = game.cdnUrlRoot;
            info.manifestHash = game.manifestHash;
            info.manifestNumber = game.manifestNumber;
            info.uniqueID = game.uniqueID;
            info.isPatch = isPatch;
            info.result = success ? SUCCESS : FILE_DOWN_FAIL;
            sendGameRecord(info);

            std::lock_guard<std::mutex> lock(m_queueMutex);
            m_currentUniqueID.clear();
        }
        m_isRunGameThread = false;
    }

    CallbackInfo closing;
    closing.uniqueID = getCurrentUniqueID();
    closing.result = MANAGER_THREAD_FINISH;
    sendGameRecord(closing);
    {
        std::lock_guard<std::mutex> lock(m_queueMutex);
        m_currentUniqueID.clear();
    }
    // The badge again follows the library's list of pending downloads.
    updateDownloadBadge();
    D7XLOG("Thread Finish");
}

bool D7XDownloadMgr::runGame(GameInstallInfo& game)
{
    // An id that is not an id must not name folders, registry keys or links.
    if (!D7XIdValidation::IsValidId(game.uniqueID)) {
        D7XLOG("Skipped a queued game whose id is not valid: %s", game.uniqueID.c_str());
        // A skipped game goes through the same failing finalization as a game whose install
        // failed.
        setFinalizeInstallInfo(std::wstring(), std::wstring(), false);
        return false;
    }

    std::wstring infoPath;
    std::wstring backupPath;
    bool success = false;
    {
        const D7XL::D7XAppDownloader::Singleton download(game);
        const auto engine = D7XL::D7XAppDownloader::Singleton::GetInstance();
        // Success needs three things: the Singleton's result, a live engine, and an engine state
        // of Done.
        success = download.result && engine && engine->State() == D7XL::DownloadState::Done;
        if (success) {
            // This fills infoPath and backupPath, and setFinalizeInstallInfo later receives them
            // together with the outcome, whether or not the move succeeds.
            setBackupInstallInfo(game.installPath, infoPath, backupPath);
            success = setMoveAndCleanup(game.stateFilePath, game.downloadPath, game.installPath);
        }
        if (success) {
            // Only now that the new files are in: a failed move must not have
            // cost the player the files the old build had and this one drops.
            engine->RemoveStaleInstalledFiles();

            // Registration and the scheme shortcut use the checked id; a failed shortcut is only
            // logged and does not fail the install.
            const QString name = D7XGameDisplayName::ForRegistration(game.displayName, game.uniqueID);
            const std::wstring id = Qs(game.uniqueID).toStdWString();
            const std::wstring install = Qs(game.installPath).toStdWString();
            const std::wstring runFile = Qs(game.runFile).toStdWString();
            registerGameUninstallInfo(id, name.toStdWString(), install, runFile);
            if (!createSchemeShortcut(id, name.toStdWString(), install, runFile))
                D7XLOG("Scheme shortcut creation failed.");
        }
    }
    // This runs after the engine's scope has ended, on every path, with empty paths when the
    // install never reached the backup.
    setFinalizeInstallInfo(infoPath, backupPath, success);
    return success;
}

bool D7XDownloadMgr::removeDownload(std::string appId)
{
    // An empty id is refused before any stage is touched.
    if (appId.empty())
        return false;
    // A running game stage is stopped, the record is removed while nothing runs, and the stage
    // restarts from the first remaining entry, which now holds only pending downloads.
    if (m_isRunGameThread.load()) {
        stopManifestThread();
        stopGameThread();
        const bool removed = removeFromQueue(appId);
        emit sig_SetDownloadBadge(false);
        launchGameStage();
        return removed;
    }
    // With no game stage running, the queue is edited directly, and the badge is cleared only once
    // the queue is empty.
    const bool removed = removeFromQueue(appId);
    bool empty = false;
    {
        std::lock_guard<std::mutex> lock(m_queueMutex);
        empty = m_gameQueue.empty();
    }
    if (empty)
        emit sig_SetDownloadBadge(false);
    return removed;
}

bool D7XDownloadMgr::removeFromQueue(const std::string& appId)
{
    GameInstallInfo record;
    {
        std::lock_guard<std::mutex> lock(m_queueMutex);
        // Only the first record with this id is removed.
        const auto found = std::find_if(m_gameQueue.begin(), m_gameQueue.end(),
                                        [&appId](const GameInstallInfo& r) { return r.uniqueID == appId; });
        if (found == m_gameQueue.end())
            return false;
        // The record is copied out so that its files can be removed after the lock is released.
        record = *found;
        m_gameQueue.erase(found);
    }
    // The cached manifest is deleted only when its path ends in the manifest suffix, lies directly
    // in the library's caches folder and names a regular file.
    const QString manifest = D7XPlatform::NativePath(Qs(record.manifestPath));
    if (!manifest.isEmpty() && manifest.endsWith(Qs(LibraryConstants::ManifestSuffix))
        && IsInLibraryFolder(manifest, LibraryConstants::CachesFolder) && QFileInfo(manifest).isFile())
        QFile::remove(manifest);
    const QString stateFile = D7XPlatform::NativePath(Qs(record.stateFilePath));
    // An installed game's record names its install information here: that is
    // not a download's state and stays.
    if (!stateFile.isEmpty() && stateFile.endsWith(Qs(LibraryConstants::DownloadStateSuffix))
        && IsInLibraryFolder(stateFile, LibraryConstants::DownloadsFolder) && QFileInfo(stateFile).isFile())
        QFile::remove(stateFile);
    const QString staging = D7XPlatform::NativePath(Qs(record.downloadPath));
    if (!staging.isEmpty() && QFileInfo(staging).isDir()) {
        QString error;
        // <base>/DrevixLibrary/Downloads/<id>: nothing below <base> is followed.
        if (IsStagingFolder(staging)) {
            // Example: for <base>/<library>/Downloads/<id>, three levels up is <base>, which is
            // passed as the bound of the removal.
            if (!D7XPlatform::RemoveDirectoryTree(staging, D7XPlatform::AncestorFolder(staging, 3), &error))
                D7XLOG("Staging folder not removed: %s", qUtf8Printable(error));
        } else
            D7XLOG("Kept a folder that is no staging folder: %s", qUtf8Printable(staging));
    }
    // True once the record has left the queue, whether or not its files could be removed.
    return true;
}

void D7XDownloadMgr::updateDownloadBadge()
{
    // The badge shows whenever the library still lists a pending download, regardless of this
    // manager's own queue.
    emit sig_SetDownloadBadge(!D7XLibraryMgr::GetInstance()->GetPendingDownloads().empty());
}
