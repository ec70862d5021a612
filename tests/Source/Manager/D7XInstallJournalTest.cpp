// The install journal's own rules: what it reads back as a journal, and the
// names of what a stopped write of it leaves.
#include "Source/Manager/D7XInstallJournal.h"

#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

namespace {

// `text` read back as a journal file of `folder`.
std::optional<D7XInstallJournal> ReadText(const D7XTest::TempFolder& folder, const QByteArray& text, QString* error)
{
    return D7XInstallJournal::Read(folder.writeFile("game~journal", text), error);
}

// `journal` written into `folder` and read back.
std::optional<D7XInstallJournal> WrittenAndRead(const D7XTest::TempFolder& folder, const D7XInstallJournal& journal)
{
    QString error;
    EXPECT_TRUE(journal.Write(folder.filePath("game~journal"), &error)) << error.toStdString();
    const std::optional<D7XInstallJournal> read = D7XInstallJournal::Read(folder.filePath("game~journal"), &error);
    EXPECT_TRUE(read.has_value()) << error.toStdString();
    return read;
}

TEST(InstallJournalTest, ASizeIsReadOnlyAsAWholeByteCount)
{
    struct Case
    {
        const char* size; // as the journal's text has it
        qint64 read;      // -1: the journal is not readable
    };
    const Case cases[] = {
        {"1000", 1000},
        {"0", 0},
        {"9007199254740993", 9007199254740993}, // past a double's exact integers
        {"9223372036854775807", 9223372036854775807},
        {"1e3", 1000}, // the same number, another spelling
        {"1.5", -1},
        {"1e300", -1},
        {"9223372036854775808", -1},
        {"-1", -1},
        {"\"1000\"", -1},
        {"null", -1},
    };
    D7XTest::TempFolder folder;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        QString error;
        const std::optional<D7XInstallJournal> journal = ReadText(
            folder, QByteArray("{\"install\":\"/games/game\",\"freshInstall\":false,\"place\":[{\"path\":"
                               "\"data/0.pak\",\"size\":")
                        + c.size + ",\"replaces\":true}],\"remove\":[],\"completed\":false}",
            &error);
        if (c.read < 0) {
            EXPECT_FALSE(journal.has_value());
            EXPECT_FALSE(error.isEmpty());
            continue;
        }
        ASSERT_TRUE(journal.has_value()) << error.toStdString();
        ASSERT_EQ(journal->placements.size(), 1u);
        EXPECT_EQ(journal->placements.front().size, c.read);
    }
}

TEST(InstallJournalTest, ASizeIsWrittenExactly)
{
    D7XTest::TempFolder folder;
    D7XInstallJournal journal;
    journal.install = folder.path();
    journal.placements.push_back({QStringLiteral("big.pak"), 9007199254740993, false});
    const std::optional<D7XInstallJournal> read = WrittenAndRead(folder, journal);
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(read->placements.front().size, 9007199254740993);
}

// A journal of the previous program has no mark of a failed change: it reads
// as one its files settle, as it did.
TEST(InstallJournalTest, AFailedChangeIsReadFromItsMarkAndAJournalWithoutOneAsBefore)
{
    struct Case
    {
        const char* mark; // what follows "completed":false in the journal's text
        int undoing;      // -1: the journal is not readable
    };
    const Case cases[] = {
        {"", 0},
        {",\"undoing\":false", 0},
        {",\"undoing\":true", 1},
        {",\"undoing\":1", -1},
        {",\"undoing\":null", -1},
        {",\"undoing\":\"true\"", -1},
    };
    D7XTest::TempFolder folder;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mark);
        QString error;
        const std::optional<D7XInstallJournal> journal = ReadText(
            folder,
            QByteArray("{\"install\":\"/games/game\",\"freshInstall\":false,\"place\":[],\"remove\":[],\"completed\":false")
                + c.mark + "}",
            &error);
        if (c.undoing < 0) {
            EXPECT_FALSE(journal.has_value());
            continue;
        }
        ASSERT_TRUE(journal.has_value()) << error.toStdString();
        EXPECT_EQ(journal->undoing, c.undoing == 1);
        EXPECT_FALSE(journal->completed);
    }

    D7XInstallJournal failed;
    failed.install = folder.path();
    failed.undoing = true;
    const std::optional<D7XInstallJournal> read = WrittenAndRead(folder, failed);
    ASSERT_TRUE(read.has_value());
    EXPECT_TRUE(read->undoing);
}

TEST(InstallJournalTest, OnlyAJournalsTemporaryNameIsALeftoverOfItsWrite)
{
    struct Case
    {
        const char* path;
        const char* journal; // empty: no leftover
    };
    const Case cases[] = {
        {"/d/game~journal.Ab3dE9", "/d/game~journal"},
        {"/d/game~journal.000000", "/d/game~journal"},
        {"/d/game~journal", ""},
        {"/d/game~journal.unreadable-20240101T000000000", ""},
        {"/d/game~journal.Ab3dE", ""},
        {"/d/game~journal.Ab3dE9x", ""},
        {"/d/game~journal.Ab-dE9", ""},
        {"/d/game~previous.Ab3dE9", ""},
        {"/d/~journal.Ab3dE9", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(D7XInstallJournal::JournalOfLeftover(c.path).toStdString(), c.journal) << c.path;
}

} // namespace
