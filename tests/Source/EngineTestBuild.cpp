/*
 * Lays out a download-engine test build on disk. MakeTestBuild writes each file's bytes under
 * serverRoot/cdn/<id>/<path> for a test server, has WriteManifest put the manifest in the
 * library's Caches folder, and then fills the game record with the server's CDN root, the staging
 * and install folders, the state file and the manifest's path and hash. The manifest's checksums
 * are XXH3-64 of the bytes in memory, so they match what the engine computes from the files it
 * downloads. PatternBytes provides repeatable contents that differ between files.
 */
#include "tests/Source/EngineTestBuild.h"

#include "Source/FileHashXxh3.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <xxhash.h>

namespace D7XTest {

// A xorshift generator (shifts 13, 7, 17) steps once per byte and keeps its low 8 bits. The same
// seed and size always give the same bytes. Using seed + 1 means seed 0 still starts from a
// non-zero state; a zero state would stay zero.
QByteArray PatternBytes(int seed, qint64 size)
{
    // Every byte is overwritten by the loop, so no initial fill is needed.
    QByteArray bytes(size, Qt::Uninitialized);
    quint64 state = 0x9E3779B97F4A7C15ull * static_cast<quint64>(seed + 1);
    for (qint64 i = 0; i < size; ++i) {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        bytes[i] = static_cast<char>(state & 0xFF);
    }
    return bytes;
}

QString TestBuild::Uri(const TestBuildFile& file) const
{
    // Matches the folder MakeTestBuild writes to. It reads record.uniqueID, so it only works on a
    // build whose record has been filled.
    return QStringLiteral("/cdn/%1/%2").arg(QString::fromStdString(record.uniqueID), file.path);
}

QString WriteManifest(const QString& path, const QString& cdnPrefix, const QList<TestBuildFile>& files)
{
    // Every file goes into the root's one flat "files" list, even when its path has slashes;
    // "subdirectories" stays empty.
    QJsonArray entries;
    qint64 total = 0;
    for (const TestBuildFile& file : files) {
        QJsonObject entry;
        entry.insert(QStringLiteral("name"), QFileInfo(file.path).fileName());
        entry.insert(QStringLiteral("path"), file.path);
        entry.insert(QStringLiteral("size"), static_cast<qint64>(file.content.size()));
        entry.insert(QStringLiteral("checksum"),
                     D7XL::FileHashXxh3::ToHex(XXH3_64bits(file.content.constData(), static_cast<size_t>(file.content.size()))));
        // With the prefix "<id>/" from MakeTestBuild, the file "data/a.bin" of build 4242 gets the
        // cdnUri "4242/data/a.bin", the same layout the server folder has.
        entry.insert(QStringLiteral("cdnUri"), cdnPrefix + file.path);
        entries.append(entry);
        // totalSize is the sum of the content sizes, next to totalFiles.
        total += file.content.size();
    }
    QJsonObject structure;
    structure.insert(QStringLiteral("name"), QStringLiteral("root"));
    structure.insert(QStringLiteral("path"), QString());
    structure.insert(QStringLiteral("files"), entries);
    structure.insert(QStringLiteral("subdirectories"), QJsonArray());
    QJsonObject root;
    root.insert(QStringLiteral("gameIndex"), 7);
    root.insert(QStringLiteral("appId"), QStringLiteral("test-app"));
    root.insert(QStringLiteral("version"), QStringLiteral("1.0.0"));
    root.insert(QStringLiteral("totalFiles"), static_cast<int>(files.size()));
    root.insert(QStringLiteral("totalSize"), total);
    root.insert(QStringLiteral("hashType"), QStringLiteral("xxh3"));
    root.insert(QStringLiteral("runFile"), QStringLiteral("game.bin"));
    root.insert(QStringLiteral("structure"), structure);
    // The Caches folder may not exist yet, so it is created before the file is opened.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile out(path);
    out.open(QIODevice::WriteOnly | QIODevice::Truncate);
    out.write(QJsonDocument(root).toJson(QJsonDocument::Compact));
    return path;
}

TestBuild MakeTestBuild(const TempFolder& folder, const QString& baseUrl, const QList<TestBuildFile>& files,
                        const QString& uniqueId)
{
    TestBuild build;
    build.files = files;
    build.serverRoot = folder.makeFolder(QStringLiteral("server"));
    build.cdnFolder = build.serverRoot + QStringLiteral("/cdn/") + uniqueId;
    for (const TestBuildFile& file : files) {
        const QString target = build.cdnFolder + '/' + file.path;
        QDir().mkpath(QFileInfo(target).absolutePath());
        QFile out(target);
        out.open(QIODevice::WriteOnly | QIODevice::Truncate);
        out.write(file.content);
    }
    build.libraryRoot = folder.makeFolder(QStringLiteral("library/DrevixLibrary"));
    build.stagingFolder = build.libraryRoot + QStringLiteral("/Downloads/") + uniqueId;
    build.installFolder = build.libraryRoot + QStringLiteral("/Common/") + uniqueId;
    // The manifest is named "<id>.1.manifest", matching the record's manifestNumber "1".
    build.manifestPath = WriteManifest(build.libraryRoot + QStringLiteral("/Caches/%1.1.manifest").arg(uniqueId),
                                       uniqueId + '/', files);

    auto& record = build.record;
    record.cdnUrlRoot = (baseUrl + QStringLiteral("/cdn/")).toStdString();
    record.uniqueID = uniqueId.toStdString();
    record.installPath = build.installFolder.toStdString();
    record.downloadPath = build.stagingFolder.toStdString();
    record.stateFilePath = (build.libraryRoot + QStringLiteral("/Downloads/%1.patch.cache").arg(uniqueId)).toStdString();
    record.manifestNumber = "1";
    // This must come after WriteManifest, because the record carries the hash of the manifest file
    // as it was written.
    record.manifestHash = D7XL::FileHashXxh3::HashFile(build.manifestPath).toStdString();
    record.runFile = "game.bin";
    record.manifestPath = build.manifestPath.toStdString();
    // The display name is stored as Base64 of its bytes.
    record.displayName = QByteArrayLiteral("Test Game").toBase64().toStdString();
    record.isDownloadPending = true;
    return build;
}

} // namespace D7XTest
