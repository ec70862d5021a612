/*
 * Tests how D7XInstallStateFiles turns an install record and a manifest into two JSON files, the
 * install information and the download state, and how Read fills strings back from either one. The
 * expected bytes are compact JSON with keys in alphabetical order, so a change of field, key or
 * type breaks the comparison. A write creates the missing parent folders and reports failure
 * instead of throwing. A failed write leaves the earlier file's contents as they were. Read
 * changes only those outputs whose key holds the expected JSON type.
 */
#include "Source/D7XInstallStateFiles.h"

#include "tests/support/TempFolder.h"

#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace {

using D7XTest::TempFolder;
using Record = D7XInstallStateFiles::Record;
using Manifest = D7XInstallStateFiles::Manifest;

// Every field gets a distinct value so each can be found in the output; isReview is written only
// to the download state.
Record SampleRecord()
{
    Record record;
    record.cdnUrlRoot = "https://cdn.localhost/game/";
    record.uniqueID = "42";
    record.manifestNumber = "11";
    record.downloadManifestNumber = "12";
    record.manifestHash = "00ff00ff00ff00ff";
    record.displayName = "7ZKN7J6E"; // Base64 of a UTF-8 name
    record.isReview = true;
    return record;
}

// gameIndex is a JSON number in both files, while version is written only to the install
// information.
Manifest SampleManifest()
{
    Manifest manifest;
    manifest.gameIndex = 42;
    manifest.runFile = "Bin/game.exe";
    manifest.version = "1.2.3";
    return manifest;
}

TEST(InstallStateFiles, GoldenBytesOfBothFiles)
{
    TempFolder folder;
    const QString info = folder.filePath("Common/42/InstallAppInformation.cache");
    const QString state = folder.filePath("Downloads/42.patch.cache");
    ASSERT_TRUE(D7XInstallStateFiles::WriteInstallInformation(info, SampleRecord(), SampleManifest()));
    ASSERT_TRUE(D7XInstallStateFiles::WriteDownloadState(state, SampleRecord(), SampleManifest(), QString()));

    // The download number (12) wins over the installed one (11): as text in the
    // install information, as a number in the download state.
    EXPECT_EQ(folder.readFile(info),
              QByteArray(R"({"cdnUrlRoot":"https://cdn.localhost/game/","displayName":"7ZKN7J6E","gameIndex":42,)"
                         R"("manifestHash":"00ff00ff00ff00ff","manifestNumber":"12","runFile":"Bin/game.exe",)"
                         R"("uniqueID":"42","version":"1.2.3"})"));
    // fileIndex, filePath and isReview appear only in the download state, version only in the
    // install information, and manifestNumber changes from text to number between the two.
    EXPECT_EQ(folder.readFile(state),
              QByteArray(R"({"cdnUrlRoot":"https://cdn.localhost/game/","displayName":"7ZKN7J6E","fileIndex":0,)"
                         R"("filePath":"","gameIndex":42,"isReview":true,"manifestHash":"00ff00ff00ff00ff",)"
                         R"("manifestNumber":12,"runFile":"Bin/game.exe","uniqueID":"42"})"));
}

TEST(InstallStateFiles, ManifestNumberFallsBackAndMissingRunFileIsEmpty)
{
    // An empty download number and "0" both count as absent, so the installed number 11 is written
    // instead: as "11" in the install information and as 11 in the download state.
    for (const char* download : {"", "0"}) {
        Record record = SampleRecord();
        record.downloadManifestNumber = download;
        Manifest manifest = SampleManifest();
        // A cleared runFile is still written, as an empty string, not dropped.
        manifest.runFile.clear();
        const QByteArray info = D7XInstallStateFiles::InstallInformationJson(record, manifest);
        const QByteArray state = D7XInstallStateFiles::DownloadStateJson(record, manifest, QString());
        EXPECT_TRUE(info.contains(R"("manifestNumber":"11")")) << download;
        EXPECT_TRUE(state.contains(R"("manifestNumber":11,)")) << download;
        EXPECT_TRUE(info.contains(R"("runFile":"")")) << download;
    }
}

// Equal input must give equal bytes, so rewriting an unchanged state leaves the file's content the
// same.
TEST(InstallStateFiles, RewritingTheSameStateGivesIdenticalBytes)
{
    TempFolder folder;
    const QString state = folder.filePath("Downloads/42.patch.cache");
    ASSERT_TRUE(D7XInstallStateFiles::WriteDownloadState(state, SampleRecord(), SampleManifest(), QString()));
    const QByteArray first = folder.readFile(state);
    ASSERT_TRUE(D7XInstallStateFiles::WriteDownloadState(state, SampleRecord(), SampleManifest(), QString()));
    EXPECT_EQ(folder.readFile(state), first);
}

