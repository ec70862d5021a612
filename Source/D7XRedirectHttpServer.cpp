#include "Source/D7XRedirectHttpServer.h"

#include "Platform/LoopbackPeerOwner.h"

#include <QDebug>
#include <QDeadlineTimer>
#include <QHostAddress>
#include <QStringEncoder>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <functional>
#include <limits>
#include <string_view>
#include <utility>

namespace {

const QByteArray kHeadEnd = QByteArrayLiteral("\r\n\r\n");
const QString kCrLf = QStringLiteral("\r\n");

QByteArray BusyReply()
{
    const QString page = QStringLiteral("<html><body><h1>이미 연결된 클라이언트가 있습니다.</h1></body></html>");
    // The page is in the Korean code page, as the receiver has always sent it;
    // UTF-8 where this system has no such converter.
    QStringEncoder encoder("CP949");
    const QByteArray body = encoder.isValid() ? QByteArray(encoder.encode(page)) : page.toUtf8();
    return QByteArrayLiteral("HTTP/1.1 429 Too Many Requests\r\nContent-Type: text/html\r\n\r\n") + body;
}

// A whole number written in decimal digits, however large.
bool IsDigitsOnly(const QString& value)
{
    if (value.isEmpty())
        return false;
    for (const QChar character : value) {
        if (character < QLatin1Char('0') || character > QLatin1Char('9'))
            return false;
    }
    return true;
}

// A character a header name may have (a token's, RFC 9110).
bool IsNameCharacter(char character)
{
    static constexpr std::string_view kMarks = "!#$%&'*+-.^_`|~";
    const auto byte = static_cast<unsigned char>(character);
    return std::isalnum(byte) || (byte != 0 && kMarks.find(character) != std::string_view::npos);
}

// An ASCII control byte. Bytes over 127 are not: in a head they are obs-text,
// parts of UTF-8 for all the receiver knows.
bool IsControlByte(char character)
{
    const auto byte = static_cast<unsigned char>(character);
    return byte < 0x20 || byte == 0x7f;
}

// A character a header value may have: any but a control byte, the tab aside.
bool IsValueCharacter(char character)
{
    return character == '\t' || !IsControlByte(character);
}

// A value without the blanks and tabs around it; nothing else counts as a blank.
QByteArray WithoutOptionalWhitespace(const QByteArray& value)
{
    qsizetype first = 0;
    qsizetype end = value.size();
    while (first < end && (value.at(first) == ' ' || value.at(first) == '\t'))
        ++first;
    while (end > first && (value.at(end - 1) == ' ' || value.at(end - 1) == '\t'))
        --end;
    return value.mid(first, end - first);
}

// The lines of a head, each without its CRLF, up to the blank line that ends it.
QList<QByteArray> HeadLines(const QByteArray& head)
{
    QList<QByteArray> lines;
    qsizetype start = 0;
    while (start < head.size()) {
        const qsizetype end = head.indexOf("\r\n", start);
        const QByteArray line = head.mid(start, end < 0 ? -1 : end - start);
        if (line.isEmpty())
            break;
        lines.append(line);
        if (end < 0)
            break;
        start = end + 2;
    }
    return lines;
}

bool IsHexDigit(char character)
{
    return (character >= '0' && character <= '9') || (character >= 'a' && character <= 'f') ||
           (character >= 'A' && character <= 'F');
}

// The number a run of decimal digits stands for, compared as text: "007" and "7" agree.
QString WithoutLeadingZeros(const QString& digits)
{
    qsizetype first = 0;
    while (first + 1 < digits.size() && digits.at(first) == QLatin1Char('0'))
        ++first;
    return digits.mid(first);
}

// Why the body's end cannot be told from these framing headers; empty when it can.
QString FramingProblem(const QStringList& contentLengths, const QStringList& transferEncodings)
{
    for (const QString& length : contentLengths) {
        if (!IsDigitsOnly(length))
            return QStringLiteral("a Content-Length that is not a whole number");
        if (WithoutLeadingZeros(length) != WithoutLeadingZeros(contentLengths.first()))
            return QStringLiteral("Content-Length headers that differ");
    }
    if (transferEncodings.isEmpty())
        return {};
    if (!contentLengths.isEmpty())
        return QStringLiteral("a Content-Length beside a Transfer-Encoding");
    if (transferEncodings.size() != 1 || transferEncodings.first().compare(QLatin1String("chunked"), Qt::CaseInsensitive) != 0)
        return QStringLiteral("a transfer coding other than chunked");
    return {};
}

qint64 NowMs()
{
    return QDeadlineTimer::current().deadline();
}

// The answer to a complete request, with the CORS lines that let the page read it.
QString CorsAnswer(const QString& statusLine, const D7XRedirectHttpServer::HttpRequestHead& head, const QString& body)
{
    const QString allow = head.origin.isEmpty() ? QStringLiteral("*") : head.origin;
    QString response = statusLine + kCrLf;
    response += QStringLiteral("Content-Type: text/plain") + kCrLf;
    response += QStringLiteral("Access-Control-Allow-Origin: ") + allow + kCrLf;
    if (allow != QLatin1String("*")) {
        response += QStringLiteral("Access-Control-Allow-Credentials: true") + kCrLf;
        response += QStringLiteral("Vary: Origin") + kCrLf;
    }
    response += QStringLiteral("Access-Control-Allow-Private-Network: true") + kCrLf;
    response += QStringLiteral("Content-Length: ") + QString::number(body.toUtf8().size()) + kCrLf;
    // The receiver closes the connection after this answer.
    response += QStringLiteral("Connection: close") + kCrLf + kCrLf + body;
    return response;
}

// Hands on only the connections it admits. Any other is closed on its bare
// descriptor, before a socket object exists that could read from it.
class AdmittingTcpServer : public QTcpServer
{
public:
    AdmittingTcpServer(std::function<bool(qintptr)> admit, QObject* parent)
        : QTcpServer(parent), m_admit(std::move(admit))
    {
    }

protected:
    void incomingConnection(qintptr descriptor) override
    {
        if (m_admit(descriptor))
            QTcpServer::incomingConnection(descriptor);
        else
            ::close(static_cast<int>(descriptor));
    }

private:
    std::function<bool(qintptr)> m_admit;
};

} // namespace

