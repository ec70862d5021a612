/*
 * Checks the download progress counters and their log lines: Reset with zero totals, speed and
 * elapsed-time text, the clamped values exported to the page, and entering and leaving recover
 * mode. Each test points the log singleton at a file in its own temporary folder, so Log() sees
 * only that test's lines.
 */
#include "Source/D7XAppDownloaderProgress.h"
#include "Source/D7XFileLog.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <QFile>

#include <cmath>

using D7XL::D7XAppDownloaderProgress;

namespace {

class ProgressTest : public ::testing::Test
{
protected:
    // Runs before every test, so log lines from an earlier test never reach this one's file.
    void SetUp() override { D7XFileLog::GetInstance()->SetLogFilePath(m_folder.filePath("log.txt").toStdString()); }
    QString Log() const { return QString::fromUtf8(m_folder.readFile("log.txt")); }

    D7XTest::TempFolder m_folder;
};

} // namespace

TEST_F(ProgressTest, ResetKeepsTotalsAtLeastOneAndEndsRecoverMode)
{
    D7XAppDownloaderProgress progress;
    progress.SetRecoverMode();
    // The stored totals become 1, while the log line shows the 0 values that were passed in. Reset
    // also ends the recover mode set just before.
    progress.Reset(0, 0);
    EXPECT_EQ(progress.totalBytes, 1);
    EXPECT_EQ(progress.totalCount, 1);
    EXPECT_FALSE(progress.recoverMode.load());
    EXPECT_TRUE(Log().contains(" >>>>> Reset totalBytes: 0 bytes, totalCount: 0"));
    EXPECT_TRUE(Log().contains(" >>>>> End Recover Mode (0)"));
}

TEST_F(ProgressTest, SpeedTextUnits)
{
    struct Case
    {
        double speed;
        const char* text;
    };
    // 1536 / 1024 = 1.5 is shown with one decimal as kb/s. The mb/s and gb/s cases use two
    // decimals, and a speed of 0 gives empty text.
    const Case cases[] = {{0.0, ""},
                          {512.0, " Speed: 512.0 b/s |"},
                          {1536.0, " Speed: 1.5 kb/s |"},
                          {1048576.0 * 2.5, " Speed: 2.50 mb/s |"},
                          {1073741824.0 * 1.25, " Speed: 1.25 gb/s |"}};
    for (const Case& c : cases)
        EXPECT_EQ(D7XAppDownloaderProgress::SpeedText(c.speed), QString::fromLatin1(c.text)) << c.speed;
}

TEST_F(ProgressTest, ElapsedTimeWrapsHoursAtADay)
{
    EXPECT_EQ(D7XAppDownloaderProgress::FormatElapsedTime(0), QStringLiteral("00:00:00"));
    // 25 * 3600 + 61 is 25 h 1 min 1 s. Hours wrap at a day, so the text is 01:01:01.
    EXPECT_EQ(D7XAppDownloaderProgress::FormatElapsedTime(25 * 3600 + 61), QStringLiteral("01:01:01"));
}

TEST_F(ProgressTest, ExportIsFiniteClampedAndNeverNull)
{
    D7XAppDownloaderProgress progress;
    progress.Reset(1000, 4);
    nsTagD7XLauncherWg::stTag_DownloadInfo info;
    progress.ExportTo(info);
    EXPECT_EQ(info.estimatedSec, 0.0);
    EXPECT_EQ(info.remainSec, 0.0);

    // The first bytes give no infinite estimate to the page.
    progress.AddBytes(100);
    progress.ExportTo(info);
    EXPECT_TRUE(std::isfinite(info.estimatedSec));
    EXPECT_DOUBLE_EQ(info.percent, 10.0);

    // More bytes than listed (a file fetched twice) never show more than 100 %.
    progress.AddBytes(5000);
    progress.ExportTo(info);
    EXPECT_DOUBLE_EQ(info.percent, 100.0);
    EXPECT_DOUBLE_EQ(info.nowByte, 1000.0);
    EXPECT_GE(info.remainSec, 0.0);
}

TEST_F(ProgressTest, DoneTransfersCountAndEndRecoverMode)
{
    D7XAppDownloaderProgress progress;
    progress.Reset(4000, 4);
    progress.AddBytes(1000);
    // After one completed transfer, the recover lines carry (1). The second OnTransferDone ends
    // recover mode with (2), and the third brings the count to 3 of 4, which is 75 %, shown
    // against 1000 of 4000 bytes, which is 25 %.
    progress.OnTransferDone();
    progress.SetRecoverMode();
    progress.SetRecoverMode(); // a second stall changes nothing
    EXPECT_EQ(progress.recoverMark.load(), 1);
    progress.OnTransferDone();
    EXPECT_FALSE(progress.recoverMode.load());
    progress.OnTransferDone();
    EXPECT_EQ(progress.completedCount.load(), 3);

    const QString log = Log();
    EXPECT_TRUE(log.contains(" >>>>> Start Recover Mode! (1)"));
    EXPECT_TRUE(log.contains(" >>>>> Already in Recover Mode! (1)(1)"));
    EXPECT_TRUE(log.contains(" >>>>> End Recover Mode (2)"));
    EXPECT_TRUE(log.contains(" > Downloaded | (75%) 3/4 | (25%) 1000 bytes/4000 bytes |"));
}
