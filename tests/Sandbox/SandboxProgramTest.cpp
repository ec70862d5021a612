// d7x-sandbox as the programs and scripts meet it: a real process.
#include "tests/support/ChildLifetime.h"
#include "tests/support/SandboxProcess.h"
#include "tests/support/TempFolder.h"
#include "tests/support/TestPaths.h"

#include <QProcess>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// A sandbox whose port another one already listens on ends at once and says
// which port: two sandboxes on one port would each answer some of the
// programs' connections, with different CAs and state.
TEST(SandboxProgram, ASecondSandboxOnATakenPortEndsAtOnceNamingThePort)
{
    D7XTest::SandboxProcess first;
    ASSERT_TRUE(first.Start()) << first.output().toStdString();
    const QString port = QString::number(first.port());

    D7XTest::TempFolder folder;
    QProcess second;
    D7XTest::EndWithTestProgram(second);
    second.start(D7XTest::SandboxToolDir() + QStringLiteral("/d7x-sandbox"),
                 {QStringLiteral("--state"), folder.filePath(QStringLiteral("state")), QStringLiteral("--port"), port});
    ASSERT_TRUE(second.waitForStarted(10000));
    // Whichever comes first: the end, or the line of a sandbox that serves.
    QByteArray out;
    QByteArray err;
    const bool decided = QTest::qWaitFor(
        [&] {
            out += second.readAllStandardOutput();
            err += second.readAllStandardError();
            return second.state() == QProcess::NotRunning || out.contains("listening");
        },
        60000);
    out += second.readAllStandardOutput();
    err += second.readAllStandardError();
    ASSERT_TRUE(decided) << "the second sandbox neither ended nor served";
    EXPECT_FALSE(out.contains("listening")) << out.toStdString();
    ASSERT_EQ(second.state(), QProcess::NotRunning) << "the second sandbox runs on beside the first";
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_NE(second.exitCode(), 0);
    const QString error = QString::fromUtf8(err);
    EXPECT_TRUE(error.contains(port) && error.contains(QStringLiteral("already in use"))) << error.toStdString();

    // The first one serves on, untouched.
    EXPECT_TRUE(first.ClearRequests());
}

} // namespace
