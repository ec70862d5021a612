// The free-space decision of a download request and the queue order after a stop.
#include "Source/Manager/D7XDownloadQueueRules.h"

#include <gtest/gtest.h>

namespace {

using Record = nsTagD7XDownloadMgr::stTag_GameInstallInfo;

TEST(DownloadQueueRulesTest, RoomOnTheNamedDrive)
{
    // Only the first value of each pair decides the cases below: D's 5000 admits a size of 5000
    // but not 5001, and C's 100 turns down 5000.
    const D7XUtils::DriveSpaceMap drives{{"C:/", {100, 1000}}, {"D:/", {5000, 9000}}};
    struct Case
    {
        const char* drive;
        const char* size;
        bool room;
    };
    const Case cases[] = {
        {"D", "5000", true},  // equal to the free space is enough
        {"D", " 4999 ", true},
        {"D", "5001", false},
        {"C", "5000", false},
        {"d", "1", false},    // the letter is compared exactly
        {"D:", "1", false},   // one letter only
        {"E", "1", false},    // not an installable drive
        {"D", "12abc", false},
        {"D", "", false},
    };
    for (const Case& c : cases) {
        // Labels any failure with its case, since every case fails at the same expectation line.
        SCOPED_TRACE(std::string(c.drive) + " " + c.size);
        EXPECT_EQ(D7XDownloadQueueRules::HasRoomOnDrive(drives, c.drive, c.size), c.room);
    }
}

TEST(DownloadQueueRulesTest, StoppedGameGoesBehindTheOthers)
{
    // Records carry only a uniqueID, so the checks compare order alone through the ids helper.
    const auto queue = [](std::initializer_list<const char*> ids) {
        std::vector<Record> records;
        for (const char* id : ids) {
            Record record;
            record.uniqueID = id;
            records.push_back(record);
        }
        return records;
    };
    const auto ids = [](const std::vector<Record>& records) {
        std::vector<std::string> out;
        for (const Record& record : records)
            out.push_back(record.uniqueID);
        return out;
    };
    using Ids = std::vector<std::string>;
    // A named id moves that record to the back; with no id the front record moves back; an id
    // matching none, here by case, leaves the order as it was.
    EXPECT_EQ(ids(D7XDownloadQueueRules::RequeueBehindOthers(queue({"a", "b", "c"}), "b")), Ids({"a", "c", "b"}));
    EXPECT_EQ(ids(D7XDownloadQueueRules::RequeueBehindOthers(queue({"a", "b", "c"}), std::nullopt)), Ids({"b", "c", "a"}));
    EXPECT_EQ(ids(D7XDownloadQueueRules::RequeueBehindOthers(queue({"a", "b", "c"}), "B")), Ids({"a", "b", "c"}));
    // A lone or empty queue comes back unchanged.
    EXPECT_EQ(ids(D7XDownloadQueueRules::RequeueBehindOthers(queue({"a"}), "a")), Ids({"a"}));
    EXPECT_EQ(ids(D7XDownloadQueueRules::RequeueBehindOthers(queue({}), std::nullopt)), Ids({}));
}

} // namespace
