/*
 * Finds who owns the far end of a loopback TCP connection by asking the kernel's socket
 * diagnostics about the peer's own socket. LoopbackPeerOwner reads the connection's two endpoints
 * into Endpoint values and builds one SOCK_DIAG_BY_FAMILY request with them swapped. It sends the
 * request on a NetlinkSocket, reads a single datagram back and takes the uid from the first answer
 * that matches. Every failure passes through one lambda that stores a reason and returns empty.
 */
#include "Platform/LoopbackPeerOwner.h"

#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace D7XPlatform {

namespace {

QString SystemError(const char* what, int code)
{
    return QStringLiteral("%1: %2").arg(QLatin1String(what), QString::fromLocal8Bit(std::strerror(code)));
}

class NetlinkSocket
{
public:
    // The descriptor is -1 when the socket cannot be made; the caller reads errno right after
    // construction.
    NetlinkSocket() : m_descriptor(::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG)) {}
    ~NetlinkSocket()
    {
        if (m_descriptor >= 0)
            ::close(m_descriptor);
    }
    NetlinkSocket(const NetlinkSocket&) = delete;
    NetlinkSocket& operator=(const NetlinkSocket&) = delete;
    int Descriptor() const { return m_descriptor; }

private:
    int m_descriptor;
};

// One end of a connection as the diagnostics name it: port and address in
// network byte order.
struct Endpoint
{
    __be16 port = 0;
    // There are four words because inet_diag addresses have room for IPv6; an IPv4 address fills
    // only the first word, and the rest stay zero.
    __be32 address[4] = {};
};

// False for any family other than IPv4 and IPv6, for example a Unix-domain socket.
bool ReadEndpoint(const sockaddr_storage& storage, Endpoint& endpoint)
{
    if (storage.ss_family == AF_INET) {
        const auto& in = reinterpret_cast<const sockaddr_in&>(storage);
        endpoint.port = in.sin_port;
        endpoint.address[0] = in.sin_addr.s_addr;
        return true;
    }
    if (storage.ss_family == AF_INET6) {
        const auto& in6 = reinterpret_cast<const sockaddr_in6&>(storage);
        endpoint.port = in6.sin6_port;
        std::memcpy(endpoint.address, &in6.sin6_addr, sizeof(endpoint.address));
        return true;
    }
    return false;
}

} // namespace

