// The loopback redirect receiver, spoken to over real sockets as a browser
// (or a hostile page) would.
#include "Source/D7XRedirectHttpServer.h"

#include "Source/D7XFileLog.h"
#include "Source/D7XQtMessageLog.h"
#include "tests/support/EventLogCapture.h"
#include "tests/support/OtherUserChild.h"

#include <QSignalSpy>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

namespace {

const QString kOrigin = QStringLiteral("https://dev-launcher.drevix.localhost");

// One client connection to the receiver; the receiver lives on this thread,
// so every wait runs the event loop.
class RawClient
{
public:
    explicit RawClient(quint16 port)
    {
        m_socket.connectToHost(QStringLiteral("127.0.0.1"), port);
        (void)QTest::qWaitFor([this] { return m_socket.state() == QAbstractSocket::ConnectedState; }, 10000);
    }
    void Send(const QByteArray& bytes)
    {
        m_socket.write(bytes);
        m_socket.flush();
    }
    // Waits for one answer: its head and, when it states one, its body.
    QByteArray Answer()
    {
        (void)QTest::qWaitFor(
            [this] {
                m_received += m_socket.readAll();
                const qsizetype end = m_received.indexOf("\r\n\r\n");
                if (end < 0)
                    return m_socket.state() == QAbstractSocket::UnconnectedState && !m_received.isEmpty();
                const QByteArray head = m_received.left(end).toLower();
                const qsizetype at = head.indexOf("content-length:");
                if (at < 0)
                    return true;
                const qsizetype lineEnd = head.indexOf("\r\n", at);
                const int length = head.mid(at + 15, lineEnd < 0 ? -1 : lineEnd - at - 15).trimmed().toInt();
                return m_received.size() >= end + 4 + length;
            },
            10000);
        QByteArray answer = m_received;
        m_received.clear();
        return answer;
    }
    bool WaitClosed()
    {
        return QTest::qWaitFor([this] {
            m_received += m_socket.readAll();
            return m_socket.state() == QAbstractSocket::UnconnectedState;
        }, 10000);
    }
    bool IsConnected() const { return m_socket.state() == QAbstractSocket::ConnectedState; }
    const QByteArray& Received() const { return m_received; }

private:
    QTcpSocket m_socket;
    QByteArray m_received;
};

QByteArray Post(const QByteArray& body, const QByteArray& origin = kOrigin.toUtf8())
{
    QByteArray request = "POST / HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: text/plain\r\n";
    if (!origin.isEmpty())
        request += "Origin: " + origin + "\r\n";
    return request + "Content-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body;
}

QByteArray Preflight(const QByteArray& origin, bool privateNetwork)
{
    QByteArray request = "OPTIONS / HTTP/1.1\r\nHost: 127.0.0.1\r\nAccess-Control-Request-Method: POST\r\n"
                         "Access-Control-Request-Headers: x-requested-with\r\n";
    if (!origin.isEmpty())
        request += "Origin: " + origin + "\r\n";
    if (privateNetwork)
        request += "Access-Control-Request-Private-Network: true\r\n";
    return request + "\r\n";
}

sockaddr_in LoopbackAddress(quint16 port)
{
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

// One connection of another user's child: sends `request` and waits for the
// receiver's word. System calls only, as such a child may make. 0 closed
// without a word, 3 no connection, 5 answered, 6 neither answered nor closed.
int SendAndAwaitClose(const sockaddr_in& address, const QByteArray& request)
{
    const int descriptor = ::socket(AF_INET, SOCK_STREAM, 0);
    if (descriptor < 0 || ::connect(descriptor, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0)
        return 3;
    const timeval bound {20, 0};
    ::setsockopt(descriptor, SOL_SOCKET, SO_RCVTIMEO, &bound, sizeof(bound));
    // Refused already or not: what counts is that nothing comes back.
    (void)::send(descriptor, request.constData(), static_cast<size_t>(request.size()), MSG_NOSIGNAL);
    char reply[64];
    const ssize_t got = ::read(descriptor, reply, sizeof(reply));
    const int error = errno;
    ::close(descriptor);
    if (got > 0)
        return 5;
    return got == 0 || error == ECONNRESET ? 0 : 6;
}

// The receiver's Qt warnings while one of these lives.
class CaughtWarnings
{
public:
    CaughtWarnings() { s_previous = qInstallMessageHandler(Catch); }
    ~CaughtWarnings() { qInstallMessageHandler(s_previous); }
    CaughtWarnings(const CaughtWarnings&) = delete;
    CaughtWarnings& operator=(const CaughtWarnings&) = delete;
    QStringList Taken()
    {
        std::lock_guard lock(s_mutex);
        return std::exchange(s_messages, {});
    }

private:
    static void Catch(QtMsgType type, const QMessageLogContext&, const QString& message)
    {
        if (type != QtWarningMsg)
            return;
        std::lock_guard lock(s_mutex);
        s_messages.append(message);
    }
    static inline std::mutex s_mutex;
    static inline QStringList s_messages;
    static inline QtMessageHandler s_previous = nullptr;
};

// A request the receiver must refuse, and the status line it answers with.
struct RefusedCase
{
    const char* name;
    QByteArray request;
    QByteArray status;
};

class RedirectHttpServerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_server = std::make_unique<D7XRedirectHttpServer>();
        m_spy = std::make_unique<QSignalSpy>(m_server.get(), &D7XRedirectHttpServer::sig_ReceviedResult);
        ASSERT_TRUE(m_server->Listen(m_port, kOrigin));
        ASSERT_NE(m_port, 0);
    }
    QString HandedOn(int index = 0) const { return m_spy->at(index).at(1).toString(); }
    // What the sign-in does after each result: a fresh listener for the next case.
    void Relisten()
    {
        m_server->Stop();
        ASSERT_TRUE(m_server->Listen(m_port, kOrigin));
    }
    // A receiver of its own for the next case, with nothing refused so far.
    void Renew()
    {
        m_spy.reset();
        m_server = std::make_unique<D7XRedirectHttpServer>();
        m_spy = std::make_unique<QSignalSpy>(m_server.get(), &D7XRedirectHttpServer::sig_ReceviedResult);
        ASSERT_TRUE(m_server->Listen(m_port, kOrigin));
    }

    // Each request, on a connection of its own, gets its status and the
    // connection is closed; none is handed on.
    template <size_t N>
    void ExpectEachRefused(const RefusedCase (&cases)[N])
    {
        for (const RefusedCase& c : cases) {
            SCOPED_TRACE(c.name);
            RawClient client(m_port);
            client.Send(c.request);
            const QByteArray answer = client.Answer();
            EXPECT_TRUE(answer.startsWith(c.status)) << answer.left(200).toStdString();
            EXPECT_TRUE(client.WaitClosed());
        }
        EXPECT_EQ(m_spy->count(), 0);
    }

    std::unique_ptr<D7XRedirectHttpServer> m_server;
    std::unique_ptr<QSignalSpy> m_spy;
    quint16 m_port = 0;
};

TEST_F(RedirectHttpServerTest, PreflightsAreAnsweredForTheAllowedOriginAndNotHandedOn)
{
    struct Case
    {
        const char* name;
        QByteArray origin;
        bool privateNetwork;
        QByteArray allowOrigin;
    };
    const Case cases[] = {
        {"with the private-network request", kOrigin.toUtf8(), true, kOrigin.toUtf8()},
        {"without the private-network request", kOrigin.toUtf8(), false, kOrigin.toUtf8()},
        {"without an Origin: the allowed origin is echoed", QByteArray(), true, kOrigin.toUtf8()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Relisten();
        RawClient client(m_port);
        client.Send(Preflight(c.origin, c.privateNetwork));
        const QByteArray answer = client.Answer();
        EXPECT_TRUE(answer.startsWith("HTTP/1.1 204 No Content\r\n")) << answer.toStdString();
        EXPECT_TRUE(answer.contains("Access-Control-Allow-Origin: " + c.allowOrigin + "\r\n"));
        EXPECT_EQ(answer.contains("Access-Control-Allow-Private-Network: true"), c.privateNetwork);
        EXPECT_TRUE(answer.contains("X-Requested-With"));
        EXPECT_TRUE(client.IsConnected()); // the POST follows on this connection
    }
    EXPECT_EQ(m_spy->count(), 0);
}

TEST_F(RedirectHttpServerTest, PreflightThenPostOnOneConnectionIsHandedOnWhole)
{
    RawClient client(m_port);
    client.Send(Preflight(kOrigin.toUtf8(), true));
    ASSERT_TRUE(client.Answer().startsWith("HTTP/1.1 204"));
    client.Send(Post("eyJjb2RlIjoiYSJ9"));
    const QByteArray answer = client.Answer();
    EXPECT_TRUE(answer.startsWith("HTTP/1.1 200 OK\r\n")) << answer.toStdString();
    EXPECT_TRUE(answer.contains("Access-Control-Allow-Origin: " + kOrigin.toUtf8() + "\r\n"));
    EXPECT_TRUE(answer.contains("Access-Control-Allow-Credentials: true\r\n"));
    EXPECT_TRUE(answer.endsWith("\r\n\r\nSuccess"));
    // One result per connection: the receiver closes it after the answer.
    EXPECT_TRUE(answer.contains("Connection: close\r\n"));
    EXPECT_TRUE(client.WaitClosed());
    ASSERT_EQ(m_spy->count(), 1);
    EXPECT_TRUE(m_spy->at(0).at(0).toBool());
    EXPECT_TRUE(HandedOn().startsWith("POST / HTTP/1.1\r\n"));
    EXPECT_TRUE(HandedOn().endsWith("\r\n\r\neyJjb2RlIjoiYSJ9"));
}

TEST_F(RedirectHttpServerTest, RequestsAreAnsweredAndHandedOnByTheirForm)
{
    struct Case
    {
        const char* name;
        QList<QByteArray> packets;
        QByteArray expectedAnswerLine;
        QString expectedBodyHandedOn;
    };
    const Case cases[] = {
        {"a form post without Origin: '*' and no credentials", {Post("Zm9v", QByteArray())},
         "Access-Control-Allow-Origin: *\r\n", QStringLiteral("Zm9v")},
        {"a body in two packets", {Post("abcdef").chopped(3), "def"}, "HTTP/1.1 200 OK", QStringLiteral("abcdef")},
        {"the same Content-Length twice", {"POST / HTTP/1.1\r\nContent-Length: 5\r\nContent-Length: 005\r\n\r\nabcde"},
         "HTTP/1.1 200 OK", QStringLiteral("abcde")},
        {"a GET with a blank line", {"GET /anything HTTP/1.1\r\nHost: x\r\n\r\n"}, "Success", QString()},
        {"a length in tabs and a value with bytes over 127",
         {"POST / HTTP/1.1\r\nContent-Length:\t4 \t\r\nX-Name: caf\xc3\xa9\r\n\r\nabcd"}, "HTTP/1.1 200 OK",
         QStringLiteral("abcd")},
        {"a chunked body is handed on decoded",
         {"POST / HTTP/1.1\r\nOrigin: " + kOrigin.toUtf8() + "\r\nTransfer-Encoding: chunked\r\n\r\n4\r\nabcd\r\n",
          "3\r\nefg\r\n0\r\n\r\n"},
         "HTTP/1.1 200 OK", QStringLiteral("abcdefg")},
    };
    int handed = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Relisten();
        RawClient client(m_port);
        for (const QByteArray& packet : c.packets) {
            client.Send(packet);
            QTest::qWait(50);
        }
        const QByteArray answer = client.Answer();
        EXPECT_TRUE(answer.contains(c.expectedAnswerLine)) << answer.toStdString();
        if (QByteArray(c.name).startsWith("a form post")) {
            EXPECT_FALSE(answer.contains("Allow-Credentials"));
        }
        ASSERT_EQ(m_spy->count(), ++handed);
        const QString text = HandedOn(handed - 1);
        EXPECT_EQ(text.mid(text.indexOf(QStringLiteral("\r\n\r\n")) + 4), c.expectedBodyHandedOn);
    }
}

TEST_F(RedirectHttpServerTest, RefusedRequestsAreNotHandedOnAndTheReceiverWaitsOn)
{
    const RefusedCase cases[] = {
        {"a POST from a foreign origin", Post("c3RvbGVu", "https://evil.example"), "HTTP/1.1 403"},
        {"a preflight from a foreign origin", Preflight("https://evil.example", true), "HTTP/1.1 403"},
        {"a request over 64 KiB", Post(QByteArray(70 * 1024, 'A')), "HTTP/1.1 413"},
        {"a body announced over 64 KiB", "POST / HTTP/1.1\r\nContent-Length: 999999999\r\n\r\nab", "HTTP/1.1 413"},
        // Lengths too large to be a 64-bit number are no empty bodies.
        {"a length of twenty nines", "POST / HTTP/1.1\r\nContent-Length: 99999999999999999999\r\n\r\nab",
         "HTTP/1.1 413"},
        {"a length one past the largest 64-bit number",
         "POST / HTTP/1.1\r\nContent-Length: 9223372036854775808\r\n\r\n", "HTTP/1.1 413"},
        {"a length past 2^64 that wraps to 0", "POST / HTTP/1.1\r\nContent-Length: 18446744073709551616\r\n\r\n",
         "HTTP/1.1 413"},
        {"a length of a hundred digits after leading zeros",
         "POST / HTTP/1.1\r\nContent-Length: 000" + QByteArray(100, '7') + "\r\n\r\n", "HTTP/1.1 413"},
    };
    ExpectEachRefused(cases);

    // The right page still gets through afterwards.
    RawClient client(m_port);
    client.Send(Post("b2s="));
    EXPECT_TRUE(client.Answer().startsWith("HTTP/1.1 200 OK"));
    ASSERT_EQ(m_spy->count(), 1);
    EXPECT_TRUE(HandedOn().endsWith(QStringLiteral("b2s=")));
}

// Any local program can connect to the port: whatever it leaves open, the
// browser's real request still gets through, and every connection is closed
// at its own deadline.
TEST_F(RedirectHttpServerTest, OtherConnectionsNeverHoldUpTheRealRequest)
{
    struct Case
    {
        const char* name;
        QByteArray blockerSends; // what the other connection sends, and then nothing more
        bool realRequestPreflighted;
    };
    const Case cases[] = {
        {"an idle connection", QByteArray(), false},
        {"a connection that sent half a head", "POST / HTTP/1.1\r\nContent-Le", false},
        {"a connection that sent half a body", "POST / HTTP/1.1\r\nContent-Length: 100\r\n\r\nabc", false},
        {"the browser's own preflight connection, left open", Preflight(kOrigin.toUtf8(), true), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Relisten();
        m_spy->clear();
        RawClient blocker(m_port);
        if (!c.blockerSends.isEmpty())
            blocker.Send(c.blockerSends);
        if (c.realRequestPreflighted) {
            ASSERT_TRUE(blocker.Answer().startsWith("HTTP/1.1 204"));
        }
        ASSERT_TRUE(QTest::qWaitFor([&] { return m_server->ConnectionCount() == 1; }, 10000));

        RawClient browser(m_port);
        browser.Send(Post("cmVhbA=="));
        const QByteArray answer = browser.Answer();
        EXPECT_TRUE(answer.startsWith("HTTP/1.1 200 OK")) << answer.toStdString();
        // Handed on once (a blocker that runs out of time meanwhile reports
        // its own time-out, which is not a request).
        QStringList handed;
        for (const QList<QVariant>& result : *m_spy) {
            if (result.at(0).toBool())
                handed.append(result.at(1).toString());
        }
        ASSERT_EQ(handed.size(), 1);
        EXPECT_TRUE(handed.first().endsWith(QStringLiteral("cmVhbA==")));
    }
}

TEST_F(RedirectHttpServerTest, EveryConnectionHasItsOwnDeadlineFromItsAcceptance)
{
    // A connection that keeps sending a byte at a time is still closed at its
    // deadline; so is one that never sends anything. Neither ends the waiting.
    RawClient trickler(m_port);
    RawClient idle(m_port);
    const QByteArray head = "POST / HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Padding: ";
    qsizetype sent = 0;
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            if (trickler.IsConnected()) {
                trickler.Send(sent < head.size() ? head.mid(sent++, 1) : QByteArray("x"));
                QTest::qWait(100);
            }
            return !trickler.IsConnected() && !idle.IsConnected();
        },
        D7XRedirectHttpServer::kRequestDeadlineMs * 10));
    EXPECT_TRUE(m_server->IsListening());
    EXPECT_EQ(m_server->ConnectionCount(), 0);

    RawClient browser(m_port);
    browser.Send(Post("bGF0ZXI="));
    EXPECT_TRUE(browser.Answer().startsWith("HTTP/1.1 200 OK"));
    ASSERT_FALSE(m_spy->isEmpty());
    EXPECT_TRUE(m_spy->last().at(1).toString().endsWith(QStringLiteral("bGF0ZXI=")));
}

