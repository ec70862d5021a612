#pragma once

#include <string>

// Folder names of the per-drive game library and the keys of the
// install-information file.
namespace LibraryConstants {
const std::string LibraryFolder = "DrevixLibrary";
const std::string CachesFolder = "Caches";
const std::string CommonFolder = "Common";
const std::string DownloadsFolder = "Downloads";
const std::string InstallInfoFileName = "InstallAppInformation.cache";
const std::string KeyCdnUrlRoot = "cdnUrlRoot";
const std::string KeyManifestNumber = "manifestNumber";
const std::string KeyManifestHash = "manifestHash";
const std::string KeyRunFile = "runFile";
const std::string KeyDisplayName = "displayName";
} // namespace LibraryConstants
