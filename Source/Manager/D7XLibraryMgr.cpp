/*
 * Scans every installable drive's library folder into per-drive game records and keeps track of
 * the cached manifests beside them. ScanAllDrives holds m_mutex for the whole pass: CurrentDrives
 * pairs each drive's letter-form library with its native folder, ScanDriveLocked turns Downloads
 * and Common into records, and RefreshCachedManifestsLocked keeps one newest manifest per game id
 * across drives. That manifest list is copied into m_prevCachedManifests before old manifests are
 * pruned, and FindNewCachedManifest later rescans and compares against that copy. Records carry
 * drive-letter paths, while file work goes through native paths, and the getters copy the records
 * out under the same lock.
 */
#include "Source/Manager/D7XLibraryMgr.h"

#include "Platform/DirectoryRemover.h"
#include "Platform/VolumeModel.h"
#include "Source/Constants/LibraryConstants.h"
#include "Source/D7XAppDownloaderManifestReader.h"
#include "Source/D7XFileLog.h"
#include "Source/D7XIdValidation.h"
#include "Source/D7XInstallStateFiles.h"
#include "Source/D7XLibraryFolderCheck.h"
#include "Source/D7XQtText.h"
#include "Source/D7XUtilsMachine.h"
#include "Source/Manager/D7XInstallMover.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtDebug>

#include <algorithm>
#include <charconv>

// One drive's library in both forms: the drive-letter paths that records carry
// and the native folders the scan works in.
struct D7XLibraryMgr::DriveFolders
{
    // The key of m_driveGames and m_cachedManifests, taken as GetDriveList reported it.
    std::string root;          // "C:/"
    QString letterLibrary;     // "C:/DrevixLibrary"
    QString nativeLibrary;     // "<base of C>/DrevixLibrary"

    // Joins library, folder and optional name: folder F with name "g1" gives
    // "C:/DrevixLibrary/F/g1", and an empty name gives the folder itself with no trailing slash.
    QString letterPath(const std::string& folder, const QString& name = QString()) const
    {
        QString path = letterLibrary + QLatin1Char('/') + QString::fromStdString(folder);
        return name.isEmpty() ? path : path + QLatin1Char('/') + name;
    }
    // The same join on the native library, used for every read and delete the scan makes.
    QString nativePath(const std::string& folder, const QString& name = QString()) const
    {
        QString path = nativeLibrary + QLatin1Char('/') + QString::fromStdString(folder);
        return name.isEmpty() ? path : path + QLatin1Char('/') + name;
    }
};

namespace {

// Guards g_instance only; the manager's own data has its own m_mutex.
std::mutex g_instanceMutex;
D7XLibraryMgr* g_instance = nullptr;

// Upper-cases the letter, so 'c' and 'C' both give "C:/" followed by the library folder, and each
// drive has one spelling in the records.
QString LibraryRootOf(QChar letter)
{
    return QString(letter.toUpper()) + QStringLiteral(":/") + QString::fromStdString(LibraryConstants::LibraryFolder);
}

// Only the first character is checked: "d:/" gives 'D', while "" or "1:/" give nothing. The rest
// of the string is not looked at.
std::optional<QChar> DriveLetter(const std::string& drive)
{
    if (drive.empty())
        return std::nullopt;
    const char first = drive.front();
    if (!((first >= 'A' && first <= 'Z') || (first >= 'a' && first <= 'z')))
        return std::nullopt;
    return QChar::fromLatin1(first).toUpper();
}

// Sub-folders only, never through a symbolic link: the scan deletes what it
// does not recognise, and must not follow a link out of the library.
QStringList FoldersIn(const QString& folder)
{
    return QDir(folder).entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::NoSymLinks | QDir::Hidden,
                                  QDir::Name);
}

QStringList FilesIn(const QString& folder)
{
    return QDir(folder).entryList(QDir::Files | QDir::NoSymLinks | QDir::Hidden, QDir::Name);
}

bool FolderIsEmpty(const QString& folder)
{
    // Hidden and system entries count as content, so a game folder holding only such files is not
    // taken as empty and removed by the scan.
    return QDir(folder).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
}

