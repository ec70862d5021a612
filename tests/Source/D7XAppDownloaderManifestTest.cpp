#include "Source/D7XAppDownloaderManifest.h"

#include "tests/support/TempFolder.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <map>
#include <utility>
#include <vector>

namespace {

using D7XL::ManifestModel::Directory;
using D7XL::ManifestModel::Manifest;
using D7XL::ManifestModel::ManifestSource;
using D7XTest::TempFolder;

QJsonObject FileEntry(const QString& path, const QString& cdnUri = QStringLiteral("x"))
{
    return QJsonObject{{"name", path.section('/', -1)},
                       {"path", path},
                       {"size", qint64(1234567890123)},
                       {"checksum", "0123456789abcdef"},
                       {"cdnUri", cdnUri}};
}

QJsonObject DirEntry(const QString& path, const QJsonArray& files, const QJsonArray& subdirectories = {})
{
    return QJsonObject{{"name", path.section('/', -1)},
                       {"path", path},
                       {"files", files},
                       {"subdirectories", subdirectories}};
}

class ManifestParseTest : public ::testing::Test
{
protected:
    ManifestSource sourceFor(const QByteArray& json, const QString& cdnRoot = QStringLiteral("https://cdn.localhost/game/"))
    {
        ManifestSource source;
        source.manifestPath = m_folder.writeFile(QStringLiteral("Caches/42.7.manifest"), json);
        source.cdnUrlRoot = cdnRoot;
        source.installRoot = QStringLiteral("E:/DrevixLibrary/Common/42");
        source.stagingRoot = QStringLiteral("E:/DrevixLibrary/Downloads/42");
        return source;
    }
    ManifestSource sourceFor(const QJsonObject& root, const QString& cdnRoot = QStringLiteral("https://cdn.localhost/game/"))
    {
        return sourceFor(QJsonDocument(root).toJson(), cdnRoot);
    }
    static QJsonObject withStructure(const QJsonObject& structure)
    {
        QJsonObject root{{"gameIndex", 42},        {"appId", "app42"},    {"version", "1.2.3"},
                         {"totalFiles", 3},        {"totalSize", qint64(5000000000)}, {"hashType", "xxh3"},
                         {"runFile", "Bin/game.exe"}};
        root.insert("structure", structure);
        return root;
    }

