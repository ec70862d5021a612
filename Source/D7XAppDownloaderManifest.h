#pragma once

#include <QString>
#include <QStringView>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

// The in-memory model of a CDN build manifest, as the download engine uses it.
// The engine exposes these types under its own name (D7XAppDownloader::Manifest,
// ::Directory, ::DownloadFile); they live apart so the model and its parser can be
// built and tested without the transfer machinery.
//
// A build may list a hundred thousand files, so the model keeps each file as a
// small fixed record whose texts are spans of one shared UTF-8 buffer; the whole
// DownloadFile with its derived places is made only when a check or a transfer
// needs it (Manifest::File).
namespace D7XL::ManifestModel {

// The most a manifest may be on disk, however it comes (from the CDN, or a
// review build's from the launcher API): a manifest lists a game's files in a
// few MiB; an answer past this would only fill the disk, and the memory of
// whoever reads it.
inline constexpr std::int64_t kManifestLimitBytes = 64LL * 1024 * 1024;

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
};

// A text of the manifest: bytes [offset, offset + length) of Manifest's buffer.
struct TextSpan
{
    std::uint32_t offset = 0;
    std::uint32_t length = 0;
};

// A file as the model keeps it.
struct FileRecord
{
    std::int64_t size = 0;
    TextSpan name;
    TextSpan path;     // as read
    TextSpan relative; // cleaned, relative to the game folder, "/" separated
    TextSpan checksum;
    TextSpan cdnUri;
};

// A directory of the build; its files are Manifest::files[firstFile, firstFile + fileCount).
struct Directory
{
    TextSpan name;
    TextSpan path;     // as read
    TextSpan relative; // cleaned ("" for the game folder itself)
    std::uint32_t firstFile = 0;
    std::uint32_t fileCount = 0;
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
    // When set, the XXH3-64 text the manifest's bytes must have. The bytes are
    // hashed as they are parsed, so the model is built from exactly the bytes
    // that were checked (the file cannot change between check and parse).
    std::optional<QString> expectedHash;
};

// Why Parse said no.
enum class ParseFailure {
    None,
    NotFound,     // "Manifest not found"
    Unreadable,   // "Failed to read manifest"
    HashMismatch, // the bytes are not the announced ones; Parse logs nothing for it
    Malformed,    // "Failed to parse manifest": not JSON, or not an object
    UnsafeEntry,  // a path that leaves its root, a duplicate, a name Windows cannot hold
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
    // Root first, then depth first in array order. Built once; nothing may change
    // it after Parse.
    std::vector<Directory> directories;
    // Every file, in the order the files were read; a directory's files are one
    // run of it.
    std::vector<FileRecord> files;

    // Fills `manifest` from the file `source.manifestPath`, in one pass over its
    // bytes. False (with a log line) when the file is missing, unreadable or not a
    // JSON object, and when an entry's path would leave its root, names a file a
    // second time (also by a name that differs only in case) or is no Windows
    // name: such a manifest could make the engine write outside the game's
    // folders, or let two transfers write one file. With an expected hash that
    // the bytes do not have: false without a log line (the caller words it). On
    // false `manifest` holds no usable model.
    static bool Parse(const ManifestSource& source, Manifest& manifest, ParseFailure* failure = nullptr);

    // The whole file `index` of `files`, with its derived places.
    DownloadFile File(std::size_t index) const;
    QString Text(TextSpan span) const;
    QString FilePath(std::size_t index) const { return Text(files[index].path); }
    QString Checksum(std::size_t index) const { return Text(files[index].checksum); }
    QString RelativePath(std::size_t index) const { return Text(files[index].relative); }
    QString TempPath(std::size_t index) const;
    QString FinalPath(std::size_t index) const;
    QString Url(std::size_t index) const;
    // The directory inside the staging folder.
    QString FullPath(const Directory& directory) const;
    // The file whose cleaned relative path is `relative`, exactly (case included).
    std::optional<std::size_t> FindByRelativePath(QStringView relative) const;
    // The file staged at `tempPath` (a TempPath of this model).
    std::optional<std::size_t> FindByTempPath(const QString& tempPath) const;

    // What the model holds on the heap, in bytes (buffer and vectors).
    std::size_t HeapBytes() const;

    // Parse's working state and the roots the derived places come from.
    struct PathKey
    {
        std::uint64_t foldedHash = 0; // XXH3 of the case-folded relative path
        std::uint32_t index = 0;
    };
    std::string text;                // every text the records point into, UTF-8
    std::vector<PathKey> pathIndex;  // sorted by (foldedHash, index)
    QString cdnUrlRoot;
    QString installRoot;
    QString stagingRoot;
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