// Logs each skipped name with the folder it came from, so odd entries left in the library are
// visible in the log rather than silently ignored.
bool HasValidIdName(const QString& name, const char* where)
{
    if (D7XIdValidation::IsValidId(name))
        return true;
    D7XLOG("Skipped a library entry whose name is not a game id (%s): %s", where, qUtf8Printable(name));
    return false;
}

// The game's executable in the records' "/" form, whatever separator the
// manifest's run file used.
std::string RunFilePath(const std::string& installPath, const std::string& runFile)
{
    // Both separators are normalised on the whole path: "C:/L/Common/g1" with "bin\\game.exe"
    // gives "C:/L/Common/g1/bin/game.exe".
    QString path = Qs(installPath) + QLatin1Char('/') + Qs(runFile);
    return path.replace(QLatin1Char('\\'), QLatin1Char('/')).toStdString();
}

} // namespace

D7XLibraryMgr* D7XLibraryMgr::GetInstance()
{
    // The first caller makes the instance; after DestroyInstance the next call makes a fresh,
    // empty one.
    std::lock_guard<std::mutex> lock(g_instanceMutex);
    if (!g_instance)
        g_instance = new D7XLibraryMgr();
    return g_instance;
}

void D7XLibraryMgr::DestroyInstance()
{
    std::lock_guard<std::mutex> lock(g_instanceMutex);
    delete g_instance;
    g_instance = nullptr;
}

std::vector<std::string> D7XLibraryMgr::GetDriveList() const
{
    std::vector<std::string> drives;
    // Only the root text is kept; the free space GetInstallableDrives pairs with it is dropped.
    for (const auto& [root, space] : D7XUtils::GetInstallableDrives())
        drives.push_back(root.toStdString());
    return drives;
}

// Drops roots with no drive letter and those whose library NativePath cannot map (empty result),
// so the scan touches only drives it can resolve.
std::vector<D7XLibraryMgr::DriveFolders> D7XLibraryMgr::CurrentDrives(const D7XPlatform::VolumeModel& volumes) const
{
    std::vector<DriveFolders> drives;
    for (const std::string& root : GetDriveList()) {
        const std::optional<QChar> letter = DriveLetter(root);
        if (!letter)
            continue;
        DriveFolders drive;
        drive.root = root;
        drive.letterLibrary = LibraryRootOf(*letter);
        drive.nativeLibrary = D7XPlatform::NativePath(drive.letterLibrary, volumes);
        if (!drive.nativeLibrary.isEmpty())
            drives.push_back(std::move(drive));
    }
    return drives;
}

// Returns true only when the library root did not exist and has now been made; both a failure and
// an already present library give false.
bool D7XLibraryMgr::CreateDrive(const std::string& drive)
{
    if (drive.empty()) {
        qWarning() << "[CreateDrive] Invalid drive string (empty)";
        return false;
    }
    const std::optional<QChar> letter = DriveLetter(drive);
    if (!letter) {
        qWarning() << "[CreateDrive] Invalid drive string:" << Qs(drive);
        return false;
    }
    const QString nativeRoot = D7XPlatform::NativePath(LibraryRootOf(*letter));
    if (nativeRoot.isEmpty()) {
        qWarning() << "[CreateDrive] Not an installable drive:" << Qs(drive);
        return false;
    }

    // Sampled before MakeTree, which is what lets the return value tell a new library from one
    // that was only repaired.
    const bool rootExisted = QFileInfo(nativeRoot).isDir();
    // Hidden on Windows; a Linux folder needs no attribute to stay out of the way.
    // A tree that lost a subfolder gets it back: the download of a manifest into
    // a missing Caches folder would fail.
    QString why;
    if (!D7XLibraryFolderCheck::MakeTree(nativeRoot, &why)) {
        D7XLOG("[CreateDrive] Library not usable: %s", qUtf8Printable(why));
        return false;
    }
    // A library that was already there has no m_driveGames entry added here; its records come from
    // the scan.
    if (rootExisted)
        return false;

    std::lock_guard<std::mutex> lock(m_mutex);
    // try_emplace leaves any records already held for this key untouched and only adds an empty
    // list for a new library.
    m_driveGames.try_emplace(std::string(1, letter->toLatin1()) + ":/");
    return true;
}