TEST_F(RedirectHttpServerTest, ConnectionsBeyondTheLimitGetTooManyRequests)
{
    std::vector<std::unique_ptr<RawClient>> held;
    for (int i = 0; i < D7XRedirectHttpServer::kMaxConnections; ++i)
        held.push_back(std::make_unique<RawClient>(m_port));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return m_server->ConnectionCount() == D7XRedirectHttpServer::kMaxConnections; }, 10000));

    RawClient extra(m_port);
    EXPECT_TRUE(extra.WaitClosed());
    EXPECT_TRUE(extra.Answer().startsWith("HTTP/1.1 429 Too Many Requests\r\n"));

    // A place that frees up is taken again.
    held.pop_back();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return m_server->ConnectionCount() < D7XRedirectHttpServer::kMaxConnections; }, 10000));
    RawClient browser(m_port);
    browser.Send(Post("b2s="));
    EXPECT_TRUE(browser.Answer().startsWith("HTTP/1.1 200 OK"));
}

TEST_F(RedirectHttpServerTest, IncompleteRequestTimesOutAndStopSilencesTheTimer)
{
    {
        RawClient client(m_port);
        client.Send("POST / HTTP/1.1\r\nContent-Length: 10\r\n\r\nabc");
        ASSERT_TRUE(m_spy->wait(D7XRedirectHttpServer::kRequestDeadlineMs + 10000));
        EXPECT_FALSE(m_spy->at(0).at(0).toBool());
        EXPECT_EQ(HandedOn(), QStringLiteral("Timeout waiting for POST"));
        EXPECT_TRUE(client.WaitClosed());
        EXPECT_TRUE(client.Answer().startsWith("HTTP/1.1 408"));
        EXPECT_TRUE(m_server->IsListening());
    }
    // A request still incomplete when the attempt is abandoned reports nothing.
    m_server->Stop();
    ASSERT_TRUE(m_server->Listen(m_port, kOrigin));
    RawClient client(m_port);
    client.Send("POST / HTTP/1.1\r\nContent-Length: 10\r\n\r\nabc");
    QTest::qWait(200);
    m_server->Stop();
    EXPECT_FALSE(m_spy->wait(D7XRedirectHttpServer::kRequestDeadlineMs + 1000));
    EXPECT_EQ(m_spy->count(), 1);
}

