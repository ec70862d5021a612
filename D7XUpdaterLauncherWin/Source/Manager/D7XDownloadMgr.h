#pragma once

#include "D7XUpdaterLauncherWin/Source/Manager/CDNDownloader.h"
#include "D7XUpdaterLauncherWin/Source/Manager/D7XPackageInstallInfo.h"

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace D7XUpdater {

// The updater's download manager: a manifest thread that brings the launcher
// package's manifest into the manifest cache, and a package thread that
// downloads the package into a staging folder and applies it to the launcher
// folder. Applying is the install transaction of the game installs: all or
// nothing, journalled, so a failed or killed update leaves the previous
// launcher whole (or, settled at the next start, the new one). Files under
// Updater/ are left in the staging folder for the launcher to take (it runs
// the updater from there), with a mark that the apply places along with the
// new build, so it stands only beside Updater files of a build now in place.
class D7XDownloadMgr
{
public:
    // The one instance, created on first use (GUI thread).
    static D7XDownloadMgr* GetInstance();
    static D7XDownloadMgr* ExistingInstance();
    // Stops both threads and deletes the instance.
    static void DeleteInstance();

    D7XDownloadMgr();
    ~D7XDownloadMgr();
    D7XDownloadMgr(const D7XDownloadMgr&) = delete;
    D7XDownloadMgr& operator=(const D7XDownloadMgr&) = delete;

    void startManifestThread(std::string cdnUrlRoot, std::string displayName, std::string manifestUrl,
                             int manifestNumber, const std::string& manifestHash);
    void startGameThread(std::vector<nsTagD7XDownloadMgr::stTag_PackageInstallInfo> queue);
    void stopManifestThread();
    void stopGameThread();

    // Copies the launcher folder's install information to its backup name (a
    // backup that is all that is left of it goes back first).
    bool setBackupInstallInfo(const std::string& installPath, std::wstring& installInfoPath, std::wstring& backupPath);
    // Success drops the backup; failure puts it back.
    void setFinalizeInstallInfo(const std::wstring& installInfoPath, const std::wstring& backupPath, bool success);
    // Puts the staged package in place (all or nothing) and cleans the staging folder.
    bool setMoveAndCleanup(const std::string& stateFilePath, const std::string& downloadPath,
                           const std::string& installPath);

    CDNDownloader* Downloader() const { return m_cdnDownloader.get(); }
    std::vector<nsTagD7XDownloadMgr::stTag_PackageInstallInfo> Queue() const { return m_queue; }

    std::function<void(void*)> m_manifestCallback;
    std::function<void(void*)> m_packageCallback;
    // Ends a launcher still running from the launcher folder before its files
    // are replaced; replaceable for tests.
    std::function<bool(const std::string& installPath)> m_endRunningLauncher;

private:
    static void runThreadManifest(D7XDownloadMgr* self, std::string cdnUrlRoot, std::string displayName,
                                  std::string manifestUrl, int manifestNumber, std::string manifestHash);
    static void runThreadGame(D7XDownloadMgr* self);
    bool applyPackage(const nsTagD7XDownloadMgr::stTag_PackageInstallInfo& record);

    std::atomic<bool> m_isRunGameThread{false};
    std::thread m_gameThread;
    std::atomic<bool> m_isRunManifestThread{false};
    std::thread m_manifestThread;
    std::vector<nsTagD7XDownloadMgr::stTag_PackageInstallInfo> m_queue;
    std::string m_currentUniqueID;
    std::unique_ptr<CDNDownloader> m_cdnDownloader;
};

const char* DownloadResultCodeName(int code);

} // namespace D7XUpdater
