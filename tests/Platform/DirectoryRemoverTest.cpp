/*
 * Tests for DirectoryRemover, which deletes a folder tree confined under a base folder. The
 * constructor opens the folder and reports the outcome through opening() and errorText(). Survey
 * then totals the player's files, and RemoveAll deletes every entry, reports each one to a
 * callback and can be stopped by a predicate. The tests check that links are deleted as entries
 * and never followed, that links, files, escaping or relative paths, the base itself and other
 * users' folders are refused, and that missing folders are reported separately.
 * RemoveDirectoryTree is the one-call form, which treats an absent folder as success.
 */
#include "Platform/DirectoryRemover.h"

#include "tests/support/TempFolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace {

using D7XPlatform::DirectoryRemover;

class DirectoryRemoverTest : public ::testing::Test
{
protected:
    // The tree holds regular files of 10, 20 and 30 bytes, a one-byte hidden file, and three
    // links, one of them to a file kept outside the tree.
    void SetUp() override
    {
        m_base = m_root.makeFolder(QStringLiteral("base"));
        m_folder = m_base + QStringLiteral("/Library/Common/game");
        m_root.writeFile(QStringLiteral("base/Library/Common/game/run"), QByteArray(10, 'r'));
        m_root.writeFile(QStringLiteral("base/Library/Common/game/Data/a.pak"), QByteArray(20, 'a'));
        m_root.writeFile(QStringLiteral("base/Library/Common/game/Data/Deep/b.pak"), QByteArray(30, 'b'));
        m_root.writeFile(QStringLiteral("base/Library/Common/game/.hidden"), "h");
        m_outside = m_root.writeFile(QStringLiteral("outside/keep.txt"), "stays");
        // Links inside: one to a folder, one to a file, one dangling.
        QFile::link(m_root.filePath(QStringLiteral("outside")), m_folder + QStringLiteral("/Data/to-folder"));
        QFile::link(m_outside, m_folder + QStringLiteral("/to-file"));
        // Nothing is ever created at "nowhere", so this link stays dangling.
        QFile::link(m_root.filePath(QStringLiteral("nowhere")), m_folder + QStringLiteral("/dangling"));
    }

    D7XTest::TempFolder m_root;
    QString m_base, m_folder, m_outside;
};

TEST_F(DirectoryRemoverTest, RemovesEverythingAndReportsEveryEntryButFollowsNoLink)
{
    // The folder to remove comes first and the confining base second.
    DirectoryRemover remover(m_folder, m_base);
    ASSERT_EQ(remover.opening(), DirectoryRemover::Opening::Opened) << remover.errorText().toStdString();
    // 10 + 20 + 30 = 60. The hidden file and the three links are left out of both totals.
    const DirectoryRemover::Totals totals = remover.Survey();
    EXPECT_EQ(totals.files, 3); // the hidden file and the links are no player's files
    EXPECT_EQ(totals.bytes, 60);

    QStringList reported;
    qint64 regularBytes = 0;
    // The callback runs for every entry, hidden files and links included, and each must report
    // itself deleted.
    ASSERT_TRUE(remover.RemoveAll([&](const DirectoryRemover::FileResult& file) {
        EXPECT_TRUE(file.deleted) << file.path.toStdString();
        reported.append(QDir(m_folder).relativeFilePath(file.path));
        if (file.regular && !file.hidden)
            regularBytes += file.size;
    }));
    reported.sort();
    // The links appear as entries of their own, and nothing from the outside folder is listed,
    // which shows to-folder was not followed.
    EXPECT_EQ(reported, (QStringList{QStringLiteral(".hidden"), QStringLiteral("Data/Deep/b.pak"),
                                     QStringLiteral("Data/a.pak"), QStringLiteral("Data/to-folder"),
                                     QStringLiteral("dangling"), QStringLiteral("run"), QStringLiteral("to-file")}));
    // The sizes of the visible regular files match the Survey totals.
    EXPECT_EQ(regularBytes, 60);
    EXPECT_FALSE(QFileInfo::exists(m_folder));
    // Only the target folder goes; its parent stays.
    EXPECT_TRUE(QFileInfo::exists(m_base + QStringLiteral("/Library/Common")));
    EXPECT_TRUE(QFileInfo::exists(m_outside));
}

