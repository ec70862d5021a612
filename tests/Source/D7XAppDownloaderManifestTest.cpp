/*
 * Checks how Manifest::Parse turns a JSON manifest file into a flat model of directories and
 * files. Each test writes the JSON into a temporary folder through a ManifestSource with fixed
 * install and staging roots, so every derived path and CDN URL can be compared as a literal
 * string. Successful parses are checked for header values, depth-first directory order, file
 * ranges and derived paths. Rejected inputs must return false, leave the model empty and, where
 * asked, report a ParseFailure kind. The lookups FindByRelativePath and FindByTempPath, and the
 * single-key reader ReadTopLevelString, are covered at the end.
 */
#include "Source/D7XAppDownloaderManifest.h"
#include "Source/D7XAppDownloaderManifestReader.h"
#include "Source/FileHashXxh3.h"

#include "tests/support/TempFolder.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <utility>
#include <vector>

namespace {

using D7XL::ManifestModel::Directory;
using D7XL::ManifestModel::DownloadFile;
using D7XL::ManifestModel::Manifest;
using D7XL::ManifestModel::ParseFailure;
using D7XL::ManifestModel::ManifestSource;
using D7XTest::TempFolder;

// Builds one file object whose name is the last segment of the path. The size is above the 32-bit
// range, so tests that read it back also check that it is read as a 64-bit value. The cdnUri
// defaults to "x" for tests that ignore URLs.
QJsonObject FileEntry(const QString& path, const QString& cdnUri = QStringLiteral("x"))
{
    return QJsonObject{{"name", path.section('/', -1)},
                       {"path", path},
                       {"size", qint64(1234567890123)},
                       {"checksum", "0123456789abcdef"},
                       {"cdnUri", cdnUri}};
}

// Builds one directory object. The root is written with path "", and subdirectories nest as
// further DirEntry objects.
QJsonObject DirEntry(const QString& path, const QJsonArray& files, const QJsonArray& subdirectories = {})
{
    return QJsonObject{{"name", path.section('/', -1)},
                       {"path", path},
                       {"files", files},
                       {"subdirectories", subdirectories}};
}

// The whole files of one directory, as the engine makes them.
std::vector<DownloadFile> FilesOf(const Manifest& manifest, std::size_t directory)
{
    // A Directory owns the contiguous file range firstFile to firstFile + fileCount - 1. Calling
    // manifest.File on each index rebuilds the DownloadFile that the test compares.
    std::vector<DownloadFile> files;
    // at() throws on a bad index, so a test that expects fewer directories than it asks for fails
    // loudly rather than reading past the end.
    const Directory& d = manifest.directories.at(directory);
    for (std::uint32_t i = 0; i < d.fileCount; ++i)
        files.push_back(manifest.File(d.firstFile + i));
    return files;
}

// Lists every file's relative path in storage order, which is the order in which Parse read the
// files.
QStringList FilePaths(const Manifest& manifest)
{
    QStringList paths;
    for (std::size_t i = 0; i < manifest.files.size(); ++i)
        paths.append(manifest.FilePath(i));
    return paths;
}

class ManifestParseTest : public ::testing::Test
{
protected:
    // The manifest text is written under Caches in the temporary folder. The install and staging
    // roots are fixed Windows-style strings, so finalPath and tempPath can be checked exactly.
    // cdnRoot can be overridden only for the URL-gluing cases.
    ManifestSource sourceFor(const QByteArray& json, const QString& cdnRoot = QStringLiteral("https://cdn.localhost/game/"))
    {
        ManifestSource source;
        source.manifestPath = m_folder.writeFile(QStringLiteral("Caches/42.7.manifest"), json);
        source.cdnUrlRoot = cdnRoot;
        source.installRoot = QStringLiteral("E:/DrevixLibrary/Common/42");
        source.stagingRoot = QStringLiteral("E:/DrevixLibrary/Downloads/42");
        return source;
    }
    // Serializes the object with QJsonDocument and reuses the byte overload.
    ManifestSource sourceFor(const QJsonObject& root, const QString& cdnRoot = QStringLiteral("https://cdn.localhost/game/"))
    {
        return sourceFor(QJsonDocument(root).toJson(), cdnRoot);
    }
    // Holds the fixed header values that the first test checks. totalFiles is 3 although that
    // test's tree has 4 files, which shows the header count is copied as given and not recomputed.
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
    // The tree is root (readme.txt), then Bin with two files and child Bin/sub, then an empty
    // Data. Read depth-first, the directories come out as root, Bin, Bin/sub, Data, so Bin/sub is
    // index 2, before Data.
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
    // fileCount is 4, counted from the parsed entries, while totalFiles stays 3 as the header
    // states.
    EXPECT_EQ(manifest.fileCount, 4);
    EXPECT_EQ(FilePaths(manifest), QStringList({"readme.txt", "Bin/game.exe", "Bin/x.dll", "Bin/sub/a.pak"}));

