// d7x-sandbox as the programs and scripts meet it: a real process.
#include "tests/support/ChildLifetime.h"
#include "tests/support/SandboxProcess.h"
#include "tests/support/TempFolder.h"
#include "tests/support/TestPaths.h"

#include <httplib.h>

#include <QFile>
#include <QHostAddress>
#include <QProcess>
#include <QTcpServer>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// Starts a d7x-sandbox that must be refused, and waits for whichever comes
// first: its end, or the line of a sandbox that serves. It must end, with
// exit code 1, having never served. What it said on its standard error.
QString RefusedStartError(const QStringList& arguments)
{
    QProcess second;
    D7XTest::EndWithTestProgram(second);
    second.start(D7XTest::SandboxToolDir() + QStringLiteral("/d7x-sandbox"), arguments);
    EXPECT_TRUE(second.waitForStarted(10000));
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
    EXPECT_TRUE(decided) << "the second sandbox neither ended nor served";
    EXPECT_FALSE(out.contains("listening")) << out.toStdString();
    EXPECT_EQ(second.state(), QProcess::NotRunning) << "the second sandbox runs on beside the first";
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 1);
    return QString::fromUtf8(err);
}

// A request outside the test hooks, over verified HTTPS, so the sandbox's
// request log has a line to lose.
bool ServeARequest(const D7XTest::SandboxProcess& sandbox)
{
    httplib::SSLClient client("localhost", sandbox.port());
    client.set_ca_cert_path(QFile::encodeName(sandbox.caFile()).constData());
    client.enable_server_certificate_verification(true);
    return static_cast<bool>(client.Get("/a-request-to-log"));
}

// A sandbox whose port another one already listens on ends at once and says
// which port: two sandboxes on one port would each answer some of the
// programs' connections, with different CAs and state.
TEST(SandboxProgram, ASecondSandboxOnATakenPortEndsAtOnceNamingThePort)
{
    D7XTest::SandboxProcess first;
    ASSERT_TRUE(first.Start()) << first.output().toStdString();
    const QString port = QString::number(first.port());

    D7XTest::TempFolder folder;
    const QString error = RefusedStartError(
        {QStringLiteral("--state"), folder.filePath(QStringLiteral("state")), QStringLiteral("--port"), port});
    EXPECT_TRUE(error.contains(port) && error.contains(QStringLiteral("already in use"))) << error.toStdString();

    // The first one serves on, untouched.
    EXPECT_TRUE(first.ClearRequests());
}

// A sandbox started on the state folder of one that runs (scripts/sandbox run
// twice) is refused before it touches the folder: the running one keeps the
// request log it wrote, and the certificate and key on disk stay the ones it
// serves. Whichever port the second asks for, the state folder decides.
TEST(SandboxProgram, ASecondSandboxOnAStateFolderInUseChangesNothingThere)
{
    D7XTest::SandboxProcess first;
    ASSERT_TRUE(first.Start()) << first.output().toStdString();

    const struct
    {
        const char* name;
        QString port;
    } cases[] = {
        {"the first one's port", QString::number(first.port())},
        {"any free port", QStringLiteral("0")},
    };
    for (const auto& [name, port] : cases) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(ServeARequest(first));
        const auto before = D7XTest::FolderContents(first.stateFolder());
        const QString log = QStringLiteral("requests.jsonl");
        ASSERT_TRUE(before.count(log) && !before.at(log).isEmpty());

        const QString error =
            RefusedStartError({QStringLiteral("--state"), first.stateFolder(), QStringLiteral("--port"), port});
        EXPECT_TRUE(error.contains(first.stateFolder()) && error.contains(QStringLiteral("another sandbox")))
            << error.toStdString();

        const QStringList changed = D7XTest::ChangedFiles(before, D7XTest::FolderContents(first.stateFolder()));
        EXPECT_TRUE(changed.isEmpty()) << "changed in the state folder: "
                                       << changed.join(QStringLiteral(", ")).toStdString();
        // The first one serves on, with the requests it recorded.
        EXPECT_FALSE(first.Requests().isEmpty());
    }
}

// A start whose port another program holds is refused before it touches its
// state folder: the last run's request log is still there to read, and the
// certificate, seeds, CDN and program settings stay those of the last run,
// also when the start was to publish a launcher package.
TEST(SandboxProgram, AStartRefusedForATakenPortChangesNothingInItsStateFolder)
{
    QTcpServer holder;
    ASSERT_TRUE(holder.listen(QHostAddress::LocalHost)) << holder.errorString().toStdString();
    const QString port = QString::number(holder.serverPort());

    D7XTest::TempFolder programs;
    programs.writeFile(QStringLiteral("D7XLauncher"), "a launcher");
    const struct
    {
        const char* name;
        QStringList arguments;
    } cases[] = {
        {"a plain start", {}},
        {"a start that publishes a launcher package", {QStringLiteral("--launcher-package"), programs.path()}},
    };
    D7XTest::SandboxProcess last;
    for (const auto& [name, arguments] : cases) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(last.Start()) << last.output().toStdString();
        ASSERT_TRUE(ServeARequest(last));
        last.Stop();
        const auto before = D7XTest::FolderContents(last.stateFolder());
        const QString log = QStringLiteral("requests.jsonl");
        ASSERT_TRUE(before.count(log) && !before.at(log).isEmpty());

        const QString error = RefusedStartError(
            QStringList{QStringLiteral("--state"), last.stateFolder(), QStringLiteral("--port"), port} + arguments);
        EXPECT_TRUE(error.contains(port) && error.contains(QStringLiteral("already in use"))) << error.toStdString();

        const QStringList changed = D7XTest::ChangedFiles(before, D7XTest::FolderContents(last.stateFolder()));
        EXPECT_TRUE(changed.isEmpty()) << "changed in the state folder: "
                                       << changed.join(QStringLiteral(", ")).toStdString();
    }
}

} // namespace
