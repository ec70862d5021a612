#include "Source/D7XRedirectHttpServer.h"

#include <QHostAddress>
#include <QStringEncoder>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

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

} // namespace

D7XRedirectHttpServer::D7XRedirectHttpServer(QObject* parent)
    : QObject(parent), m_inactivityTimer(new QTimer(this))
{
    m_inactivityTimer->setSingleShot(true);
    connect(m_inactivityTimer, &QTimer::timeout, this, &D7XRedirectHttpServer::sl_SingleShotFinish);
}

D7XRedirectHttpServer::~D7XRedirectHttpServer()
{
    Stop();
    m_inactivityTimer->stop();
    disconnect(m_inactivityTimer, nullptr, this, nullptr);
    delete m_inactivityTimer;
    m_inactivityTimer = nullptr;
}

bool D7XRedirectHttpServer::Listen(quint16& port, const QString& origin)
{
    if (origin.isEmpty())
        return false;
    m_allowedOrigin = origin;
    if (!m_listener) {
        m_listener = new QTcpServer(this);
        connect(m_listener, &QTcpServer::newConnection, this, &D7XRedirectHttpServer::sl_NewConnection);
    }
    if (m_listener->isListening())
        m_listener->close();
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
    DropClient();
    if (m_listener) {
        if (m_listener->isListening())
            m_listener->close();
        disconnect(m_listener, nullptr, this, nullptr);
        m_listener->deleteLater();
        m_listener = nullptr;
    }
    // A late time-out of an abandoned request must not reach the next attempt.
    if (m_inactivityTimer)
        m_inactivityTimer->stop();
    m_buffer.clear();
}

void D7XRedirectHttpServer::DropClient()
{
    if (!m_client)
        return;
    QTcpSocket* client = m_client;
    m_client = nullptr;
    disconnect(client, nullptr, this, nullptr);
    if (client->state() != QAbstractSocket::UnconnectedState) {
        client->disconnectFromHost();
        if (client->state() != QAbstractSocket::UnconnectedState)
            client->waitForDisconnected(100);
    }
    client->deleteLater();
}

void D7XRedirectHttpServer::sl_NewConnection()
{
    while (m_listener && m_listener->hasPendingConnections()) {
        QTcpSocket* socket = m_listener->nextPendingConnection();
        if (!socket)
            return;
        if (m_client && m_client->state() != QAbstractSocket::UnconnectedState) {
            qWarning() << "[D7XRedirectHttpServer] 연결 중인데 새 연결 시도됨. 차단.";
            socket->write(BusyReply());
            socket->flush();
            socket->disconnectFromHost();
            socket->deleteLater();
            continue;
        }
        DropClient();
        m_client = socket;
        m_buffer.clear();
        connect(socket, &QTcpSocket::readyRead, this, &D7XRedirectHttpServer::sl_ReadyRead);
    }
}

bool D7XRedirectHttpServer::IsAllowedOrigin(const QString& origin) const
{
    // No Origin: a plain form post or a tool, which no other site can make
    // the player's browser send with the page's own state.
    return origin.isEmpty() || origin == m_allowedOrigin;
}

void D7XRedirectHttpServer::RefuseClient(const QByteArray& statusLine)
{
    m_inactivityTimer->stop();
    m_buffer.clear();
    if (m_client) {
        m_client->write(statusLine + QByteArrayLiteral("\r\nContent-Length: 0\r\nConnection: close\r\n\r\n"));
        m_client->flush();
    }
    DropClient();
}

void D7XRedirectHttpServer::sl_ReadyRead()
{
    if (!m_client)
        return;
    m_buffer.append(m_client->readAll());
    m_inactivityTimer->start(kInactivityMs);

    if (m_buffer.size() > kMaxRequestBytes) {
        qWarning() << "[D7XRedirectHttpServer] Request larger than" << kMaxRequestBytes << "bytes refused";
        RefuseClient(QByteArrayLiteral("HTTP/1.1 413 Content Too Large"));
        return;
    }
    const qsizetype headEnd = m_buffer.indexOf(kHeadEnd);
    if (headEnd < 0)
        return;
    const qsizetype headLength = headEnd + kHeadEnd.size();
    const HttpRequestHead head = ParseRequestHead(m_buffer.left(headLength));

    if (!IsAllowedOrigin(head.origin)) {
        qWarning() << "[D7XRedirectHttpServer] Request from a foreign origin refused:" << head.origin;
        RefuseClient(QByteArrayLiteral("HTTP/1.1 403 Forbidden"));
        return;
    }

    if (head.method.compare(QLatin1String("OPTIONS"), Qt::CaseInsensitive) == 0) {
        m_client->write(BuildPreflightResponse(head, m_allowedOrigin).toUtf8());
        m_client->flush();
        m_inactivityTimer->stop();
        // A following request on the same connection may already be here.
        m_buffer.remove(0, headLength);
        if (!m_buffer.isEmpty())
            QTimer::singleShot(0, this, &D7XRedirectHttpServer::sl_ReadyRead);
        return;
    }

    const QByteArray raw = m_buffer.mid(headLength);
    QByteArray body;
    if (head.chunked) {
        qsizetype consumed = 0;
        if (!DecodeChunkedBody(raw, body, consumed))
            return;
    } else {
        const qint64 length = head.contentLength < 0 ? 0 : head.contentLength;
        if (length > kMaxRequestBytes) {
            qWarning() << "[D7XRedirectHttpServer] Request larger than" << kMaxRequestBytes << "bytes refused";
            RefuseClient(QByteArrayLiteral("HTTP/1.1 413 Content Too Large"));
            return;
        }
        if (raw.size() < length)
            return;
        body = raw.left(length);
    }

    m_client->write(BuildPostResponse(head).toUtf8());
    m_client->flush();
    m_inactivityTimer->stop();
    // The body is handed on as it was meant, without chunk framing: the flow
    // reads it right after the blank line.
    const QString text = QString::fromUtf8(m_buffer.left(headLength) + body);
    m_buffer.clear();
    emit sig_ReceviedResult(true, text);
}

