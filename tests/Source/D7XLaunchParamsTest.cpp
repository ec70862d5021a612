#include "Source/D7XLaunchParams.h"

#include "Platform/RegistryStore.h"

#include "Source/D7XFileLog.h"
#include "tests/Source/LaunchRequestMaker.h"
#include "tests/support/IsolatedUserData.h"
#include "tests/support/TempFolder.h"

#include <QFile>

#include <gtest/gtest.h>

namespace {

// A request with its mode cleared and every other field at its default. The cases expect this
// after an unknown or missing command, which resets the whole request rather than keeping the
// caller's values.
D7XLaunchRequest Cleared()
{
    D7XLaunchRequest request;
    request.mode.clear();
    return request;
}

using D7XTest::MakeLaunchRequest;

TEST(D7XLaunchParams, CommandLinesBecomeLaunchRequests)
{
    // A link counts only as the first argument and then decides alone; its scheme matches in any
    // case but the command keeps its letters. For switches the last copy of a key wins and keys
    // are case-sensitive. A bare switch has the value 1, so it names no known command, and
    // --gpg_bypass counts with any value or none.
    const struct
    {
        const char* name;
        QStringList arguments;
        D7XLaunchRequest expected;
    } cases[] = {
        {"deep link", {"drevixlauncher://Open/123"}, MakeLaunchRequest("normal", "Open", "123")},
        {"prefix in any case, command kept as given", {"DrevixLauncher://open/42"}, MakeLaunchRequest("normal", "open", "42")},
        {"play link", {"drevixlauncher://Play/7"}, MakeLaunchRequest("normal", "Play", "7")},
        {"link ignores the arguments after it", {"drevixlauncher://Open/1", "--mode=gpg", "--gpg_bypass"},
         MakeLaunchRequest("normal", "Open", "1")},
        {"link not first is ignored", {"--x", "drevixlauncher://Open/1"}, Cleared()},
        {"link with an unknown command", {"drevixlauncher://Install/1"}, Cleared()},
        {"link without a slash", {"drevixlauncher://Open"}, MakeLaunchRequest("normal", "Open", "")},
        {"Play Games hand-off", {"--mode=gpg", "--cmd=Open", "--gameid=55", "--gpg_bypass"},
         MakeLaunchRequest("gpg", "Open", "55", "", true)},
        {"session token", {"--cmd=Play", "--gameid=9", "--g_session_token=s3cr3t"},
         MakeLaunchRequest("normal", "Play", "9", "s3cr3t")},
        {"bypass with a value still counts", {"--cmd=Open", "--gameid=1", "--gpg_bypass=0"},
         MakeLaunchRequest("normal", "Open", "1", "", true)},
        {"switch alone has the value 1", {"--cmd", "--gameid=1"}, Cleared()},
        {"keys are case-sensitive", {"--CMD=Open", "--gameid=1"}, Cleared()},
        {"the last of two switches counts", {"--cmd=Install", "--cmd=Play", "--gameid=1"},
         MakeLaunchRequest("normal", "Play", "1")},
        {"unknown switches and words are ignored", {"--lang=ko", "word", "--cmd=open", "--gameid=1"},
         MakeLaunchRequest("normal", "open", "1")},
        {"no command", {"--mode=gpg", "--gameid=1"}, Cleared()},
        {"unknown command clears everything", {"--mode=gpg", "--cmd=Delete", "--gameid=1", "--g_session_token=t",
                                               "--gpg_bypass"},
         Cleared()},
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.name);
        // Each run starts from a filled request, so a case expecting Cleared() proves the fields
        // were reset, not merely left unset.
        D7XLaunchRequest request = MakeLaunchRequest("before", "x", "y", "z", true);
        D7XLaunchParams::HandleLaunchParams(entry.arguments, request);
        EXPECT_EQ(request.mode, entry.expected.mode);
        EXPECT_EQ(request.command, entry.expected.command);
        EXPECT_EQ(request.gameId, entry.expected.gameId);
        EXPECT_EQ(request.sessionToken, entry.expected.sessionToken);
        EXPECT_EQ(request.gpgBypass, entry.expected.gpgBypass);
    }

    // An empty command line leaves the caller's values alone.
    D7XLaunchRequest untouched = MakeLaunchRequest("normal", "Open", "1", "t", true);
    EXPECT_TRUE(D7XLaunchParams::HandleLaunchParams({}, untouched));
    EXPECT_EQ(untouched, MakeLaunchRequest("normal", "Open", "1", "t", true));
}

