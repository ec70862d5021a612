/*
 * Tests D7XSingleInstance on two levels. BuildMessage and RequestFromMessage must carry a second
 * start's arguments and activation tokens across unchanged, refusing text the sender could not
 * have made or a game id that is not an id. In the process tests the test holds the mutex and
 * listens on a WakeUpChannel, while a copied real launcher runs as the second instance with a
 * runtime folder of the test's own. The second instance must hand its request over and exit 0, or
 * exit 1 when nobody listens. Oversized or invalid messages are refused without stopping the
 * channel.
 */
#include "Source/D7XSingleInstance.h"

#include "Platform/LocalChannel.h"
#include "tests/Source/LaunchRequestMaker.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/ChildLifetime.h"
#include "tests/support/IsolatedUserData.h"
#include "tests/support/ProgramCopy.h"
#include "tests/support/StandInGame.h"
#include "tests/support/TempFolder.h"
#include "tests/support/TestPaths.h"

#include <QDir>
#include <QFile>
#include <QProcess>

#include <future>

#include <gtest/gtest.h>

namespace {

using namespace D7XSingleInstance;

using D7XTest::MakeLaunchRequest;

// Gives no value when RequestFromMessage refuses the message, otherwise the filled request.
std::optional<D7XLaunchRequest> Decode(const QByteArray& message)
{
    D7XLaunchRequest request;
    if (!RequestFromMessage(message, &request))
        return std::nullopt;
    return request;
}

TEST(D7XSingleInstanceMessage, ArgumentsArriveExactlyAsTheSecondInstanceHadThem)
{
    const struct
    {
        const char* name;
        QStringList arguments;
        D7XLaunchRequest expected;
    } cases[] = {
        {"blank inside a value", {"--cmd=Open", "--gameid=a", "--g_session_token=t  u"},
         MakeLaunchRequest("normal", "Open", "a", "t  u")},
        {"quotes inside values", {"--mode=\"quoted\"", "--cmd=Open", "--gameid=q", "--g_session_token=x\"\"\"y"},
         MakeLaunchRequest("\"quoted\"", "Open", "q", "x\"\"\"y")},
        {"tab, line end and non-ASCII", {"--cmd=Play", "--gameid=1", "--g_session_token=게임\tone\ntwo"},
         MakeLaunchRequest("normal", "Play", "1", "게임\tone\ntwo")},
        {"deep link", {"drevixlauncher://Open/42"}, MakeLaunchRequest("normal", "Open", "42")},
        {"Play Games hand-off", {"--mode=gpg", "--cmd=Open", "--gameid=7", "--gpg_bypass"},
         MakeLaunchRequest("gpg", "Open", "7", "", true)},
        {"the wake-up text as an argument is an argument", {"DrevixLauncherWakeUp", "--cmd=Open", "--gameid=1"},
         MakeLaunchRequest("normal", "Open", "1")},
        {"unknown command clears the request", {"--cmd=Erase", "--gameid=1"}, MakeLaunchRequest("", "", "")},
        {"no arguments is a plain wake-up", {}, MakeLaunchRequest("normal", "", "")},
        {"empty arguments only is a plain wake-up", {"", ""}, MakeLaunchRequest("normal", "", "")},
    };
    // Each case is built and decoded again, so any change to blanks, quotes, tabs, line ends or
    // non-ASCII text shows up.
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.name);
        const auto request = Decode(BuildMessage(entry.arguments));
        ASSERT_TRUE(request.has_value());
        EXPECT_EQ(*request, entry.expected) << request->gameId.toStdString() << " / "
                                            << request->sessionToken.toStdString();
    }
}

