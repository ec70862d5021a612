#include "Platform/DetachedProcess.h"

#include "tests/support/StandInGame.h"
#include "tests/support/TempFolder.h"

#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <csignal>
#include <unistd.h>

namespace D7XPlatform {
namespace {

// What a descriptor of a process is open on ("/dev/null", "pipe:[1234]", ...).
QString DescriptorTarget(const QString& process, int fd)
{
    // readlink does not add a terminating null, so the returned length is used to build the
    // string. An error (length -1) or empty result gives an empty string.
    char target[4096];
    const QByteArray link = QFile::encodeName(QStringLiteral("/proc/%1/fd/%2").arg(process).arg(fd));
    const ssize_t length = ::readlink(link.constData(), target, sizeof target);
    return length > 0 ? QString::fromLocal8Bit(target, length) : QString();
}

// Reads the same /proc entry, keyed by a numeric pid.
QString DescriptorTarget(qint64 pid, int fd)
{
    return DescriptorTarget(QString::number(pid), fd);
}

// Each way of handing over the standard streams: the child gets those and
// nothing else of this process, its arguments whole, its working folder, and a
// session of its own.
TEST(DetachedProcess, ChildGetsItsStreamsArgumentsAndFolderAndNothingElse)
{
    // A descriptor above the standard three is opened in this process so the test can show the
    // child does not receive it.
    const D7XTest::InheritableDescriptor parentFile;
    ASSERT_GT(parentFile.fd(), 2);
    const QString nullDevice = QStringLiteral("/dev/null");
    // These are what this process's own input and output point to, which an Inherited child must
    // share.
    const QString ourInput = DescriptorTarget(QStringLiteral("self"), 0);
    const QString ourOutput = DescriptorTarget(QStringLiteral("self"), 1);
    struct Case
    {
        ChildStreams streams;
        QString input, output;
    };
    // Each stream mode is paired with the targets its child's input and output must have.
    const Case cases[] = {
        {ChildStreams::Inherited, ourInput, ourOutput},
        {ChildStreams::InputFromNull, nullDevice, ourOutput},
        {ChildStreams::Null, nullDevice, nullDevice},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.streams));
        D7XTest::TempFolder folder;
        const QString program = folder.filePath(QStringLiteral("bin/game"));
        ASSERT_TRUE(D7XTest::InstallStandInGame(program));
        const QString workFolder = folder.makeFolder(QStringLiteral("work"));
        // A space, an empty argument and shell syntax must reach the program unchanged as three
        // arguments.
        const QStringList arguments{QStringLiteral("two words"), QString(), QStringLiteral("$(touch x);")};
        qint64 pid = 0;
        QString error;
        ASSERT_TRUE(StartDetachedProcess(program, arguments, workFolder, c.streams, &pid, &error))
            << error.toStdString();
        ASSERT_GT(pid, 0);
        const auto launch = D7XTest::WaitForStandInLaunch(program);
        ASSERT_TRUE(launch);
        EXPECT_EQ(launch->workingDirectory, workFolder);
        EXPECT_EQ(launch->arguments, arguments);
        EXPECT_TRUE(D7XTest::StandInInheritedOnlyStandardStreams(program));
        if (c.streams == ChildStreams::Null) {
            EXPECT_EQ(D7XTest::StandInOpenDescriptors(program), (QList<int>{0, 1, 2}));
        }
        EXPECT_EQ(DescriptorTarget(pid, 0), c.input);
        EXPECT_EQ(DescriptorTarget(pid, 1), c.output);
        // A session id equal to the pid shows the child leads its own session. The child is then
        // killed so it does not outlive the case.
        EXPECT_EQ(::getsid(static_cast<pid_t>(pid)), static_cast<pid_t>(pid));
        ::kill(static_cast<pid_t>(pid), SIGKILL);
    }
}

// The cases are: no program, a missing file, a non-executable file, a name not found on the path,
// and a real program with a missing working folder.
TEST(DetachedProcess, WhatCannotRunIsReportedAndNothingStarts)
{
    D7XTest::TempFolder folder;
    const QString program = folder.filePath(QStringLiteral("game"));
    ASSERT_TRUE(D7XTest::InstallStandInGame(program));
    const QString notExecutable = folder.writeFile(QStringLiteral("data.txt"), "text");
    struct Case
    {
        QString program, folder;
    };
    const Case cases[] = {
        {QString(), QString()},
        {folder.filePath(QStringLiteral("missing")), QString()},
        {notExecutable, QString()},
        {QStringLiteral("d7x-no-such-program-on-the-path"), QString()},
        {program, folder.filePath(QStringLiteral("no-such-folder"))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.program.toStdString() + " in " + c.folder.toStdString());
        // The pid starts non-zero to show that failure sets it back to zero.
        qint64 pid = 7;
        QString error;
        EXPECT_FALSE(StartDetachedProcess(c.program, {}, c.folder, ChildStreams::Null, &pid, &error));
        EXPECT_EQ(pid, 0);
        EXPECT_FALSE(error.isEmpty());
    }
    // The only runnable program, which was given a missing folder, left no launch record, so it
    // never ran.
    EXPECT_FALSE(QFileInfo::exists(program + QStringLiteral(".launch")));
}

// An ended child does not stay behind as a zombie of this process.
TEST(DetachedProcess, EndedChildIsReaped)
{
    D7XTest::TempFolder folder;
    const QString program = folder.filePath(QStringLiteral("game"));
    ASSERT_TRUE(D7XTest::InstallStandInGame(program));
    qint64 pid = 0;
    ASSERT_TRUE(StartDetachedProcess(program, {}, QString(), ChildStreams::Null, &pid));
    ASSERT_TRUE(D7XTest::WaitForStandInLaunch(program));
    ::kill(static_cast<pid_t>(pid), SIGKILL);
    // A zombie keeps its /proc entry, so the entry disappearing shows the killed child was reaped.
    EXPECT_TRUE(D7XTest::WaitUntil([&] { return !QFileInfo::exists(QStringLiteral("/proc/%1").arg(pid)); }));
}

} // namespace
} // namespace D7XPlatform