// A link's game id reaches the page, the settings and the log: only a valid id
// is taken. A refused link changes nothing and is logged with its control
// characters escaped.
TEST(D7XLaunchParams, GameIdsOfLinksAndSwitchesAreChecked)
{
    // A refused id differs from an unknown command: the call returns false and the request keeps
    // the caller's values. An empty id after the slash is still taken.
    const struct
    {
        const char* name;
        QStringList arguments;
        bool taken;
        const char* logged; // in the log line of a refused link
    } cases[] = {
        {"an app id", {"drevixlauncher://Open/game.one_2-x"}, true, nullptr},
        {"a switch's app id", {"--cmd=Play", "--gameid=Starfall-1"}, true, nullptr},
        {"no id at all", {"drevixlauncher://Open/"}, true, nullptr},
        {"a folder climb", {"drevixlauncher://Open/../../etc"}, false, "../../etc"},
        {"dot-dot alone", {"drevixlauncher://Open/.."}, false, ": .."},
        {"a trailing slash", {"drevixlauncher://Open/42/"}, false, "42/"},
        {"a slash inside", {"drevixlauncher://Open/a/b"}, false, "a/b"},
        {"a forged log line", {"drevixlauncher://Open/1\n[00:00:00.000]: forged"}, false,
         "1\\n[00:00:00.000]: forged"},
        {"a terminal escape", {"--cmd=Open", "--gameid=x\x1b[2J"}, false, "x\\x1b[2J"},
        {"a blank", {"--cmd=Open", "--gameid=a b"}, false, "a b"},
        {"a value holding '='", {"--cmd=Open", "--gameid=a=b"}, false, "a=b"},
        {"non-ASCII letters", {"drevixlauncher://Open/게임"}, false, "게임"},
    };
    D7XTest::TempFolder folder;
    const QString logPath = folder.filePath("launcher.log");
    const std::string previousLog = D7XFileLog::GetInstance()->LogFilePath();
    // The log object is shared by the whole process, so it is sent to this test's own file and its
    // previous path is put back at the end.
    D7XFileLog::GetInstance()->SetLogFilePath(logPath.toStdString());
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.name);
        // Removing the log before each case leaves only this case's lines to read; the open below
        // must still succeed, so a taken request writes to the log as well.
        QFile::remove(logPath);
        const D7XLaunchRequest before = MakeLaunchRequest("before", "x", "y", "z", true);
        D7XLaunchRequest request = before;
        EXPECT_EQ(D7XLaunchParams::HandleLaunchParams(entry.arguments, request), entry.taken);
        QFile log(logPath);
        ASSERT_TRUE(log.open(QIODevice::ReadOnly));
        const QByteArray text = log.readAll();
        if (entry.taken) {
            EXPECT_NE(request, before);
            EXPECT_FALSE(text.contains("Refused"));
            continue;
        }
        EXPECT_EQ(request, before);
        const qsizetype refused = text.indexOf("Refused a launch request with an invalid game id");
        ASSERT_GE(refused, 0) << text.toStdString();
        // The refusal line runs from its message to the next newline, so an escaped newline in the
        // id has to stay inside that line.
        const QByteArray line = text.mid(refused, text.indexOf('\n', refused) - refused);
        EXPECT_TRUE(line.contains(entry.logged)) << line.toStdString();
        // Every line of the log is one of its own: nothing from the id ends one
        // early or moves the terminal.
        for (const QByteArray& written : text.split('\n'))
            EXPECT_TRUE(written.isEmpty() || written.startsWith('[')) << written.toStdString();
        EXPECT_FALSE(text.contains('\x1b'));
    }
    D7XFileLog::GetInstance()->SetLogFilePath(previousLog);
}

TEST(D7XLaunchParams, TheSessionTokenNeverReachesTheLogInClear)
{
    D7XTest::TempFolder folder;
    const QString logPath = folder.filePath("launcher.log");
    const std::string previousLog = D7XFileLog::GetInstance()->LogFilePath();
    D7XFileLog::GetInstance()->SetLogFilePath(logPath.toStdString());
    D7XLaunchRequest request;
    D7XLaunchParams::HandleLaunchParams({"--cmd=Play", "--gameid=9", "--g_session_token=TopSecretValue"}, request);
    // The log path is put back before the checks so a failing ASSERT cannot leave the shared log
    // pointing into this test's folder.
    D7XFileLog::GetInstance()->SetLogFilePath(previousLog);
    EXPECT_EQ(request.sessionToken, "TopSecretValue");
    QFile log(logPath);
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const QByteArray text = log.readAll();
    EXPECT_TRUE(text.contains("[Launcher] gameAppId = 9"));
    EXPECT_TRUE(text.contains("g_session_token"));
    EXPECT_FALSE(text.contains("TopSecretValue")) << text.toStdString();
}

