#include "Source/D7XAppDownloaderManifest.h"

#include "Source/D7XFileLog.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QRegularExpression>
#include <QSet>
#include <QUrl>

namespace D7XL::ManifestModel {

namespace {

QString JoinClean(const QString& root, const QString& relative)
{
    return QDir::cleanPath(root + QLatin1Char('/') + relative);
}

// What a parse run carries from directory to directory.
struct ParseContext
{
    const ManifestSource& source;
    Manifest& manifest;
    QSet<QString> seenFilePaths; // case-folded
    QString failure; // the offending entry path once something was refused
};

bool ParseDirectory(const QJsonObject& object, ParseContext& context, Directory& directory)
{
    directory.name = object.value(QStringLiteral("name")).toString();
    directory.path = object.value(QStringLiteral("path")).toString();
    const std::optional<QString> relativeDirectory = Detail::CleanRelativePath(directory.path, true);
    if (!relativeDirectory) {
        context.failure = directory.path;
        return false;
    }
    directory.fullPath = JoinClean(context.source.stagingRoot, *relativeDirectory);

    const QJsonArray files = object.value(QStringLiteral("files")).toArray();
    for (const QJsonValue& entry : files) {
        if (!entry.isObject())
            continue;
        DownloadFile file = DownloadFile::FromJson(entry.toObject());
        const std::optional<QString> relativeFile = Detail::CleanRelativePath(file.path, false);
        // Compared without regard to case: on exFAT, NTFS or vfat "Data/A.pak"
        // and "data/a.pak" are one file, which two transfers would write at once.
        const QString key = relativeFile ? relativeFile->toCaseFolded() : QString();
        if (!relativeFile || context.seenFilePaths.contains(key)) {
            context.failure = file.path;
            return false;
        }
        context.seenFilePaths.insert(key);
        file.url = Detail::MakeFileUrl(context.source.cdnUrlRoot, file.cdnUri);
        file.tempPath = JoinClean(context.source.stagingRoot, *relativeFile);
        file.finalPath = JoinClean(context.source.installRoot, *relativeFile);
        context.manifest.filePaths.append(file.path);
        directory.files.push_back(std::move(file));
    }
    context.manifest.fileCount += static_cast<std::int32_t>(files.size());
    return true;
}

bool ParseDirectoryTree(const QJsonObject& object, ParseContext& context)
{
    Directory directory;
    if (!ParseDirectory(object, context, directory))
        return false;
    context.manifest.directories.push_back(std::move(directory));

    const QJsonArray subdirectories = object.value(QStringLiteral("subdirectories")).toArray();
    for (const QJsonValue& entry : subdirectories) {
        if (entry.isObject() && !ParseDirectoryTree(entry.toObject(), context))
            return false;
    }
    return true;
}

} // namespace

DownloadFile DownloadFile::FromJson(const QJsonObject& object)
{
    DownloadFile file;
    file.name = object.value(QStringLiteral("name")).toString();
    file.path = object.value(QStringLiteral("path")).toString();
    file.size = object.value(QStringLiteral("size")).toInteger();
    file.checksum = object.value(QStringLiteral("checksum")).toString();
    file.cdnUri = object.value(QStringLiteral("cdnUri")).toString();
    return file;
}

bool Manifest::Parse(const ManifestSource& source, Manifest& manifest)
{
    manifest = Manifest();
    const QByteArray pathUtf8 = source.manifestPath.toUtf8();
    if (!QFile::exists(source.manifestPath)) {
        D7XLOG("Manifest not found: %s", pathUtf8.constData());
        return false;
    }
    QFile file(source.manifestPath);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        D7XLOG("Failed to read manifest:  %s", pathUtf8.constData());
        return false;
    }
    const QByteArray content = file.readAll();
    file.close();

    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(content, &parseError);
    if (parseError.error != QJsonParseError::NoError || document.isNull() || !document.isObject()) {
        D7XLOG("Failed to parse manifest:  %s", pathUtf8.constData());
        return false;
    }
    const QJsonObject root = document.object();
    manifest.gameIndex = root.value(QStringLiteral("gameIndex")).toInt();
    manifest.appId = root.value(QStringLiteral("appId")).toString();
    manifest.gpgAppId = root.value(QStringLiteral("gpgAppId")).toString();
    manifest.version = root.value(QStringLiteral("version")).toString();
    manifest.totalFiles = root.value(QStringLiteral("totalFiles")).toInt();
    manifest.totalSize = root.value(QStringLiteral("totalSize")).toInteger();
    manifest.hashType = root.value(QStringLiteral("hashType")).toString();
    manifest.runFile = root.value(QStringLiteral("runFile")).toString();
    manifest.fileCount = 0;

    ParseContext context{source, manifest, {}, {}};
    if (!ParseDirectoryTree(root.value(QStringLiteral("structure")).toObject(), context)) {
        D7XLOG("Unsafe or duplicate manifest entry path: %s in %s", qUtf8Printable(context.failure),
               pathUtf8.constData());
        manifest = Manifest();
        return false;
    }

    // Only a manifest that was taken as a whole teaches the library a Play Games id.
    if (!manifest.appId.isEmpty() && !manifest.gpgAppId.isEmpty() && source.recordPlayGamesId)
        source.recordPlayGamesId(manifest.appId, manifest.gpgAppId);
    return true;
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