// Returns the letter-form path, not the native one, and tries to create the library as a side
// effect. The path is returned even when CreateDrive could not make the tree.
std::string D7XLibraryMgr::GetCachesPath(const std::string& drive)
{
    const std::optional<QChar> letter = DriveLetter(drive);
    if (!letter)
        return std::string();
    CreateDrive(drive);
    return (LibraryRootOf(*letter) + QLatin1Char('/') + Qs(LibraryConstants::CachesFolder)).toStdString();
}

// Same pattern as GetCachesPath, for the folder installed games live in.
std::string D7XLibraryMgr::GetCommonPath(const std::string& drive)
{
    const std::optional<QChar> letter = DriveLetter(drive);
    if (!letter)
        return std::string();
    CreateDrive(drive);
    return (LibraryRootOf(*letter) + QLatin1Char('/') + Qs(LibraryConstants::CommonFolder)).toStdString();
}

// Same pattern, for the staging folders of downloads.
std::string D7XLibraryMgr::GetDownloadsPath(const std::string& drive)
{
    const std::optional<QChar> letter = DriveLetter(drive);
    if (!letter)
        return std::string();
    CreateDrive(drive);
    return (LibraryRootOf(*letter) + QLatin1Char('/') + Qs(LibraryConstants::DownloadsFolder)).toStdString();
}

// seenIds spans all drives in GetDriveList order, so a game id present on two drives is recorded
// once, from the earlier drive. The return value is true whatever the scan found.
bool D7XLibraryMgr::ScanAllDrives()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const std::vector<DriveFolders> drives = CurrentDrives(D7XPlatform::VolumeModel::FromSystem());

    m_driveGames.clear();
    std::set<std::string> seenIds;
    for (const DriveFolders& drive : drives)
        ScanDriveLocked(drive, seenIds);

    RefreshCachedManifestsLocked(drives);
    // Snapshot taken after the refresh and before the cleanup. Cleanup keeps the three highest
    // numbers per key, so the newest manifest the snapshot lists survives it.
    m_prevCachedManifests = m_cachedManifests;
    for (const DriveFolders& drive : drives)
        CleanCachedManifests(drive);
    return true;
}