// Chatty connections, as another program may keep them: a preflight, or a form
// post without an Origin, asked again every second on every place there is.
// Answers buy a connection no time, so the browser's delivery gets a place.
TEST_F(RedirectHttpServerTest, KeptAliveConnectionsAskingEverySecondDoNotStopADelivery)
{
    struct Case
    {
        const char* name;
        QByteArray request;
    };
    const Case cases[] = {
        {"a preflight every second", Preflight(kOrigin.toUtf8(), true)},
        {"a post without an Origin every second", Post("bm9pc2U=", QByteArray())},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Relisten();
        m_spy->clear();
        std::vector<std::unique_ptr<RawClient>> chatty;
        for (int i = 0; i < D7XRedirectHttpServer::kMaxConnections; ++i)
            chatty.push_back(std::make_unique<RawClient>(m_port));
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return m_server->ConnectionCount() == D7XRedirectHttpServer::kMaxConnections; }, 10000));
        const auto askAgain = [&] {
            for (const auto& client : chatty) {
                if (client->IsConnected())
                    client->Send(c.request);
            }
        };
        QTimer everySecond;
        everySecond.setInterval(1000);
        QObject::connect(&everySecond, &QTimer::timeout, askAgain);
        askAgain();
        everySecond.start();

        // The places free up while the chatty connections keep asking, and
        // the browser's delivery takes one.
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return m_server->ConnectionCount() < D7XRedirectHttpServer::kMaxConnections; }, 30000));
        RawClient browser(m_port);
        browser.Send(Post("cmVhbA=="));
        const QByteArray answer = browser.Answer();
        EXPECT_TRUE(answer.startsWith("HTTP/1.1 200 OK")) << answer.toStdString();
        int handed = 0;
        for (const QList<QVariant>& result : *m_spy) {
            if (result.at(0).toBool() && result.at(1).toString().endsWith(QStringLiteral("cmVhbA==")))
                ++handed;
        }
        EXPECT_EQ(handed, 1);
        // Every chatty connection was closed by the receiver, asking or not.
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                for (const auto& client : chatty) {
                    if (client->IsConnected())
                        return false;
                }
                return true;
            },
            10000));
        everySecond.stop();
    }
}