TEST(D7XLaunchParams, BrowserEngineHelpersAreToldApart)
{
    // Only the exact key --type marks a helper, with or without a value and at any position after
    // the program name; --TYPE and --typed do not.
    const struct
    {
        std::vector<const char*> argv;
        bool main;
    } cases[] = {
        {{"D7XLauncher"}, true},
        {{"D7XLauncher", "drevixlauncher://Open/1"}, true},
        {{"D7XLauncher", "--type=renderer"}, false},
        {{"D7XLauncher", "--lang=ko", "--type=gpu-process"}, false},
        {{"D7XLauncher", "--type"}, false},
        {{"D7XLauncher", "--TYPE=renderer"}, true},
        {{"D7XLauncher", "--typed=1"}, true},
    };
    for (const auto& entry : cases) {
        std::vector<char*> argv;
        for (const char* word : entry.argv)
            argv.push_back(const_cast<char*>(word));
        EXPECT_EQ(D7XLaunchParams::IsMainBrowserProcess(static_cast<int>(argv.size()), argv.data()), entry.main)
            << entry.argv.back();
    }
}

// Store joins the arguments with single blanks into one registry string. Replay splits that string
// at every blank, replaces the caller's list with the pieces and deletes the value, so the
// arguments come back once.
TEST(D7XLaunchParams, SavedArgumentsAreReplayedOnceAtTheNextStart)
{
    D7XTest::IsolatedUserData userData;
    D7XPlatform::RegistryStore store;
    const QString key = QString::fromLatin1(D7XLaunchParams::kLauncherRegistryKey);
    const QString value = QString::fromLatin1(D7XLaunchParams::kLastLauncherArgumentValue);

    // Nothing stored: nothing changes.
    QStringList arguments = {"own"};
    EXPECT_FALSE(D7XLaunchParams::ReplayLastLauncherArgument(arguments));
    EXPECT_EQ(arguments, QStringList({"own"}));

    ASSERT_TRUE(D7XLaunchParams::StoreLastLauncherArgument({"--mode=gpg", "--cmd=Open", "--gameid=5", "--gpg_bypass"}));
    // Spelled with "Software" here and "SOFTWARE" in the start-up test, and both find the value,
    // so key paths are matched without regard to letter case.
    EXPECT_EQ(store.ReadString(HKEY_CURRENT_USER, "Software\\Drevix\\D7XLauncher", value),
              QString("--mode=gpg --cmd=Open --gameid=5 --gpg_bypass"));
    EXPECT_TRUE(D7XLaunchParams::ReplayLastLauncherArgument(arguments));
    EXPECT_EQ(arguments, QStringList({"--mode=gpg", "--cmd=Open", "--gameid=5", "--gpg_bypass"}));
    D7XLaunchRequest request;
    D7XLaunchParams::HandleLaunchParams(arguments, request);
    EXPECT_EQ(request, MakeLaunchRequest("gpg", "Open", "5", "", true));
    // Consumed: the start after that has its own arguments again.
    EXPECT_FALSE(store.ReadValue(HKEY_CURRENT_USER, key, value).has_value());
    QStringList next = {"own"};
    EXPECT_FALSE(D7XLaunchParams::ReplayLastLauncherArgument(next));
    EXPECT_EQ(next, QStringList({"own"}));

    // Two blanks in a row replay an empty argument; an empty value is no value
    // and stays; another type counts as absent.
    ASSERT_TRUE(store.WriteString(HKEY_CURRENT_USER, key, value, "a  b"));
    EXPECT_TRUE(D7XLaunchParams::ReplayLastLauncherArgument(arguments));
    // Splitting happens at each blank, not at runs of blanks, which is where the empty middle
    // argument comes from.
    EXPECT_EQ(arguments, QStringList({"a", "", "b"}));
    ASSERT_TRUE(store.WriteString(HKEY_CURRENT_USER, key, value, ""));
    arguments = {"own"};
    EXPECT_FALSE(D7XLaunchParams::ReplayLastLauncherArgument(arguments));
    EXPECT_TRUE(store.ReadValue(HKEY_CURRENT_USER, key, value).has_value());
    ASSERT_TRUE(store.WriteString(HKEY_CURRENT_USER, key, value, "--cmd=Open",
                                  D7XPlatform::RegistryValueType::ExpandString));
    EXPECT_FALSE(D7XLaunchParams::ReplayLastLauncherArgument(arguments));
    EXPECT_EQ(arguments, QStringList({"own"}));
}

} // namespace