void D7XLibraryMgr::ScanDriveLocked(const DriveFolders& drive, std::set<std::string>& seenIds)
{
    using namespace LibraryConstants;
    // A drive without a library gets no m_driveGames entry at all, not an empty one.
    if (!QFileInfo(drive.nativeLibrary).isDir())
        return;

    std::vector<GameInstallInfo> pending;
    std::vector<GameInstallInfo> installed;
    std::set<std::string> pendingHere;

    const QString downloads = drive.nativePath(DownloadsFolder);
    // An install killed half-way is completed or undone before the folders are read.
    D7XInstallMover::RecoverAll(downloads);
    for (const QString& name : FoldersIn(downloads)) {
        if (!HasValidIdName(name, "Downloads"))
            continue;
        const std::string id = name.toStdString();
        const QString stagingFolder = downloads + QLatin1Char('/') + name;
        // The state file sits beside the staging folder (folder name plus suffix), not inside it.
        const QString stateFile = stagingFolder + Qs(DownloadStateSuffix);
        if (!QFileInfo::exists(stateFile)) {
            // The finalisation deletes the state file before it moves the staged
            // build into place, and keeps the build when the move fails. A
            // complete build (its install information written last) is kept for
            // the next download of the game to take up, never thrown away.
            if (QFileInfo::exists(stagingFolder + QLatin1Char('/') + Qs(InstallInfoFileName))) {
                D7XLOG("Kept a finished staging folder without its state file: %s", qUtf8Printable(stagingFolder));
                continue;
            }
            QString error;
            if (!D7XPlatform::RemoveDirectoryTree(stagingFolder, D7XPlatform::AncestorFolder(stagingFolder, 3), &error))
                D7XLOG("Cancelled download not removed: %s", qUtf8Printable(error));
            continue;
        }
        // Checked after the cancelled-download cleanup, so a duplicate id on a later drive still
        // has its dead staging folder removed, though no record is made for it.
        if (seenIds.count(id))
            continue;

        GameInstallInfo record;
        // A state file that cannot be read leaves the staging folder on disk and makes no record.
        if (!D7XInstallStateFiles::Read(stateFile, record.cdnUrlRoot, record.downloadManifestNumber,
                                        record.manifestHash, record.runFile, record.displayName, record.isReview))
            continue;
        record.uniqueID = id;
        record.downloadPath = drive.letterPath(DownloadsFolder, name).toStdString();
        record.stateFilePath = (drive.letterPath(DownloadsFolder, name) + Qs(DownloadStateSuffix)).toStdString();
        // A pending record points at the manifest being downloaded (downloadManifestNumber);
        // installed records use manifestNumber instead.
        record.manifestPath =
            CachedManifestPath(drive.letterPath(CachesFolder), name, Qs(record.downloadManifestNumber)).toStdString();
        record.installPath = drive.letterPath(CommonFolder, name).toStdString();
        record.runFilePath = RunFilePath(record.installPath, record.runFile);
        record.isDownloadPending = true;
        const QString nativeInstall = drive.nativePath(CommonFolder, name);
        // A pending update over an existing build is also marked installed, so it appears in both
        // GetInstalledGames and GetPendingDownloads.
        record.isInstalled = QFileInfo(nativeInstall).isDir() && !FolderIsEmpty(nativeInstall);
        pending.push_back(std::move(record));
        pendingHere.insert(id);
        seenIds.insert(id);
    }

    const QString common = drive.nativePath(CommonFolder);
    for (const QString& name : FoldersIn(common)) {
        if (!HasValidIdName(name, "Common"))
            continue;
        const std::string id = name.toStdString();
        const QString gameFolder = common + QLatin1Char('/') + name;
        const QString infoFile = gameFolder + QLatin1Char('/') + Qs(InstallInfoFileName);

        // Only a pending record from this same drive is updated. A pending record from an earlier
        // drive is in seenIds, so this Common folder is then skipped and kept.
        if (pendingHere.count(id)) {
            // An update: the pending record learns which build is installed now.
            auto record = std::find_if(pending.begin(), pending.end(),
                                       [&id](const GameInstallInfo& r) { return r.uniqueID == id; });
            std::string cdn, number, hash, runFile, displayName;
            bool review = false;
            // An empty folder or an unreadable info file leaves manifestNumber as it was in the
            // pending record.
            if (!FolderIsEmpty(gameFolder) &&
                D7XInstallStateFiles::Read(infoFile, cdn, number, hash, runFile, displayName, review))
                record->manifestNumber = number;
            continue;
        }
        if (seenIds.count(id))
            continue;
        if (FolderIsEmpty(gameFolder)) {
            // rmdir removes only an empty directory, so if something appeared in the meantime the
            // folder stays and nothing is reported.
            QDir().rmdir(gameFolder);
            continue;
        }

        GameInstallInfo record;
        // Unreadable install information: the folder is neither recorded nor removed.
        if (!D7XInstallStateFiles::Read(infoFile, record.cdnUrlRoot, record.manifestNumber, record.manifestHash,
                                        record.runFile, record.displayName, record.isReview))
            continue;
        record.uniqueID = id;
        record.installPath = drive.letterPath(CommonFolder, name).toStdString();
        record.stateFilePath = (drive.letterPath(CommonFolder, name) + QLatin1Char('/') + Qs(InstallInfoFileName))
                                   .toStdString();
        record.manifestPath =
            CachedManifestPath(drive.letterPath(CachesFolder), name, Qs(record.manifestNumber)).toStdString();
        record.runFilePath = RunFilePath(record.installPath, record.runFile);
        record.isInstalled = true;
        installed.push_back(std::move(record));
        seenIds.insert(id);
    }

    // Pending records come first, then installed ones, in folder-name order within each group.
    std::vector<GameInstallInfo>& games = m_driveGames[drive.root];
    games = std::move(pending);
    games.insert(games.end(), std::make_move_iterator(installed.begin()), std::make_move_iterator(installed.end()));
}