    ASSERT_EQ(manifest.directories.size(), 4u);
    // The root directory's path "" maps to the staging root itself, with no trailing slash.
    EXPECT_EQ(manifest.FullPath(manifest.directories[0]), "E:/DrevixLibrary/Downloads/42");
    EXPECT_EQ(manifest.FullPath(manifest.directories[1]), "E:/DrevixLibrary/Downloads/42/Bin");
    EXPECT_EQ(manifest.FullPath(manifest.directories[2]), "E:/DrevixLibrary/Downloads/42/Bin/sub");
    EXPECT_EQ(manifest.FullPath(manifest.directories[3]), "E:/DrevixLibrary/Downloads/42/Data");

    // Directory 1 is Bin. Its first file has cdnUri "bin/game.exe", so the url is the CDN root
    // followed by that text. The same relative path is placed under the install root for finalPath
    // and under the staging root for tempPath.
    const DownloadFile exe = FilesOf(manifest, 1).at(0);
    EXPECT_EQ(exe.name, "game.exe");
    EXPECT_EQ(exe.size, 1234567890123);
    EXPECT_EQ(exe.checksum, "0123456789abcdef");
    EXPECT_EQ(exe.url, "https://cdn.localhost/game/bin/game.exe");
    EXPECT_EQ(exe.finalPath, "E:/DrevixLibrary/Common/42/Bin/game.exe");
    EXPECT_EQ(exe.tempPath, "E:/DrevixLibrary/Downloads/42/Bin/game.exe");
}

TEST_F(ManifestParseTest, MissingStructureGivesOneEmptyRoot)
{
    // Builds the full header, then drops "structure" to see that an absent tree still yields one
    // empty root directory.
    QJsonObject root = withStructure({});
    root.remove("structure");
    Manifest manifest;
    ASSERT_TRUE(Manifest::Parse(sourceFor(root), manifest));
    ASSERT_EQ(manifest.directories.size(), 1u);
    EXPECT_EQ(manifest.directories[0].fileCount, 0u);
    EXPECT_EQ(manifest.fileCount, 0);
}

TEST_F(ManifestParseTest, NonObjectEntriesAreSkippedButCounted)
{
    // The files array holds a number between two objects, and the subdirectories array holds a
    // string. Only objects become entries: the root keeps 2 files and there are 2 directories.
    // fileCount still counts every element of each files array: 3 at the root plus 1 in d, which
    // gives 4.
    const QJsonObject structure{{"path", ""},
                                {"files", QJsonArray{FileEntry("a"), 7, FileEntry("b")}},
                                {"subdirectories", QJsonArray{"nope", DirEntry("d", {FileEntry("d/c")})}}};
    Manifest manifest;
    ASSERT_TRUE(Manifest::Parse(sourceFor(withStructure(structure)), manifest));
    EXPECT_EQ(manifest.directories.size(), 2u);
    EXPECT_EQ(manifest.directories[0].fileCount, 2u);
    EXPECT_EQ(manifest.fileCount, 4);
}

TEST_F(ManifestParseTest, KeysOfAnotherTypeReadAsZeroOrEmpty)
{
    // Every value has the wrong JSON type, for example the string "42" for an integer. The
    // expectations show that no conversion happens: the value reads as 0 or as empty text, and the
    // parse still succeeds.
    const QJsonObject root{{"gameIndex", "42"}, {"appId", 5}, {"totalSize", "big"}, {"runFile", true},
                           {"structure", DirEntry("", {QJsonObject{{"path", "f"}, {"size", "9"}, {"checksum", 1}}})}};
    Manifest manifest;
    ASSERT_TRUE(Manifest::Parse(sourceFor(root), manifest));
    EXPECT_EQ(manifest.gameIndex, 0);
    EXPECT_TRUE(manifest.appId.isEmpty());
    EXPECT_EQ(manifest.totalSize, 0);
    EXPECT_TRUE(manifest.runFile.isEmpty());
    const DownloadFile file = FilesOf(manifest, 0).at(0);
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
    // Each case gives the CDN root, the cdnUri and the exact URL expected. The URL is the plain
    // concatenation of root and cdnUri, with the cdnUri part percent-encoded.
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
    // A fresh Manifest per case keeps one case's files from leaking into the next one's check.
    for (const Case& c : cases) {
        Manifest manifest;
        ASSERT_TRUE(Manifest::Parse(sourceFor(withStructure(DirEntry("", {FileEntry("f", c.cdnUri)})), c.root),
                                    manifest));
        EXPECT_EQ(FilesOf(manifest, 0).at(0).url, c.url) << c.cdnUri.toStdString();
    }
}

TEST_F(ManifestParseTest, DotDotThatStaysInsideIsKept)
{
    Manifest manifest;
    // "Data/../Bin/x.dll" climbs out of Data but stays inside the root, and "./Bin\\y.dll" uses a
    // backslash separator. Both are accepted and resolved to Bin/... on disk.
    ASSERT_TRUE(Manifest::Parse(sourceFor(withStructure(DirEntry("", {FileEntry("Data/../Bin/x.dll"),
                                                                      FileEntry("./Bin\\y.dll")}))),
                                manifest));
    const std::vector<DownloadFile> files = FilesOf(manifest, 0);
    EXPECT_EQ(files.at(0).finalPath, "E:/DrevixLibrary/Common/42/Bin/x.dll");
    EXPECT_EQ(files.at(0).tempPath, "E:/DrevixLibrary/Downloads/42/Bin/x.dll");
    EXPECT_EQ(files.at(0).path, "Data/../Bin/x.dll"); // as read
    // "\" separates folders, as on Windows.
    EXPECT_EQ(files.at(1).finalPath, "E:/DrevixLibrary/Common/42/Bin/y.dll");
}

// Every case must fail the whole parse. Nested cases show that the check reaches files in deep
// subdirectories and also directory paths themselves.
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
    // Each case uses a fresh model. The empty directories list afterwards shows that a rejected
    // manifest leaves no partial tree behind.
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
    // Each name is one step away from a rejected form: "console" only starts with CON, com10 is
    // outside COM1 to COM9, lpt0 is outside LPT1 to LPT9, a leading dot is allowed, and inner dots
    // are allowed. All five must be kept.
    ASSERT_TRUE(Manifest::Parse(sourceFor(withStructure(DirEntry("", {FileEntry("console.txt"), FileEntry("com10.log"),
                                                                    FileEntry("Data/.hidden"), FileEntry("lpt0.bin"),
                                                                    FileEntry("a.b.c")}))),
                                manifest));
    EXPECT_EQ(manifest.directories.at(0).fileCount, 5u);
}