D7XRedirectHttpServer::D7XRedirectHttpServer(QObject* parent)
    : QObject(parent), m_servedUser(::geteuid()), m_refusalClock(NowMs), m_refusalCounts(new QTimer(this))
{
    m_refusalCounts->setSingleShot(true);
    connect(m_refusalCounts, &QTimer::timeout, this, &D7XRedirectHttpServer::TellDueRefusals);
}

D7XRedirectHttpServer::~D7XRedirectHttpServer()
{
    Stop();
}

bool D7XRedirectHttpServer::Listen(quint16& port, const QString& origin)
{
    if (origin.isEmpty())
        return false;
    m_allowedOrigin = origin;
    if (!m_listener) {
        m_listener = new AdmittingTcpServer(
            [this](qintptr descriptor) { return IsServedUsersConnection(descriptor); }, this);
        connect(m_listener, &QTcpServer::newConnection, this, &D7XRedirectHttpServer::sl_NewConnection);
    }
    // The port goes on serving: pages of earlier attempts may still post to
    // it, and must meet this receiver rather than whoever binds it next.
    if (m_listener->isListening()) {
        port = m_listener->serverPort();
        return true;
    }
    if (!m_listener->listen(QHostAddress::LocalHost, 0)) {
        qWarning() << "[D7XRedirectHttpServer] Failed to listen:" << m_listener->errorString();
        return false;
    }
    port = m_listener->serverPort();
    return true;
}

bool D7XRedirectHttpServer::IsListening() const
{
    return m_listener && m_listener->isListening();
}

void D7XRedirectHttpServer::Stop()
{
    const QList<QTcpSocket*> sockets = m_connections.keys();
    for (QTcpSocket* socket : sockets)
        DropConnection(socket);
    if (m_listener) {
        if (m_listener->isListening())
            m_listener->close();
        disconnect(m_listener, nullptr, this, nullptr);
        m_listener->deleteLater();
        m_listener = nullptr;
    }
}

void D7XRedirectHttpServer::DropConnection(QTcpSocket* socket)
{
    const auto found = m_connections.find(socket);
    if (found == m_connections.end())
        return;
    // Its deadline is the socket's child: stopped here, deleted with it.
    found->deadline->stop();
    m_connections.erase(found);
    disconnect(socket, nullptr, this, nullptr);
    if (socket->state() != QAbstractSocket::UnconnectedState) {
        socket->disconnectFromHost();
        // An answer still on its way gets a moment to leave before the socket goes.
        if (socket->state() != QAbstractSocket::UnconnectedState && socket->bytesToWrite() > 0)
            socket->waitForDisconnected(100);
    }
    socket->deleteLater();
}

