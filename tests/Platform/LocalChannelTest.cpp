#include "Platform/CopyDataChannel.h"
#include "Platform/LocalChannel.h"

#include "tests/support/OtherUserChild.h"
#include "tests/support/TempFolder.h"

#include <QFile>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <future>
#include <optional>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace D7XPlatform {
namespace {

// Each test gets a private runtime folder of its own, so no socket outlives it.
class LocalChannelTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_runtime = m_folder.makeFolder(QStringLiteral("run"));
        ASSERT_TRUE(QFile::setPermissions(m_runtime, QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                                         | QFileDevice::ExeOwner));
        qputenv("XDG_RUNTIME_DIR", m_runtime.toUtf8());
    }
    void TearDown() override { qunsetenv("XDG_RUNTIME_DIR"); }

    // Sends from another thread (the server answers on this one) and runs this
    // thread's events until the reply is in.
    template <typename Result>
    static Result Await(std::future<Result> future)
    {
        while (future.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        return future.get();
    }

    D7XTest::TempFolder m_folder;
    QString m_runtime;
};

TEST_F(LocalChannelTest, EachMessageArrivesWholeAndGetsItsOwnReply)
{
    LocalChannelServer server(QStringLiteral("TestChannel"));
    QList<QByteArray> received;
    server.SetHandler([&](const QByteArray& message) {
        received.append(message);
        return QByteArray("re:") + message;
    });
    ASSERT_TRUE(server.Listen());
    EXPECT_EQ(QFileInfo(LocalChannelServer::SocketPath(QStringLiteral("TestChannel"))).permissions() & 0x0077, 0);

    // Blanks, quotes, a NUL and two senders at once: nothing merges or splits.
    const QByteArray first("\"--gameid=a b\" --mode=DEV\0tail", 30);
    const QByteArray second(4000, 'x');
    auto a = std::async(std::launch::async, [&] { return SendLocalMessage(QStringLiteral("TestChannel"), first, 10000); });
    auto b = std::async(std::launch::async, [&] { return SendLocalMessage(QStringLiteral("TestChannel"), second, 10000); });
    const std::optional<QByteArray> replyA = Await(std::move(a));
    const std::optional<QByteArray> replyB = Await(std::move(b));
    ASSERT_TRUE(replyA && replyB);
    EXPECT_EQ(*replyA, QByteArray("re:") + first);
    EXPECT_EQ(*replyB, QByteArray("re:") + second);
    EXPECT_EQ(received.size(), 2);
    EXPECT_TRUE(received.contains(first));
    EXPECT_TRUE(received.contains(second));
}

TEST_F(LocalChannelTest, NoServerOrOneAlreadyListening)
{
    EXPECT_FALSE(SendLocalMessage(QStringLiteral("Nobody"), "hello", 2000).has_value());

    LocalChannelServer first(QStringLiteral("Taken"));
    ASSERT_TRUE(first.Listen());
    LocalChannelServer second(QStringLiteral("Taken"));
    EXPECT_FALSE(second.Listen());

    // A socket file left by a killed server does not block the next one.
    first.Close();
    QFile stale(LocalChannelServer::SocketPath(QStringLiteral("Stale")));
    ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
    stale.close();
    LocalChannelServer third(QStringLiteral("Stale"));
    EXPECT_TRUE(third.Listen());

    LocalChannelServer badName(QStringLiteral("../escape"));
    EXPECT_FALSE(badName.Listen());
}

TEST_F(LocalChannelTest, OversizedMessagesAreRefusedOnBothEnds)
{
    LocalChannelServer server(QStringLiteral("Small"), 16);
    bool handled = false;
    server.SetHandler([&](const QByteArray&) {
        handled = true;
        return QByteArray("ok");
    });
    ASSERT_TRUE(server.Listen());
    QSignalSpy refused(&server, &LocalChannelServer::sig_Refused);

    // The sender's own cap refuses before anything is sent...
    EXPECT_FALSE(SendLocalMessage(QStringLiteral("Small"), QByteArray(32, 'x'), 2000, 16).has_value());
    // ...and a sender with a larger cap is cut off by the server's.
    auto big = std::async(std::launch::async,
                          [] { return SendLocalMessage(QStringLiteral("Small"), QByteArray(1000, 'x'), 10000); });
    EXPECT_FALSE(Await(std::move(big)).has_value());
    EXPECT_FALSE(handled);
    ASSERT_GE(refused.size(), 1);
    EXPECT_TRUE(refused.first().first().toString().contains(QStringLiteral("over the limit")));
}