TEST(D7XSingleInstanceMessage, WakeUpTextAndForeignBytes)
{
    EXPECT_EQ(BuildMessage({}), QByteArray(kWakeUpMessage));
    // Blanks and line ends around the wake-up text are ignored.
    EXPECT_EQ(Decode(" \tDrevixLauncherWakeUp\r\n"), MakeLaunchRequest("normal", "", ""));
    // Another letter case is a command line, and not a valid one.
    EXPECT_EQ(Decode("drevixlauncherwakeup"), MakeLaunchRequest("", "", ""));
    // Text the sender could not have made is refused whole.
    EXPECT_FALSE(Decode(QByteArray("--cmd=Open --gameid=\xff\xfe", 24)).has_value());
    // The explicit length keeps the NUL byte: 10 bytes of "--cmd=Open", one NUL and 10 bytes of
    // "--gameid=1" make 21.
    EXPECT_FALSE(Decode(QByteArray("--cmd=Open\0--gameid=1", 21)).has_value());
    // A game id that is not an id refuses the whole message.
    EXPECT_FALSE(Decode(BuildMessage({"drevixlauncher://Open/../x"})).has_value());
    // Unlike an unknown command, which only clears the request, a bad game id refuses the whole
    // message.
    EXPECT_FALSE(Decode(BuildMessage({"--cmd=Open", "--gameid=a\nb"})).has_value());
}

// Returns a copy of request with the desktop activation token and start-up id set.
D7XLaunchRequest WithActivation(D7XLaunchRequest request, const char* xdgToken, const char* startupId)
{
    request.activation = {QString::fromUtf8(xdgToken), QString::fromUtf8(startupId)};
    return request;
}

// The second start's tokens travel ahead of its command line and come back
// whole; a token that is no plain word is dropped, the request stays.
TEST(D7XSingleInstanceMessage, ActivationTokensTravelWithTheArguments)
{
    using D7XPlatform::ActivationToken;
    const struct
    {
        const char* name;
        QStringList arguments;
        ActivationToken activation;
        D7XLaunchRequest expected;
    } cases[] = {
        {"both tokens and a deep link", {"drevixlauncher://Open/42"}, {"wl-token-1", "host-7_TIME123"},
         WithActivation(MakeLaunchRequest("normal", "Open", "42"), "wl-token-1", "host-7_TIME123")},
        {"an X11 start-up id with a plain wake-up", {}, {"", "x11_TIME99"},
         WithActivation(MakeLaunchRequest("normal", "", ""), "", "x11_TIME99")},
        {"an argument that looks like a token line stays an argument", {"DESKTOP_STARTUP_ID=x", "--cmd=Open", "--gameid=1"},
         {}, MakeLaunchRequest("normal", "Open", "1")},
        {"a token with a line end is not sent", {"--cmd=Play", "--gameid=9"}, {"a\nDESKTOP_STARTUP_ID=b", ""},
         MakeLaunchRequest("normal", "Play", "9")},
        {"a token with a blank is not sent", {}, {"", "two words"}, MakeLaunchRequest("normal", "", "")},
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.name);
        const auto request = Decode(BuildMessage(entry.arguments, entry.activation));
        ASSERT_TRUE(request.has_value());
        EXPECT_EQ(*request, entry.expected) << request->activation.startupId.toStdString();
    }
    // A message with a token line another sender made up is read the same way.
    EXPECT_EQ(Decode("XDG_ACTIVATION_TOKEN=bad token\nDrevixLauncherWakeUp"), MakeLaunchRequest("normal", "", ""));
}