void D7XRedirectHttpServer::sl_NewConnection()
{
    while (m_listener && m_listener->hasPendingConnections()) {
        QTcpSocket* socket = m_listener->nextPendingConnection();
        if (!socket)
            return;
        if (m_connections.size() >= kMaxConnections) {
            TellRefusal(QStringLiteral("busy"), QStringLiteral("[D7XRedirectHttpServer] 연결 중인데 새 연결 시도됨. 차단."));
            socket->write(BusyReply());
            socket->flush();
            socket->disconnectFromHost();
            socket->deleteLater();
            continue;
        }
        Connection connection;
        connection.deadline = new QTimer(socket);
        connection.deadline->setSingleShot(true);
        connect(connection.deadline, &QTimer::timeout, this, &D7XRedirectHttpServer::sl_SingleShotFinish);
        connection.deadline->start(kRequestDeadlineMs);
        m_connections.insert(socket, connection);
        connect(socket, &QTcpSocket::readyRead, this, &D7XRedirectHttpServer::sl_ReadyRead);
        // A client that went away frees its place at once.
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] { DropConnection(socket); });
    }
}

bool D7XRedirectHttpServer::IsServedUsersConnection(qintptr descriptor)
{
    QString error;
    const std::optional<uid_t> owner = D7XPlatform::LoopbackPeerOwner(descriptor, &error);
    if (!owner) {
        // A connection nobody can vouch for could be anyone's. The browser's
        // own connection is always known: it is open and on this machine.
        TellRefusal(QStringLiteral("owner unknown"),
                    QStringLiteral("[D7XRedirectHttpServer] Connection refused, its owner is unknown: ") + error);
        return false;
    }
    if (*owner != m_servedUser) {
        TellRefusal(QStringLiteral("uid %1").arg(*owner),
                    QStringLiteral("[D7XRedirectHttpServer] Connection of another user refused: uid %1").arg(*owner));
        return false;
    }
    return true;
}

void D7XRedirectHttpServer::TellRefusal(const QString& kind, const QString& line)
{
    if (const std::optional<QString> told = m_refusals.Refused(kind, line, m_refusalClock()))
        qWarning().noquote() << *told;
    if (!m_refusalCounts->isActive())
        ArmRefusalCounts();
}

void D7XRedirectHttpServer::TellDueRefusals()
{
    for (const QString& line : m_refusals.Due(m_refusalClock()))
        qWarning().noquote() << line;
    ArmRefusalCounts();
}

void D7XRedirectHttpServer::ArmRefusalCounts()
{
    const std::optional<qint64> due = m_refusals.NextDueMs();
    if (!due)
        return;
    // A clock that has not reached the due time yet is looked at again soon.
    const qint64 wait = std::max<qint64>(*due - m_refusalClock(), 1);
    m_refusalCounts->start(static_cast<int>(std::min<qint64>(wait, std::numeric_limits<int>::max())));
}

bool D7XRedirectHttpServer::IsAllowedOrigin(const QString& origin) const
{
    // No Origin: a plain form post or a tool, which no other site can make
    // the player's browser send with the page's own state.
    return origin.isEmpty() || origin == m_allowedOrigin;
}

void D7XRedirectHttpServer::Refuse(QTcpSocket* socket, const QByteArray& statusLine)
{
    socket->write(statusLine + QByteArrayLiteral("\r\nContent-Length: 0\r\nConnection: close\r\n\r\n"));
    socket->flush();
    DropConnection(socket);
}

void D7XRedirectHttpServer::sl_ReadyRead()
{
    auto* socket = qobject_cast<QTcpSocket*>(sender());
    if (!socket || !m_connections.contains(socket))
        return;
    m_connections[socket].buffer.append(socket->readAll());
    Serve(socket);
}

