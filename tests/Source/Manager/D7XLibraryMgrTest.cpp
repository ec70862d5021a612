/*
 * Checks the library manager using two temporary folders that stand in for drives C and D through
 * the D7X_FAKE_VOLUMES variable. Each test sets that variable before taking the singleton and
 * clears it after destroying the singleton. The tests cover drive listing and path naming,
 * creating and repairing the Caches/Common/Downloads tree, and refusing drives whose folders
 * others control. They also cover the scan that builds game records from info and patch cache
 * files and removes leftovers, manifest cache pruning and lookup, the cache file name parser, and
 * four threads calling the manager at once.
 */
#include "Source/Manager/D7XLibraryMgr.h"

#include "Source/D7XAppDownloader.h"

#include "tests/support/TempFolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <thread>
#include <vector>

namespace {

using D7XTest::TempFolder;
using Record = D7XLibraryMgr::GameInstallInfo;

// Builds an install info document with manifestNumber spliced in raw, so a caller passes "\"7\""
// for a JSON string or "1234" for a bare number. The scan test reads both back as the strings "7"
// and "1234". The other fields are fixed, and the scan test expects them back unchanged.
QByteArray InfoJson(const char* number, const char* runFile = "Bin/game.exe")
{
    return QByteArray(R"({"cdnUrlRoot":"https://cdn.localhost/g/","displayName":"TmFtZQ==","gameIndex":1,)"
                      R"("manifestHash":"00000000000000ff","manifestNumber":)") +
           number + R"(,"runFile":")" + runFile + R"("})";
}

// Two fake drives, C (the home volume) and D, as temporary folders.
class LibraryTest : public ::testing::Test
{
protected:
    // The folders and the variable are in place before GetInstance is called; the variable lists c
    // as the home volume, then d after a semicolon, and the drive list test expects them as C:/
    // and D:/ in that order.
    void SetUp() override
    {
        QDir().mkpath(c());
        QDir().mkpath(d());
        qputenv("D7X_FAKE_VOLUMES", (c() + ",home;" + d()).toUtf8());
        m_library = D7XLibraryMgr::GetInstance();
    }
    // DestroyInstance runs in every teardown, so no manager outlives the temporary folders of the
    // test that used it, and the next SetUp starts from GetInstance again.
    void TearDown() override
    {
        D7XLibraryMgr::DestroyInstance();
        qunsetenv("D7X_FAKE_VOLUMES");
    }

    QString c() const { return m_folder.filePath("c"); }
    QString d() const { return m_folder.filePath("d"); }
    // Takes an absolute path inside the temporary folder and hands TempFolder the same path made
    // relative to its root, so paths built from lib(c()) or lib(d()) can be passed as they are.
    QString write(const QString& path, const QByteArray& content) const
    {
        return m_folder.writeFile(QDir(m_folder.path()).relativeFilePath(path), content);
    }
    // The real folder behind a fake drive's library; the manager itself names the same place by
    // drive letter, for example D:/DrevixLibrary.
    QString lib(const QString& drive) const { return drive + "/DrevixLibrary"; }
    // Linear search by uniqueID returning a pointer into the given vector, so the result is valid
    // only while that vector lives; nullptr when no record matches.
    static const Record* find(const std::vector<Record>& records, const std::string& id)
    {
        for (const Record& r : records)
            if (r.uniqueID == id)
                return &r;
        return nullptr;
    }