// The first instance is this test: it holds the mutex and listens. The second
// is the real launcher, in a runtime folder and registry of the test's own,
// run from a folder of its own, where its event log goes.
class SingleInstanceProcessTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_savedRuntime = qgetenv("XDG_RUNTIME_DIR");
        // The runtime folder gets owner-only rights, as runtime folders are expected to have,
        // before XDG_RUNTIME_DIR points at it.
        QFile::setPermissions(m_runtime.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        qputenv("XDG_RUNTIME_DIR", m_runtime.path().toUtf8());
        m_launcher = D7XTest::CopyProgram(m_install.path(), QStringLiteral("D7XLauncher"));
        ASSERT_FALSE(m_launcher.isEmpty());
        // Holding the mutex makes the copied launcher find a running instance and act as the
        // second start.
        ASSERT_EQ(AcquireMutex(&m_mutex), MutexResult::Acquired);
        // Each accepted request is appended on this thread.
        m_channel = std::make_unique<WakeUpChannel>([this](const D7XLaunchRequest& r) { m_received.append(r); });
        ASSERT_TRUE(m_channel->Listen());
    }
    void TearDown() override
    {
        // Teardown runs in reverse: the channel stops listening, the mutex is released, and then
        // the runtime variable is restored.
        m_channel.reset();
        ReleaseMutex(&m_mutex);
        qputenv("XDG_RUNTIME_DIR", m_savedRuntime);
    }

    // The channel serves on this thread, so a sender here must run elsewhere.
    template <typename Send>
    auto FromAnotherThread(Send send)
    {
        // std::launch::async forces a new thread. Waiting through WaitUntil rather than a blocking
        // get keeps this thread free to serve the channel, for up to 30 s.
        auto result = std::async(std::launch::async, send);
        D7XTest::WaitUntil([&] { return result.wait_for(std::chrono::seconds(0)) == std::future_status::ready; },
                           30000);
        return result.get();
    }

    QProcess* StartSecondInstance(const QStringList& arguments, const QList<QPair<QString, QString>>& variables = {})
    {
        auto* process = new QProcess();
        // The fixture owns each process, so the returned pointer stays valid until the test ends.
        m_processes.emplace_back(process);
        // Merged output lets readAll show both streams in failure messages.
        process->setProcessChannelMode(QProcess::MergedChannels);
        // The desktop's tokens only where a case gives them.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // Inherited tokens are removed so that only those a case passes reach the second start.
        environment.remove("XDG_ACTIVATION_TOKEN");
        environment.remove("DESKTOP_STARTUP_ID");
        for (const auto& [name, value] : variables)
            environment.insert(name, value);
        process->setProcessEnvironment(environment);
        D7XTest::EndWithTestProgram(*process);
        process->start(m_launcher, arguments);
        return process;
    }

    D7XTest::IsolatedUserData m_userData;
    D7XTest::TempFolder m_runtime;
    D7XTest::TempFolder m_install;
    QString m_launcher;
    QByteArray m_savedRuntime;
    D7XL::Handle m_mutex = D7XL::kNoHandle;
    std::unique_ptr<WakeUpChannel> m_channel;
    QList<D7XLaunchRequest> m_received;
    std::vector<std::unique_ptr<QProcess>> m_processes;
};

TEST_F(SingleInstanceProcessTest, ASecondLauncherHandsItsArgumentsOverWholeAndEnds)
{
    QProcess* second =
        StartSecondInstance({"--mode=gpg", "--cmd=Open", "--gameid=My-Game.2", "--g_session_token=a b\"c", "--gpg_bypass"});
    ASSERT_TRUE(D7XTest::WaitUntil([&] { return !m_received.isEmpty(); }, 30000)) << second->readAll().toStdString();
    EXPECT_EQ(m_received.first(), MakeLaunchRequest("gpg", "Open", "My-Game.2", "a b\"c", true));
    ASSERT_TRUE(second->waitForFinished(30000));
    EXPECT_EQ(second->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second->exitCode(), 0) << second->readAll().toStdString();
}

TEST_F(SingleInstanceProcessTest, AStartWithoutArgumentsWakesTheLauncherUpAndTwoStartsNeverMerge)
{
    QProcess* wakeUp = StartSecondInstance({});
    QProcess* link = StartSecondInstance({"drevixlauncher://Open/42"});
    // The two starts race, so only the count and membership are checked, not the order.
    ASSERT_TRUE(D7XTest::WaitUntil([&] { return m_received.size() >= 2; }, 30000));
    EXPECT_TRUE(wakeUp->waitForFinished(30000));
    EXPECT_TRUE(link->waitForFinished(30000));
    // A short wait would reveal a duplicate or a merged extra request.
    D7XTest::WaitUntil([] { return false; }, 300); // nothing further arrives
    ASSERT_EQ(m_received.size(), 2);
    EXPECT_TRUE(m_received.contains(MakeLaunchRequest("normal", "", "")));
    EXPECT_TRUE(m_received.contains(MakeLaunchRequest("normal", "Open", "42")));
    EXPECT_EQ(wakeUp->exitCode(), 0);
    EXPECT_EQ(link->exitCode(), 0);
}