void D7XRedirectHttpServer::Serve(QTcpSocket* socket)
{
    const auto found = m_connections.find(socket);
    if (found == m_connections.end())
        return;
    QByteArray& buffer = found->buffer;
    const auto refuseTooLarge = [&] {
        TellRefusal(QStringLiteral("too large"),
                    QStringLiteral("[D7XRedirectHttpServer] Request larger than %1 bytes refused").arg(kMaxRequestBytes));
        Refuse(socket, QByteArrayLiteral("HTTP/1.1 413 Content Too Large"));
    };
    const auto refuseFraming = [&](const QString& problem) {
        TellRefusal(QStringLiteral("framing"),
                    QStringLiteral("[D7XRedirectHttpServer] Request refused, its length cannot be told: ") + problem);
        Refuse(socket, QByteArrayLiteral("HTTP/1.1 400 Bad Request"));
    };
    if (buffer.size() > kMaxRequestBytes) {
        refuseTooLarge();
        return;
    }
    const qsizetype headEnd = buffer.indexOf(kHeadEnd);
    if (headEnd < 0)
        return;
    const qsizetype headLength = headEnd + kHeadEnd.size();
    const HttpRequestHead head = ParseRequestHead(buffer.left(headLength));

    if (!head.malformed.isEmpty()) {
        TellRefusal(QStringLiteral("malformed head"),
                    QStringLiteral("[D7XRedirectHttpServer] Request refused, its head is malformed: ") + head.malformed);
        Refuse(socket, QByteArrayLiteral("HTTP/1.1 400 Bad Request"));
        return;
    }
    if (!IsAllowedOrigin(head.origin)) {
        QString line;
        // Quoted: the origin is the sender's text.
        QDebug(&line).nospace() << "[D7XRedirectHttpServer] Request from a foreign origin refused: " << head.origin;
        TellRefusal(QStringLiteral("foreign origin"), line);
        Refuse(socket, QByteArrayLiteral("HTTP/1.1 403 Forbidden"));
        return;
    }
    if (!head.badFraming.isEmpty()) {
        refuseFraming(head.badFraming);
        return;
    }

    if (head.method.compare(QLatin1String("OPTIONS"), Qt::CaseInsensitive) == 0) {
        // What follows the head on this connection is the next request; a
        // body here would be read as one.
        if (head.chunked || head.contentLength > 0) {
            refuseFraming(QStringLiteral("a preflight with a body"));
            return;
        }
        socket->write(BuildPreflightResponse(head, m_allowedOrigin).toUtf8());
        socket->flush();
        // The request that follows must come within the deadline the
        // connection was accepted with: answers buy no time.
        buffer.remove(0, headLength);
        if (!buffer.isEmpty())
            ServeLater(socket);
        return;
    }

    const QByteArray raw = buffer.mid(headLength);
    // A body that cannot fit beside its head is refused as soon as that shows,
    // not when its bytes have come (or the deadline has).
    const qsizetype room = kMaxRequestBytes - headLength;
    QByteArray body;
    if (head.chunked) {
        // Where the request ends does not matter: the connection ends with it.
        qsizetype consumed = 0;
        switch (DecodeChunkedBody(raw, body, consumed, room)) {
        case ChunkedBody::Incomplete:
            return;
        case ChunkedBody::Malformed:
            refuseFraming(QStringLiteral("a malformed chunk"));
            return;
        case ChunkedBody::TooLarge:
            refuseTooLarge();
            return;
        case ChunkedBody::Complete:
            break;
        }
    } else {
        const qint64 length = head.contentLength < 0 ? 0 : head.contentLength;
        if (length > room) {
            refuseTooLarge();
            return;
        }
        if (raw.size() < length)
            return;
        body = raw.left(length);
    }

    // The body is handed on as it was meant, without chunk framing: the flow
    // reads it right after the blank line.
    const QString text = QString::fromUtf8(buffer.left(headLength) + body);
    const QString notAwaited = m_filter ? m_filter(text) : QString();
    if (!notAwaited.isEmpty()) {
        // Any web page can make the player's own browser send such requests,
        // as often as it likes: they are counted like every other refusal.
        TellRefusal(QStringLiteral("not awaited: ") + notAwaited,
                    QStringLiteral("[D7XRedirectHttpServer] Request refused, no sign-in waits for it: ") + notAwaited);
        socket->write(BuildFilteredOutResponse(head).toUtf8());
        socket->flush();
        DropConnection(socket);
        return;
    }
    socket->write(BuildPostResponse(head).toUtf8());
    socket->flush();
    // One result per connection: its place goes to the next one.
    DropConnection(socket);
    emit sig_ReceviedResult(true, text);
}