// Keeps the highest number per key, compared as integers: "g1.3" and "g1.12" give 12. Keys already
// found on an earlier drive are skipped, so each id has at most one entry across all drives.
void D7XLibraryMgr::ScanCachedManifestsLocked(const DriveFolders& drive, std::set<std::string>& seenKeys)
{
    const QString caches = drive.nativePath(LibraryConstants::CachesFolder);
    if (!QFileInfo(caches).isDir())
        return;

    std::map<std::string, std::pair<int, std::string>> newest; // key -> number, letter-form path
    for (const QString& name : FilesIn(caches)) {
        if (!name.endsWith(Qs(LibraryConstants::ManifestSuffix)))
            continue;
        std::string key;
        int number = 0;
        if (!ParseCacheFileName(name.toStdString(), key, number)) {
            D7XLOG("Skipped a cached manifest with an odd name: %s", qUtf8Printable(name));
            continue;
        }
        if (seenKeys.count(key))
            continue;
        const auto found = newest.find(key);
        // A strict comparison: "g1.03" and "g1.3" both parse to 3, and the first in name order is
        // kept.
        if (found == newest.end() || number > found->second.first)
            newest[key] = {number, drive.letterPath(LibraryConstants::CachesFolder, name).toStdString()};
    }

    // operator[] adds an entry even when the folder has no manifests, and the paths come out in
    // key order.
    std::vector<std::string>& paths = m_cachedManifests[drive.root];
    paths.clear();
    for (const auto& [key, entry] : newest) {
        paths.push_back(entry.second);
        seenKeys.insert(key);
    }
}

void D7XLibraryMgr::RefreshCachedManifestsLocked(const std::vector<DriveFolders>& drives)
{
    // Cleared first, so drives that are gone no longer list any manifests.
    m_cachedManifests.clear();
    std::set<std::string> seenKeys;
    for (const DriveFolders& drive : drives)
        ScanCachedManifestsLocked(drive, seenKeys);
}

void D7XLibraryMgr::CleanCachedManifests(const DriveFolders& drive)
{
    const QString caches = drive.nativePath(LibraryConstants::CachesFolder);
    if (!QFileInfo(caches).isDir())
        return;
    std::map<std::string, std::vector<std::pair<int, QString>>> byKey;
    // No suffix filter is needed here: ParseCacheFileName rejects any name without the manifest
    // suffix.
    for (const QString& name : FilesIn(caches)) {
        std::string key;
        int number = 0;
        if (ParseCacheFileName(name.toStdString(), key, number))
            byKey[key].emplace_back(number, caches + QLatin1Char('/') + name);
    }
    for (auto& [key, files] : byKey) {
        // Sorted by number, highest first, and everything after the third is deleted: numbers 7,
        // 5, 4 and 2 lose 2. Failed deletes are ignored.
        std::sort(files.begin(), files.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
        for (std::size_t i = 3; i < files.size(); ++i)
            QFile::remove(files[i].second);
    }
}

// Finds a manifest that has appeared since the last ScanAllDrives. If the snapshot for g1 on a
// drive held number 4 and the caches now hold 5, the path of 5 is returned; if 4 is still the
// newest, the result is empty.
std::string D7XLibraryMgr::FindNewCachedManifest(const std::string& uniqueID)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Refreshes under the lock before the id is checked, so even a rejected id brings
    // m_cachedManifests up to date.
    RefreshCachedManifestsLocked(CurrentDrives(D7XPlatform::VolumeModel::FromSystem()));
    if (!D7XIdValidation::IsValidId(uniqueID))
        return std::string();

    for (const auto& [root, paths] : m_cachedManifests) {
        // -1 when the snapshot had no manifest for this id on this root, so any manifest now
        // present counts as new.
        int previousHighest = -1;
        const auto previous = m_prevCachedManifests.find(root);
        if (previous != m_prevCachedManifests.end()) {
            for (const std::string& path : previous->second) {
                std::string key;
                int number = 0;
                if (ParseCacheFileName(path, key, number) && key == uniqueID)
                    previousHighest = std::max(previousHighest, number);
            }
        }
        for (const std::string& path : paths) {
            std::string key;
            int number = 0;
            if (ParseCacheFileName(path, key, number) && key == uniqueID && number > previousHighest)
                return path;
        }
    }
    return std::string();
}

// Copies; callers never hold references into m_driveGames.
std::vector<D7XLibraryMgr::GameInstallInfo> D7XLibraryMgr::GetInstalledGames() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    std::vector<GameInstallInfo> games;
    for (const auto& [root, records] : m_driveGames)
        std::copy_if(records.begin(), records.end(), std::back_inserter(games),
                     [](const GameInstallInfo& r) { return r.isInstalled; });
    return games;
}

std::vector<D7XLibraryMgr::GameInstallInfo> D7XLibraryMgr::GetPendingDownloads() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    std::vector<GameInstallInfo> games;
    for (const auto& [root, records] : m_driveGames)
        std::copy_if(records.begin(), records.end(), std::back_inserter(games),
                     [](const GameInstallInfo& r) { return r.isDownloadPending; });
    return games;
}