std::optional<uid_t> LoopbackPeerOwner(qintptr descriptor, QString* error)
{
    const auto fail = [error](const QString& reason) -> std::optional<uid_t> {
        if (error)
            *error = reason;
        return std::nullopt;
    };
    const int fd = static_cast<int>(descriptor);
    int protocol = 0;
    socklen_t protocolSize = sizeof(protocol);
    // SO_PROTOCOL tells TCP apart from other protocols on the socket; only TCP connections are
    // looked up.
    if (::getsockopt(fd, SOL_SOCKET, SO_PROTOCOL, &protocol, &protocolSize) != 0)
        return fail(SystemError("socket protocol", errno));
    if (protocol != IPPROTO_TCP)
        return fail(QStringLiteral("not a TCP connection"));
    sockaddr_storage localAddress {};
    sockaddr_storage peerAddress {};
    socklen_t localSize = sizeof(localAddress);
    socklen_t peerSize = sizeof(peerAddress);
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&localAddress), &localSize) != 0)
        return fail(SystemError("local address", errno));
    if (::getpeername(fd, reinterpret_cast<sockaddr*>(&peerAddress), &peerSize) != 0)
        return fail(SystemError("peer address", errno));
    Endpoint local;
    Endpoint peer;
    // Both ends must share a family, because one request names both addresses under a single
    // family.
    if (localAddress.ss_family != peerAddress.ss_family || !ReadEndpoint(localAddress, local) ||
        !ReadEndpoint(peerAddress, peer))
        return fail(QStringLiteral("not an internet connection"));

    struct
    {
        nlmsghdr header;
        inet_diag_req_v2 body;
    } request {};
    request.header.nlmsg_len = sizeof(request);
    request.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
    request.header.nlmsg_flags = NLM_F_REQUEST; // one socket, not a dump
    // The answer carrying this sequence number is the one picked out below.
    request.header.nlmsg_seq = 1;
    request.body.sdiag_family = static_cast<__u8>(localAddress.ss_family);
    request.body.sdiag_protocol = IPPROTO_TCP;
    // Every TCP state bit is set, so the peer's socket is found whatever state it is in.
    request.body.idiag_states = ~0U;
    // The peer's own socket: its source is our far end, its destination us.
    inet_diag_sockid& id = request.body.id;
    id.idiag_sport = peer.port;
    id.idiag_dport = local.port;
    std::memcpy(id.idiag_src, peer.address, sizeof(id.idiag_src));
    std::memcpy(id.idiag_dst, local.address, sizeof(id.idiag_dst));
    // No cookie is given, so the kernel matches by addresses and ports alone.
    id.idiag_cookie[0] = INET_DIAG_NOCOOKIE;
    id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;

    NetlinkSocket diagnostics;
    if (diagnostics.Descriptor() < 0)
        return fail(SystemError("socket diagnostics", errno));
    // The kernel answers while the request is sent; the bound only keeps a
    // broken kernel interface from stalling the caller's thread.
    const timeval receiveBound {1, 0};
    (void)::setsockopt(diagnostics.Descriptor(), SOL_SOCKET, SO_RCVTIMEO, &receiveBound, sizeof(receiveBound));
    sockaddr_nl kernel {};
    kernel.nl_family = AF_NETLINK;
    ssize_t sent = -1;
    do {
        sent = ::sendto(diagnostics.Descriptor(), &request, sizeof(request), 0, reinterpret_cast<sockaddr*>(&kernel),
                        sizeof(kernel));
    } while (sent < 0 && errno == EINTR);
    // A short send counts as a failure and is reported as EIO when errno has nothing to say.
    if (sent != static_cast<ssize_t>(sizeof(request)))
        return fail(SystemError("socket diagnostics request", sent < 0 ? errno : EIO));

    // One recv reads one datagram; the request names a single socket, so a single answer is
    // expected.
    alignas(nlmsghdr) char reply[8192];
    ssize_t received = -1;
    do {
        received = ::recv(diagnostics.Descriptor(), reply, sizeof(reply), 0);
    } while (received < 0 && errno == EINTR);
    // Because of the one-second bound, a kernel that never answers makes recv fail here with a
    // timeout error.
    if (received < 0)
        return fail(SystemError("socket diagnostics answer", errno));

    int remaining = static_cast<int>(received);
    for (auto* message = reinterpret_cast<nlmsghdr*>(reply); NLMSG_OK(message, remaining);
         message = NLMSG_NEXT(message, remaining)) {
        // Messages with any other sequence number are skipped.
        if (message->nlmsg_seq != request.header.nlmsg_seq)
            continue;
        if (message->nlmsg_type == NLMSG_ERROR) {
            const auto* failure = static_cast<const nlmsgerr*>(NLMSG_DATA(message));
            // ENOENT: no such socket here (gone, or not on this machine).
            return fail(SystemError("socket diagnostics", failure->error < 0 ? -failure->error : EIO));
        }
        // A message that is not a socket description, or is too short to hold an inet_diag_msg, is
        // skipped.
        if (message->nlmsg_type != SOCK_DIAG_BY_FAMILY || message->nlmsg_len < NLMSG_LENGTH(sizeof(inet_diag_msg)))
            continue;
        const auto* socketInfo = static_cast<const inet_diag_msg*>(NLMSG_DATA(message));
        // The ports must match what was asked: the peer's port as the source and ours as the
        // destination.
        if (socketInfo->id.idiag_sport != peer.port || socketInfo->id.idiag_dport != local.port)
            return fail(QStringLiteral("socket diagnostics answered for another connection"));
        // A socket its owner has already closed has no inode any more, and a
        // time-wait remnant of it reports uid 0: it names nobody, least of all root.
        if (socketInfo->idiag_inode == 0)
            return fail(QStringLiteral("the peer's socket is closed"));
        return static_cast<uid_t>(socketInfo->idiag_uid);
    }
    // Reached when the datagram held no usable message with our sequence number.
    return fail(QStringLiteral("socket diagnostics gave no answer"));
}

} // namespace D7XPlatform