TEST_F(SingleInstanceProcessTest, AnOversizedMessageIsRefusedAndNothingActs)
{
    // A game id of kMaxMessageBytes characters alone puts the message over the limit.
    const QByteArray huge = BuildMessage({"--cmd=Open", "--gameid=" + QString(kMaxMessageBytes, 'x')});
    const auto reply =
        FromAnotherThread([&] { return D7XPlatform::SendLocalMessage(QLatin1String(kChannelName), huge, 3000); });
    // Any outcome other than accepted passes, including no reply at all.
    EXPECT_NE(reply, std::optional<QByteArray>(WakeUpChannel::kAccepted));
    // Bytes that are no text are answered "refused".
    EXPECT_EQ(FromAnotherThread([] {
                  return D7XPlatform::SendLocalMessage(QLatin1String(kChannelName), QByteArray("\xff\xfe\xfd"), 3000);
              }),
              std::optional<QByteArray>(WakeUpChannel::kRefused));
    // So is a link whose game id is not an id: it reaches nobody.
    EXPECT_EQ(FromAnotherThread([] {
                  return D7XPlatform::SendLocalMessage(QLatin1String(kChannelName),
                                                       BuildMessage({"drevixlauncher://Open/../../x"}), 3000);
              }),
              std::optional<QByteArray>(WakeUpChannel::kRefused));
    // The channel still serves a proper message afterwards.
    EXPECT_TRUE(FromAnotherThread([] { return SendToRunningInstance({"--cmd=Play", "--gameid=1"}, 3000); }));
    ASSERT_TRUE(D7XTest::WaitUntil([&] { return !m_received.isEmpty(); }));
    D7XTest::WaitUntil([] { return false; }, 200);
    // Only the proper message reached the callback; the refused ones produced none.
    ASSERT_EQ(m_received.size(), 1);
    EXPECT_EQ(m_received.first(), MakeLaunchRequest("normal", "Play", "1"));
}

// The desktop gave the second start a token; the running launcher gets it to
// raise its window with.
TEST_F(SingleInstanceProcessTest, TheSecondStartsActivationTokenReachesTheRunningLauncher)
{
    QProcess* second = StartSecondInstance({"drevixlauncher://Open/7"}, {{"XDG_ACTIVATION_TOKEN", "wayland-token-5"},
                                                                        {"DESKTOP_STARTUP_ID", "desk-1_TIME4242"}});
    ASSERT_TRUE(D7XTest::WaitUntil([&] { return !m_received.isEmpty(); }, 30000)) << second->readAll().toStdString();
    EXPECT_EQ(m_received.first(),
              WithActivation(MakeLaunchRequest("normal", "Open", "7"), "wayland-token-5", "desk-1_TIME4242"));
    ASSERT_TRUE(second->waitForFinished(30000));
    EXPECT_EQ(second->exitCode(), 0);
}

TEST_F(SingleInstanceProcessTest, WithoutARunningLauncherTheSecondStartGivesUp)
{
    m_channel.reset(); // the mutex is still held, as while a launcher starts up
    QProcess* second = StartSecondInstance({"--cmd=Open", "--gameid=1"});
    ASSERT_TRUE(second->waitForFinished(30000));
    // Exit code 1 is how the second start reports it found no listener.
    EXPECT_EQ(second->exitCode(), 1) << second->readAll().toStdString();
}

} // namespace
