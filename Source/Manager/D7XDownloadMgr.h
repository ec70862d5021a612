#pragma once

#include "Source/Manager/D7XDownloadCallbackInfo.h"
#include "Source/Manager/D7XGameInstallInfo.h"

#include <QObject>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class CDNDownloader;

// Runs the two stages of a game download on worker threads: the manifest stage
// fetches one game's manifest into its drive's Caches folder; the game stage
// downloads each queued game in turn with the download engine, moves it into
// its install folder, registers it (Uninstall entry, desktop shortcut) and
// reports every outcome through the callbacks.
//
// Threads: the GUI thread starts, stops and removes; the stages run on their own
// threads; the browser's thread reads the queue, the current id and the run
// flag. The flags are atomics and the queue and current id sit under one lock,
// so those reads are safe. Every wait for a stage is interruptible: a stop
// aborts the transfer in progress instead of waiting it out.
class D7XDownloadMgr : public QObject
{
    Q_OBJECT

public:
    using GameInstallInfo = nsTagD7XDownloadMgr::stTag_GameInstallInfo;
    using CallbackInfo = nsTagD7XDownloadMgr::stTag_DownloadCallbackInfo;

    static D7XDownloadMgr* GetInstance();
    ~D7XDownloadMgr() override;

    void startManifestThread(std::string cdnUrlRoot, std::string displayName, std::string manifestUrl,
                             std::string installDrive, int manifestNumber, std::string manifestHash);
    void startGameThread(std::vector<GameInstallInfo> queue);
    void stopManifestThread();
    void stopGameThread();
    bool removeDownload(std::string appId);

    bool isGameThreadRunning() const { return m_isRunGameThread.load(); }
    std::vector<GameInstallInfo> getGameQueue() const;
    std::string getCurrentUniqueID() const;

    // Assigned once by the page host before the first download; called on the
    // stage's own thread with a stTag_DownloadCallbackInfo*.
    std::function<void(void*)> m_callbackFuncManifest;
    std::function<void(void*)> m_callbackFuncGame;

signals:
    void sig_SetDownloadBadge(bool on);

private:
    D7XDownloadMgr();

    void runThreadManifest(std::string cdnUrlRoot, std::string displayName, std::string manifestUrl,
                           std::string installDrive, int manifestNumber, std::string manifestHash);
    void runThreadGame();
    bool runGame(GameInstallInfo& queued);
    bool removeFromQueue(const std::string& appId);
    void updateDownloadBadge();
    void launchGameStage();
    // The manifest stage's record, filled once from the page's request.
    static CallbackInfo ManifestRequestRecord(const std::string& cdnUrlRoot, const std::string& displayName,
                                              const std::string& manifestUrl, const std::string& installDrive,
                                              int manifestNumber, const std::string& manifestHash);
    void sendManifestRecord(const CallbackInfo& request, int result);
    void sendGameRecord(CallbackInfo info);

    // Install finalisation and registration (D7XDownloadMgrFinalize.cpp).
    bool setBackupInstallInfo(std::string installPath, std::wstring& infoPath, std::wstring& backupPath);
    bool setMoveAndCleanup(std::string stateFilePath, std::string downloadPath, std::string installPath);
    void setFinalizeInstallInfo(std::wstring infoPath, std::wstring backupPath, bool success);
    void registerGameUninstallInfo(std::wstring uniqueID, std::wstring displayName, std::wstring installPath,
                                   std::wstring runFile);
    bool createSchemeShortcut(std::wstring uniqueID, std::wstring displayName, std::wstring installPath,
                              std::wstring runFile);

    // A stage's thread and whether its body has returned, so a stop can keep
    // interrupting the stage until it is over instead of blocking in join.
    struct Stage
    {
        std::thread thread;
        std::atomic<bool> finished{true};
    };
    void JoinStage(Stage& stage, const std::function<void()>& interrupt);
    // True on the manifest or game thread: a start asked from a stage's own
    // callback cannot wait for that stage, so it is handed to the manager's thread.
    bool OnStageThread() const;

    std::atomic<bool> m_isRunGameThread{false};
    Stage m_gameStage;
    std::atomic<bool> m_isRunManifestThread{false};
    Stage m_manifestStage;

    mutable std::mutex m_queueMutex;
    std::vector<GameInstallInfo> m_gameQueue;
    std::string m_currentUniqueID;

    std::unique_ptr<CDNDownloader> m_cdnDownloader;
};