TEST_F(ManifestParseTest, UnreadableOrNonObjectFilesFail)
{
    Manifest manifest;
    // These cover, in order, a path with no file, an array at the top level, text cut off
    // mid-object, and an empty file. Each must fail.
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
    // recorded uses emplace, which keeps the first value stored for a key. calls logs every
    // invocation, so the test can tell that the recorder was called from what it kept.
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
    // Four parses run in order. "unsafe" fails on its ../x entry and "noPlayGames" has no
    // gpgAppId, so only the first two parses call the recorder, which gives the expected call
    // count of 2.
    for (const QJsonObject& root : {first, second, unsafe, noPlayGames}) {
        ManifestSource source = sourceFor(root);
        source.recordPlayGamesId = recordFirst;
        // The return value is ignored here; only the recorder's calls matter.
        Manifest::Parse(source, manifest);
    }
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[1], std::make_pair(QStringLiteral("app"), QStringLiteral("second.gpg")));
    // The second call did reach the recorder with "second.gpg", but the map still holds
    // "first.gpg" because emplace does not overwrite an existing key.
    EXPECT_EQ(recorded, (std::map<QString, QString>{{"app", "first.gpg"}}));
    // No recorder: the manifest still parses.
    EXPECT_TRUE(Manifest::Parse(sourceFor(first), manifest));
}

