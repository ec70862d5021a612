#pragma once

#include "Source/Manager/D7XGameInstallInfo.h"

#include <QString>

#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace D7XPlatform {
class VolumeModel;
}

// The launcher's view of the games on this machine across all installable
// drives. Every drive carries the same tree:
//   <D>:/DrevixLibrary/Caches/<id>.<number>.manifest   downloaded manifests
//   <D>:/DrevixLibrary/Common/<id>/                    installed games
//   <D>:/DrevixLibrary/Downloads/<id>/ + <id>.patch.cache   unfinished downloads
// Paths handed out are in that drive-letter form, "/" separated; the volume
// model turns them into places on disk (D7XPlatform::NativePath).
//
// Locking: one plain (non-recursive) mutex guards every map. Each public
// operation takes it at most once; the private helpers that touch the maps
// expect it held and never call a public operation, so no path takes it twice.
class D7XLibraryMgr
{
public:
    using GameInstallInfo = nsTagD7XDownloadMgr::stTag_GameInstallInfo;
    using DriveGames = std::map<std::string, std::vector<GameInstallInfo>>;
    using CachedManifests = std::map<std::string, std::vector<std::string>>;

    static D7XLibraryMgr* GetInstance();
    // Called once at shut-down, when no other thread uses the library any more.
    static void DestroyInstance();

    // The installable drives as roots ("C:/"), in ascending order.
    std::vector<std::string> GetDriveList() const;

    // Creates the drive's library tree where parts of it are missing. True when
    // this call made the library root; false when it already existed (its
    // missing subfolders are still made) or cannot be made (a warning says why).
    bool CreateDrive(const std::string& drive);

    // Rebuilds every map from the drives; also removes what cancelled downloads
    // left behind and keeps the three newest manifests of each game. Always true.
    bool ScanAllDrives();

    // "<D>:/DrevixLibrary/Caches", ".../Common", ".../Downloads" of the drive named
    // by the first character of `drive` (making the tree first). Empty when that
    // character is not a letter.
    std::string GetCachesPath(const std::string& drive);
    std::string GetCommonPath(const std::string& drive);
    std::string GetDownloadsPath(const std::string& drive);

    // Copies of the records of the last scan, drive by drive in root order.
    std::vector<GameInstallInfo> GetInstalledGames() const;
    std::vector<GameInstallInfo> GetPendingDownloads() const;
    std::vector<GameInstallInfo> GetAllGames() const;

    // "runFile" of the cached manifest <uniqueID>.<manifestNumber>.manifest on the
    // drive; empty when it cannot be read or the id is not a valid id.
    std::string ReadRunFileFromManifest(const std::string& uniqueID, const int& manifestNumber,
                                        const std::string& drive) const;

    // Refreshes the list of cached manifests and gives the path of a manifest of
    // game `uniqueID` newer than any of that game's manifests at the last full
    // scan; empty when there is none. Other games' manifests are never returned,
    // so a download cannot pick up a manifest another game's download just
    // fetched. An empty id only refreshes the list.
    std::string FindNewCachedManifest(const std::string& uniqueID);

    // Reads an InstallAppInformation.cache or <id>.patch.cache file; see
    // D7XInstallStateFiles::Read.
    bool ReadInstallInfoFile(const std::string& path, std::string& cdnUrlRoot, std::string& manifestNumber,
                             std::string& manifestHash, std::string& runFile, std::string& displayName,
                             bool& isReview) const;

    // The Play Games id of an app, learnt from parsed manifests. The first pair
    // seen for an app id stays; a later manifest does not replace it.
    void RememberGpgAppId(const std::wstring& appId, const std::wstring& gpgAppId);
    std::optional<std::wstring> GpgAppIdOf(const std::wstring& appId) const;

    // A cached manifest's name "<key>.<number>.manifest" (a folder before it is
    // ignored). False for any other name: no ".manifest" ending, no number, a
    // number that is not plain decimal digits within 32 bits, or a key that is
    // not a valid id. The one reader of these names.
    static bool ParseCacheFileName(const std::string& path, std::string& key, int& number);
    // The one writer of those names: `cachesFolder` + "/<id>.<number>.manifest".
    static QString CachedManifestPath(const QString& cachesFolder, const QString& id, const QString& number);

private:
    D7XLibraryMgr() = default;

    struct DriveFolders;

    // Expect m_mutex held.
    void ScanDriveLocked(const DriveFolders& drive, std::set<std::string>& seenIds);
    void ScanCachedManifestsLocked(const DriveFolders& drive, std::set<std::string>& seenKeys);
    void RefreshCachedManifestsLocked(const std::vector<DriveFolders>& drives);

    std::vector<DriveFolders> CurrentDrives(const D7XPlatform::VolumeModel& volumes) const;
    static void CleanCachedManifests(const DriveFolders& drive);

    DriveGames m_driveGames;
    CachedManifests m_cachedManifests;
    CachedManifests m_prevCachedManifests;
    std::map<std::wstring, std::wstring> m_gpgAppIds;
    mutable std::mutex m_mutex;
};
