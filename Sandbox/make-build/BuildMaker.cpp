/*
 * Writes a build into a CDN folder tree and produces the manifest the launcher reads for it.
 * MakeBuild checks each BuildFile's path, writes the file under <cdnRoot>/<appId>/<number>/files/,
 * and hashes it. It then records the file in a tree of Folder nodes, which ToJson turns into the
 * manifest's nested "structure". The file lists it consumes come from three helpers: FilesOfFolder
 * for a folder on disk, GeneratedFiles for repeatable synthetic data, and LauncherPackageFiles for
 * a filtered launcher package. StandInGameFile adds the test game as the run file.
 */
#include "Sandbox/make-build/BuildMaker.h"

#include "Source/D7XIdValidation.h"
#include "Source/FileHashXxh3.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

#include <algorithm>

#include <map>

namespace D7XSandbox {

namespace {

// One folder of the manifest's structure while it is assembled.
struct Folder
{
    // Manifest entries for the files directly in this folder, kept in the order MakeBuild meets
    // them.
    QJsonArray files;
    // Subfolders by name; std::map keeps them sorted, so "subdirectories" comes out alphabetical
    // whatever order the files arrived in.
    std::map<QString, Folder> children;
};

// Recurses depth first. A child's path is the parent's path plus "/" and its name, and the root's
// empty path gives top-level children a bare name, e.g. "data" then "data/1".
QJsonObject ToJson(const QString& name, const QString& path, const Folder& folder)
{
    QJsonArray subdirectories;
    for (const auto& [childName, child] : folder.children)
        subdirectories.append(ToJson(childName, path.isEmpty() ? childName : path + QLatin1Char('/') + childName, child));
    return QJsonObject{{QStringLiteral("name"), name},
                       {QStringLiteral("path"), path},
                       {QStringLiteral("files"), folder.files},
                       {QStringLiteral("subdirectories"), subdirectories}};
}

// Accepts only relative paths with "/" separators and no empty, "." or ".." piece. "a/b.bin"
// passes; "a//b", "./a", "a/../b", "/a" and "a\b" fail, so a target cannot leave the build's files
// folder.
bool IsSafeRelative(const QString& path)
{
    if (path.isEmpty() || path.startsWith(QLatin1Char('/')) || path.contains(QLatin1Char('\\')))
        return false;
    const QStringList parts = path.split(QLatin1Char('/'));
    return !parts.contains(QString()) && !parts.contains(QStringLiteral(".")) && !parts.contains(QStringLiteral(".."));
}

// Returns a result with ok left false and only the error set; files written before the failure
// stay where they are.
BuildResult Failed(const QString& error)
{
    BuildResult result;
    result.error = error;
    return result;
}

} // namespace

BuildResult MakeBuild(const BuildOrder& order)
{
    if (!D7XIdValidation::IsValidId(order.appId))
        return Failed(QStringLiteral("the app id must match [A-Za-z0-9._-]+"));
    if (order.number < 0)
        return Failed(QStringLiteral("the build number must not be negative"));
    // Example: cdnRoot "/srv/cdn/", appId "demo", number 3 gives "/srv/cdn/demo/3". cleanPath
    // drops the trailing slash, and the second arg call fills %3.
    const QString buildFolder = QStringLiteral("%1/%2/%3").arg(QDir::cleanPath(order.cdnRoot), order.appId).arg(order.number);
    // The cdnUri prefix is relative to the CDN base, e.g. "demo/3/files/", without cdnRoot.
    const QString uriPrefix = QStringLiteral("%1/%2/files/").arg(order.appId).arg(order.number);

    Folder root;
    BuildResult result;
    for (const BuildFile& file : order.files) {
        if (!IsSafeRelative(file.path))
            return Failed(QStringLiteral("not a relative path: %1").arg(file.path));
        const QString target = buildFolder + QStringLiteral("/files/") + file.path;
        // The result is not checked; a folder that cannot be made shows up as the copy or write
        // below failing.
        QDir().mkpath(QFileInfo(target).absolutePath());
        // QFile::copy does not overwrite an existing file, so a file left by an earlier run at the
        // same place is removed first.
        QFile::remove(target);
        // A non-empty sourceFile wins and content is then ignored.
        if (!file.sourceFile.isEmpty()) {
            if (!QFile::copy(file.sourceFile, target))
                return Failed(QStringLiteral("cannot copy %1").arg(file.sourceFile));
        } else {
            QFile out(target);
            if (!out.open(QIODevice::WriteOnly) || out.write(file.content) != file.content.size())
                return Failed(QStringLiteral("cannot write %1").arg(target));
        }
        // Adds execute bits for owner, group and others on top of whatever permissions the copy or
        // write left.
        if (file.executable)
            QFile::setPermissions(target, QFile::permissions(target) | QFile::ExeOwner | QFile::ExeGroup | QFile::ExeOther);

        // Size and checksum are read back from the written file, so they describe exactly what the
        // CDN will serve.
        const qint64 size = QFileInfo(target).size();
        const QString checksum = D7XL::FileHashXxh3::HashFile(target);
        if (checksum.isEmpty())
            return Failed(QStringLiteral("cannot read %1").arg(target));
        Folder* folder = &root;
        const QStringList parts = file.path.split(QLatin1Char('/'));
        // Walks every piece but the last, creating folders on demand: "data/1/file4.bin" is filed
        // in root, then data, then 1.
        for (qsizetype i = 0; i + 1 < parts.size(); ++i)
            folder = &folder->children[parts.at(i)];
        folder->files.append(QJsonObject{{QStringLiteral("name"), parts.last()},
                                         {QStringLiteral("path"), file.path},
                                         {QStringLiteral("size"), size},
                                         {QStringLiteral("checksum"), checksum},
                                         {QStringLiteral("cdnUri"), uriPrefix + file.path}});
        result.totalSize += size;
        ++result.totalFiles;
    }

    // The display name falls back to the app id; totalSize is cast so it is stored through
    // QJsonValue's qint64 form.
    QJsonObject manifest{{QStringLiteral("name"), order.name.isEmpty() ? order.appId : order.name},
                         {QStringLiteral("appId"), order.appId},
                         {QStringLiteral("gameIndex"), order.gameIndex},
                         {QStringLiteral("version"), order.version},
                         {QStringLiteral("totalFiles"), result.totalFiles},
                         {QStringLiteral("totalSize"), static_cast<qint64>(result.totalSize)},
                         {QStringLiteral("hashType"), QStringLiteral("xxh3")},
                         {QStringLiteral("runFile"), order.runFile},
                         {QStringLiteral("structure"), ToJson(QStringLiteral("root"), QString(), root)}};
    // The key is left out entirely, not written empty, when no gpgAppId is given.
    if (!order.gpgAppId.isEmpty())
        manifest.insert(QStringLiteral("gpgAppId"), order.gpgAppId);

    result.manifestFile = buildFolder + QStringLiteral("/manifest.json");
    // QSaveFile writes to a temporary file and replaces manifest.json only on commit, so an
    // earlier manifest stays whole until the new one is complete.
    QSaveFile out(result.manifestFile);
    if (!out.open(QIODevice::WriteOnly))
        return Failed(QStringLiteral("cannot write %1").arg(result.manifestFile));
    out.write(QJsonDocument(manifest).toJson(QJsonDocument::Indented));
    if (!out.commit())
        return Failed(QStringLiteral("cannot write %1").arg(result.manifestFile));
    // Hashed from the committed file on disk, so the hash matches the bytes served.
    result.manifestHash = D7XL::FileHashXxh3::HashFile(result.manifestFile);
    result.manifestUrlPath = QStringLiteral("/%1/%2/manifest.json").arg(order.appId).arg(order.number);
    result.ok = true;
    return result;
}

// Recurses into subfolders and includes hidden files. Each path is relative to the folder with "/"
// separators, while sourceFile keeps the full path for copying.
QList<BuildFile> FilesOfFolder(const QString& folder)
{
    QList<BuildFile> files;
    // Absolute, so a folder given as "build/out" does not end up in the paths.
    const QDir base(QDir(folder).absolutePath());
    QDirIterator walk(base.absolutePath(), QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (walk.hasNext()) {
        const QString path = walk.next();
        BuildFile file;
        file.path = base.relativeFilePath(path);
        file.sourceFile = path;
        file.executable = QFileInfo(path).isExecutable();
        files.append(file);
    }
    // Sorting by path makes the same folder give the same file order, and so the same manifest,
    // whatever order the file system lists entries in.
    std::sort(files.begin(), files.end(), [](const BuildFile& a, const BuildFile& b) { return a.path < b.path; });
    return files;
}

// The content is fixed by the arguments: the same count, size and seed always give the same bytes.
QList<BuildFile> GeneratedFiles(int count, std::int64_t size, int seed)
{
    QList<BuildFile> files;
    for (int i = 0; i < count; ++i) {
        BuildFile file;
        // i = 4 gives "data/1/file4.bin", so the files cycle over the folders 0, 1 and 2.
        file.path = QStringLiteral("data/%1/file%2.bin").arg(i % 3).arg(i);
        file.content.resize(static_cast<qsizetype>(size));
        // Each file starts from its own state, computed from seed and index. Each byte is then the
        // low eight bits of the state after three shift-and-xor steps.
        quint64 state = 0x9E3779B97F4A7C15ull * static_cast<quint64>(seed * 1000 + i + 1);
        for (std::int64_t at = 0; at < size; ++at) {
            state ^= state << 13;
            state ^= state >> 7;
            state ^= state << 17;
            file.content[static_cast<qsizetype>(at)] = static_cast<char>(state & 0xFF);
        }
        files.append(file);
    }
    return files;
}

QString StandInGameProgram()
{
    // The program's path is fixed at compile time by the D7X_STAND_IN_GAME_PROGRAM definition.
    return QStringLiteral(D7X_STAND_IN_GAME_PROGRAM);
}

BuildFile StandInGameFile(const QString& runFile)
{
    // Copied from that program and marked executable at the path the manifest's runFile names.
    BuildFile game;
    game.path = runFile;
    game.sourceFile = StandInGameProgram();
    game.executable = true;
    return game;
}

} // namespace D7XSandbox

namespace D7XSandbox {

QList<BuildFile> LauncherPackageFiles(const QString& programFolder, const QString& launcherProgram)
{
    // What an install folder holds besides the programs is the player's, not the package's.
    static const QStringList kNotShipped{QStringLiteral("AppData/"), QStringLiteral("d7x-")};
    QList<BuildFile> files;
    for (BuildFile file : FilesOfFolder(programFolder)) {
        // Example: "d7x-make-build", "AppData/x" and "install.txt" are skipped, while
        // "Resource/logo.png" is kept.
        const bool skipped = std::any_of(kNotShipped.begin(), kNotShipped.end(),
                                         [&file](const QString& prefix) { return file.path.startsWith(prefix); })
            || file.path.endsWith(QStringLiteral(".txt")) || file.path.endsWith(QStringLiteral(".cache"));
        if (skipped)
            continue;
        // The updater and the uninstaller live in their own folders of an install.
        if (file.path == QLatin1String("D7XUpdaterLauncherWin"))
            file.path = QStringLiteral("Updater/D7XUpdaterLauncherWin");
        else if (file.path == QLatin1String("D7XGameUninstallWin"))
            file.path = QStringLiteral("Uninstall/D7XGameUninstallWin");
        else if (file.path == QLatin1String("D7XLauncher") && !launcherProgram.isEmpty())
            file = {file.path, QByteArray(), launcherProgram, true};
        files.append(file);
    }
    return files;
}

} // namespace D7XSandbox
