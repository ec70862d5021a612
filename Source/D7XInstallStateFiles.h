#pragma once

#include "Source/D7XAppDownloaderManifest.h"
#include "Source/Manager/D7XGameInstallInfo.h"

#include <QByteArray>
#include <QString>

#include <string>

// The two small JSON files that tie a library folder to the build it holds:
// InstallAppInformation.cache at the root of an installed game, and
// <uniqueID>.patch.cache beside a staging folder while a download is unfinished.
// Both are one compact JSON object, keys in Qt's order, UTF-8 without BOM.
//
// Paths given here are places on disk; turning the record's drive-letter paths
// into them is the caller's business.
class D7XInstallStateFiles
{
public:
    using Record = nsTagD7XDownloadMgr::stTag_GameInstallInfo;
    using Manifest = D7XL::ManifestModel::Manifest;

    // The exact bytes each file holds.
    static QByteArray InstallInformationJson(const Record& record, const Manifest& manifest);
    static QByteArray DownloadStateJson(const Record& record, const Manifest& manifest, const QString& filePath);

    // Create the parent folders when missing and replace the file as a whole:
    // a crash or a full disk leaves the previous file, never a cut one. False when
    // the folder cannot be made or the new file cannot be written and committed.
    // `error` (when given) receives the system's reason on failure.
    static bool WriteInstallInformation(const QString& path, const Record& record, const Manifest& manifest,
                                        QString* error = nullptr);
    static bool WriteDownloadState(const QString& path, const Record& record, const Manifest& manifest,
                                   const QString& filePath, QString* error = nullptr);

    // Reads either file. Fills only the fields whose key is present with the
    // expected type ("manifestNumber" as text or as a number, which is
    // truncated and written in decimal; "isReview" optional). False, with every
    // out-argument untouched, when the file cannot be read, does not parse or is
    // not an object.
    static bool Read(const QString& path, std::string& cdnUrlRoot, std::string& manifestNumber,
                     std::string& manifestHash, std::string& runFile, std::string& displayName, bool& isReview);

private:
    static bool Replace(const QString& path, const QByteArray& content, QString* error);
};
