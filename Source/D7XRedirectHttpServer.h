#pragma once

#include "Source/D7XRefusalTally.h"

#include <QByteArray>
#include <QHash>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QString>

#include <sys/types.h>

#include <functional>
#include <utility>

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
// Origin (a plain form post) is taken. A request larger than kMaxRequestBytes
// (or announcing a body that cannot fit beside its head, or a length too large
// to be a number) is refused with 413. A complete request that the owner's
// filter turns down (a sign-in result nobody waits for) is refused with 403,
// with the page's CORS lines so that the page can read the refusal, and is not
// handed on either. Refused connections are closed and the receiver keeps
// waiting for the right one.
//
// A request's head is read by the rules of HTTP/1.1 and its framing strictly,
// so that neither which headers it has nor where its body ends rests on a
// guess: a blank before a colon, a folded line, a control character other
// than a tab, a line without a colon or two Origin headers are refused with
// 400; so are a Content-Length that is not digits alone, two that differ, one
// beside a Transfer-Encoding, a coding other than chunked, and a chunk size
// that is not hex digits. A chunk that cannot fit is refused with 413 as soon
// as its size line shows it.
//
// Refusals are told in the event log without letting the refused fill it: the
// first of a kind as it happens, then a count at most once a minute. That
// holds for every refusal, the filter's and the deadline's included: any web
// page the player opens can make the player's own browser reach this port, as
// often as it likes.
//
// The port stays the receiver's from the first Listen until Stop: listening
// again keeps it. A sign-in attempt hands its port to a browser tab that may
// post long after the attempt was given up; were the port let go, another
// local user could bind it and take that post.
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
        // Why the head breaks the rules of a request head; empty when it
        // keeps them. The other fields of a malformed head mean nothing.
        QString malformed;
        // Why the body's end cannot be told from this head; empty when it can.
        QString badFraming;
    };

    enum class ChunkedBody { Complete, Incomplete, Malformed, TooLarge };

    explicit D7XRedirectHttpServer(QObject* parent = nullptr);
    ~D7XRedirectHttpServer() override;

    // Listens on 127.0.0.1 with a port the system picks, or goes on listening
    // on the port it already has; `port` receives it. `origin` is the only web
    // origin allowed to deliver. False (with a Qt warning) when nothing can
    // listen, and for an empty origin.
    bool Listen(quint16& port, const QString& origin);
    // Drops every connection and lets the port go. Only for the receiver's
    // end: no page that was given the port may post to it any more.
    void Stop();
    // Decides, for each complete request, whether it is one the owner waits
    // for: it says why not, in a few words of its own (never the request's
    // text), or nothing when it is. A request turned down is refused and not
    // handed on. Without a filter every complete request is handed on.
    using RequestFilter = std::function<QString(const QString& request)>;
    void SetRequestFilter(RequestFilter filter) { m_filter = std::move(filter); }
    bool IsListening() const;
    // The user whose connections are served: this process's own unless a
    // test names another.
    void SetServedUser(uid_t uid) { m_servedUser = uid; }
    int ConnectionCount() const { return static_cast<int>(m_connections.size()); }
    // How often at most a kind of refusal is told again as a count, and the
    // monotonic clock in milliseconds it is measured by: tests set both.
    void SetRefusalIntervalMs(qint64 intervalMs) { m_refusals.SetIntervalMs(intervalMs); }
    void SetRefusalClock(std::function<qint64()> clock) { m_refusalClock = std::move(clock); }

    static HttpRequestHead ParseRequestHead(const QByteArray& head);
    // RFC 9112 chunked coding without extensions or trailers. Malformed and
    // TooLarge (a body that cannot end within `limit` bytes) are told as soon
    // as the bytes received show it, not when the rest arrives.
    static ChunkedBody DecodeChunkedBody(const QByteArray& raw, QByteArray& body, qsizetype& consumed,
                                         qsizetype limit = kMaxRequestBytes);
    static QString BuildPreflightResponse(const HttpRequestHead& head, const QString& allowedOrigin);
    static QString BuildPostResponse(const HttpRequestHead& head);
    // The refusal of a complete request from the allowed page (or a form post):
    // 403 with the same CORS lines as the answer to a delivery, so the page
    // learns that it was refused rather than that nothing answered.
    static QString BuildFilteredOutResponse(const HttpRequestHead& head);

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
    bool IsServedUsersConnection(qintptr descriptor);
    bool IsAllowedOrigin(const QString& origin) const;
    // Answers the connection with a status and closes it; the receiver waits on.
    void Refuse(QTcpSocket* socket, const QByteArray& statusLine);
    void DropConnection(QTcpSocket* socket);
    // Tells the log of a refusal of `kind` as the tally allows.
    void TellRefusal(const QString& kind, const QString& line);
    void TellDueRefusals();
    void ArmRefusalCounts();

    QPointer<QTcpServer> m_listener;
    QHash<QTcpSocket*, Connection> m_connections;
    QString m_allowedOrigin;
    RequestFilter m_filter;
    uid_t m_servedUser;
    D7XRefusalTally m_refusals;
    std::function<qint64()> m_refusalClock;
    QTimer* m_refusalCounts; // tells the counts of a flood that has stopped
};
