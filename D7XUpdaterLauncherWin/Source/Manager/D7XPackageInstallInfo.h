#pragma once

#include <string>

namespace nsTagD7XDownloadMgr {

// One launcher package to download and apply.
struct stTag_PackageInstallInfo
{
    std::string cdnUrlRoot;
    std::string uniqueID;       // the package key
    std::string installPath;    // the launcher folder, '/' separators
    std::string downloadPath;   // <Downloads>/<uniqueID>, the staging folder
    std::string stateFilePath;  // <Downloads>/<uniqueID>.patch.cache
    std::string manifestNumber; // decimal text
    std::string manifestHash;
    std::string manifestPath;   // the cached manifest
    std::string version;        // the launcher version offered, recorded once the package is applied
    bool isInstalled = false;
    bool isDownloadPending = false;
};

} // namespace nsTagD7XDownloadMgr
