/*
 * Tests ProcessSnapshot, which reads a process's executable path, name and start time by pid,
 * lists every process, and tells whether any running process has a given executable. A copy of
 * sleep is placed under a folder path with blanks and started through QProcess. The tests check
 * matches through non-canonical paths, after the file has been removed, and when the process name
 * contains a parenthesis. Invalid or gone pids give empty results.
 */
#include "Platform/ProcessSnapshot.h"

#include "tests/support/ChildLifetime.h"
#include "tests/support/TempFolder.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <unistd.h>

namespace {

using namespace D7XPlatform;
using D7XTest::TempFolder;

// A copy of sleep under a path with blanks, so the match is by the executable's
// own path and not by a name any other process could share.
QString CopySleep(const TempFolder& folder)
{
    // If findExecutable finds nothing, or the copy fails, an empty string comes back; every caller
    // asserts it is non-empty before going on.
    const QString sleep = QStandardPaths::findExecutable(QStringLiteral("sleep"));
    const QString copy = folder.makeFolder("Game Folder/bin dir") + QStringLiteral("/my game");
    if (sleep.isEmpty() || !QFile::copy(sleep, copy))
        return {};
    // Adds the owner execute bit so QProcess can start the copy.
    QFile::setPermissions(copy, QFile::permissions(copy) | QFileDevice::ExeOwner);
    return copy;
}

TEST(ProcessSnapshotTest, OwnProcessHasPathNameAndStableStartTime)
{
    const std::optional<ProcessInfo> self = ProcessSnapshot::ReadProcess(::getpid());
    ASSERT_TRUE(self.has_value());
    EXPECT_EQ(self->executablePath, QCoreApplication::applicationFilePath());
    // The name comes from the executable's file name, so this test expects the binary to be called
    // PlatformTests.
    EXPECT_EQ(self->name, QStringLiteral("PlatformTests"));
    // Reading the start time on its own must give the same value ReadProcess gave. The snapshot
    // must also contain an entry equal to self, so all three readers have to agree field by field.
    EXPECT_EQ(ProcessSnapshot::ReadStartTime(::getpid()), self->startTime);

    const QList<ProcessInfo> snapshot = ProcessSnapshot::TakeSnapshot();
    EXPECT_TRUE(snapshot.contains(*self));
}

TEST(ProcessSnapshotTest, RunningByPathFollowsTheProcess)
{
    TempFolder folder;
    const QString copy = CopySleep(folder);
    ASSERT_FALSE(copy.isEmpty());
    // No process runs a file that was just created under the temporary folder.
    EXPECT_FALSE(ProcessSnapshot::IsRunningExecutable(copy));

    QProcess child;
    D7XTest::EndWithTestProgram(child);
    child.start(copy, {QStringLiteral("30")});
    ASSERT_TRUE(child.waitForStarted());
    EXPECT_TRUE(ProcessSnapshot::IsRunningExecutable(copy));
    // The same file reached through a path that is not canonical.
    EXPECT_TRUE(ProcessSnapshot::IsRunningExecutable(folder.path() + "/Game Folder/./bin dir/../bin dir/my game"));
    // A path one character short names no file. The match is by the whole path, so a prefix of the
    // real path gives false.
    EXPECT_FALSE(ProcessSnapshot::IsRunningExecutable(folder.path() + "/Game Folder/bin dir/my gam"));

    const std::optional<ProcessInfo> info = ProcessSnapshot::ReadProcess(static_cast<pid_t>(child.processId()));
    ASSERT_TRUE(info.has_value());
    // The name is the executable's file name, blank included.
    EXPECT_EQ(info->name, QStringLiteral("my game"));

    // An executable replaced or removed while it runs still counts under its path.
    ASSERT_TRUE(QFile::remove(copy));
    // After the removal the running process still matches, and ReadProcess still reports the exact
    // original path, so neither check needs the file to be on disk.
    EXPECT_TRUE(ProcessSnapshot::IsRunningExecutable(copy));
    EXPECT_EQ(ProcessSnapshot::ReadProcess(static_cast<pid_t>(child.processId()))->executablePath, copy);

    child.kill();
    child.waitForFinished();
    // Once the child is killed and reaped, the path no longer matches.
    EXPECT_FALSE(ProcessSnapshot::IsRunningExecutable(copy));
}

TEST(ProcessSnapshotTest, StartTimeIsReadPastAParenthesisInTheName)
{
    TempFolder folder;
    const QString sleep = CopySleep(folder);
    ASSERT_FALSE(sleep.isEmpty());
    // A name holding ')', blanks and digits. A parser that stopped at the first ')' or split the
    // name on blanks would read the wrong field.
    const QString odd = folder.filePath("Game Folder/bin dir/a) b (2 3");
    ASSERT_TRUE(QFile::rename(sleep, odd));
    QProcess child;
    D7XTest::EndWithTestProgram(child);
    child.start(odd, {QStringLiteral("30")});
    ASSERT_TRUE(child.waitForStarted());
    const auto pid = static_cast<pid_t>(child.processId());
    // Field 22 of /proc/<pid>/stat, counted from the end of the command name.
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    ASSERT_TRUE(stat.open(QIODevice::ReadOnly));
    const QByteArray line = stat.readAll();
    // Takes the text after the last ')' and the blank that follows it. fields[0] is then stat
    // field 3, so field 22, the start time, is fields[19].
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    ASSERT_GT(fields.size(), 19);
    const std::optional<std::uint64_t> startTime = ProcessSnapshot::ReadStartTime(pid);
    EXPECT_EQ(startTime, std::optional<std::uint64_t>(fields[19].toULongLong()));
    // The child started after this test program, so its start time is not smaller. The fallbacks 0
    // and ~0 make a missing value fail this check.
    EXPECT_GE(startTime.value_or(0), ProcessSnapshot::ReadStartTime(::getpid()).value_or(~0ull));
    child.kill();
    child.waitForFinished();
}

TEST(ProcessSnapshotTest, GoneOrInvalidPidsGiveNothing)
{
    // Pids 0 and -1 give no process info, and a pid expected not to exist gives no start time.
    EXPECT_FALSE(ProcessSnapshot::ReadProcess(0).has_value());
    EXPECT_FALSE(ProcessSnapshot::ReadProcess(-1).has_value());
    EXPECT_FALSE(ProcessSnapshot::ReadStartTime(0x3FFFFFFF).has_value());
    // An empty path matches no process.
    EXPECT_FALSE(ProcessSnapshot::IsRunningExecutable(QString()));
}

} // namespace