void D7XRedirectHttpServer::sl_SingleShotFinish()
{
    if (m_inactivityTimer->isActive())
        m_inactivityTimer->stop();
    emit sig_ReceviedResult(false, QStringLiteral("Timeout waiting for POST"));
}

D7XRedirectHttpServer::HttpRequestHead D7XRedirectHttpServer::ParseRequestHead(const QByteArray& head)
{
    HttpRequestHead result;
    const QList<QByteArray> lines = head.split('\n');
    if (lines.isEmpty())
        return result;
    const QList<QByteArray> requestLine = lines.first().trimmed().split(' ');
    if (requestLine.size() >= 2) {
        result.method = QString::fromLatin1(requestLine.at(0));
        result.path = QString::fromLatin1(requestLine.at(1));
    }
    for (qsizetype index = 1; index < lines.size(); ++index) {
        const QByteArray line = lines.at(index).trimmed();
        const qsizetype colon = line.indexOf(':');
        if (line.isEmpty() || colon < 1)
            continue;
        const QString name = QString::fromLatin1(line.left(colon)).trimmed().toLower();
        result.headers.insert(name, QString::fromLatin1(line.mid(colon + 1)).trimmed());
    }
    result.chunked = result.headers.value(QStringLiteral("transfer-encoding")).contains(QLatin1String("chunked"), Qt::CaseInsensitive);
    if (result.headers.contains(QStringLiteral("content-length"))) {
        bool ok = false;
        const qint64 length = result.headers.value(QStringLiteral("content-length")).toLongLong(&ok, 10);
        result.contentLength = ok ? length : 0;
    }
    result.origin = result.headers.value(QStringLiteral("origin"));
    result.privateNetworkRequest = result.headers.value(QStringLiteral("access-control-request-private-network"))
                                       .compare(QLatin1String("true"), Qt::CaseInsensitive) == 0;
    return result;
}

bool D7XRedirectHttpServer::DecodeChunkedBody(const QByteArray& raw, QByteArray& body, qsizetype& consumed)
{
    body.clear();
    qsizetype offset = 0;
    for (;;) {
        const qsizetype lineEnd = raw.indexOf("\r\n", offset);
        if (lineEnd < 0)
            return false;
        bool ok = false;
        const qint64 size = raw.mid(offset, lineEnd - offset).trimmed().toLongLong(&ok, 16);
        if (!ok || size < 0 || size > kMaxRequestBytes)
            return false;
        if (size == 0) {
            if (raw.size() < lineEnd + 4)
                return false;
            consumed = lineEnd + 4;
            return true;
        }
        const qsizetype dataStart = lineEnd + 2;
        if (raw.size() < dataStart + size + 2)
            return false;
        body.append(raw.mid(dataStart, size));
        if (raw.mid(dataStart + size, 2) != "\r\n")
            return false;
        offset = dataStart + size + 2;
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
    const QString allow = head.origin.isEmpty() ? QStringLiteral("*") : head.origin;
    QString response = QStringLiteral("HTTP/1.1 200 OK") + kCrLf;
    response += QStringLiteral("Content-Type: text/plain") + kCrLf;
    response += QStringLiteral("Access-Control-Allow-Origin: ") + allow + kCrLf;
    if (allow != QLatin1String("*")) {
        response += QStringLiteral("Access-Control-Allow-Credentials: true") + kCrLf;
        response += QStringLiteral("Vary: Origin") + kCrLf;
    }
    response += QStringLiteral("Access-Control-Allow-Private-Network: true") + kCrLf;
    response += QStringLiteral("Content-Length: 7") + kCrLf;
    response += QStringLiteral("Connection: keep-alive") + kCrLf + kCrLf + QStringLiteral("Success");
    return response;
}