void D7XRedirectHttpServer::ServeLater(QTcpSocket* socket)
{
    // A following request on the same connection may already be here.
    QPointer<QTcpSocket> next(socket);
    QTimer::singleShot(0, this, [this, next] {
        if (next)
            Serve(next);
    });
}

void D7XRedirectHttpServer::sl_SingleShotFinish()
{
    auto* deadline = qobject_cast<QTimer*>(sender());
    auto* socket = deadline ? qobject_cast<QTcpSocket*>(deadline->parent()) : nullptr;
    const auto found = socket ? m_connections.constFind(socket) : m_connections.cend();
    if (found == m_connections.cend())
        return;
    // A connection that never began a request (or waits after a preflight's
    // answer) is simply closed; one that stopped in the middle of a request is told so.
    if (found->buffer.isEmpty()) {
        DropConnection(socket);
        return;
    }
    TellRefusal(QStringLiteral("ran out of time"),
                QStringLiteral("[D7XRedirectHttpServer] A request stopped before its end and ran out of time"));
    Refuse(socket, QByteArrayLiteral("HTTP/1.1 408 Request Timeout"));
    emit sig_ReceviedResult(false, QStringLiteral("Timeout waiting for POST"));
}

D7XRedirectHttpServer::HttpRequestHead D7XRedirectHttpServer::ParseRequestHead(const QByteArray& head)
{
    HttpRequestHead result;
    const QList<QByteArray> lines = HeadLines(head);
    if (lines.isEmpty())
        return result;
    const auto malformed = [&result](const char* problem) {
        result.malformed = QString::fromLatin1(problem);
        return result;
    };
    // The head is read by the rules of HTTP/1.1 (RFC 9112 5): what another
    // reader could take for other headers, or none, is refused, never guessed at.
    if (std::any_of(lines.first().cbegin(), lines.first().cend(), IsControlByte))
        return malformed("a control character in the request line");
    const QList<QByteArray> requestLine = lines.first().trimmed().split(' ');
    if (requestLine.size() >= 2) {
        result.method = QString::fromLatin1(requestLine.at(0));
        result.path = QString::fromLatin1(requestLine.at(1));
    }
    // Every framing header counts, not only the last of a name: two that
    // disagree leave the body's end open to a guess.
    QStringList contentLengths;
    QStringList transferEncodings;
    QStringList origins;
    for (qsizetype index = 1; index < lines.size(); ++index) {
        const QByteArray& line = lines.at(index);
        if (line.startsWith(' ') || line.startsWith('\t'))
            return malformed("a folded header line");
        const qsizetype colon = line.indexOf(':');
        if (colon < 1)
            return malformed("a header line without a name and a colon");
        const QByteArray rawName = line.left(colon);
        if (!std::all_of(rawName.cbegin(), rawName.cend(), IsNameCharacter))
            return malformed("a header name with a character no name may have (a blank before the colon?)");
        const QByteArray rawValue = line.mid(colon + 1);
        if (!std::all_of(rawValue.cbegin(), rawValue.cend(), IsValueCharacter))
            return malformed("a control character in a header value");
        const QString name = QString::fromLatin1(rawName).toLower();
        const QString value = QString::fromLatin1(WithoutOptionalWhitespace(rawValue));
        if (name == QLatin1String("content-length"))
            contentLengths.append(value);
        else if (name == QLatin1String("transfer-encoding"))
            transferEncodings.append(value);
        else if (name == QLatin1String("origin"))
            origins.append(value);
        result.headers.insert(name, value);
    }
    // Which of two origins sent the request is anyone's guess.
    if (origins.size() > 1)
        return malformed("more than one Origin header");
    result.badFraming = FramingProblem(contentLengths, transferEncodings);
    result.chunked = !transferEncodings.isEmpty() && result.badFraming.isEmpty();
    if (!contentLengths.isEmpty() && result.badFraming.isEmpty()) {
        bool ok = false;
        const qint64 length = contentLengths.first().toLongLong(&ok, 10);
        // A length too large for any number is larger than any bound.
        result.contentLength = ok ? length : std::numeric_limits<qint64>::max();
    }
    result.origin = origins.isEmpty() ? QString() : origins.first();
    result.privateNetworkRequest = result.headers.value(QStringLiteral("access-control-request-private-network"))
                                       .compare(QLatin1String("true"), Qt::CaseInsensitive) == 0;
    return result;
}