// The authorize address with its state and port is readable by every user of
// the machine; another user's connection must never get a byte read.
TEST_F(RedirectHttpServerTest, AConnectionOfAnotherUserIsClosedBeforeItIsRead)
{
    if (!D7XTest::CanRunAsOtherUser())
        GTEST_SKIP() << "only root can connect as another user";
    CaughtWarnings warnings;
    const sockaddr_in address = LoopbackAddress(m_port);
    const QByteArray request = Post("YXR0YWNrZXI=");
    const pid_t child = D7XTest::StartAsOtherUser([&] { return SendAndAwaitClose(address, request); });
    ASSERT_GT(child, 0);
    EXPECT_EQ(D7XTest::AwaitOtherUserChild(child, 30000), 0);
    EXPECT_EQ(m_spy->count(), 0);
    EXPECT_EQ(m_server->ConnectionCount(), 0);
    EXPECT_TRUE(warnings.Taken().contains(
        QStringLiteral("[D7XRedirectHttpServer] Connection of another user refused: uid %1").arg(D7XTest::kOtherUser)));

    // The player's own browser still gets through.
    RawClient browser(m_port);
    browser.Send(Post("b2s="));
    EXPECT_TRUE(browser.Answer().startsWith("HTTP/1.1 200 OK"));
    ASSERT_EQ(m_spy->count(), 1);
}