    TempFolder m_folder;
};

TEST_F(ManifestParseTest, ReadsHeaderAndTreeDepthFirstWithDerivedPaths)
{
    const QJsonObject structure = DirEntry(
        "", {FileEntry("readme.txt")},
        {DirEntry("Bin", {FileEntry("Bin/game.exe", "bin/game.exe"), FileEntry("Bin/x.dll")},
                  {DirEntry("Bin/sub", {FileEntry("Bin/sub/a.pak")})}),
         DirEntry("Data", {})});
    Manifest manifest;
    ASSERT_TRUE(Manifest::Parse(sourceFor(withStructure(structure)), manifest));

    EXPECT_EQ(manifest.gameIndex, 42);
    EXPECT_EQ(manifest.appId, "app42");
    EXPECT_EQ(manifest.version, "1.2.3");
    EXPECT_EQ(manifest.totalFiles, 3);
    EXPECT_EQ(manifest.totalSize, 5000000000);
    EXPECT_EQ(manifest.hashType, "xxh3");
    EXPECT_EQ(manifest.runFile, "Bin/game.exe");
    EXPECT_EQ(manifest.fileCount, 4);
    EXPECT_EQ(manifest.filePaths, QStringList({"readme.txt", "Bin/game.exe", "Bin/x.dll", "Bin/sub/a.pak"}));

    ASSERT_EQ(manifest.directories.size(), 4u);
    EXPECT_EQ(manifest.directories[0].fullPath, "E:/DrevixLibrary/Downloads/42");
    EXPECT_EQ(manifest.directories[1].fullPath, "E:/DrevixLibrary/Downloads/42/Bin");
    EXPECT_EQ(manifest.directories[2].fullPath, "E:/DrevixLibrary/Downloads/42/Bin/sub");
    EXPECT_EQ(manifest.directories[3].fullPath, "E:/DrevixLibrary/Downloads/42/Data");

    const auto& exe = manifest.directories[1].files.at(0);
    EXPECT_EQ(exe.name, "game.exe");
    EXPECT_EQ(exe.size, 1234567890123);
    EXPECT_EQ(exe.checksum, "0123456789abcdef");
    EXPECT_EQ(exe.url, "https://cdn.localhost/game/bin/game.exe");
    EXPECT_EQ(exe.finalPath, "E:/DrevixLibrary/Common/42/Bin/game.exe");
    EXPECT_EQ(exe.tempPath, "E:/DrevixLibrary/Downloads/42/Bin/game.exe");
}

TEST_F(ManifestParseTest, MissingStructureGivesOneEmptyRoot)
{
    QJsonObject root = withStructure({});
    root.remove("structure");
    Manifest manifest;
    ASSERT_TRUE(Manifest::Parse(sourceFor(root), manifest));
    ASSERT_EQ(manifest.directories.size(), 1u);
    EXPECT_TRUE(manifest.directories[0].files.empty());
    EXPECT_EQ(manifest.fileCount, 0);
}

TEST_F(ManifestParseTest, NonObjectEntriesAreSkippedButCounted)
{
    const QJsonObject structure{{"path", ""},
                                {"files", QJsonArray{FileEntry("a"), 7, FileEntry("b")}},
                                {"subdirectories", QJsonArray{"nope", DirEntry("d", {FileEntry("d/c")})}}};
    Manifest manifest;
    ASSERT_TRUE(Manifest::Parse(sourceFor(withStructure(structure)), manifest));
    EXPECT_EQ(manifest.directories.size(), 2u);
    EXPECT_EQ(manifest.directories[0].files.size(), 2u);
    EXPECT_EQ(manifest.fileCount, 4);
}

TEST_F(ManifestParseTest, KeysOfAnotherTypeReadAsZeroOrEmpty)
{
    const QJsonObject root{{"gameIndex", "42"}, {"appId", 5}, {"totalSize", "big"}, {"runFile", true},
                           {"structure", DirEntry("", {QJsonObject{{"path", "f"}, {"size", "9"}, {"checksum", 1}}})}};
    Manifest manifest;
    ASSERT_TRUE(Manifest::Parse(sourceFor(root), manifest));
    EXPECT_EQ(manifest.gameIndex, 0);
    EXPECT_TRUE(manifest.appId.isEmpty());
    EXPECT_EQ(manifest.totalSize, 0);
    EXPECT_TRUE(manifest.runFile.isEmpty());
    const auto& file = manifest.directories[0].files.at(0);
    EXPECT_EQ(file.size, 0);
    EXPECT_TRUE(file.checksum.isEmpty());
}

TEST_F(ManifestParseTest, UrlIsRootGluedToCdnUriAndPercentEncoded)
{
    struct Case
    {
        QString root;
        QString cdnUri;
        QString url;
    };
    const Case cases[] = {
        {"https://cdn.localhost/game/", "data/a b.pak", "https://cdn.localhost/game/data/a%20b.pak"},
        // An address already encoded is encoded again.
        {"https://cdn.localhost/game/", "data/a%20b.pak", "https://cdn.localhost/game/data/a%2520b.pak"},
        // Nothing is put between root and uri.
        {"https://cdn.localhost/game", "data/a.pak", "https://cdn.localhost/gamedata/a.pak"},
        // A query in cdnUri does not survive as a query: "?", "=" and "&" are
        // encoded, so the CDN is asked for a file with those characters in its name.
        {"https://cdn.localhost/game/", "data/a.pak?v=3&t=x", "https://cdn.localhost/game/data/a.pak%3Fv%3D3%26t%3Dx"},
        // Non-ASCII text goes as UTF-8; unreserved characters stay.
        {"https://cdn.localhost:8443/g/", QString::fromUtf8("d/\xC3\xA9-_.~x"), "https://cdn.localhost:8443/g/d/%C3%A9-_.~x"},
        // "@" cannot turn the glued text into another host.
        {"https://cdn.localhost", "@elsewhere.localhost/x", "https://cdn.localhost%40elsewhere.localhost/x"},
    };
    for (const Case& c : cases) {
        Manifest manifest;
        ASSERT_TRUE(Manifest::Parse(sourceFor(withStructure(DirEntry("", {FileEntry("f", c.cdnUri)})), c.root),
                                    manifest));
        EXPECT_EQ(manifest.directories[0].files.at(0).url, c.url) << c.cdnUri.toStdString();
    }
}

TEST_F(ManifestParseTest, DotDotThatStaysInsideIsKept)
{
    Manifest manifest;
    ASSERT_TRUE(Manifest::Parse(sourceFor(withStructure(DirEntry("", {FileEntry("Data/../Bin/x.dll"),
                                                                      FileEntry("./Bin\\y.dll")}))),
                                manifest));
    const auto& files = manifest.directories[0].files;
    EXPECT_EQ(files.at(0).finalPath, "E:/DrevixLibrary/Common/42/Bin/x.dll");
    EXPECT_EQ(files.at(0).tempPath, "E:/DrevixLibrary/Downloads/42/Bin/x.dll");
    EXPECT_EQ(files.at(0).path, "Data/../Bin/x.dll"); // as read
    // "\" separates folders, as on Windows.
    EXPECT_EQ(files.at(1).finalPath, "E:/DrevixLibrary/Common/42/Bin/y.dll");
}

TEST_F(ManifestParseTest, HostileOrDuplicatePathsFailTheWholeManifest)
{
    struct Case
    {
        const char* label;
        QJsonObject structure;
    };
    const Case cases[] = {
        {"parent", DirEntry("", {FileEntry("../x.dll")})},
        {"climbs out after a detour", DirEntry("", {FileEntry("Data/../../x.dll")})},
        {"deep climb", DirEntry("", {FileEntry("a/b/../../../../etc/passwd")})},
        {"backslash climb", DirEntry("", {FileEntry("..\\..\\x.dll")})},
        {"absolute", DirEntry("", {FileEntry("/etc/passwd")})},
        {"UNC", DirEntry("", {FileEntry("\\\\server\\share\\x")})},
        {"drive prefix", DirEntry("", {FileEntry("C:/Windows/x.dll")})},
        {"drive relative", DirEntry("", {FileEntry("c:x.dll")})},
        {"the root itself", DirEntry("", {FileEntry("Data/..")})},
        {"empty file path", DirEntry("", {FileEntry("")})},
        {"directory climbs out", DirEntry("", {}, {DirEntry("../Other", {})})},
        {"absolute directory", DirEntry("/tmp", {})},
        {"nested hostile file", DirEntry("", {}, {DirEntry("Bin", {}, {DirEntry("Bin/x", {FileEntry("../../../y")})})})},
        {"duplicate", DirEntry("", {FileEntry("Bin/x.dll"), FileEntry("Bin/x.dll")})},
        {"duplicate after cleaning", DirEntry("", {FileEntry("Bin/x.dll")}, {DirEntry("Data", {FileEntry("Data/../Bin/./x.dll")})})},
        {"duplicate through backslash", DirEntry("", {FileEntry("Bin/x.dll"), FileEntry("Bin\\x.dll")})},
        // One file on exFAT, NTFS or vfat, where two transfers would write it at once.
        {"duplicate by case only", DirEntry("", {FileEntry("Data/A.pak"), FileEntry("data/a.PAK")})},
        {"duplicate by case in another folder entry", DirEntry("", {FileEntry("Bin/X.dll")}, {DirEntry("bin", {FileEntry("bin/x.dll")})})},
        // Names Windows cannot hold.
        {"stream suffix", DirEntry("", {FileEntry("a.bin:stream")})},
        {"device name", DirEntry("", {FileEntry("Data/CON")})},
        {"device name with extension", DirEntry("", {FileEntry("nul.txt")})},
        {"numbered device", DirEntry("", {FileEntry("Logs/com1.log")})},
        {"trailing dot", DirEntry("", {FileEntry("Data/file.")})},
        {"trailing blank", DirEntry("", {FileEntry("Data /x.bin")})},
        {"wildcard", DirEntry("", {FileEntry("Data/x?.bin")})},
        {"control character", DirEntry("", {FileEntry(QStringLiteral("Data/x%1.bin").arg(QChar(7)))})},
        {"reserved directory", DirEntry("", {}, {DirEntry("AUX", {})})},
    };
    for (const Case& c : cases) {
        Manifest manifest;
        EXPECT_FALSE(Manifest::Parse(sourceFor(withStructure(c.structure)), manifest)) << c.label;
        EXPECT_TRUE(manifest.directories.empty()) << c.label;
    }
}

TEST_F(ManifestParseTest, NamesThatOnlyLookReservedAreKept)
{
    // Close to the reserved forms without being one of them.
    Manifest manifest;
    ASSERT_TRUE(Manifest::Parse(sourceFor(withStructure(DirEntry("", {FileEntry("console.txt"), FileEntry("com10.log"),
                                                                    FileEntry("Data/.hidden"), FileEntry("lpt0.bin"),
                                                                    FileEntry("a.b.c")}))),
                                manifest));
    EXPECT_EQ(manifest.directories.at(0).files.size(), 5u);
}

TEST_F(ManifestParseTest, UnreadableOrNonObjectFilesFail)
{
    Manifest manifest;
    ManifestSource missing = sourceFor(QByteArray("{}"));
    missing.manifestPath = m_folder.filePath("Caches/none.1.manifest");
    EXPECT_FALSE(Manifest::Parse(missing, manifest));
    EXPECT_FALSE(Manifest::Parse(sourceFor(QByteArray("[1,2]")), manifest));
    EXPECT_FALSE(Manifest::Parse(sourceFor(QByteArray("{\"gameIndex\": 1,")), manifest));
    EXPECT_FALSE(Manifest::Parse(sourceFor(QByteArray("")), manifest));
}

// The pair reaches the recorder the caller passes in, and only for a manifest
// taken as a whole; with the library's keep-the-first rule the first pair stays.
TEST_F(ManifestParseTest, PlayGamesIdIsRecordedOnlyForAWholeManifest)
{
    std::map<QString, QString> recorded;
    std::vector<std::pair<QString, QString>> calls;
    const auto recordFirst = [&](const QString& appId, const QString& gpgAppId) {
        calls.emplace_back(appId, gpgAppId);
        recorded.emplace(appId, gpgAppId);
    };
    QJsonObject first = withStructure(DirEntry("", {}));
    first["appId"] = "app";
    first["gpgAppId"] = "first.gpg";
    QJsonObject second = first;
    second["gpgAppId"] = "second.gpg";
    QJsonObject unsafe = first;
    unsafe["appId"] = "unsafe";
    unsafe["structure"] = DirEntry("", {FileEntry("../x")});
    QJsonObject noPlayGames = first;
    noPlayGames["appId"] = "plain";
    noPlayGames.remove("gpgAppId");

    Manifest manifest;
    for (const QJsonObject& root : {first, second, unsafe, noPlayGames}) {
        ManifestSource source = sourceFor(root);
        source.recordPlayGamesId = recordFirst;
        Manifest::Parse(source, manifest);
    }
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[1], std::make_pair(QStringLiteral("app"), QStringLiteral("second.gpg")));
    EXPECT_EQ(recorded, (std::map<QString, QString>{{"app", "first.gpg"}}));
    // No recorder: the manifest still parses.
    EXPECT_TRUE(Manifest::Parse(sourceFor(first), manifest));
}

} // namespace
