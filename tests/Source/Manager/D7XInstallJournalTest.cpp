// The install journal's own rules: the names of what a stopped write of it leaves.
#include "Source/Manager/D7XInstallJournal.h"

#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

namespace {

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