TEST_F(LocalChannelTest, APeerOfAnotherUserIsRefusedEvenWhenTheSocketIsOpen)
{
    if (!D7XTest::CanRunAsOtherUser())
        GTEST_SKIP() << "needs root to connect as another user";
    LocalChannelServer server(QStringLiteral("Guarded"));
    bool handled = false;
    server.SetHandler([&](const QByteArray&) {
        handled = true;
        return QByteArray("secret");
    });
    ASSERT_TRUE(server.Listen());
    QSignalSpy refused(&server, &LocalChannelServer::sig_Refused);

    // Open the folder and the socket to everyone, so only the peer check stands.
    const QByteArray path = QFile::encodeName(LocalChannelServer::SocketPath(QStringLiteral("Guarded")));
    ASSERT_EQ(::chmod(QFile::encodeName(m_folder.path()).constData(), 0711), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(m_runtime).constData(), 0711), 0);
    ASSERT_EQ(::chmod(path.constData(), 0666), 0);

    const pid_t child = D7XTest::StartAsOtherUser([&] {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address {};
        address.sun_family = AF_UNIX;
        ::strncpy(address.sun_path, path.constData(), sizeof(address.sun_path) - 1);
        if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0)
            return 3;
        const char frame[] = {0, 0, 0, 2, 'h', 'i'};
        // The server may close the connection before the frame is written: a
        // refusal, not a reason to die of SIGPIPE.
        (void)::send(fd, frame, sizeof(frame), MSG_NOSIGNAL);
        char reply[16];
        const ssize_t got = ::read(fd, reply, sizeof(reply));
        return got > 0 ? 5 : 0;
    });
    ASSERT_GT(child, 0);
    // Waits for events, however long a loaded machine takes: the server's loop
    // runs until the child has its answer (none: the connection closed).
    ASSERT_EQ(D7XTest::AwaitOtherUserChild(child, -1), 0) << "the foreign peer got a reply or could not connect";
    // Its connection was closed by the refusal, whose signal may still be on its way.
    while (refused.isEmpty())
        refused.wait(100);
    EXPECT_FALSE(handled);
    EXPECT_EQ(refused.first().first().toString(), QStringLiteral("peer of another user"));
}

TEST_F(LocalChannelTest, CopyDataCarriesTheNumberAndAWideStringWithItsNul)
{
    CopyDataEndpoint endpoint(QStringLiteral("DrevixTestMsgWnd"));
    quint64 seenNumber = 0;
    QString seenText;
    QByteArray seenPayload;
    endpoint.SetHandler([&](quint64 dwData, const QByteArray& payload) -> qint64 {
        seenNumber = dwData;
        seenPayload = payload;
        seenText = FromUtf16Payload(payload);
        return seenText == QStringLiteral("{Game-1}") ? 1 : 0;
    });
    ASSERT_TRUE(endpoint.Listen());

    const QByteArray payload = ToUtf16Payload(QStringLiteral("{Game-1}"));
    EXPECT_EQ(payload.size(), (8 + 1) * 2);
    EXPECT_EQ(payload.right(2), QByteArray(2, '\0'));
    auto sent = std::async(std::launch::async,
                           [&] { return SendCopyData(QStringLiteral("DrevixTestMsgWnd"), 1, payload, 3000); });
    const std::optional<qint64> result = Await(std::move(sent));
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(*result, 1);
    EXPECT_EQ(seenNumber, 1u);
    EXPECT_EQ(seenPayload, payload);

    EXPECT_FALSE(SendCopyData(QStringLiteral("NoSuchWindow"), 1, payload, 500).has_value());
    EXPECT_EQ(FromUtf16Payload(QByteArray("a\0b", 3)), QString());
}

} // namespace
} // namespace D7XPlatform
