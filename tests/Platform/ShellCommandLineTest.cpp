#include "Platform/ShellCommandLine.h"

#include "tests/support/StandInGame.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

namespace {

TEST(ShellCommandLine, ProgramIsAlwaysQuotedAndPlainArgumentsStayAsTheyAre)
{
    using D7XPlatform::ShellCommandLine;
    EXPECT_EQ(ShellCommandLine(QStringLiteral("/opt/L/Uninstall/D7XGameUninstallWin"), {QStringLiteral("--x=1")}),
              QStringLiteral("\"/opt/L/Uninstall/D7XGameUninstallWin\" --x=1"));
    // {id} is quoted even though it holds no space. In the newline case the line end is dropped,
    // not escaped.
    EXPECT_EQ(ShellCommandLine(QStringLiteral("/a b/\"q\"$x`y`\\z"), {QStringLiteral("{id}")}),
              QStringLiteral("\"/a b/\\\"q\\\"\\$x\\`y\\`\\\\z\" \"{id}\""));
    // A line end in a value never starts a second command.
    EXPECT_EQ(ShellCommandLine(QStringLiteral("/p"), {QStringLiteral("a\nrm -rf ~")}),
              QStringLiteral("\"/p\" \"arm -rf ~\""));
}

// Whatever the folders are called, the shell starts the program with exactly
// the arguments given.
TEST(ShellCommandLine, TheShellStartsTheProgramWithTheArgumentsAsGiven)
{
    D7XTest::TempFolder temp;
    const QString folder = temp.makeFolder(QStringLiteral("Launcher \"q\" 'a' $HOME `id` back\\slash *?/Uninstall"));
    const QString program = folder + QStringLiteral("/D7XGameUninstallWin");
    ASSERT_TRUE(D7XTest::InstallStandInGame(program));

    // The empty QString must reach the program as its own empty argument. {1..3}, $PATH, * and x;y
    // must arrive unexpanded and unsplit.
    const QStringList arguments{QStringLiteral("{com.sandbox.quest}"), QStringLiteral("{1..3}"),
                                QStringLiteral("a b"), QStringLiteral("$PATH"), QStringLiteral("*"),
                                QStringLiteral("x;y"), QString(), QStringLiteral("-plain_1.2")};
    const auto launch = D7XTest::RunShellCommandWithStandIn(D7XPlatform::ShellCommandLine(program, arguments), program);
    ASSERT_TRUE(launch.has_value());
    EXPECT_EQ(launch->arguments, arguments);
}

} // namespace
