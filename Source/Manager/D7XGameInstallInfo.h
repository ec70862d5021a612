#pragma once

#include <string>

namespace nsTagD7XDownloadMgr {

// One game on this machine, installed or half-downloaded. Built by the library
// scan and by the page host for a freshly downloaded manifest; the download
// manager queues copies and the engine takes its paths and numbers from it.
// Paths use the drive-letter form of the library ("C:\DrevixLibrary\...");
// the volume model turns them into places on disk.
struct stTag_GameInstallInfo
{
    std::string cdnUrlRoot;
    std::string uniqueID;      // also the name of its folders and the key of its manifests
    std::string installPath;   // <D>:\DrevixLibrary\Common\<uniqueID>
    std::string downloadPath;  // <D>:\DrevixLibrary\Downloads\<uniqueID>; empty when installed
    std::string stateFilePath; // .patch.cache of a download, else InstallAppInformation.cache
    std::string manifestNumber;
    std::string manifestHash;  // XXH3-64 of the manifest, 16 lower-case hex digits
    std::string runFile;       // relative to installPath
    std::string manifestPath;  // <D>:\DrevixLibrary\Caches\<uniqueID>.<number>.manifest
    std::string displayName;   // Base64 of the UTF-8 name
    std::string downloadManifestNumber; // of an unfinished download, from its state file
    bool isInstalled = false;
    bool isDownloadPending = false; // both flags set: an update of an installed game
    bool isReview = false;
    std::string runFilePath; // installPath + "\" + runFile, "\" separated

    // The manifest number a download installs and records: an unfinished
    // download resumes the build it started with, a fresh request installs the
    // requested one. "0" is never a build, so it counts as unset.
    const std::string& ManifestNumberToInstall() const
    {
        const bool resumed = !downloadManifestNumber.empty() && downloadManifestNumber != "0";
        return resumed ? downloadManifestNumber : manifestNumber;
    }
};

} // namespace nsTagD7XDownloadMgr
