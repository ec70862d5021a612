#include "Platform/AtomicFile.h"

#include "tests/support/ChildProcess.h"
#include "tests/support/FileFaults.h"
#include "tests/support/FileSizeLimit.h"
#include "tests/support/TempFolder.h"
#include "tests/support/TestPaths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>

namespace {

using D7XPlatform::AtomicFile::Options;
using D7XPlatform::AtomicFile::WriteAll;
using D7XTest::TempFolder;

using D7XTest::FileSizeLimit;

TEST(AtomicFileTest, ReplacesContentAndAppliesPermissions)
{
    TempFolder folder;
    const QString path = folder.writeFile("data.bin", "old content that is longer");
    Options options;
    options.permissions = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
    ASSERT_TRUE(WriteAll(path, "new", options));
    EXPECT_EQ(folder.readFile("data.bin"), QByteArray("new"));
    struct stat status{};
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0600u);

    ASSERT_TRUE(WriteAll(path, QByteArray()));
    EXPECT_EQ(QFileInfo(path).size(), 0);
}

TEST(AtomicFileTest, FailedWriteKeepsOldFileAndLeavesNoTemporary)
{
    TempFolder folder;
    const QString path = folder.writeFile("UsersCache", "precious");
    // Small data stays in QSaveFile's buffer until the end, large data is
    // written through at once: both must fail.
    for (const qsizetype size : {qsizetype(4 * 1024), qsizetype(64 * 1024)}) {
        QString error;
        {
            FileSizeLimit limit(1024);
            EXPECT_FALSE(WriteAll(path, QByteArray(size, 'x'), &error)) << size;
        }
        EXPECT_FALSE(error.isEmpty()) << size;
    }
    EXPECT_EQ(folder.readFile("UsersCache"), QByteArray("precious"));
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files), QStringList{"UsersCache"});
}

TEST(AtomicFileTest, MissingFolderFailsUnlessAskedToCreateIt)
{
    TempFolder folder;
    const QString path = folder.filePath("a/b/file");
    EXPECT_FALSE(WriteAll(path, "x"));
    Options options;
    options.createParentFolder = true;
    ASSERT_TRUE(WriteAll(path, "x", options));
    EXPECT_EQ(folder.readFile("a/b/file"), QByteArray("x"));
}

// Renamed into place, the new file is what the path names: a folder that then
// fails to sync, twice, is said but does not turn the write into a failure.
TEST(AtomicFileTest, ADurableWriteWhoseFolderFailsToSyncAfterTheRenameHasHappened)
{
    TempFolder folder;
    const QString path = QFileInfo(folder.writeFile("record", "old")).canonicalFilePath();
    for (const int failures : {1, 2}) {
        SCOPED_TRACE(failures);
        D7XTest::FileFault fault;
        fault.syncFails = QFileInfo(path).path();
        fault.syncFailures = failures;
        D7XTest::ChildOptions options;
        options.arguments = QStringList{"durable-write", path, QString("new %1").arg(failures)};
        options.extraEnvironment = fault.Environment();
        const D7XTest::ChildResult run = D7XTest::RunChild(D7XTest::TestProgramDir() + "/PlatformTestHelper", options);
        EXPECT_EQ(run.exitCode, 0) << run.standardError.toStdString();
        EXPECT_EQ(folder.readFile("record"), QString("new %1").arg(failures).toUtf8());
        // Tried once more: only a folder that fails again is left unsynced.
        EXPECT_EQ(run.standardOutput.contains("Input/output error"), failures == 2) << run.standardOutput.toStdString();
        EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files), QStringList{"record"});
    }
}

} // namespace