// Where a request's body ends is read from its framing headers alone, and
// strictly, from a head that keeps the rules of HTTP/1.1: anything that leaves
// the head or the length to a guess is refused at once (never by the deadline,
// and never handed on), whatever the filter would say; so is a request that
// cannot fit the receiver's bound.
TEST_F(RedirectHttpServerTest, RequestsWhoseHeadOrLengthCannotBeToldAreRefusedAtOnce)
{
    const QByteArray post = "POST / HTTP/1.1\r\nHost: 127.0.0.1\r\n";
    const QByteArray chunked = post + "Transfer-Encoding: chunked\r\n\r\n";
    const QByteArray chunkedBody = "3\r\nabc\r\n0\r\n\r\n";
    // The most a body may take beside a head of `post` and a five-digit length.
    const qsizetype roomBeside =
        D7XRedirectHttpServer::kMaxRequestBytes - (post + "Content-Length: 00000\r\n\r\n").size();
    const auto withLength = [&](qsizetype length) {
        return post + "Content-Length: " + QByteArray::number(length).rightJustified(5, '0') + "\r\n\r\n";
    };
    const RefusedCase cases[] = {
        // The head's own syntax.
        {"blanks before the colon of a length", post + "Content-Length : 4\r\n\r\nabcd", "HTTP/1.1 400"},
        {"blanks before the colon of a coding", post + "Transfer-Encoding : chunked\r\n\r\n" + chunkedBody,
         "HTTP/1.1 400"},
        {"a folded line carrying a coding", post + "X-Note: a\r\n Transfer-Encoding: chunked\r\n\r\n" + chunkedBody,
         "HTTP/1.1 400"},
        {"a folded line carrying a length", post + "X-Note: a\r\n\tContent-Length: 4\r\n\r\nabcd", "HTTP/1.1 400"},
        {"a vertical tab before a length", post + "Content-Length: \v4\r\n\r\nabcd", "HTTP/1.1 400"},
        {"a form feed after a length", post + "Content-Length: 4\f\r\n\r\nabcd", "HTTP/1.1 400"},
        {"a NUL in a header name", post + QByteArray("X-N\0te: a\r\nContent-Length: 4\r\n\r\nabcd", 40),
         "HTTP/1.1 400"},
        {"a NUL in a header value", post + QByteArray("X-Note: a\0b\r\nContent-Length: 4\r\n\r\nabcd", 41),
         "HTTP/1.1 400"},
        {"a line without a colon", post + "Content-Length 4\r\n\r\nabcd", "HTTP/1.1 400"},
        {"a line ended by a bare LF", post + "X-Note: a\nContent-Length: 4\r\n\r\nabcd", "HTTP/1.1 400"},
        {"a foreign Origin before the allowed one",
         post + "Origin: https://evil.example\r\nOrigin: " + kOrigin.toUtf8() + "\r\nContent-Length: 4\r\n\r\nabcd",
         "HTTP/1.1 400"},
        // Lengths and codings.
        {"a negative length", post + "Content-Length: -1\r\n\r\n", "HTTP/1.1 400"},
        {"a hexadecimal length", post + "Content-Length: 0x10\r\n\r\n0123456789abcdef", "HTTP/1.1 400"},
        {"an exponent", post + "Content-Length: 1e3\r\n\r\n", "HTTP/1.1 400"},
        {"an empty length", post + "Content-Length:\r\n\r\n", "HTTP/1.1 400"},
        {"a word", post + "Content-Length: many\r\n\r\n", "HTTP/1.1 400"},
        {"two numbers in one length", post + "Content-Length: 4 0\r\n\r\nabcd", "HTTP/1.1 400"},
        {"a list of lengths", post + "Content-Length: 33, 33\r\n\r\n" + QByteArray(33, 'a'), "HTTP/1.1 400"},
        {"a signed length", post + "Content-Length: +5\r\n\r\nabcde", "HTTP/1.1 400"},
        {"two lengths that differ", post + "Content-Length: 5\r\nContent-Length: 3\r\n\r\nabcde", "HTTP/1.1 400"},
        {"a length beside chunked", post + "Content-Length: 3\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n0\r\n\r\n",
         "HTTP/1.1 400"},
        {"a coding other than chunked", post + "Transfer-Encoding: gzip, chunked\r\n\r\n3\r\nabc\r\n0\r\n\r\n",
         "HTTP/1.1 400"},
        {"chunked twice", post + "Transfer-Encoding: chunked\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n",
         "HTTP/1.1 400"},
        {"a chunk size with 0x", chunked + "0x21\r\n" + QByteArray(33, 'a') + "\r\n0\r\n\r\n", "HTTP/1.1 400"},
        {"a negative chunk size", chunked + "-5\r\nabcde\r\n0\r\n\r\n", "HTTP/1.1 400"},
        {"a chunk size line still arriving, already wrong", chunked + "zz", "HTTP/1.1 400"},
        {"chunk data without its CRLF", chunked + "3\r\nabcX\r\n0\r\n\r\n", "HTTP/1.1 400"},
        {"a trailer after the last chunk", chunked + "0\r\nX-Trailer: a\r\n\r\n", "HTTP/1.1 400"},
        {"a preflight with a body", "OPTIONS / HTTP/1.1\r\nContent-Length: 4\r\n\r\nabcd", "HTTP/1.1 400"},
        {"a chunk over the bound", chunked + "10001\r\n", "HTTP/1.1 413"},
        {"a chunk size of twenty digits", chunked + QByteArray(20, 'F') + "\r\n", "HTTP/1.1 413"},
        {"a chunk size over the bound still arriving", chunked + "123456789", "HTTP/1.1 413"},
        // Told by the head alone, before any of the body comes.
        {"a length of the bound itself", post + "Content-Length: 65536\r\n\r\n", "HTTP/1.1 413"},
        {"a length one byte too large beside its head", withLength(roomBeside + 1), "HTTP/1.1 413"},
        {"a chunk of the bound itself", chunked + "10000\r\n", "HTTP/1.1 413"},
    };
    m_server->SetRequestFilter([](const QString&) { return QString(); });
    ExpectEachRefused(cases);

    // The largest request that fits is taken whole.
    RawClient client(m_port);
    client.Send(withLength(roomBeside) + QByteArray(roomBeside, 'a'));
    EXPECT_TRUE(client.Answer().startsWith("HTTP/1.1 200 OK"));
    ASSERT_EQ(m_spy->count(), 1);
    EXPECT_TRUE(HandedOn().endsWith(QString(roomBeside, QLatin1Char('a'))));
}