TEST(InstallStateFiles, FailedWriteIsReported)
{
    TempFolder folder;
    // A parent that is a file cannot become a folder; a target that is a folder
    // cannot be replaced.
    folder.writeFile("blocker", "x");
    EXPECT_FALSE(D7XInstallStateFiles::WriteDownloadState(folder.filePath("blocker/42.patch.cache"), SampleRecord(),
                                                          SampleManifest(), QString()));
    const QString folderTarget = folder.makeFolder("Common/42/InstallAppInformation.cache");
    EXPECT_FALSE(D7XInstallStateFiles::WriteInstallInformation(folderTarget, SampleRecord(), SampleManifest()));
}

TEST(InstallStateFiles, FailedWriteKeepsTheOldFile)
{
    // Root ignores folder permissions, so the read-only folder below could not make the write
    // fail.
    if (geteuid() == 0)
        GTEST_SKIP() << "root writes into read-only folders";
    TempFolder folder;
    const QString info = folder.writeFile("Common/42/InstallAppInformation.cache", "{\"old\":1}");
    const QString dir = QFileInfo(info).absolutePath();
    // With the folder at 0555 the write must fail; the old file itself stays readable, so its
    // contents can be compared afterwards.
    ASSERT_EQ(chmod(dir.toUtf8().constData(), 0555), 0);
    EXPECT_FALSE(D7XInstallStateFiles::WriteInstallInformation(info, SampleRecord(), SampleManifest()));
    chmod(dir.toUtf8().constData(), 0755);
    EXPECT_EQ(folder.readFile(info), QByteArray("{\"old\":1}"));
}

TEST(InstallStateFiles, ReadTakesKeysOfTheExpectedTypeOnly)
{
    struct Case
    {
        const char* label;
        QByteArray json;
        bool ok;
        std::string number;
        std::string runFile;
        bool review;
    };
    // Every output starts at "keep", so "keep" afterwards means the key was absent or had the
    // wrong type. 12.9 is cut to 12, 1e300 is skipped as too large, and a top-level array or a
    // cut-off file makes Read return false.
    const Case cases[] = {
        {"number", R"({"manifestNumber":1234,"runFile":"a.exe"})", true, "1234", "a.exe", false},
        {"text", R"({"manifestNumber":"1234","isReview":true})", true, "1234", "keep", true},
        {"fraction truncated", R"({"manifestNumber":12.9})", true, "12", "keep", false},
        {"wrong types left alone", R"({"manifestNumber":true,"runFile":5,"isReview":"yes"})", true, "keep", "keep", false},
        {"huge number left alone", R"({"manifestNumber":1e300})", true, "keep", "keep", false},
        {"array", R"([1])", false, "keep", "keep", false},
        {"cut file", R"({"manifestNumber":)", false, "keep", "keep", false},
    };
    for (const Case& c : cases) {
        TempFolder folder;
        const QString path = folder.writeFile("f.cache", c.json);
        std::string cdn = "keep", number = "keep", hash = "keep", runFile = "keep", name = "keep";
        bool review = false;
        EXPECT_EQ(D7XInstallStateFiles::Read(path, cdn, number, hash, runFile, name, review), c.ok) << c.label;
        EXPECT_EQ(number, c.number) << c.label;
        EXPECT_EQ(runFile, c.runFile) << c.label;
        EXPECT_EQ(review, c.review) << c.label;
        // No case holds a cdnUrlRoot key, so cdn must stay untouched every time.
        EXPECT_EQ(cdn, "keep") << c.label;
    }
    std::string s;
    bool b = false;
    // A path that cannot be opened also makes Read return false.
    EXPECT_FALSE(D7XInstallStateFiles::Read("/nonexistent/f.cache", s, s, s, s, s, b));
}

TEST(InstallStateFiles, WrittenFilesReadBack)
{
    TempFolder folder;
    const QString state = folder.filePath("Downloads/42.patch.cache");
    ASSERT_TRUE(D7XInstallStateFiles::WriteDownloadState(state, SampleRecord(), SampleManifest(), QString()));
    std::string cdn, number, hash, runFile, name;
    bool review = false;
    ASSERT_TRUE(D7XInstallStateFiles::Read(state, cdn, number, hash, runFile, name, review));
    EXPECT_EQ(cdn, "https://cdn.localhost/game/");
    // The download state stores manifestNumber as the number 12, and Read hands it back as the
    // text "12".
    EXPECT_EQ(number, "12");
    EXPECT_EQ(hash, "00ff00ff00ff00ff");
    EXPECT_EQ(runFile, "Bin/game.exe");
    EXPECT_EQ(name, "7ZKN7J6E");
    EXPECT_TRUE(review);
}

} // namespace