// The reader takes the entries as they come in the text: the order of keys in
// an object does not change the model, a key given twice reads as its last
// value, and numbers and texts read as Qt's JSON reader reads them.
TEST_F(ManifestParseTest, KeyOrderRepeatsAndNumbersReadAsQtReadsThem)
{
    const QByteArray json = R"({"structure": {"subdirectories": [{"files": [{"path": "B/y", "size": 2.0}], "path": "B"}],
        "files": [{"size": 1e3, "cdnUri": "c\/x", "path": "x", "name": "first", "name": "x"}], "path": "", "name": "root"},
        "gameIndex": 7.5, "totalFiles": 4294967296, "totalSize": 18446744073709551615, "appId": "a", "appId": "b",
        "version": "\u00e9\ud83d\ude00", "hashType": null, "unknown": {"files": [{"path": "../escape"}]}})";
    Manifest manifest;
    ASSERT_TRUE(Manifest::Parse(sourceFor(json), manifest));

    // The expected values come from Qt's own conversions of the same text, for example toInt on
    // 7.5, rather than from literals. The model therefore has to agree with QJsonDocument whatever
    // those conversions yield.
    const QJsonObject qt = QJsonDocument::fromJson(json).object();
    EXPECT_EQ(manifest.gameIndex, qt.value("gameIndex").toInt());
    EXPECT_EQ(manifest.totalFiles, qt.value("totalFiles").toInt());
    EXPECT_EQ(manifest.totalSize, qt.value("totalSize").toInteger());
    EXPECT_EQ(manifest.appId, "b");
    EXPECT_EQ(manifest.version, qt.value("version").toString());
    EXPECT_TRUE(manifest.hashType.isEmpty());

    // Directories in tree order, files in the order they were read.
    ASSERT_EQ(manifest.directories.size(), 2u);
    // Names are stored as references that Text resolves. The root's name is "root" even though its
    // "name" key came after its children in the text.
    EXPECT_EQ(manifest.Text(manifest.directories[0].name), "root");
    EXPECT_EQ(manifest.FullPath(manifest.directories[1]), "E:/DrevixLibrary/Downloads/42/B");
    const std::vector<DownloadFile> root = FilesOf(manifest, 0);
    ASSERT_EQ(root.size(), 1u);
    EXPECT_EQ(root[0].name, "x");
    EXPECT_EQ(root[0].size, 1000);
    EXPECT_EQ(root[0].url, "https://cdn.localhost/game/c/x");
    const std::vector<DownloadFile> sub = FilesOf(manifest, 1);
    ASSERT_EQ(sub.size(), 1u);
    EXPECT_EQ(sub[0].size, 2);
    EXPECT_EQ(sub[0].tempPath, "E:/DrevixLibrary/Downloads/42/B/y");
    EXPECT_EQ(manifest.fileCount, 2);
}

