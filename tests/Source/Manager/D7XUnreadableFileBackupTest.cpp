#include "Source/Manager/D7XUnreadableFileBackup.h"

#include "tests/support/TempFolder.h"

#include <QFileInfo>

#include <gtest/gtest.h>

namespace {

using D7XTest::TempFolder;
using D7XUnreadableFileBackup::CopyPath;
using D7XUnreadableFileBackup::Keep;
using D7XUnreadableFileBackup::kMaxCopies;

QByteArray Unreadable(int number)
{
    return "unreadable file " + QByteArray::number(number);
}

// Each unreadable file that differs from the kept ones takes the next slot;
// once every slot is taken, the newest still is kept and the oldest gives way,
// the slots staying in order, oldest first.
TEST(UnreadableFileBackupTest, FullSlotsKeepTheNewestAndDropTheOldest)
{
    TempFolder folder;
    const QString file = folder.filePath(QStringLiteral("UsersCache"));
    const D7XPlatform::AtomicFile::Options options;
    for (int number = 1; number <= kMaxCopies; ++number) {
        folder.writeFile(QStringLiteral("UsersCache"), Unreadable(number));
        EXPECT_EQ(Keep(file, options), CopyPath(file, number));
    }
    // Bytes kept already are not kept again, even with every slot taken.
    folder.writeFile(QStringLiteral("UsersCache"), Unreadable(3));
    EXPECT_EQ(Keep(file, options), CopyPath(file, 3));

    for (const int newest : {kMaxCopies + 1, kMaxCopies + 2}) {
        folder.writeFile(QStringLiteral("UsersCache"), Unreadable(newest));
        EXPECT_EQ(Keep(file, options), CopyPath(file, kMaxCopies)) << newest;
    }
    for (int slot = 1; slot <= kMaxCopies; ++slot)
        EXPECT_EQ(folder.readFile(QFileInfo(CopyPath(file, slot)).fileName()), Unreadable(slot + 2)) << slot;
    EXPECT_FALSE(QFileInfo::exists(CopyPath(file, kMaxCopies + 1)));
    EXPECT_FALSE(QFileInfo::exists(file + QStringLiteral(".bak.new")));
}

} // namespace
