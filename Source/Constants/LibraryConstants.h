#pragma once

#include <string>

// Folder names of the per-drive game library and the keys of the
// install-information and download-state files.
namespace LibraryConstants {
const std::string LibraryFolder = "DrevixLibrary";
const std::string CachesFolder = "Caches";
const std::string CommonFolder = "Common";
const std::string DownloadsFolder = "Downloads";
const std::string InstallInfoFileName = "InstallAppInformation.cache";
const std::string BackupInstallInfoFileName = "backup.InstallAppInformation.cache";
const std::string DownloadStateSuffix = ".patch.cache"; // <uniqueID>.patch.cache in Downloads
const std::string ManifestSuffix = ".manifest";         // <uniqueID>.<number>.manifest in Caches
const std::string KeyCdnUrlRoot = "cdnUrlRoot";
const std::string KeyManifestNumber = "manifestNumber";
const std::string KeyManifestHash = "manifestHash";
const std::string KeyRunFile = "runFile";
const std::string KeyDisplayName = "displayName";
const std::string KeyGameIndex = "gameIndex";
const std::string KeyUniqueId = "uniqueID";
const std::string KeyVersion = "version";
const std::string KeyIsReview = "isReview";
const std::string KeyFileIndex = "fileIndex";
const std::string KeyFilePath = "filePath";
} // namespace LibraryConstants
