#include "Platform/AtomicFile.h"

#include "tests/support/FileSizeLimit.h"
#include "tests/support/TempFolder.h"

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

} // namespace
