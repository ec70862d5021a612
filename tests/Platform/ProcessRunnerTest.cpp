/*
 * Tests RunProcess, which starts a program with an argument list, waits for it within
 * ProcessRunLimits and reports a ProcessRunResult holding an outcome, an exit code and error text.
 * WriteScript puts small shell scripts into a TempFolder and makes them runnable. The tests cover
 * argument passing, exit codes, descriptor inheritance, a missing program, and the timeout path
 * for a program that ignores SIGTERM.
 */
#include "Platform/ProcessRunner.h"

#include "Platform/ProcessSnapshot.h"
#include "tests/support/TempFolder.h"

#include <QFile>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

namespace {

using D7XPlatform::ProcessRunLimits;
using D7XPlatform::ProcessRunResult;
using D7XPlatform::RunProcess;
using D7XTest::TempFolder;

// Prepends an interpreter line and adds the owner execute bit, so the file can be started directly
// as a program; without the bit the start would be refused instead of returning the script's exit
// code.
QString WriteScript(const TempFolder& folder, const QString& name, const QByteArray& body)
{
    const QString path = folder.writeFile(name, "#!/bin/sh\n" + body);
    QFile::setPermissions(path, QFile::permissions(path) | QFileDevice::ExeOwner);
    return path;
}

TEST(ProcessRunnerTest, PassesArgumentsAsListAndReportsExitCode)
{
    TempFolder folder;
    // The blank in the file name and the check that $# is 1 show that neither the path nor the
    // argument is split by a shell. Only an exact single "-q" gives exit 7; anything else gives 1.
    const QString script = WriteScript(folder, "with blanks.sh", "[ \"$1\" = \"-q\" ] && [ \"$#\" = 1 ] && exit 7\nexit 1\n");
    const ProcessRunResult result = RunProcess(script, {QStringLiteral("-q")});
    EXPECT_EQ(result.outcome, ProcessRunResult::Outcome::Finished);
    EXPECT_EQ(result.exitCode, 7);
    // Exit code 7 counts as Finished but not as a success; the next line shows that exit 0 is a
    // success.
    EXPECT_FALSE(result.succeeded());
    EXPECT_TRUE(RunProcess(WriteScript(folder, "ok.sh", "exit 0\n"), {}).succeeded());
}

// The program gets none of the descriptors this process holds.
TEST(ProcessRunnerTest, ProgramInheritsOnlyTheStandardStreams)
{
    // Opened without O_CLOEXEC, so only RunProcess itself can keep it from reaching the child. It
    // must be above 2 so it cannot be a standard stream.
    const int held = ::open("/dev/null", O_RDONLY); // inheritable
    ASSERT_GT(held, 2);
    const ProcessRunResult result =
        RunProcess(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QStringLiteral("test -e /proc/self/fd/%1").arg(held)});
    ::close(held);
    EXPECT_EQ(result.outcome, ProcessRunResult::Outcome::Finished);
    // test -e exits 1 when the descriptor number has no entry under the child's /proc/self/fd.
    EXPECT_EQ(result.exitCode, 1) << "the program could use descriptor " << held;
}

TEST(ProcessRunnerTest, MissingProgramIsNotStarted)
{
    TempFolder folder;
    const ProcessRunResult result = RunProcess(folder.filePath("absent"), {});
    EXPECT_EQ(result.outcome, ProcessRunResult::Outcome::NotStarted);
    EXPECT_FALSE(result.errorText.isEmpty());
}

TEST(ProcessRunnerTest, ProgramPastTheBoundIsEnded)
{
    TempFolder folder;
    // Ignores SIGTERM, so only the kill after the grace period ends it.
    const QString script = WriteScript(folder, "stubborn.sh", "trap '' TERM\nwhile :; do sleep 0.05; done\n");
    ProcessRunLimits limits;
    // With both bounds at 200 ms, the ignored terminate request comes first and the kill comes
    // after the grace period, so the run lasts roughly 400 ms.
    limits.finishTimeoutMs = 200;
    limits.terminateGraceMs = 200;
    const ProcessRunResult result = RunProcess(script, {}, limits);
    EXPECT_EQ(result.outcome, ProcessRunResult::Outcome::TimedOut);
    // The script must no longer be running once RunProcess returns with TimedOut.
    EXPECT_FALSE(D7XPlatform::ProcessSnapshot::IsRunningExecutable(script));
}

} // namespace
