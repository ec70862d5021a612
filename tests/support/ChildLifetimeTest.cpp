#include "tests/support/ChildLifetime.h"
#include "tests/support/ProcessState.h"
#include "tests/support/StandInGame.h"
#include "tests/support/TempFolder.h"
#include "tests/support/TestPaths.h"

#include <QProcess>

#include <gtest/gtest.h>

#include <csignal>

namespace D7XTest {
namespace {

// Whether `pid` is still a live process (a zombie has ended: nothing reaps an
// orphan's body in some containers).
bool Alive(qint64 pid)
{
    const char state = ProcessState(pid);
    return state != 0 && state != 'Z' && state != 'X';
}

// A test program killed by SIGKILL (a ctest time-out) runs no destructor: the
// children it started still end with it.
TEST(ChildLifetime, ChildrenOfAKilledTestProgramEndWithIt)
{
    for (const char* what : {"sandbox", "child"}) {
        SCOPED_TRACE(what);
        TempFolder folder;
        const QString pidFile = folder.filePath(QStringLiteral("child.pid"));
        QProcess testProgram;
        // What the killed program leaves in its temporary folder goes into ours.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("TMPDIR"), folder.path());
        testProgram.setProcessEnvironment(environment);
        testProgram.setProcessChannelMode(QProcess::ForwardedChannels);
        EndWithTestProgram(testProgram);
        testProgram.start(TestProgramDir() + QStringLiteral("/KilledTestProgramHelper"),
                          {QString::fromLatin1(what), pidFile});
        ASSERT_TRUE(testProgram.waitForStarted());
        qint64 child = 0;
        ASSERT_TRUE(WaitUntil(
            [&] {
                child = folder.readFile(pidFile).trimmed().toLongLong();
                return child > 0 || testProgram.state() == QProcess::NotRunning;
            },
            60000));
        ASSERT_GT(child, 0);
        ASSERT_TRUE(Alive(child));

        testProgram.kill();
        ASSERT_TRUE(testProgram.waitForFinished());
        const bool ended = WaitUntil([&] { return !Alive(child); }, 30000);
        if (!ended)
            ::kill(static_cast<pid_t>(child), SIGKILL);
        EXPECT_TRUE(ended);
    }
}

} // namespace
} // namespace D7XTest
