#pragma once

#include <string>

// Kept for the manifest tools; every file and message uses
// LibraryConstants::KeyCdnUrlRoot for the CDN root, never "cdnRootUrl".
namespace CdnConstants {
const std::string CdnRootUrl = "cdnRootUrl";
const std::string UniqueId = "uniqueID";
const std::string ManifestNumber = "manifestNumber";
const std::string ManifestHash = "manifestHash";
const std::string RunFile = "runFile";
const std::string DisplayName = "displayName";
} // namespace CdnConstants