TEST_F(ManifestParseTest, MalformedOrAmbiguousTextFails)
{
    struct Case
    {
        const char* label;
        QByteArray json;
    };
    // Duplicate scalar keys are allowed and the last one wins, as the previous test shows. A
    // duplicate structure, files or subdirectories key is different: it fails as Malformed. So
    // does text that trails after the JSON, invalid UTF-8, a cut, or nesting 5000 levels deep.
    const Case cases[] = {
        {"trailing text", R"({"structure": {}} x)"},
        {"invalid UTF-8", "{\"appId\": \"\xC3\x28\"}"},
        {"cut short", R"({"structure": {"files": [{"path": "a")"},
        {"nested too deep", "{\"x\": " + QByteArray(5000, '[') + QByteArray(5000, ']') + "}"},
        // Which of two trees the publisher meant is a guess.
        {"structure twice", R"({"structure": {"files": [{"path": "a"}]}, "structure": {}})"},
        {"files twice", R"({"structure": {"files": [{"path": "a"}], "files": []}})"},
        {"subdirectories twice", R"({"structure": {"subdirectories": [], "subdirectories": []}})"},
    };
    for (const Case& c : cases) {
        Manifest manifest;
        ParseFailure failure = ParseFailure::None;
        // failure starts at None, so the Malformed check shows that Parse itself wrote the kind.
        EXPECT_FALSE(Manifest::Parse(sourceFor(c.json), manifest, &failure)) << c.label;
        EXPECT_EQ(failure, ParseFailure::Malformed) << c.label;
        EXPECT_TRUE(manifest.files.empty()) << c.label;
    }
}

// The bytes are hashed in the pass that parses them: the announced hash is
// judged over exactly the text the model comes from, before anything else.
TEST_F(ManifestParseTest, ExpectedHashIsJudgedOverTheParsedBytesFirst)
{
    // A UTF-8 byte order mark starts the file. The expected hash is taken over the file exactly as
    // written, mark included, and the parse still accepts it.
    const QByteArray good = "\xEF\xBB\xBF" + QJsonDocument(withStructure(DirEntry("", {FileEntry("a.bin")}))).toJson();
    ManifestSource source = sourceFor(good);
    const QString goodHash = D7XL::FileHashXxh3::HashFile(source.manifestPath);
    ASSERT_FALSE(goodHash.isEmpty());

    Manifest manifest;
    ParseFailure failure = ParseFailure::None;
    source.expectedHash = goodHash;
    ASSERT_TRUE(Manifest::Parse(source, manifest, &failure));
    EXPECT_EQ(manifest.files.size(), 1u);

    // The manifest still holds one file from the previous successful call. A hash that differs
    // from the file's hash must fail with HashMismatch and also clear those files.
    source.expectedHash = QStringLiteral("0000000000000000");
    EXPECT_FALSE(Manifest::Parse(source, manifest, &failure));
    EXPECT_EQ(failure, ParseFailure::HashMismatch);
    EXPECT_TRUE(manifest.files.empty());

    // Text that does not parse, an unsafe entry and a missing file, all under
    // another hash: the hash is what is reported.
    for (const QByteArray& json : {QByteArray("{\"structure\":"), QJsonDocument(withStructure(DirEntry("", {FileEntry("../x")}))).toJson()}) {
        ManifestSource other = sourceFor(json);
        other.expectedHash = goodHash;
        EXPECT_FALSE(Manifest::Parse(other, manifest, &failure));
        EXPECT_EQ(failure, ParseFailure::HashMismatch);
    }
    // A missing file also reports HashMismatch once an expected hash is set. Without an expected
    // hash, the same missing file simply fails, as in the earlier unreadable-file test.
    source.manifestPath = m_folder.filePath(QStringLiteral("Caches/none.manifest"));
    source.expectedHash = goodHash;
    EXPECT_FALSE(Manifest::Parse(source, manifest, &failure));
    EXPECT_EQ(failure, ParseFailure::HashMismatch);
}

