#pragma once

#include "D7XUpdaterLauncherWin/Source/Manager/ReviewIpInfo.h"
#include "Source/D7XAppDownloaderManifest.h"
#include "Source/D7XVerifiedFetch.h"
#include "Source/Manager/D7XDownloadCallbackInfo.h"

#include <QJsonDocument>
#include <QString>
#include <QStringList>

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace D7XUpdater {

// The updater's downloads from the CDN, one blocking transfer at a time on the
// download manager's worker threads: the launcher package's manifest into the
// manifest cache, then every package file into the staging folder, each checked
// with XXH3-64. Files already right (installed or staged) are not fetched again;
// a staged file cut short by an earlier run is resumed. Handles are set up by the
// project's HTTP policy, so peers are always verified. The manifest is read by
// the launcher's manifest model, which refuses paths that would leave the
// staging or launcher folder and files named twice.
class CDNDownloader
{
public:
    using Callback = std::function<void(void*)>;
    using Hook = D7XVerifiedFetch::Hook;

    CDNDownloader();
    ~CDNDownloader();
    CDNDownloader(const CDNDownloader&) = delete;
    CDNDownloader& operator=(const CDNDownloader&) = delete;

    // The manifest is at `path` with the checksum `hash` (reused when a cached
    // copy already has it).
    bool DownLoadManifestFile(const std::string& url, const std::string& hash, int manifestNumber, Callback callback,
                              std::wstring& path);

    // Brings the package into `downloadPath`. The launcher folder is not
    // touched here: what it holds that the manifest no longer lists is found by
    // collectNotExistFiles and removed by the apply, which can put it back.
    DownloadResultCode DownLoadFilesByGameInfo(std::string cdnUrlRoot, std::string uniqueID, std::string displayName,
                                               std::string installPath, std::string manifestNumber,
                                               std::string manifestPath, std::string downloadPath,
                                               std::string stateFilePath, Callback callback,
                                               std::vector<std::wstring> excludedFolders, const std::wstring& prefix);

    // State and install-information files. False when the file could not be written.
    bool saveNowDownloadState(const std::string& stateFilePath, const std::string& manifestNumber,
                              const std::string& uniqueID);
    void loadNowDownloadState(const std::string& stateFilePath);
    bool SaveInstallAppInformation(const std::string& path, const std::string& manifestNumber,
                                   const std::string& uniqueID);
    // Deletes what the manifest does not list below `rootFolder`.
    void removeNotExistFiles(const std::string& rootFolder, bool useExclusions);
    struct Leftovers
    {
        QStringList files;   // relative paths, in walk order
        QStringList folders; // relative paths, in walk order (parents first)
    };
    // What removeNotExistFiles would delete, without deleting it.
    Leftovers collectNotExistFiles(const std::string& rootFolder, bool useExclusions) const;
    // The excluded top-level folders of the last package job.
    const std::vector<std::wstring>& ExcludedFolders() const { return m_excludedFolders; }

    static QString createHashXXH3_64(const std::wstring& path);
    bool isDiskSpaceEnough(long long totalSize, const std::string& path);
    static QJsonDocument readJsonFile(const std::wstring& path);

    void SetReviewIpInfoProvider(ReviewIpInfoProvider provider) { m_reviewInfo = std::move(provider); }
    // The most a manifest answer may put on disk (after decoding): the manifest
    // limit unless set lower (the tests do, to reach it quickly).
    void SetManifestLimit(std::int64_t bytes) { m_manifestLimitBytes = bytes; }

    // Cleared from the GUI thread to stop: a running package transfer is aborted.
    std::atomic<bool> m_isRunDownload{false};
    // The size asked for and the free bytes found by the last disk-space test.
    std::atomic<std::int64_t> requiredBytes{0};
    std::atomic<std::int64_t> freeBytes{0};

    // Public for the tests.
    const std::map<QString, int>& ManifestFiles() const { return m_manifestFiles; }
    const QString& CurrentFilePath() const { return m_currentFilePath; }
    int CurrentFileIndex() const { return m_currentFileIndex; }

private:
    enum class ItemResult { Done, Failed, DiskFull };
    using DownloadFile = D7XL::ManifestModel::DownloadFile;

    void resetState();
    // One file through the verified fetch: continued when a shorter copy is
    // staged, then checked against `size` (when not negative) and `hash`.
    // A file without a size (the manifest) is held to `maxBytes` instead.
    D7XVerifiedFetch::Result downloadFile(const QString& url, const QString& path, const std::string& hash,
                                          std::int64_t size, const Hook& hook, bool packageFile,
                                          std::int64_t maxBytes = -1);
    ItemResult parseFileSystemItem(const DownloadFile& file, const std::string& manifestNumber,
                                   const std::string& stateFilePath, const std::string& uniqueID);
    // A package file's answer may not pass the file's size (`maxBytes`).
    Hook reviewHook(const QString& url, const std::string& manifestNumber, bool binary,
                    std::int64_t maxBytes = -1) const;
    void reportFileCompleted();
    void reportProgress(bool manifestStage, std::int64_t total, std::int64_t now, std::int64_t resumedFrom);
    bool isExcluded(const QString& relativePath, bool useExclusions) const;
    void recordDiskFull(const std::string& downloadPath);

    std::vector<std::wstring> m_excludedFolders;
    QString m_currentFilePath;
    int m_currentFileIndex = 0;
    std::map<QString, int> m_manifestFiles; // cleaned relative path -> index
    std::string m_manifestHash;
    Callback m_callback;
    std::int64_t m_totalBytes = 0;
    std::int64_t m_doneBytes = 0;
    std::string m_runFile;
    std::string m_version;
    std::int64_t m_jobStartMs = 0;
    std::int64_t m_transferStartMs = 0;
    std::string m_displayName;
    QString m_cdnUrlRoot;
    int m_gameIndex = 0;
    ReviewIpInfoProvider m_reviewInfo;
    std::int64_t m_manifestLimitBytes = D7XL::ManifestModel::kManifestLimitBytes;

    D7XVerifiedFetch m_fetch; // one connection for the whole job
};

// Uninstaller files a clean-up never deletes: unins<digits>.exe/.dat/.msg.
bool IsUninstallerFile(const std::wstring& path);

} // namespace D7XUpdater