TEST_F(DirectoryRemoverTest, RefusesLinksOnTheWayAndPathsOutsideItsConfinement)
{
    const QString outsideFolder = m_root.filePath(QStringLiteral("outside"));
    // One link sits in place of a folder, and another link lies on the path to an otherwise real
    // folder.
    QFile::link(outsideFolder, m_base + QStringLiteral("/Library/Common/linked"));
    QFile::link(m_base + QStringLiteral("/Library/Common"), m_base + QStringLiteral("/LinkedCommon"));
    m_root.writeFile(QStringLiteral("base/Library/Common/plain-file"), "x");
    struct Case
    {
        const char* name;
        QString folder;
        QString confinedUnder;
        DirectoryRemover::Opening expected;
    };
    // Links, a plain file, a path escaping by "..", the base itself and a relative path are
    // refused. Missing folders, at the end or on the way, give NotFound instead.
    const std::vector<Case> cases = {
        {"the folder is a link", m_base + QStringLiteral("/Library/Common/linked"), m_base,
         DirectoryRemover::Opening::Refused},
        {"a folder on the way is a link", m_base + QStringLiteral("/LinkedCommon/game"), m_base,
         DirectoryRemover::Opening::Refused},
        {"a file, not a folder", m_base + QStringLiteral("/Library/Common/plain-file"), m_base,
         DirectoryRemover::Opening::Refused},
        {"climbs out", m_base + QStringLiteral("/Library/../../outside"), m_base, DirectoryRemover::Opening::Refused},
        {"the confinement itself", m_base, m_base, DirectoryRemover::Opening::Refused},
        {"relative", QStringLiteral("Library/Common/game"), m_base, DirectoryRemover::Opening::Refused},
        {"missing", m_base + QStringLiteral("/Library/Common/absent"), m_base, DirectoryRemover::Opening::NotFound},
        {"missing on the way", m_base + QStringLiteral("/Nothing/Common/absent"), m_base,
         DirectoryRemover::Opening::NotFound},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DirectoryRemover remover(c.folder, c.confinedUnder);
        EXPECT_EQ(remover.opening(), c.expected);
        // RemoveAll does nothing unless opening succeeded.
        EXPECT_FALSE(remover.RemoveAll());
    }
    EXPECT_TRUE(QFileInfo::exists(m_outside));
    EXPECT_TRUE(QFileInfo::exists(m_folder + QStringLiteral("/run")));
    // Nothing there is no error for a caller that only wants the folder gone.
    EXPECT_TRUE(D7XPlatform::RemoveDirectoryTree(m_base + QStringLiteral("/Library/Common/absent"), m_base));
    // A refusal is still an error for RemoveDirectoryTree, and its text names the link.
    QString error;
    EXPECT_FALSE(D7XPlatform::RemoveDirectoryTree(m_base + QStringLiteral("/Library/Common/linked"), m_base, &error));
    EXPECT_TRUE(error.contains(QStringLiteral("link"))) << error.toStdString();
}

TEST_F(DirectoryRemoverTest, AnotherUsersFolderIsRefused)
{
    // Only root can give the folder to another user.
    if (::geteuid() != 0)
        GTEST_SKIP() << "making a folder of another user needs root";
    ASSERT_EQ(::chown(QFile::encodeName(m_folder).constData(), 65534, 65534), 0);
    DirectoryRemover remover(m_folder, m_base);
    EXPECT_EQ(remover.opening(), DirectoryRemover::Opening::Refused);
    EXPECT_TRUE(remover.errorText().contains(QStringLiteral("another user")));
    EXPECT_FALSE(remover.RemoveAll());
    EXPECT_TRUE(QFileInfo::exists(m_folder + QStringLiteral("/run")));
}

TEST_F(DirectoryRemoverTest, StopEndsTheWalkAndKeepsTheFolder)
{
    DirectoryRemover remover(m_folder, m_base);
    int seen = 0;
    // The stop predicate turns true after the first reported entry. RemoveAll then returns false
    // after exactly one callback, and the folder remains.
    EXPECT_FALSE(remover.RemoveAll([&](const DirectoryRemover::FileResult&) { ++seen; }, [&] { return seen >= 1; }));
    EXPECT_EQ(seen, 1);
    EXPECT_TRUE(QFileInfo::exists(m_folder));
}

} // namespace
