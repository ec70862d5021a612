#include "Source/D7XAppDownloaderManifest.h"

#include "Source/D7XAppDownloaderManifestReader.h"
#include "Source/D7XFileLog.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QUrl>

#include <algorithm>

namespace D7XL::ManifestModel {

namespace {

QString JoinClean(const QString& root, const QString& relative)
{
    return QDir::cleanPath(root + QLatin1Char('/') + relative);
}

bool PathKeyLess(const Manifest::PathKey& a, const Manifest::PathKey& b)
{
    return a.foldedHash != b.foldedHash ? a.foldedHash < b.foldedHash : a.index < b.index;
}

// The first file (in reading order) whose path names, without regard to case,
// a file read before it; nothing when every path is its own. On exFAT, NTFS or
// vfat "Data/A.pak" and "data/a.pak" are one file, which two transfers would
// write at once.
std::optional<std::size_t> FirstCaseOnlyDuplicate(const Manifest& manifest)
{
    std::optional<std::size_t> first;
    const auto& keys = manifest.pathIndex;
    for (std::size_t i = 0; i < keys.size();) {
        std::size_t end = i + 1;
        while (end < keys.size() && keys[end].foldedHash == keys[i].foldedHash)
            ++end;
        // Paths that share a hash are compared for real: a shared hash alone
        // proves nothing. The last of a run has none after it to compare with,
        // so a path alone under its hash (nearly every one) is not folded again.
        for (std::size_t a = i; a + 1 < end; ++a) {
            const QString folded = manifest.RelativePath(keys[a].index).toCaseFolded();
            for (std::size_t b = a + 1; b < end; ++b) {
                if (first && keys[b].index >= *first)
                    break;
                if (manifest.RelativePath(keys[b].index).toCaseFolded() == folded)
                    first = keys[b].index;
            }
        }
        i = end;
    }
    return first;
}

} // namespace

bool Manifest::Parse(const ManifestSource& source, Manifest& manifest, ParseFailure* failure)
{
    const auto fail = [&](ParseFailure why) {
        manifest = Manifest();
        if (failure != nullptr)
            *failure = why;
        return false;
    };
    if (failure != nullptr)
        *failure = ParseFailure::None;
    manifest = Manifest();
    manifest.cdnUrlRoot = source.cdnUrlRoot;
    manifest.installRoot = source.installRoot;
    manifest.stagingRoot = source.stagingRoot;

    const QByteArray pathUtf8 = source.manifestPath.toUtf8();
    // A file that cannot be read has the empty hash text, as FileHashXxh3 gives it.
    const auto hashDiffers = [&](const QString& hash) { return source.expectedHash && hash != *source.expectedHash; };
    if (!QFile::exists(source.manifestPath)) {
        if (hashDiffers(QString()))
            return fail(ParseFailure::HashMismatch);
        D7XLOG("Manifest not found: %s", pathUtf8.constData());
        return fail(ParseFailure::NotFound);
    }

    const Detail::ReadResult read = Detail::ReadManifestFile(source.manifestPath, manifest);
    // The announced hash is judged first: bytes that are not the announced
    // ones say nothing about the build, whatever they hold.
    if (hashDiffers(read.hash))
        return fail(ParseFailure::HashMismatch);
    switch (read.outcome) {
    case Detail::ReadResult::Outcome::Unreadable:
        D7XLOG("Failed to read manifest:  %s", pathUtf8.constData());
        return fail(ParseFailure::Unreadable);
    case Detail::ReadResult::Outcome::Malformed:
        D7XLOG("Failed to parse manifest:  %s", pathUtf8.constData());
        return fail(ParseFailure::Malformed);
    case Detail::ReadResult::Outcome::UnsafeEntry:
        D7XLOG("Unsafe or duplicate manifest entry path: %s in %s", qUtf8Printable(read.offendingPath),
               pathUtf8.constData());
        return fail(ParseFailure::UnsafeEntry);
    case Detail::ReadResult::Outcome::Ok:
        break;
    }

    std::sort(manifest.pathIndex.begin(), manifest.pathIndex.end(), PathKeyLess);
    if (const std::optional<std::size_t> duplicate = FirstCaseOnlyDuplicate(manifest)) {
        D7XLOG("Unsafe or duplicate manifest entry path: %s in %s", qUtf8Printable(manifest.FilePath(*duplicate)),
               pathUtf8.constData());
        return fail(ParseFailure::UnsafeEntry);
    }
    manifest.text.shrink_to_fit();
    manifest.files.shrink_to_fit();
    manifest.directories.shrink_to_fit();
    manifest.pathIndex.shrink_to_fit();

    // Only a manifest that was taken as a whole teaches the library a Play Games id.
    if (!manifest.appId.isEmpty() && !manifest.gpgAppId.isEmpty() && source.recordPlayGamesId)
        source.recordPlayGamesId(manifest.appId, manifest.gpgAppId);
    return true;
}

QString Manifest::Text(TextSpan span) const
{
    return QString::fromUtf8(text.data() + span.offset, static_cast<qsizetype>(span.length));
}

QString Manifest::TempPath(std::size_t index) const
{
    return JoinClean(stagingRoot, RelativePath(index));
}

QString Manifest::FinalPath(std::size_t index) const
{
    return JoinClean(installRoot, RelativePath(index));
}

QString Manifest::Url(std::size_t index) const
{
    return Detail::MakeFileUrl(cdnUrlRoot, Text(files[index].cdnUri));
}

QString Manifest::FullPath(const Directory& directory) const
{
    return JoinClean(stagingRoot, Text(directory.relative));
}

DownloadFile Manifest::File(std::size_t index) const
{
    const FileRecord& record = files[index];
    DownloadFile file;
    file.name = Text(record.name);
    file.path = Text(record.path);
    file.size = record.size;
    file.checksum = Text(record.checksum);
    file.cdnUri = Text(record.cdnUri);
    file.url = Url(index);
    file.finalPath = FinalPath(index);
    file.tempPath = TempPath(index);
    return file;
}

std::optional<std::size_t> Manifest::FindByRelativePath(QStringView relative) const
{
    const PathKey probe{Detail::FoldedPathHash(relative), 0};
    auto it = std::lower_bound(pathIndex.begin(), pathIndex.end(), probe, PathKeyLess);
    for (; it != pathIndex.end() && it->foldedHash == probe.foldedHash; ++it) {
        if (RelativePath(it->index) == relative)
            return it->index;
    }
    return std::nullopt;
}

std::optional<std::size_t> Manifest::FindByTempPath(const QString& tempPath) const
{
    const QString root = QDir::cleanPath(stagingRoot) + QLatin1Char('/');
    if (!tempPath.startsWith(root))
        return std::nullopt;
    const std::optional<std::size_t> index = FindByRelativePath(QStringView(tempPath).mid(root.size()));
    // The staged place is what counts: a root that cleans differently is caught here.
    if (index && TempPath(*index) != tempPath)
        return std::nullopt;
    return index;
}

std::size_t Manifest::HeapBytes() const
{
    return text.capacity() + files.capacity() * sizeof(FileRecord) + directories.capacity() * sizeof(Directory)
        + pathIndex.capacity() * sizeof(PathKey);
}

namespace Detail {

QString MakeFileUrl(const QString& cdnUrlRoot, const QString& cdnUri)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(cdnUrlRoot + cdnUri, QByteArrayLiteral(":/")));
}

