/*
 * Serves and sends one-shot framed messages over a Unix-domain socket in the runtime folder.
 * Listen creates a QLocalServer. OnNewConnection checks each peer's uid and registers the socket
 * in m_pending with an empty buffer. OnReadyRead collects bytes there until one whole frame has
 * arrived, passes its payload to the handler, then writes the framed reply and disconnects. Refuse
 * and Close drop sockets still in m_pending, and a per-socket timer refuses any that stay there
 * too long. SendLocalMessage is the blocking client: it connects, checks the uid, writes one frame
 * and reads one frame, all within one deadline.
 */
#include "Platform/LocalChannel.h"

#include "Platform/KnownFolders.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QRegularExpression>
#include <QTimer>
#include <QtEndian>

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace D7XPlatform {

namespace {

constexpr int kFrameHeaderBytes = 4;
// A peer that opened a connection has this long to deliver its whole frame.
constexpr int kFrameDeadlineMs = 5000;

// Reads the uid the kernel recorded for the socket's other end; a failed query counts as another
// user, so that peer is refused.
bool PeerIsSameUser(qintptr descriptor)
{
    struct ucred credentials {};
    socklen_t size = sizeof(credentials);
    if (::getsockopt(static_cast<int>(descriptor), SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0)
        return false;
    return credentials.uid == ::geteuid();
}

// Prefixes the payload with its size as four big-endian bytes: the 2-byte payload "hi" becomes 00
// 00 00 02 followed by "hi".
QByteArray Frame(const QByteArray& payload)
{
    QByteArray frame(kFrameHeaderBytes, Qt::Uninitialized);
    qToBigEndian<quint32>(static_cast<quint32>(payload.size()), frame.data());
    return frame + payload;
}

// The length a complete frame header announces, or -1 while the header is short.
qint64 AnnouncedLength(const QByteArray& buffer)
{
    if (buffer.size() < kFrameHeaderBytes)
        return -1;
    // The header is read as unsigned, so a complete header gives 0 to 4294967295 and never the -1
    // that means the header is still short.
    return qFromBigEndian<quint32>(buffer.constData());
}

} // namespace

LocalChannelServer::LocalChannelServer(QString name, qint64 maxBytes, QObject* parent)
    : QObject(parent), m_name(std::move(name)), m_maxBytes(maxBytes)
{
}

LocalChannelServer::~LocalChannelServer()
{
    Close();
}

QString LocalChannelServer::SocketPath(const QString& name)
{
    static const QRegularExpression plainName(QStringLiteral("^[A-Za-z0-9._()-]{1,80}$"));
    // A name with other characters, a name longer than 80, or one starting with a dot (such as "."
    // or "..") is refused, so the path stays a single file directly inside the runtime folder.
    if (!plainName.match(name).hasMatch() || name.startsWith(QLatin1Char('.')))
        return QString();
    const QString folder = KnownFolders::RuntimeFolder();
    if (folder.isEmpty())
        return QString();
    return folder + QLatin1Char('/') + name + QStringLiteral(".sock");
}

bool LocalChannelServer::Listen()
{
    if (IsListening())
        return true;
    const QString path = SocketPath(m_name);
    if (path.isEmpty())
        return false;

    // A live server answers a connection; a socket file nobody listens on is
    // what a killed process leaves behind and may be replaced.
    if (QFile::exists(path)) {
        // The probe waits up to half a second; a server that answers means the name is taken, so
        // this server does not start.
        QLocalSocket probe;
        probe.connectToServer(path);
        if (probe.waitForConnected(500))
            return false;
        // Deletes the stale socket file so that listen() can bind the same path.
        QLocalServer::removeServer(path);
    }

    auto* server = new QLocalServer(this);
    server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server->listen(path)) {
        delete server;
        return false;
    }
    // The folder is private already; the socket itself is closed to others as well.
    ::chmod(QFile::encodeName(path).constData(), 0600);
    m_server = server;
    connect(m_server, &QLocalServer::newConnection, this, &LocalChannelServer::OnNewConnection);
    return true;
}

void LocalChannelServer::Close()
{
    for (auto it = m_pending.begin(); it != m_pending.end(); ++it) {
        // Unhooking this object first keeps the disconnected handler from removing entries from
        // m_pending while this loop walks it.
        it.key()->disconnect(this);
        it.key()->abort();
        it.key()->deleteLater();
    }
    m_pending.clear();
    if (m_server) {
        m_server->close();
        delete m_server;
        m_server = nullptr;
    }
}

bool LocalChannelServer::IsListening() const
{
    return m_server && m_server->isListening();
}

void LocalChannelServer::SetHandler(Handler handler)
{
    m_handler = std::move(handler);
}

void LocalChannelServer::OnNewConnection()
{
    // Drains every queued connection, because one newConnection signal can stand for several.
    while (QLocalSocket* socket = m_server->nextPendingConnection()) {
        if (!PeerIsSameUser(socket->socketDescriptor())) {
            socket->abort();
            socket->deleteLater();
            emit sig_Refused(QStringLiteral("peer of another user"));
            continue;
        }
        // Only sockets in m_pending are still waiting for their frame; both the reader and the
        // deadline timer check membership first.
        m_pending.insert(socket, QByteArray());
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { OnReadyRead(socket); });
        connect(socket, &QLocalSocket::disconnected, this, [this, socket] {
            m_pending.remove(socket);
            socket->deleteLater();
        });
        // The socket is the timer's context, so the timer never fires for a socket already
        // deleted; a socket answered in time has left m_pending and is left alone.
        QTimer::singleShot(kFrameDeadlineMs, socket, [this, socket] {
            if (m_pending.contains(socket))
                Refuse(socket, QStringLiteral("incomplete message"));
        });
        // Bytes that arrived before readyRead was connected raise no new signal, so they are read
        // now.
        if (socket->bytesAvailable() > 0)
            OnReadyRead(socket);
    }
}