D7XRedirectHttpServer::ChunkedBody D7XRedirectHttpServer::DecodeChunkedBody(const QByteArray& raw, QByteArray& body,
                                                                             qsizetype& consumed, qsizetype limit)
{
    body.clear();
    qsizetype offset = 0;
    for (;;) {
        const qsizetype lineEnd = raw.indexOf("\r\n", offset);
        QByteArray sizeText = lineEnd < 0 ? raw.mid(offset) : raw.mid(offset, lineEnd - offset);
        // A size line still arriving may end in the CR of its CRLF.
        if (lineEnd < 0 && sizeText.endsWith('\r'))
            sizeText.chop(1);
        if (!std::all_of(sizeText.cbegin(), sizeText.cend(), IsHexDigit))
            return ChunkedBody::Malformed;
        // Leading zeros say nothing of the size; past them, more digits than
        // any bound has mean a chunk over it. A size line still arriving only
        // grows.
        qsizetype firstSignificant = 0;
        while (firstSignificant < sizeText.size() && sizeText.at(firstSignificant) == '0')
            ++firstSignificant;
        const QByteArray significant = sizeText.mid(firstSignificant);
        const qint64 size = significant.size() > 8 ? qint64(limit) + 1 : significant.toLongLong(nullptr, 16);
        // The fewest bytes the body can end in with this chunk: its size line,
        // its data and CRLF, and after it the last chunk.
        const qint64 fewest = offset + sizeText.size() + 2 + size + 2 + (size > 0 ? 5 : 0);
        if (fewest > limit)
            return ChunkedBody::TooLarge;
        if (lineEnd < 0)
            return ChunkedBody::Incomplete;
        if (sizeText.isEmpty())
            return ChunkedBody::Malformed;
        // Every chunk's data, the last one's empty data included, is followed
        // by CRLF at once: no trailers.
        const qsizetype dataStart = lineEnd + 2;
        const qsizetype dataEnd = dataStart + static_cast<qsizetype>(size);
        if (raw.size() < dataEnd + 2)
            return QByteArray("\r\n").startsWith(raw.mid(dataEnd)) ? ChunkedBody::Incomplete : ChunkedBody::Malformed;
        if (raw.mid(dataEnd, 2) != "\r\n")
            return ChunkedBody::Malformed;
        if (size == 0) {
            consumed = dataEnd + 2;
            return ChunkedBody::Complete;
        }
        body.append(raw.mid(dataStart, size));
        offset = dataEnd + 2;
    }
}

QString D7XRedirectHttpServer::BuildPreflightResponse(const HttpRequestHead& head, const QString& allowedOrigin)
{
    QString allow = head.origin;
    if (allow.isEmpty())
        allow = allowedOrigin.isEmpty() ? QStringLiteral("*") : allowedOrigin;
    QString response = QStringLiteral("HTTP/1.1 204 No Content") + kCrLf;
    response += QStringLiteral("Access-Control-Allow-Origin: ") + allow + kCrLf;
    response += QStringLiteral("Vary: Origin") + kCrLf;
    response += QStringLiteral("Access-Control-Allow-Methods: POST, GET, OPTIONS") + kCrLf;
    response += QStringLiteral("Access-Control-Allow-Headers: Content-Type, Accept, X-Requested-With, Authorization") + kCrLf;
    if (head.privateNetworkRequest)
        response += QStringLiteral("Access-Control-Allow-Private-Network: true") + kCrLf;
    response += QStringLiteral("Access-Control-Allow-Credentials: true") + kCrLf;
    response += QStringLiteral("Access-Control-Max-Age: 86400") + kCrLf;
    response += QStringLiteral("Content-Length: 0") + kCrLf;
    response += QStringLiteral("Connection: keep-alive") + kCrLf + kCrLf;
    return response;
}

QString D7XRedirectHttpServer::BuildPostResponse(const HttpRequestHead& head)
{
    return CorsAnswer(QStringLiteral("HTTP/1.1 200 OK"), head, QStringLiteral("Success"));
}

QString D7XRedirectHttpServer::BuildFilteredOutResponse(const HttpRequestHead& head)
{
    return CorsAnswer(QStringLiteral("HTTP/1.1 403 Forbidden"), head, QStringLiteral("Refused"));
}
