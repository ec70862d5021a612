#pragma once

#include <QByteArray>
#include <QHash>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QString>

#include <sys/types.h>

class QTcpServer;
class QTcpSocket;
class QTimer;

// The loopback end of an outside sign-in: a minimal HTTP/1.1 server on
// 127.0.0.1 and an ephemeral port, to which the publisher's redirect page (in
// the system browser) posts the provider's result, possibly after a CORS
// preflight. It hands each complete request on through sig_ReceviedResult; it
// knows nothing of the body's meaning.
//
// Any local program can reach the port, but only the player's own may be
// served: the authorize address with its state and this port is on the URL
// opener's command line, which every user of the machine can read. A
// connection whose peer socket belongs to another user (or whose owner the
// kernel cannot name) is closed as it is accepted, before a byte of it is read.
//
// No connection may hold the port up either: each is served on its own, up to
// kMaxConnections at once (more get 429), and each has kRequestDeadlineMs from
// the moment it is accepted for its whole life; answered preflights do not
// extend it, and the answer to a request closes the connection. An idle,
// trickling or chatty connection therefore never keeps the browser's real
// request out for long.
//
// Only the publisher's page may deliver: a request (or preflight) whose Origin
// is another site is refused with 403 and not handed on; a request without an
// Origin (a plain form post) is taken. A request larger than kMaxRequestBytes is
// refused with 413. Refused connections are closed and the receiver keeps
// waiting for the right one.
class D7XRedirectHttpServer : public QObject
{
    Q_OBJECT

public:
    static constexpr int kRequestDeadlineMs = 3000;
    static constexpr qsizetype kMaxRequestBytes = 64 * 1024;
    static constexpr int kMaxConnections = 32;

    struct HttpRequestHead
    {
        QString method;
        QString path;
        QString origin;
        QMap<QString, QString> headers; // names in lower case
        bool chunked = false;
        qint64 contentLength = -1;
        bool privateNetworkRequest = false;
    };

    explicit D7XRedirectHttpServer(QObject* parent = nullptr);
    ~D7XRedirectHttpServer() override;

    // Listens on 127.0.0.1 with a port the system picks; `port` receives it.
    // `origin` is the only web origin allowed to deliver. False (with a Qt
    // warning) when nothing can listen, and for an empty origin.
    bool Listen(quint16& port, const QString& origin);
    // Drops every connection and stops listening: an abandoned attempt reports
    // nothing more.
    void Stop();
    bool IsListening() const;
    // The user whose connections are served: this process's own unless a
    // test names another.
    void SetServedUser(uid_t uid) { m_servedUser = uid; }
    int ConnectionCount() const { return static_cast<int>(m_connections.size()); }

    static HttpRequestHead ParseRequestHead(const QByteArray& head);
    // RFC 9112 chunked coding without extensions or trailers. False while the
    // body is incomplete or malformed.
    static bool DecodeChunkedBody(const QByteArray& raw, QByteArray& body, qsizetype& consumed);
    static QString BuildPreflightResponse(const HttpRequestHead& head, const QString& allowedOrigin);
    static QString BuildPostResponse(const HttpRequestHead& head);

signals:
    // true with the request (head and body, UTF-8; a chunked body decoded) after
    // it was answered; false with "Timeout waiting for POST" when a connection
    // ran out of time in the middle of a request (the receiver listens on).
    void sig_ReceviedResult(bool _result, QString _codeMsg);

private slots:
    void sl_NewConnection();
    void sl_ReadyRead();
    void sl_SingleShotFinish();

private:
    struct Connection
    {
        QByteArray buffer; // received and not yet answered
        QTimer* deadline = nullptr; // a child of the socket
    };

    // Answers a whole request the connection has received, if there is one.
    void Serve(QTcpSocket* socket);
    void ServeLater(QTcpSocket* socket);
    // Whether a connection just accepted is the served user's; says why not.
    bool IsServedUsersConnection(qintptr descriptor) const;
    bool IsAllowedOrigin(const QString& origin) const;
    // Answers the connection with a status and closes it; the receiver waits on.
    void Refuse(QTcpSocket* socket, const QByteArray& statusLine);
    void DropConnection(QTcpSocket* socket);

    QPointer<QTcpServer> m_listener;
    QHash<QTcpSocket*, Connection> m_connections;
    QString m_allowedOrigin;
    uid_t m_servedUser;
};