// Another user may open connections as fast as the machine lets it. Each is
// refused, but the player's event log keeps what it held and grows by a line
// or two: refusals are counted, not written one by one.
TEST_F(RedirectHttpServerTest, AFloodOfAnotherUsersConnectionsLeavesThePlayersLogAlone)
{
    if (!D7XTest::CanRunAsOtherUser())
        GTEST_SKIP() << "only root can connect as another user";
    // However long the flood takes on this machine, it falls within one
    // interval; how counts are told afterwards is the next test's.
    m_server->SetRefusalIntervalMs(24LL * 60 * 60 * 1000);
    const D7XTest::EventLogCapture log;
    const QtMessageHandler previous = qInstallMessageHandler(D7XQtMessageLog::Route);
    D7XLOG("[Test] the player's history");
    const qsizetype linesBefore = log.Text().count('\n');

    constexpr int kConnections = 5000;
    const sockaddr_in address = LoopbackAddress(m_port);
    const QByteArray request = Post("YXR0YWNrZXI=");
    // Each connection waits for its refusal before the next is made, so the
    // flood never overruns the listening queue (whose overflow would make
    // the kernel, not the receiver, turn connections away).
    const pid_t child = D7XTest::StartAsOtherUser([&] {
        for (int i = 0; i < kConnections; ++i) {
            if (const int result = SendAndAwaitClose(address, request))
                return result;
        }
        return 0;
    });
    ASSERT_GT(child, 0);
    EXPECT_EQ(D7XTest::AwaitOtherUserChild(child, -1), 0);
    // Connections are taken in the order they came: once the player's own is
    // answered, every one of the flood has been refused.
    RawClient browser(m_port);
    browser.Send(Post("b2s="));
    EXPECT_TRUE(browser.Answer().startsWith("HTTP/1.1 200 OK"));
    qInstallMessageHandler(previous);

    const QByteArray text = log.Text();
    EXPECT_TRUE(text.contains("[Test] the player's history"));
    const qsizetype added = text.count('\n') - linesBefore;
    // One line for the flood, none per connection.
    EXPECT_EQ(added, 1) << text.right(2000).toStdString();
    EXPECT_TRUE(text.contains(
        QStringLiteral("[D7XRedirectHttpServer] Connection of another user refused: uid %1").arg(D7XTest::kOtherUser).toUtf8()));
    EXPECT_EQ(m_spy->count(), 1);
}