void LocalChannelServer::OnReadyRead(QLocalSocket* socket)
{
    auto it = m_pending.find(socket);
    if (it == m_pending.end())
        return;
    // Data is appended across calls because a frame may arrive in several pieces.
    it->append(socket->readAll());

    const qint64 length = AnnouncedLength(*it);
    if (length < 0)
        return;
    if (length > m_maxBytes) {
        Refuse(socket, QStringLiteral("message of %1 bytes over the limit of %2").arg(length).arg(m_maxBytes));
        return;
    }
    // Example: a header announcing 10 bytes waits while 8 bytes are buffered in all, is answered
    // at 14, and is refused at 15.
    if (it->size() < kFrameHeaderBytes + length)
        return;
    if (it->size() > kFrameHeaderBytes + length) {
        Refuse(socket, QStringLiteral("bytes after the message"));
        return;
    }

    // Leaving m_pending before the handler runs means the deadline timer and any later readyRead
    // signals ignore this socket from here on.
    const QByteArray message = it->mid(kFrameHeaderBytes);
    m_pending.erase(it);
    const QByteArray reply = m_handler ? m_handler(message) : QByteArray();
    // The handler may have closed the server (and so this socket) on its way.
    if (socket->state() != QLocalSocket::ConnectedState)
        return;
    socket->write(Frame(reply));
    socket->flush();
    // disconnectFromServer closes once the written reply has gone out; the disconnected handler
    // then schedules the socket's deletion.
    socket->disconnectFromServer();
}

void LocalChannelServer::Refuse(QLocalSocket* socket, const QString& reason)
{
    m_pending.remove(socket);
    // Disconnecting first keeps the disconnected lambda from running for a socket that is already
    // removed and scheduled for deletion.
    socket->disconnect(this);
    socket->abort();
    socket->deleteLater();
    emit sig_Refused(reason);
}

std::optional<QByteArray> SendLocalMessage(const QString& name, const QByteArray& message, int timeoutMs,
                                           qint64 maxBytes)
{
    const QString path = LocalChannelServer::SocketPath(name);
    // An oversized message is refused here, before any connection is made, just as the server
    // would refuse its frame.
    if (path.isEmpty() || message.size() > maxBytes)
        return std::nullopt;

    // One deadline covers connecting, writing and reading, so each later wait gets only whatever
    // time is left.
    QDeadlineTimer deadline(timeoutMs);
    QLocalSocket socket;
    socket.connectToServer(path);
    if (!socket.waitForConnected(static_cast<int>(deadline.remainingTime())))
        return std::nullopt;
    // A socket in our private folder should be ours, but the kernel's word on
    // who listens is what counts.
    if (!PeerIsSameUser(socket.socketDescriptor()))
        return std::nullopt;

    socket.write(Frame(message));
    // Waits until every byte has been handed to the socket, giving each wait only the time the
    // deadline has left.
    while (socket.bytesToWrite() > 0) {
        if (deadline.hasExpired() || !socket.waitForBytesWritten(static_cast<int>(deadline.remainingTime())))
            return std::nullopt;
    }

    QByteArray buffer;
    for (;;) {
        buffer.append(socket.readAll());
        const qint64 length = AnnouncedLength(buffer);
        // A reply whose header announces more than maxBytes is dropped as soon as the header is
        // in, without waiting for its body.
        if (length > maxBytes)
            return std::nullopt;
        if (length >= 0 && buffer.size() >= kFrameHeaderBytes + length)
            return buffer.mid(kFrameHeaderBytes, length);
        if (deadline.hasExpired() || socket.state() != QLocalSocket::ConnectedState)
            return std::nullopt;
        // The server disconnects right after writing, so a failed wait may still leave the last
        // bytes unread; they are collected once more before giving up.
        if (!socket.waitForReadyRead(static_cast<int>(deadline.remainingTime()))) {
            buffer.append(socket.readAll());
            const qint64 last = AnnouncedLength(buffer);
            if (last >= 0 && last <= maxBytes && buffer.size() >= kFrameHeaderBytes + last)
                return buffer.mid(kFrameHeaderBytes, last);
            return std::nullopt;
        }
    }
}

} // namespace D7XPlatform