// The engine finds a staged or installed file by its place, case included.
TEST_F(ManifestParseTest, FilesAreFoundByTheirPlace)
{
    Manifest manifest;
    // The three files are stored at indices 0, 1 and 2 in the order listed. The first one's
    // cleaned place is Bin/X.dll.
    ASSERT_TRUE(Manifest::Parse(sourceFor(withStructure(DirEntry("", {FileEntry("Data/../Bin/X.dll"), FileEntry("Bin/y.dll"),
                                                                    FileEntry("a")}))),
                                manifest));
    // Lookup uses the cleaned relative path and matches case exactly. The raw text with ".." finds
    // nothing, and neither does a lowercase x.
    EXPECT_EQ(manifest.FindByRelativePath(u"Bin/X.dll"), std::optional<std::size_t>(0));
    EXPECT_EQ(manifest.FindByRelativePath(u"Bin/x.dll"), std::nullopt);
    EXPECT_EQ(manifest.FindByRelativePath(u"Data/../Bin/X.dll"), std::nullopt);
    EXPECT_EQ(manifest.FindByRelativePath(u"a"), std::optional<std::size_t>(2));
    // Only the staging path of a listed file matches. The same file's install path, or a place no
    // file has, gives nullopt.
    EXPECT_EQ(manifest.FindByTempPath("E:/DrevixLibrary/Downloads/42/Bin/y.dll"), std::optional<std::size_t>(1));
    EXPECT_EQ(manifest.FindByTempPath("E:/DrevixLibrary/Common/42/Bin/y.dll"), std::nullopt);
    EXPECT_EQ(manifest.FindByTempPath("E:/DrevixLibrary/Downloads/42/c"), std::nullopt);
}

// One key of a cached manifest, read without keeping its tree.
TEST_F(ManifestParseTest, OneTopLevelKeyIsReadAsQtReadsIt)
{
    // The expected value is UTF-8 text, and an empty string means a null or empty result. A
    // "runFile" nested in structure or in any other object is not read. The "cut short" case shows
    // that the whole text must parse even though the key comes before the cut.
    const struct
    {
        const char* label;
        QByteArray json;
        const char* runFile;
    } cases[] = {
        {"plain", R"({"structure": {"files": [{"runFile": "no"}]}, "runFile": "Bin/run.exe"})", "Bin/run.exe"},
        {"escaped", R"({"runFile": "Bin\/r\u00fcn.exe"})", "Bin/r\xC3\xBCn.exe"},
        {"last one wins", R"({"runFile": "a", "runFile": "b"})", "b"},
        {"not a string", R"({"runFile": ["a"]})", ""},
        {"only nested", R"({"x": {"runFile": "a"}})", ""},
        {"absent", R"({})", ""},
        {"not an object", R"(["runFile", "a"])", ""},
        {"cut short", R"({"runFile": "a", "structure": {)", ""},
    };
    for (const auto& c : cases) {
        // Every case overwrites the same file, so each read sees only that case's text.
        const QString path = m_folder.writeFile(QStringLiteral("Caches/k.manifest"), c.json);
        EXPECT_EQ(D7XL::ManifestModel::Detail::ReadTopLevelString(path, "runFile"), QString::fromUtf8(c.runFile)) << c.label;
    }
    // A path with no file gives an empty QString rather than failing the test.
    EXPECT_EQ(D7XL::ManifestModel::Detail::ReadTopLevelString(m_folder.filePath("Caches/none"), "runFile"), QString());
}

} // namespace