// Refusals after the first of their kind are not lost: once the interval is
// up, one line says how many more there were, also when the flood has stopped.
TEST_F(RedirectHttpServerTest, RefusalsAfterTheFirstAreToldAsOneCount)
{
    CaughtWarnings warnings;
    constexpr qint64 kInterval = 100;
    std::atomic<qint64> now {0};
    m_server->SetRefusalClock([&] { return now.load(); });
    m_server->SetRefusalIntervalMs(kInterval);
    const uid_t own = ::geteuid();
    m_server->SetServedUser(own + 1);
    for (int i = 0; i < 5; ++i) {
        RawClient client(m_port);
        EXPECT_TRUE(client.WaitClosed());
    }
    const QString line = QStringLiteral("[D7XRedirectHttpServer] Connection of another user refused: uid %1").arg(own);
    EXPECT_EQ(warnings.Taken().join('\n').toStdString(), line.toStdString());

    // The flood has stopped; the count is told when its interval is up.
    now = kInterval;
    QStringList told;
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            told += warnings.Taken();
            return !told.isEmpty();
        },
        30000));
    EXPECT_EQ(told.join('\n').toStdString(), (line + QStringLiteral(" (4 more since the last such line)")).toStdString());
}

// The same decision on a connection of the test's own, with the served user
// set to each of a table of users: only an exact match is read.
TEST_F(RedirectHttpServerTest, OnlyTheServedUsersConnectionsAreRead)
{
    CaughtWarnings warnings;
    const uid_t own = ::geteuid();
    struct Case
    {
        const char* name;
        uid_t served;
        bool read;
    };
    const Case cases[] = {
        {"the player's own user", own, true},
        {"another user", own == D7XTest::kOtherUser ? own + 1 : D7XTest::kOtherUser, false},
        {"a user equal in the low 16 bits", own ^ 0x10000U, false},
        {"the next user", own + 1, false},
        {"no user at all", static_cast<uid_t>(-1), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Renew();
        m_server->SetServedUser(c.served);
        (void)warnings.Taken();
        RawClient client(m_port);
        client.Send(Post("b2s="));
        if (c.read) {
            EXPECT_TRUE(client.Answer().startsWith("HTTP/1.1 200 OK"));
            EXPECT_EQ(m_spy->count(), 1);
            EXPECT_TRUE(warnings.Taken().isEmpty());
        } else {
            EXPECT_TRUE(client.WaitClosed());
            EXPECT_TRUE(client.Received().isEmpty()) << client.Received().toStdString();
            EXPECT_EQ(m_spy->count(), 0);
            EXPECT_TRUE(warnings.Taken().contains(
                QStringLiteral("[D7XRedirectHttpServer] Connection of another user refused: uid %1").arg(own)));
        }
    }
}

// A complete request the owner does not wait for (the result of a sign-in that
// was given up) is refused where the page can read it, and not handed on.
TEST_F(RedirectHttpServerTest, RequestsTheFilterTurnsDownAreRefusedAndNotHandedOn)
{
    CaughtWarnings warnings;
    QStringList judged;
    m_server->SetRequestFilter([&](const QString& request) {
        judged.append(request);
        return request.endsWith(QStringLiteral("\r\n\r\nYXdhaXRlZA==")) ? QString() : QStringLiteral("given up");
    });
    struct Case
    {
        const char* name;
        QByteArray request;
        QByteArray allowOrigin;
    };
    const Case cases[] = {
        {"the allowed page's post", Post("Z2l2ZW4tdXA="), kOrigin.toUtf8()},
        {"a form post without an Origin", Post("Z2l2ZW4tdXA=", QByteArray()), "*"},
        {"a chunked post", "POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n4\r\nabcd\r\n0\r\n\r\n", "*"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RawClient client(m_port);
        client.Send(c.request);
        const QByteArray answer = client.Answer();
        EXPECT_TRUE(answer.startsWith("HTTP/1.1 403 Forbidden\r\n")) << answer.toStdString();
        EXPECT_TRUE(answer.contains("Access-Control-Allow-Origin: " + c.allowOrigin + "\r\n")) << answer.toStdString();
        EXPECT_TRUE(answer.contains("Connection: close\r\n"));
        EXPECT_TRUE(client.WaitClosed());
    }
    EXPECT_EQ(judged.size(), 3);
    EXPECT_TRUE(judged.last().endsWith(QStringLiteral("\r\n\r\nabcd"))); // judged as it would be handed on
    // The filter's reason is told once, as every refusal is.
    EXPECT_EQ(warnings.Taken(),
              QStringList{QStringLiteral("[D7XRedirectHttpServer] Request refused, no sign-in waits for it: given up")});
    EXPECT_EQ(m_spy->count(), 0);
    EXPECT_TRUE(m_server->IsListening());

    // Preflights are not requests of their own; the awaited post gets through.
    RawClient browser(m_port);
    browser.Send(Preflight(kOrigin.toUtf8(), true));
    ASSERT_TRUE(browser.Answer().startsWith("HTTP/1.1 204"));
    browser.Send(Post("YXdhaXRlZA=="));
    EXPECT_TRUE(browser.Answer().startsWith("HTTP/1.1 200 OK"));
    ASSERT_EQ(m_spy->count(), 1);
    EXPECT_TRUE(HandedOn().endsWith(QStringLiteral("YXdhaXRlZA==")));
}

// A port once handed out stays the receiver's: listening again (the next
// sign-in attempt) keeps it, and a connection already open is still served.
TEST_F(RedirectHttpServerTest, ListeningAgainKeepsThePortAndItsConnections)
{
    RawClient early(m_port);
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_server->ConnectionCount() == 1; }, 10000));
    const quint16 first = m_port;
    quint16 again = 0;
    ASSERT_TRUE(m_server->Listen(again, kOrigin));
    EXPECT_EQ(again, first);
    EXPECT_TRUE(m_server->IsListening());
    early.Send(Post("ZWFybHk="));
    EXPECT_TRUE(early.Answer().startsWith("HTTP/1.1 200 OK"));
    RawClient later(first);
    later.Send(Post("bGF0ZXI="));
    EXPECT_TRUE(later.Answer().startsWith("HTTP/1.1 200 OK"));
    ASSERT_EQ(m_spy->count(), 2);
    EXPECT_TRUE(HandedOn(1).endsWith(QStringLiteral("bGF0ZXI=")));
}

