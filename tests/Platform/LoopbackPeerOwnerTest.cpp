// The owner of a loopback TCP connection's far end, as the kernel's socket
// diagnostics name it, over real sockets of the test's own.
#include "Platform/LoopbackPeerOwner.h"

#include "tests/support/OtherUserChild.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>

namespace D7XPlatform {
namespace {

// Owns one file descriptor, where -1 means none. It closes the descriptor on Reset or destruction
// and cannot be copied, so each descriptor is closed once.
class Descriptor
{
public:
    explicit Descriptor(int descriptor = -1) : m_descriptor(descriptor) {}
    ~Descriptor() { Reset(); }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int Get() const { return m_descriptor; }
    // Closes the held descriptor only if it is valid, then takes the new one; Reset() with no
    // argument just closes.
    void Reset(int descriptor = -1)
    {
        if (m_descriptor >= 0)
            ::close(m_descriptor);
        m_descriptor = descriptor;
    }

private:
    int m_descriptor;
};

// A listener on a loopback address of `family` with a port the system picks;
// false where the family has no loopback here.
bool ListenOnLoopback(int family, Descriptor& listener, sockaddr_storage& address, socklen_t& size)
{
    // Fails here if the family cannot make sockets, for example IPv6 that is turned off.
    listener.Reset(::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (listener.Get() < 0)
        return false;
    // Zeroed so that the port is 0, which lets the system pick one, and so that the unused IPv6
    // fields are zero.
    address = {};
    // Any family other than AF_INET is set up as IPv6.
    if (family == AF_INET) {
        auto& in = reinterpret_cast<sockaddr_in&>(address);
        in.sin_family = AF_INET;
        in.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        size = sizeof(in);
    } else {
        auto& in6 = reinterpret_cast<sockaddr_in6&>(address);
        in6.sin6_family = AF_INET6;
        in6.sin6_addr = in6addr_loopback;
        size = sizeof(in6);
    }
    // Short-circuits at the first failure. getsockname writes the port the system picked back into
    // address and size, so callers can connect to it.
    return ::bind(listener.Get(), reinterpret_cast<sockaddr*>(&address), size) == 0 &&
           ::listen(listener.Get(), 4) == 0 &&
           ::getsockname(listener.Get(), reinterpret_cast<sockaddr*>(&address), &size) == 0;
}

// The next connection, if one arrives in time (a child that failed never connects).
int AcceptWithin(int listener, int timeoutMs)
{
    // poll returns 1 only when a connection is waiting. A timeout (0) or an error (-1) both give
    // -1, and accept4 can still return -1.
    pollfd ready {listener, POLLIN, 0};
    if (::poll(&ready, 1, timeoutMs) != 1)
        return -1;
    return ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
}

TEST(LoopbackPeerOwnerTest, NamesTheOwnerAtEitherEndOfAConnection)
{
    // A missing IPv6 loopback skips that round; a missing IPv4 loopback is a failure.
    for (const int family : {AF_INET, AF_INET6}) {
        SCOPED_TRACE(family == AF_INET ? "IPv4" : "IPv6");
        Descriptor listener;
        sockaddr_storage address {};
        socklen_t size = 0;
        if (!ListenOnLoopback(family, listener, address, size)) {
            EXPECT_NE(family, AF_INET) << "no IPv4 loopback";
            continue;
        }
        Descriptor client(::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0));
        // A loopback connect completes into the listen backlog, so the blocking accept on the next
        // line returns at once.
        ASSERT_EQ(::connect(client.Get(), reinterpret_cast<sockaddr*>(&address), size), 0);
        Descriptor accepted(::accept4(listener.Get(), nullptr, nullptr, SOCK_CLOEXEC));
        ASSERT_GE(accepted.Get(), 0);

        QString error;
        // Both ends belong to this process, so each end's far side is owned by the effective uid.
        // The error text is printed only when a check fails.
        EXPECT_EQ(LoopbackPeerOwner(accepted.Get(), &error), std::optional<uid_t>(::geteuid())) << error.toStdString();
        EXPECT_EQ(LoopbackPeerOwner(client.Get(), &error), std::optional<uid_t>(::geteuid())) << error.toStdString();
    }
}

TEST(LoopbackPeerOwnerTest, NamesNobodyWhereNoLivingPeerSocketIsKnown)
{
    Descriptor listener;
    sockaddr_storage address {};
    socklen_t size = 0;
    ASSERT_TRUE(ListenOnLoopback(AF_INET, listener, address, size));

    // A peer that closed its socket leaves at most a remnant that reports
    // uid 0: that must not pass for root's.
    Descriptor closedPeer(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    ASSERT_EQ(::connect(closedPeer.Get(), reinterpret_cast<sockaddr*>(&address), size), 0);
    Descriptor acceptedFromClosed(::accept4(listener.Get(), nullptr, nullptr, SOCK_CLOEXEC));
    ASSERT_GE(acceptedFromClosed.Get(), 0);
    // Closes the client, leaving the accepted socket with a peer that no longer has a socket.
    closedPeer.Reset();

    Descriptor unconnected(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    int pair[2] = {-1, -1};
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
    Descriptor localEnd(pair[0]);
    Descriptor localOtherEnd(pair[1]);
    int pipeEnds[2] = {-1, -1};
    ASSERT_EQ(::pipe2(pipeEnds, O_CLOEXEC), 0);
    Descriptor pipeRead(pipeEnds[0]);
    Descriptor pipeWrite(pipeEnds[1]);

    struct Case
    {
        const char* name;
        int descriptor;
    };
    // Each case must give no uid and a non-empty error.
    const Case cases[] = {
        {"a connection whose peer closed its socket", acceptedFromClosed.Get()},
        {"a TCP socket that is not connected", unconnected.Get()},
        {"a local socket", localEnd.Get()},
        {"a pipe", pipeRead.Get()},
        {"no descriptor", -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QString error;
        const std::optional<uid_t> owner = LoopbackPeerOwner(c.descriptor, &error);
        // value_or only names the wrongly returned uid in the failure message.
        EXPECT_FALSE(owner.has_value()) << "uid " << owner.value_or(0);
        EXPECT_FALSE(error.isEmpty());
    }
}

TEST(LoopbackPeerOwnerTest, NamesAnotherUserWhoConnected)
{
    if (!D7XTest::CanRunAsOtherUser())
        GTEST_SKIP() << "only root can connect as another user";
    Descriptor listener;
    sockaddr_storage address {};
    socklen_t size = 0;
    ASSERT_TRUE(ListenOnLoopback(AF_INET, listener, address, size));

    // The other user connects and holds the connection until the test ends it.
    const pid_t child = D7XTest::StartAsOtherUser([&] {
        const int descriptor = ::socket(AF_INET, SOCK_STREAM, 0);
        if (::connect(descriptor, reinterpret_cast<sockaddr*>(&address), size) != 0)
            return 3;
        char byte = 0;
        return ::read(descriptor, &byte, 1) == 0 ? 0 : 4;
    });
    ASSERT_GT(child, 0);
    // Waits up to 10 s. If the child never connects, the test fails and reaps it with no wait.
    Descriptor accepted(AcceptWithin(listener.Get(), 10000));
    if (accepted.Get() < 0) {
        ADD_FAILURE() << "the other user did not connect";
        D7XTest::AwaitOtherUserChild(child, 0);
        return;
    }

    QString error;
    EXPECT_EQ(LoopbackPeerOwner(accepted.Get(), &error), std::optional<uid_t>(D7XTest::kOtherUser))
        << error.toStdString();
    // Closing the accepted end gives the child end of stream, so it exits with 0.
    accepted.Reset();
    EXPECT_EQ(D7XTest::AwaitOtherUserChild(child, 10000), 0);
}

} // namespace
} // namespace D7XPlatform
