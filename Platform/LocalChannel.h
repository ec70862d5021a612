#pragma once

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>

class QLocalServer;
class QLocalSocket;

namespace D7XPlatform {

// A local endpoint that only processes of the same user can reach: what a named
// pipe or a message-only window gives on Windows. The socket sits in the
// per-user runtime folder (KnownFolders::RuntimeFolder, 0700) with mode 0600,
// and every peer's uid is read from the kernel (SO_PEERCRED) on both ends.
//
// One connection carries one request and one reply, each framed as a 4-byte
// big-endian length followed by that many bytes, so two quick senders never
// run together and a message is never split. Frames over the size cap are
// refused and the connection dropped.
class LocalChannelServer : public QObject
{
    Q_OBJECT

public:
    using Handler = std::function<QByteArray(const QByteArray& message)>;

    static constexpr qint64 kDefaultMaxBytes = 64 * 1024;

    explicit LocalChannelServer(QString name, qint64 maxBytes = kDefaultMaxBytes, QObject* parent = nullptr);
    ~LocalChannelServer() override;

    // Starts listening. False when the runtime folder is unusable, the name is
    // not a plain name, or a live server of this name already answers (a stale
    // socket file left by a killed process is replaced).
    bool Listen();
    void Close();
    bool IsListening() const;

    // Runs on the server's thread for every accepted message; its result is
    // the reply. Without a handler the reply is empty.
    void SetHandler(Handler handler);

    // The socket's path for a channel name; empty when the name is refused
    // or there is no usable runtime folder.
    static QString SocketPath(const QString& name);

signals:
    // A connection that was dropped unanswered: another user, an oversized or
    // malformed frame, or a peer that went silent mid-frame.
    void sig_Refused(const QString& reason);

private:
    void OnNewConnection();
    void OnReadyRead(QLocalSocket* socket);
    void Refuse(QLocalSocket* socket, const QString& reason);

    QString m_name;
    qint64 m_maxBytes;
    QLocalServer* m_server = nullptr;
    Handler m_handler;
    QHash<QLocalSocket*, QByteArray> m_pending;
};

// Sends one message to the channel `name` and waits up to `timeoutMs` for its
// reply. Empty when no server listens, the server belongs to another user, the
// message is over the cap, or the time runs out. Blocking; callable from any
// thread (it needs no event loop).
std::optional<QByteArray> SendLocalMessage(const QString& name, const QByteArray& message, int timeoutMs,
                                           qint64 maxBytes = LocalChannelServer::kDefaultMaxBytes);

} // namespace D7XPlatform