TEST(RedirectHttpServerListen, RefusesAnEmptyOrigin)
{
    D7XRedirectHttpServer server;
    quint16 port = 0;
    EXPECT_FALSE(server.Listen(port, QString()));
    EXPECT_FALSE(server.IsListening());
}

TEST(RedirectHttpServerParsing, ChunkedDecoderWaitsForTheEndAndRefusesBadFraming)
{
    using Result = D7XRedirectHttpServer::ChunkedBody;
    QByteArray body;
    qsizetype consumed = 0;
    EXPECT_EQ(D7XRedirectHttpServer::DecodeChunkedBody("3\r\nabc\r\nA\r\n0123456789\r\n0\r\n\r\n", body, consumed),
              Result::Complete);
    EXPECT_EQ(body, "abc0123456789");
    EXPECT_EQ(consumed, 28);
    const struct
    {
        const char* name;
        QByteArray raw;
        Result result;
    } cases[] = {
        {"no last chunk", "3\r\nabc\r\n", Result::Incomplete},
        {"half a size line", "3", Result::Incomplete},
        {"a size line up to its CR", "3\r", Result::Incomplete},
        {"data up to its CR", "3\r\nabc\r", Result::Incomplete},
        {"the last chunk up to its CR", "0\r\n\r", Result::Incomplete},
        {"data not followed by CRLF", "3\r\nabcX\r\n0\r\n\r\n", Result::Malformed},
        {"not a size", "zz\r\nabc\r\n", Result::Malformed},
        {"an empty size line", "\r\n", Result::Malformed},
        {"a size in blanks", " 3 \r\nabc\r\n0\r\n\r\n", Result::Malformed},
        {"a chunk extension", "3;x=1\r\nabc\r\n0\r\n\r\n", Result::Malformed},
        {"leading zeros are no size", "0000000000000003\r\nabc\r\n0\r\n\r\n", Result::Complete},
        {"one byte over the bound", "10001\r\n", Result::TooLarge},
        // A chunk and the last chunk after it must fit the bound together.
        {"the bound itself", "10000\r\n", Result::TooLarge},
        {"the largest chunk that fits", "FFF3\r\n", Result::Incomplete},
        {"one byte more", "FFF4\r\n", Result::TooLarge},
        {"the largest second chunk that fits", "3\r\nabc\r\nFFEB\r\n", Result::Incomplete},
        {"a second chunk one byte too large", "3\r\nabc\r\nFFEC\r\n", Result::TooLarge},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(D7XRedirectHttpServer::DecodeChunkedBody(c.raw, body, consumed), c.result);
    }
}

} // namespace
