// The download-state and install-information files of a package download, and
// the pruning of folders against the manifest.
#include "D7XUpdaterLauncherWin/Source/Manager/CDNDownloader.h"

#include "D7XUpdaterLauncherWin/Source/UpdaterConstants.h"
#include "Platform/AtomicFile.h"
#include "Source/Constants/LibraryConstants.h"
#include "Source/D7XFileLog.h"
#include "Source/D7XInstallStateFiles.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonObject>
#include <QRegularExpression>

#include <algorithm>

namespace D7XUpdater {

namespace {

// Turns a LibraryConstants key into the QString that QJsonObject takes.
QString Key(const std::string& key)
{
    return QString::fromStdString(key);
}

// These names are matched ignoring case and are never reported as leftovers, wherever they sit:
// the install information file, that name with the backup prefix in front, and the launcher's
// event log.
bool IsSparedFileName(const QString& name)
{
    static const QStringList spared{QString::fromLatin1(UpdaterConstants::kInstallInfoFileName),
                                    QString::fromLatin1(UpdaterConstants::kInstallInfoBackupPrefix)
                                        + QString::fromLatin1(UpdaterConstants::kInstallInfoFileName),
                                    QStringLiteral("DrevixLauncherEventLog.txt")};
    for (const QString& candidate : spared) {
        if (name.compare(candidate, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

} // namespace

bool IsUninstallerFile(const std::wstring& path)
{
    QString name = QString::fromStdWString(path);
    // Both separators are searched. When neither occurs, each lastIndexOf gives -1, so mid(0)
    // keeps the whole name.
    name = name.mid(std::max(name.lastIndexOf(QLatin1Char('/')), name.lastIndexOf(QLatin1Char('\\'))) + 1);
    // Anything from the first colon of the file name on is dropped, so a name with a stream suffix
    // is judged by its plain name.
    const qsizetype stream = name.indexOf(QLatin1Char(':'));
    if (stream >= 0)
        name = name.left(stream);
    static const QRegularExpression form(QStringLiteral("^unins[0-9]+\\.(exe|dat|msg)$"),
                                         QRegularExpression::CaseInsensitiveOption);
    return form.match(name).hasMatch();
}

// Writes the resume state as one compact JSON object. It holds the manifest number and unique ID
// passed in, plus the downloader's current file path and index, manifest hash, run file, display
// name, game index and CDN root. The write goes through AtomicFile with the parent folder created;
// a failed write is logged and returns false.
bool CDNDownloader::saveNowDownloadState(const std::string& stateFilePath, const std::string& manifestNumber,
                                         const std::string& uniqueID)
{
    using namespace LibraryConstants;
    QJsonObject object;
    object.insert(Key(KeyManifestNumber), QString::fromStdString(manifestNumber));
    object.insert(Key(KeyFilePath), m_currentFilePath);
    object.insert(Key(KeyFileIndex), m_currentFileIndex);
    object.insert(Key(KeyManifestHash), QString::fromStdString(m_manifestHash));
    object.insert(Key(KeyRunFile), QString::fromStdString(m_runFile));
    object.insert(Key(KeyDisplayName), QString::fromStdString(m_displayName));
    object.insert(Key(KeyUniqueId), QString::fromStdString(uniqueID));
    object.insert(Key(KeyGameIndex), m_gameIndex);
    object.insert(Key(KeyCdnUrlRoot), m_cdnUrlRoot);
    const QString path = QString::fromStdString(stateFilePath);
    D7XPlatform::AtomicFile::Options options;
    options.createParentFolder = true;
    if (!D7XPlatform::AtomicFile::WriteAll(path, QJsonDocument(object).toJson(QJsonDocument::Compact), options)) {
        D7XLOG("state file open fail: %s", stateFilePath.c_str());
        return false;
    }
    D7XLOG("now download state saved: %s", stateFilePath.c_str());
    return true;
}

// Restores only the current file path and index. A file that cannot be read, or is not a JSON
// object, leaves both members as they were; a missing key gives an empty path or index 0.
void CDNDownloader::loadNowDownloadState(const std::string& stateFilePath)
{
    // A fresh download has no state file yet: nothing to read, nothing to say.
    if (!QFileInfo::exists(QString::fromStdString(stateFilePath)))
        return;
    const QJsonDocument document = readJsonFile(QString::fromStdString(stateFilePath).toStdWString());
    if (!document.isObject())
        return;
    const QJsonObject object = document.object();
    m_currentFilePath = object.value(Key(LibraryConstants::KeyFilePath)).toString();
    m_currentFileIndex = object.value(Key(LibraryConstants::KeyFileIndex)).toInt();
}

// Splits the downloader's fields between the install record and a manifest model holding game
// index, run file and version, and hands both to the shared writer.
bool CDNDownloader::SaveInstallAppInformation(const std::string& path, const std::string& manifestNumber,
                                              const std::string& uniqueID)
{
    // The launcher reads this file as it reads a game's: one writer for both.
    nsTagD7XDownloadMgr::stTag_GameInstallInfo record;
    record.cdnUrlRoot = m_cdnUrlRoot.toStdString();
    record.displayName = m_displayName;
    record.manifestHash = m_manifestHash;
    record.manifestNumber = manifestNumber;
    record.uniqueID = uniqueID;
    D7XL::ManifestModel::Manifest manifest;
    manifest.gameIndex = m_gameIndex;
    manifest.runFile = QString::fromStdString(m_runFile);
    manifest.version = QString::fromStdString(m_version);
    if (!D7XInstallStateFiles::WriteInstallInformation(QString::fromStdString(path), record, manifest)) {
        D7XLOG("state file open fail: %s", path.c_str());
        return false;
    }
    D7XLOG("now install app information saved: %s", path.c_str());
    return true;
}

// Only the first path segment is compared, ignoring case. With Updater excluded, both Updater and
// updater/x.dll are excluded, while Data/Updater/x.dll is not. With exclusion off, or an empty
// path, the result is false.
bool CDNDownloader::isExcluded(const QString& relativePath, bool useExclusions) const
{
    if (!useExclusions || relativePath.isEmpty())
        return false;
    const QString first = relativePath.section(QLatin1Char('/'), 0, 0);
    for (const std::wstring& excluded : m_excludedFolders) {
        if (first.compare(QString::fromStdWString(excluded), Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

// Walks the whole tree and returns paths relative to rootFolder. Every real folder is listed as a
// candidate, and so is every file that is not in the manifest, not a spared name and not an
// uninstaller file. Entries whose first segment is excluded are skipped at any depth. A root that
// is not a folder gives empty lists.
CDNDownloader::Leftovers CDNDownloader::collectNotExistFiles(const std::string& rootFolder, bool useExclusions) const
{
    Leftovers leftovers;
    const QString root = QString::fromStdString(rootFolder);
    if (!QFileInfo(root).isDir())
        return leftovers;
    const QDir base(root);
    // Symbolic links are entries of their own: a link to a folder is never walked into.
    QDirIterator walk(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                      QDirIterator::Subdirectories);
    while (walk.hasNext()) {
        walk.next();
        const QFileInfo entry = walk.fileInfo();
        const QString relative = base.relativeFilePath(entry.filePath());
        if (isExcluded(relative, useExclusions))
            continue;
        // A folder is listed whether or not the manifest uses it; callers remove only folders
        // found empty.
        if (entry.isDir() && !entry.isSymLink()) {
            leftovers.folders.append(relative);
            continue;
        }
        if (IsSparedFileName(entry.fileName()) || IsUninstallerFile(entry.fileName().toStdWString()))
            continue;
        if (m_manifestFiles.find(relative) == m_manifestFiles.end())
            leftovers.files.append(relative);
    }
    return leftovers;
}

// Deletes the collected files, logging each outcome, then removes the collected folders that end
// up empty.
void CDNDownloader::removeNotExistFiles(const std::string& rootFolder, bool useExclusions)
{
    const QString root = QString::fromStdString(rootFolder);
    const Leftovers leftovers = collectNotExistFiles(rootFolder, useExclusions);
    for (const QString& relative : leftovers.files) {
        QFile file(root + QLatin1Char('/') + relative);
        if (file.remove())
            D7XLOG("Removed file: %s", qUtf8Printable(file.fileName()));
        else
            D7XLOG("Failed to remove file: %s Error: %s", qUtf8Printable(file.fileName()), qUtf8Printable(file.errorString()));
    }
    // Inner folders before their parents.
    QStringList folders = leftovers.folders;
    // Sorting by slash count, largest first, orders a/b/c (2) before a/b (1) before a (0). A
    // parent emptied by removing its children is therefore already empty when it is reached.
    std::sort(folders.begin(), folders.end(),
              [](const QString& a, const QString& b) { return a.count(QLatin1Char('/')) > b.count(QLatin1Char('/')); });
    for (const QString& folder : folders) {
        const QString path = root + QLatin1Char('/') + folder;
        // A folder still holding anything, such as a spared file or one that failed to delete, is
        // kept.
        if (!QDir(path).isEmpty())
            continue;
        if (QDir().rmdir(path))
            D7XLOG("Removed empty folder: %s", qUtf8Printable(path));
        else
            D7XLOG("Failed to remove folder: %s Error: %s", qUtf8Printable(path), "rmdir failed");
    }
}

} // namespace D7XUpdater
