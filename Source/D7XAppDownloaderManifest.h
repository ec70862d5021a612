#pragma once

#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

// The in-memory model of a CDN build manifest, as the download engine uses it.
// The engine exposes these types under its own name (D7XAppDownloader::Manifest,
// ::Directory, ::DownloadFile); they live apart so the model and its parser can be
// built and tested without the transfer machinery.
namespace D7XL::ManifestModel {

// One file of the build: what the manifest says about it, and where it comes
// from and goes to.
struct DownloadFile
{
    QString name;
    QString path;
    std::int64_t size = 0;
    QString checksum;
    QString cdnUri;

    QString url;       // CDN root + cdnUri, percent-encoded
    QString finalPath; // inside the installed game folder
    QString tempPath;  // inside the staging folder

    // The five fields the manifest carries; the derived ones stay empty.
    static DownloadFile FromJson(const QJsonObject& object);
};

struct Directory
{
    QString name;
    QString path;
    std::vector<DownloadFile> files;
    QString fullPath; // the directory inside the staging folder
};

// Where a manifest is read from and where its files go, as places on disk: the
// engine fills this from its game record through D7XPlatform::NativePath.
struct ManifestSource
{
    QString manifestPath; // the cached manifest file, "/" separated
    QString cdnUrlRoot;   // glued to every cdnUri without a separator
    QString installRoot;  // the installed game folder
    QString stagingRoot;  // the download's staging folder
    // Told the (app id, Play Games id) pair of a manifest that carries both, and
    // only once the whole manifest was taken. The engine binds it to the library.
    std::function<void(const QString& appId, const QString& gpgAppId)> recordPlayGamesId;
};

struct Manifest
{
    std::int32_t gameIndex = 0;
    QString appId;
    QString gpgAppId;
    QString version;
    std::int32_t totalFiles = 0;
    std::int64_t totalSize = 0;
    QString hashType;
    QString runFile;
    std::int32_t fileCount = 0; // entries of every `files` array, skipped ones included
    // Root first, then depth first in array order. Built once; the engine keeps
    // pointers into it, so nothing may change it after Parse.
    std::vector<Directory> directories;
    QStringList filePaths;

    // Fills `manifest` from the file `source.manifestPath`. False (with a log line)
    // when the file is missing, unreadable or not a JSON object, and when an entry's
    // path would leave its root, names a file a second time (also by a name that
    // differs only in case) or is no Windows name: such a manifest could make
    // the engine write outside the game's folders, or let two transfers write
    // one file. On false `manifest` holds no usable model.
    static bool Parse(const ManifestSource& source, Manifest& manifest);
};

// Building blocks of Parse, public for the engine's review-build path and tests.
namespace Detail {
// The file's url, in the form the CDN expects (Qt's percent-encoding of the whole
// text, keeping unreserved characters, ":" and "/").
QString MakeFileUrl(const QString& cdnUrlRoot, const QString& cdnUri);
// The entry path cleaned and relative to its root, with "\" read as a separator
// as on Windows ("" for the root itself). Nothing when it is absolute, carries a
// drive prefix, climbs out of its root, or names the root where `allowRoot` is
// false (a file cannot be its own folder), or has a part Windows cannot name.
std::optional<QString> CleanRelativePath(const QString& entryPath, bool allowRoot);
// A path part Windows refuses: device names (CON, NUL, COM1, ...; any
// extension), "<>:\"|?*" and control characters, a trailing dot or blank.
bool IsReservedWindowsName(QStringView name);
} // namespace Detail

} // namespace D7XL::ManifestModel