std::vector<D7XLibraryMgr::GameInstallInfo> D7XLibraryMgr::GetAllGames() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    std::vector<GameInstallInfo> games;
    for (const auto& [root, records] : m_driveGames)
        games.insert(games.end(), records.begin(), records.end());
    return games;
}

// Builds the cache path from the drive and number alone, neither taking the lock nor consulting
// the scanned records.
std::string D7XLibraryMgr::ReadRunFileFromManifest(const std::string& uniqueID, const int& manifestNumber,
                                                   const std::string& drive) const
{
    const std::optional<QChar> letter = DriveLetter(drive);
    if (!letter || !D7XIdValidation::IsValidId(uniqueID))
        return std::string();
    const QString path =
        CachedManifestPath(LibraryRootOf(*letter) + QLatin1Char('/') + Qs(LibraryConstants::CachesFolder),
                           Qs(uniqueID), QString::number(manifestNumber));
    // A streaming read: a manifest of a hundred thousand files is never held
    // as a document tree for one key.
    return D7XL::ManifestModel::Detail::ReadTopLevelString(D7XPlatform::NativePath(path), LibraryConstants::KeyRunFile)
        .toStdString();
}

bool D7XLibraryMgr::ReadInstallInfoFile(const std::string& path, std::string& cdnUrlRoot, std::string& manifestNumber,
                                        std::string& manifestHash, std::string& runFile, std::string& displayName,
                                        bool& isReview) const
{
    // Callers pass letter-form paths as the records hold them; they are mapped to native paths
    // before the read.
    return D7XInstallStateFiles::Read(D7XPlatform::NativePath(Qs(path)), cdnUrlRoot, manifestNumber, manifestHash,
                                      runFile, displayName, isReview);
}

void D7XLibraryMgr::RememberGpgAppId(const std::wstring& appId, const std::wstring& gpgAppId)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Stored under the same lock the scan uses, so it may be called from any thread that holds the
    // manager.
    m_gpgAppIds.emplace(appId, gpgAppId);
}

std::optional<std::wstring> D7XLibraryMgr::GpgAppIdOf(const std::wstring& appId) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const auto found = m_gpgAppIds.find(appId);
    if (found == m_gpgAppIds.end())
        return std::nullopt;
    return found->second;
}

// Forms "<caches>/g1.12" followed by the manifest suffix, the name ParseCacheFileName splits back
// into key and number.
QString D7XLibraryMgr::CachedManifestPath(const QString& cachesFolder, const QString& id, const QString& number)
{
    return cachesFolder + QLatin1Char('/') + id + QLatin1Char('.') + number + Qs(LibraryConstants::ManifestSuffix);
}

// Accepts a full path or a bare name. "x/g1.12" followed by the suffix gives key "g1" and number
// 12. The key is split at the last dot, so a dotted key keeps its dots and is then judged by
// IsValidId.
bool D7XLibraryMgr::ParseCacheFileName(const std::string& path, std::string& key, int& number)
{
    const std::size_t slash = path.find_last_of("/\\");
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    const std::string& suffix = LibraryConstants::ManifestSuffix;
    if (name.size() <= suffix.size() || name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0)
        return false;
    const std::string stem = name.substr(0, name.size() - suffix.size());
    const std::size_t dot = stem.rfind('.');
    // Rejects names with no dot, an empty key ("." first) or an empty number (dot last).
    if (dot == std::string::npos || dot == 0 || dot + 1 == stem.size())
        return false;
    const std::string keyPart = stem.substr(0, dot);
    const std::string numberPart = stem.substr(dot + 1);
    // Digits only: from_chars would accept a leading '-', which this check rules out.
    if (!std::all_of(numberPart.begin(), numberPart.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return false;
    int value = 0;
    const auto [end, error] = std::from_chars(numberPart.data(), numberPart.data() + numberPart.size(), value);
    // A number too large for int makes from_chars report out of range, and the name is rejected.
    if (error != std::errc() || end != numberPart.data() + numberPart.size())
        return false;
    if (!D7XIdValidation::IsValidId(keyPart))
        return false;
    key = keyPart;
    number = value;
    return true;
}