std::optional<QString> CleanRelativePath(const QString& entryPath, bool allowRoot)
{
    // Manifests are made for Windows, where "\" separates folders as "/" does.
    QString path = entryPath;
    path.replace(QLatin1Char('\\'), QLatin1Char('/'));
    static const QRegularExpression drivePrefix(QStringLiteral("^[A-Za-z]:"));
    if (path.startsWith(QLatin1Char('/')) || drivePrefix.match(path).hasMatch() || path.contains(QChar(0)))
        return std::nullopt;
    const QString cleaned = path.isEmpty() ? QStringLiteral(".") : QDir::cleanPath(path);
    if (cleaned == QLatin1String("..") || cleaned.startsWith(QLatin1String("../")))
        return std::nullopt;
    if (cleaned == QLatin1String(".")) {
        if (!allowRoot)
            return std::nullopt;
        return QString();
    }
    for (const QStringView part : QStringView(cleaned).split(QLatin1Char('/'))) {
        if (IsReservedWindowsName(part))
            return std::nullopt;
    }
    return cleaned;
}

bool IsReservedWindowsName(QStringView name)
{
    // The games are Windows builds: a name Windows cannot hold (a stream suffix
    // "a.bin:s", a device name, a trailing dot or blank) cannot be part of a
    // real build, and on a volume that follows Windows' rules it would land on
    // another file or a device.
    if (name.isEmpty() || name.endsWith(QLatin1Char('.')) || name.endsWith(QLatin1Char(' ')))
        return true;
    for (const QChar c : name) {
        if (c.unicode() < 32 || QStringView(u"<>:\"|?*").contains(c))
            return true;
    }
    const QStringView stem = name.left(name.indexOf(QLatin1Char('.')) < 0 ? name.size() : name.indexOf(QLatin1Char('.')));
    static const QStringList devices = {QStringLiteral("CON"), QStringLiteral("PRN"), QStringLiteral("AUX"),
                                        QStringLiteral("NUL")};
    if (devices.contains(stem.trimmed().toString(), Qt::CaseInsensitive))
        return true;
    if (stem.size() == 4 && (stem.startsWith(QLatin1String("COM"), Qt::CaseInsensitive)
                             || stem.startsWith(QLatin1String("LPT"), Qt::CaseInsensitive)))
        return stem.at(3) >= QLatin1Char('1') && stem.at(3) <= QLatin1Char('9');
    return false;
}

} // namespace Detail

} // namespace D7XL::ManifestModel