    TempFolder m_folder;
    D7XLibraryMgr* m_library = nullptr;
};

// Drive letters are accepted as "d", "D:\\whatever" or "C:/", and the three subfolders are
// expected on both drives even though the test never calls CreateDrive.
TEST_F(LibraryTest, DriveListAndPathsFollowTheVolumes)
{
    EXPECT_EQ(m_library->GetDriveList(), (std::vector<std::string>{"C:/", "D:/"}));
    EXPECT_EQ(m_library->GetCachesPath("d"), "D:/DrevixLibrary/Caches");
    EXPECT_EQ(m_library->GetCommonPath("D:\\whatever"), "D:/DrevixLibrary/Common");
    EXPECT_EQ(m_library->GetDownloadsPath("C:/"), "C:/DrevixLibrary/Downloads");
    for (const char* sub : {"Caches", "Common", "Downloads"}) {
        EXPECT_TRUE(QFileInfo(lib(d()) + "/" + sub).isDir()) << sub;
        EXPECT_TRUE(QFileInfo(lib(c()) + "/" + sub).isDir()) << sub;
    }
    // A drive the machine does not have is not made anywhere, but its path is
    // still named; a drive that is not a letter has no path.
    EXPECT_FALSE(m_library->CreateDrive("Q"));
    // Q is not a fake volume, yet its path is still formatted; only input that is not a drive
    // letter, such as "" or "../x", gives an empty string.
    EXPECT_EQ(m_library->GetCachesPath("Q"), "Q:/DrevixLibrary/Caches");
    EXPECT_EQ(m_library->GetCachesPath(""), "");
    EXPECT_EQ(m_library->GetCachesPath("../x"), "");
    EXPECT_FALSE(m_library->CreateDrive(""));
}

// Expects true from the first call, false from a repeat spelled "D:/", and false from a call that
// has to recreate a removed Caches, which is still on disk afterwards.
TEST_F(LibraryTest, CreateDriveMakesTheTreeOnceAndRepairsMissingFolders)
{
    EXPECT_TRUE(m_library->CreateDrive("d"));
    EXPECT_FALSE(m_library->CreateDrive("D:/"));
    ASSERT_TRUE(QDir(lib(d()) + "/Caches").removeRecursively());
    EXPECT_FALSE(m_library->CreateDrive("D"));
    EXPECT_TRUE(QFileInfo(lib(d()) + "/Caches").isDir());
}

// The launcher makes its library folders the player's alone; a drive whose
// library folders another user owns, or others may write to, is not used: not
// listed, not made, not scanned (so nothing in it is deleted).
TEST_F(LibraryTest, LibraryFoldersOthersControlMakeTheDriveUnusable)
{
    ASSERT_TRUE(m_library->CreateDrive("D"));
    // The mask 0x0077 selects the group and other permission bits, so every library folder must
    // carry owner bits only.
    for (const QString& folder : {lib(d()), lib(d()) + "/Caches", lib(d()) + "/Common", lib(d()) + "/Downloads"})
        EXPECT_EQ(QFileInfo(folder).permissions() & 0x0077, 0) << folder.toStdString();

    // Each case names the folder it spoils, an action that reports whether the spoiling worked,
    // and whether only root can perform it.
    struct Case
    {
        const char* name;
        QString folder;
        std::function<bool(const QString&)> spoil;
        bool needsRoot;
    };
    // A real folder outside the library, the target of the Downloads link case.
    const QString other = m_folder.makeFolder("elsewhere");
    const std::vector<Case> cases = {
        {"library writable by the group", lib(d()), [](const QString& f) { return ::chmod(QFile::encodeName(f).constData(), 0770) == 0; }, false},
        {"Common writable by all", lib(d()) + "/Common", [](const QString& f) { return ::chmod(QFile::encodeName(f).constData(), 0777) == 0; }, false},
        {"Downloads a link", lib(d()) + "/Downloads",
         [&](const QString& f) { return QDir(f).removeRecursively() && QFile::link(other, f); }, false},
        {"Caches another user's", lib(d()) + "/Caches",
         [](const QString& f) { return ::chown(QFile::encodeName(f).constData(), 65534, 65534) == 0; }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.needsRoot && ::geteuid() != 0)
            continue; // only root can give a folder away
        // A cancelled download the scan would otherwise delete.
        write(lib(d()) + "/Downloads/left.over/file", "x");
        // Once the folder is spoiled, D must drop out of the drive list, CreateDrive must refuse
        // it, and the scan must leave the planted leftover in place.
        ASSERT_TRUE(c.spoil(c.folder));
        EXPECT_EQ(m_library->GetDriveList(), (std::vector<std::string>{"C:/"}));
        EXPECT_FALSE(m_library->CreateDrive("D"));
        m_library->ScanAllDrives();
        // In the link case the spoiling step already deleted the real Downloads folder together
        // with the leftover, so there is nothing to look for.
        if (!QFileInfo(lib(d()) + "/Downloads").isSymLink()) {
            EXPECT_TRUE(QFileInfo::exists(lib(d()) + "/Downloads/left.over/file"));
        }

        // Mended, the drive is back.
        ASSERT_TRUE(QFile::remove(c.folder) || QDir(c.folder).removeRecursively());
        ::chmod(QFile::encodeName(lib(d())).constData(), 0700);
        // Mending removes the spoiled link or folder and resets the library to 0700. The or
        // accepts either a true return from the rebuild or the folder being present, since
        // repairing a missing folder may return false. D must then be listed again before the next
        // case plants its leftover.
        EXPECT_TRUE(m_library->CreateDrive("D") || QFileInfo(c.folder).isDir());
        EXPECT_EQ(m_library->GetDriveList(), (std::vector<std::string>{"C:/", "D:/"}));
    }
}

// The scan is expected to report three records: g2 from its patch cache and half download, g1 from
// C only, and g4 from its installed info plus a review patch. It also deletes the orphan staging
// folder and the empty game folder, and keeps g5's files and the junk-named folder without listing
// either.
TEST_F(LibraryTest, ScanOverTwoDrivesFindsGamesAndTidiesLeftovers)
{
    // C: an installed game, a half download, an orphan staging folder, an empty
    // game folder, a finished build whose finalisation is under way.
    write(lib(c()) + "/Common/g1/InstallAppInformation.cache", InfoJson("\"7\""));
    write(lib(c()) + "/Common/g1/Bin/game.exe", "x");
    write(lib(c()) + "/Downloads/g2/part.bin", "x");
    write(lib(c()) + "/Downloads/g2.patch.cache", InfoJson("1234") + "");
    write(lib(c()) + "/Downloads/orphan/part.bin", "x");
    QDir().mkpath(lib(c()) + "/Common/empty");
    write(lib(c()) + "/Downloads/g5/InstallAppInformation.cache", InfoJson("\"3\""));
    write(lib(c()) + "/Downloads/g5/Bin/game.exe", "x");
    QDir().mkpath(lib(c()) + "/Caches");
    // D: the same game g1 again (C wins), an update in progress of g4.
    write(lib(d()) + "/Common/g1/InstallAppInformation.cache", InfoJson("\"9\""));
    write(lib(d()) + "/Common/g4/InstallAppInformation.cache", InfoJson("\"11\""));
    // A patch cache with only manifestNumber and isReview is enough; the bare number 12 comes back
    // as the string "12".
    write(lib(d()) + "/Downloads/g4.patch.cache", QByteArray(R"({"manifestNumber":12,"isReview":true})"));
    QDir().mkpath(lib(d()) + "/Downloads/g4");
    // Junk that is not a game id is neither listed nor deleted.
    QDir().mkpath(lib(c()) + "/Downloads/not an id");

    ASSERT_TRUE(m_library->ScanAllDrives());

    EXPECT_FALSE(QFileInfo::exists(lib(c()) + "/Downloads/orphan"));
    EXPECT_FALSE(QFileInfo::exists(lib(c()) + "/Common/empty"));
    EXPECT_TRUE(QFileInfo::exists(lib(c()) + "/Downloads/g5/Bin/game.exe"));
    // The duplicate g1 on D is left out of the records but its files are not deleted.
    EXPECT_TRUE(QFileInfo::exists(lib(d()) + "/Common/g1/InstallAppInformation.cache"));
    EXPECT_TRUE(QFileInfo::exists(lib(c()) + "/Downloads/not an id"));

    const std::vector<Record> all = m_library->GetAllGames();
    ASSERT_EQ(all.size(), 3u);
    // Drive order, and on each drive the pending downloads first.
    EXPECT_EQ(all[0].uniqueID, "g2");
    EXPECT_EQ(all[1].uniqueID, "g1");
    EXPECT_EQ(all[2].uniqueID, "g4");

    // An installed record has no download path, and its manifest path is
    // Caches/<id>.<manifestNumber>.manifest on the same drive: g1 with number 7 gives
    // C:/DrevixLibrary/Caches/g1.7.manifest.
    const Record& g1 = all[1];
    EXPECT_TRUE(g1.isInstalled);
    EXPECT_FALSE(g1.isDownloadPending);
    EXPECT_EQ(g1.manifestNumber, "7");
    EXPECT_EQ(g1.installPath, "C:/DrevixLibrary/Common/g1");
    EXPECT_EQ(g1.downloadPath, "");
    EXPECT_EQ(g1.stateFilePath, "C:/DrevixLibrary/Common/g1/InstallAppInformation.cache");
    EXPECT_EQ(g1.manifestPath, "C:/DrevixLibrary/Caches/g1.7.manifest");
    EXPECT_EQ(g1.runFilePath, "C:/DrevixLibrary/Common/g1/Bin/game.exe");
    EXPECT_EQ(g1.cdnUrlRoot, "https://cdn.localhost/g/");
    EXPECT_EQ(g1.displayName, "TmFtZQ==");
    EXPECT_EQ(g1.manifestHash, "00000000000000ff");

    // A pending-only record holds the patch cache number as downloadManifestNumber, leaves
    // manifestNumber empty, builds its manifest path from 1234, and still names the Common folder
    // it will install into.
    const Record& g2 = all[0];
    EXPECT_TRUE(g2.isDownloadPending);
    EXPECT_FALSE(g2.isInstalled);
    EXPECT_EQ(g2.downloadManifestNumber, "1234");
    EXPECT_EQ(g2.manifestNumber, "");
    EXPECT_EQ(g2.downloadPath, "C:/DrevixLibrary/Downloads/g2");
    EXPECT_EQ(g2.stateFilePath, "C:/DrevixLibrary/Downloads/g2.patch.cache");
    EXPECT_EQ(g2.manifestPath, "C:/DrevixLibrary/Caches/g2.1234.manifest");
    EXPECT_EQ(g2.installPath, "C:/DrevixLibrary/Common/g2");

    // With both numbers set, ManifestNumberToInstall returns the download's 12 rather than the
    // installed 11.
    const Record& g4 = all[2];
    EXPECT_TRUE(g4.isInstalled);
    EXPECT_TRUE(g4.isDownloadPending);
    EXPECT_TRUE(g4.isReview);
    EXPECT_EQ(g4.manifestNumber, "11");
    EXPECT_EQ(g4.downloadManifestNumber, "12");
    EXPECT_EQ(g4.ManifestNumberToInstall(), "12");

    // g4 is both installed and pending, so three records give two installed (g1, g4) and two
    // pending (g2, g4).
    const auto installed = m_library->GetInstalledGames();
    const auto pending = m_library->GetPendingDownloads();
    EXPECT_EQ(installed.size(), 2u);
    EXPECT_NE(find(installed, "g4"), nullptr);
    EXPECT_EQ(pending.size(), 2u);
    EXPECT_EQ(find(pending, "g1"), nullptr);

    // A drive without a library tree adds nothing; removing a game's files
    // removes it at the next scan.
    ASSERT_TRUE(QDir(lib(d())).removeRecursively());
    ASSERT_TRUE(m_library->ScanAllDrives());
    // Only g2 and g1 from C remain once D's tree is gone.
    EXPECT_EQ(m_library->GetAllGames().size(), 2u);
}

// LocalPath maps the drive-letter paths stored in a record back to the fake volume folders,
// accepts backslashes, and returns empty for a letter with no volume.
TEST_F(LibraryTest, RecordPathsLeadTheEngineToTheDrivesFolders)
{
    write(lib(d()) + "/Downloads/g2.patch.cache", InfoJson("5"));
    QDir().mkpath(lib(d()) + "/Downloads/g2");
    ASSERT_TRUE(m_library->ScanAllDrives());
    const std::vector<Record> pending = m_library->GetPendingDownloads();
    ASSERT_EQ(pending.size(), 1u);
    using D7XL::D7XAppDownloader;
    EXPECT_EQ(D7XAppDownloader::LocalPath(pending[0].downloadPath), lib(d()) + "/Downloads/g2");
    EXPECT_EQ(D7XAppDownloader::LocalPath(pending[0].stateFilePath), lib(d()) + "/Downloads/g2.patch.cache");
    EXPECT_EQ(D7XAppDownloader::LocalPath(pending[0].manifestPath), lib(d()) + "/Caches/g2.5.manifest");
    EXPECT_EQ(D7XAppDownloader::LocalPath("C:\\DrevixLibrary\\Common\\g2"), lib(c()) + "/Common/g2");
    // No drive Q: nothing to write to, rather than a folder named "Q:".
    EXPECT_EQ(D7XAppDownloader::LocalPath("Q:/DrevixLibrary/Common/g2"), "");
}

// Of g's five manifests, only numbers 3 to 5 survive. Names the parser rejects, such as
// odd.x.manifest, other files, and a game with a single manifest are all left alone.
TEST_F(LibraryTest, ScanKeepsTheThreeNewestManifestsOfEachGame)
{
    for (int n = 1; n <= 5; ++n)
        write(lib(c()) + QStringLiteral("/Caches/g.%1.manifest").arg(n), "{}");
    write(lib(c()) + "/Caches/other.10.manifest", "{}");
    write(lib(c()) + "/Caches/odd.x.manifest", "{}");
    write(lib(c()) + "/Caches/notes.txt", "{}");
    ASSERT_TRUE(m_library->ScanAllDrives());
    const QStringList left = QDir(lib(c()) + "/Caches").entryList(QDir::Files, QDir::Name);
    EXPECT_EQ(left, QStringList({"g.3.manifest", "g.4.manifest", "g.5.manifest", "notes.txt", "odd.x.manifest",
                                 "other.10.manifest"}));
}

// FindNewCachedManifest compares the Caches folders with what the last ScanAllDrives saw and
// returns only a manifest of the asked game that is newer. Right after the scan, both g and h get
// empty.
TEST_F(LibraryTest, NewCachedManifestIsOnlyEverTheAskingGames)
{
    write(lib(c()) + "/Caches/g.5.manifest", "{}");
    write(lib(d()) + "/Caches/h.2.manifest", "{}");
    ASSERT_TRUE(m_library->ScanAllDrives());
    EXPECT_EQ(m_library->FindNewCachedManifest("g"), "");
    EXPECT_EQ(m_library->FindNewCachedManifest("h"), "");

    // Another game's download brings a manifest: it is not g's.
    write(lib(c()) + "/Caches/h.3.manifest", "{}");
    write(lib(d()) + "/Caches/k.1.manifest", "{}");
    EXPECT_EQ(m_library->FindNewCachedManifest("g"), "");
    // h is listed on C now (C comes first), newer than anything h had on C.
    EXPECT_EQ(m_library->FindNewCachedManifest("h"), "C:/DrevixLibrary/Caches/h.3.manifest");
    // A game with no manifest at the last scan: any number counts as new.
    EXPECT_EQ(m_library->FindNewCachedManifest("k"), "D:/DrevixLibrary/Caches/k.1.manifest");

    write(lib(c()) + "/Caches/g.6.manifest", "{}");
    // g.6 is newer than the scanned g.5, so it is returned; an empty id and one with a path part
    // give nothing.
    EXPECT_EQ(m_library->FindNewCachedManifest("g"), "C:/DrevixLibrary/Caches/g.6.manifest");
    EXPECT_EQ(m_library->FindNewCachedManifest(""), "");
    EXPECT_EQ(m_library->FindNewCachedManifest("../g"), "");

    // A full scan takes the new state as the reference.
    ASSERT_TRUE(m_library->ScanAllDrives());
    EXPECT_EQ(m_library->FindNewCachedManifest("g"), "");
}

// Reads Caches/<id>.<number>.manifest on the given drive, whose letter may be in either case, and
// returns runFile only when it is a string in a JSON object. A missing file, a numeric runFile, a
// top-level array and a climbing id all give empty.
TEST_F(LibraryTest, RunFileComesFromTheCachedManifest)
{
    write(lib(d()) + "/Caches/g.5.manifest", R"({"runFile":"Bin/run.exe"})");
    write(lib(d()) + "/Caches/h.5.manifest", R"({"runFile":7})");
    write(lib(d()) + "/Caches/i.5.manifest", R"([1])");
    EXPECT_EQ(m_library->ReadRunFileFromManifest("g", 5, "d"), "Bin/run.exe");
    EXPECT_EQ(m_library->ReadRunFileFromManifest("g", 6, "D"), "");
    EXPECT_EQ(m_library->ReadRunFileFromManifest("h", 5, "D"), "");
    EXPECT_EQ(m_library->ReadRunFileFromManifest("i", 5, "D"), "");
    EXPECT_EQ(m_library->ReadRunFileFromManifest("../Caches/g", 5, "D"), "");
    EXPECT_FALSE(QFileInfo::exists(lib(c()))); // creates nothing
}

// Four threads make twenty calls each, and (t + i) % 4 picks the call, so every thread cycles
// through all four calls from a different start. The test passes only if every join returns, and a
// final scan then still finds the one installed game.
TEST_F(LibraryTest, ConcurrentScansAndQueriesNeverTakeTheLockTwice)
{
    write(lib(c()) + "/Common/g1/InstallAppInformation.cache", InfoJson("\"7\""));
    write(lib(c()) + "/Common/g1/Bin/game.exe", "x");
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([this, t] {
            for (int i = 0; i < 20; ++i) {
                switch ((t + i) % 4) {
                case 0: m_library->ScanAllDrives(); break;
                case 1: m_library->FindNewCachedManifest("g1"); break;
                case 2: m_library->GetCachesPath("D"); break;
                default: m_library->GetAllGames(); break;
                }
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    m_library->ScanAllDrives();
    EXPECT_EQ(m_library->GetInstalledGames().size(), 1u);
}

// Splits <key>.<number>.manifest after dropping any folder part written with either slash. The
// number must be non-negative digits that fit in int, so 2147483647 passes and 2147483648 fails.
// Keys such as empty, "a b" or ".." are refused.
TEST(LibraryCacheFileName, OneParserForEveryCaller)
{
    struct Case
    {
        const char* name;
        bool ok;
        const char* key;
        int number;
    };
    const Case cases[] = {
        {"a.b.c.7.manifest", true, "a.b.c", 7},
        {"C:\\DrevixLibrary\\Caches\\g.12.manifest", true, "g", 12},
        {"C:/DrevixLibrary/Caches/g.0.manifest", true, "g", 0},
        {"g.2147483647.manifest", true, "g", 2147483647},
        {"g.2147483648.manifest", false, "", 0},
        {"g.-1.manifest", false, "", 0},
        {"g.5x.manifest", false, "", 0},
        {"g..manifest", false, "", 0},
        {".5.manifest", false, "", 0},
        {"g.manifest", false, "", 0},
        {"g.5.manifest.bak", false, "", 0},
        {".manifest", false, "", 0},
        {"a b.5.manifest", false, "", 0},
        {"...5.manifest", false, "", 0},
    };
    for (const Case& c : cases) {
        // Sentinel values show whether a failed parse wrote to the outputs; only key is checked on
        // failure.
        std::string key = "untouched";
        int number = -7;
        EXPECT_EQ(D7XLibraryMgr::ParseCacheFileName(c.name, key, number), c.ok) << c.name;
        if (c.ok) {
            EXPECT_EQ(key, c.key) << c.name;
            EXPECT_EQ(number, c.number) << c.name;
        } else {
            EXPECT_EQ(key, "untouched") << c.name;
        }
    }
}

} // namespace
