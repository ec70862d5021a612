#pragma once

#include <mutex>
#include <string>
#include <vector>

// The updater's manifest cache: launcher-package manifests in
// AppData/DownloadTemp/Caches named "<key>.<manifestNumber>.manifest". It lists
// the newest manifest of each key, remembers the list of the last refresh to
// find the manifest a download has just added, and keeps only the newest
// manifest of each key. It also holds the launcher folder from the command line.
class D7XPackageCacheMgr
{
public:
    // Created on first use (GUI thread), together with the cache folders.
    static D7XPackageCacheMgr* GetInstance();
    // Deletes the instance; the next GetInstance makes a new one.
    static void DeleteInstance();

    // Rescans, remembers the scan as the previous list, deletes old manifests.
    bool refreshCaches();
    // The caller holds m_mutex.
    bool scanAllCaches();
    // A manifest added (or of a higher number) since the last refresh; empty when none.
    std::string findNewCachedManifest();
    bool cleanOldCachesKeepN(int keepCount);
    // Splits "<key>.<number>.manifest". False for any other name, never throws:
    // a stray file in the folder must not stop an update.
    static bool parseCacheFileName(const std::wstring& path, std::wstring& key, int& manifestNumber);

    std::string m_rootPath; // the launcher folder, '/' separators
    std::vector<std::string> m_caches;
    std::vector<std::string> m_previousCaches;
    std::recursive_mutex m_mutex;

private:
    D7XPackageCacheMgr();
};

std::string WideToUtf8(const std::wstring& text);
