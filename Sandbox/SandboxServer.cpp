/*
 * Runs the sandbox's loopback HTTPS server and carries each request through it. Bind makes the TLS
 * server, sets the body limit and catch-all handlers and takes the port. Serve, which needs Bind
 * first, loads the certificate and key from the state and starts listening. Each request reaches
 * Handle, through HandleWithBody for body-carrying methods. There, /_sandbox/ hooks are answered
 * at once; otherwise the Host header picks kind and mode, the request is recorded, a switched
 * fault may take over, and the route runs, opened before and sealed after when it is an envelope
 * route. The recorder, fault switches and agreements shared between requests live in SandboxState.
 */
#include "Sandbox/SandboxServer.h"

#include "Sandbox/SandboxHosts.h"
#include "Source/D7XRequestEnvelope.h"
#include "Source/D7XServerEndpoints.h"

#include <QFile>
#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>

#include <openssl/ssl.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <set>

namespace D7XSandbox {
namespace {

using Envelope = D7XRequestEnvelope;

void Send(httplib::Response& response, const Answer& answer)
{
    response.status = answer.status;
    for (const auto& [name, value] : answer.headers)
        response.set_header(name.c_str(), value);
    // The Answer's QByteArray is copied byte for byte into a std::string, so binary file bodies go
    // out unchanged.
    response.set_content(answer.body.toStdString(), answer.contentType.c_str());
}

// Sends the headers and half of the body, then closes the connection.
void SendAndDrop(httplib::Response& response, int status, const QByteArray& body)
{
    // An empty fault body becomes 4096 'x' bytes so there is something to cut: 4096 bytes are
    // announced and 2048 written.
    const std::string content = body.isEmpty() ? std::string(4096, 'x') : body.toStdString();
    // A dropping fault without a status still starts its answer as 200.
    response.status = status == 0 ? 200 : status;
    // The full length is announced, so the client waits for all of it. The callback writes half on
    // its first call and returns false at any later offset, which ends the response short.
    response.set_content_provider(content.size(), "application/octet-stream",
                                  [content](size_t offset, size_t, httplib::DataSink& sink) {
                                      if (offset > 0)
                                          return false;
                                      sink.write(content.data(), content.size() / 2);
                                      return true;
                                  });
}

// The headers the client sent; the server library adds the peer's addresses
// as headers of its own.
QJsonObject HeadersAsJson(const httplib::Headers& headers)
{
    // These four are the names the server library adds itself; leaving them out keeps the log to
    // what the client sent.
    static const std::set<std::string> added = {"LOCAL_ADDR", "LOCAL_PORT", "REMOTE_ADDR", "REMOTE_PORT"};
    QJsonObject object;
    for (const auto& [name, value] : headers) {
        if (!added.count(name))
            object.insert(QString::fromStdString(name), QString::fromStdString(value));
    }
    return object;
}

// The query as sent (the server library also reads form bodies as parameters).
QString QueryOf(const httplib::Request& http)
{
    // Taken from the raw target rather than the parameters, which also hold form fields from the
    // body; a target without '?' gives an empty query.
    const std::string::size_type mark = http.target.find('?');
    return mark == std::string::npos ? QString() : QString::fromStdString(http.target.substr(mark + 1));
}

} // namespace

SandboxServer::SandboxServer(SandboxState& state)
    : m_state(state)
{
}

SandboxServer::~SandboxServer()
{
    Stop();
}

bool SandboxServer::Bind(const QString& address, int port, QString* error)
{
    // The sandbox speaks only to this machine.
    if (!QHostAddress(address).isLoopback()) {
        *error = QStringLiteral("%1 is not a loopback address").arg(address);
        return false;
    }
    // The certificate is signed after the port is ours (Serve loads it); the
    // context gets the settings the library gives one it makes from files.
    m_server = std::make_unique<httplib::SSLServer>([](SSL_CTX& context) {
        SSL_CTX_set_options(&context, SSL_OP_NO_COMPRESSION | SSL_OP_NO_SESSION_RESUMPTION_ON_RENEGOTIATION);
        return SSL_CTX_set_min_proto_version(&context, TLS1_1_VERSION) == 1;
    });
    if (!m_server->is_valid()) {
        *error = QStringLiteral("cannot make a TLS context");
        return false;
    }
    // No request of the programs comes near this; a bigger one is refused
    // (413) before it is read into memory or the request log: one that
    // announces its length at once, a chunked one as soon as it passes it.
    m_server->set_payload_max_length(kMaxRequestBodyBytes);
    // GET and OPTIONS go straight to Handle. POST, PUT, PATCH and DELETE use the content-reader
    // form so HandleWithBody can stop reading at the limit itself.
    auto handler = [this](const httplib::Request& http, httplib::Response& response) { Handle(http, response); };
    auto withBody = [this](const httplib::Request& http, httplib::Response& response,
                           const httplib::ContentReader& reader) { HandleWithBody(http, response, reader); };
    // ".*" matches every path, so the library does no routing; RouteTable and the hooks decide
    // everything.
    m_server->Get(".*", handler);
    m_server->Post(".*", withBody);
    m_server->Put(".*", withBody);
    m_server->Patch(".*", withBody);
    m_server->Delete(".*", withBody);
    m_server->Options(".*", handler);

    int bindError = 0;
    // A result of zero or less is a failure, with an errno code in bindError. A port of 0 gives
    // the free port actually taken.
    m_port = m_thread.Bind(*m_server, address.toStdString(), port, &bindError);
    if (m_port <= 0) {
        // Two sandboxes on one port would each answer some of the programs'
        // connections with their own CA and state: the second one gives up.
        if (bindError == EADDRINUSE)
            *error = QStringLiteral("port %2 on %1 is already in use (another sandbox or program listens there); "
                                    "stop it or choose another --port")
                         .arg(address)
                         .arg(port);
        else
            *error = QStringLiteral("cannot listen on %1:%2%3")
                         .arg(address)
                         .arg(port)
                         .arg(bindError ? QStringLiteral(" (%1)").arg(QString::fromLocal8Bit(std::strerror(bindError)))
                                        : QString());
        return false;
    }
    return true;
}

bool SandboxServer::Serve(QString* error)
{
    SSL_CTX* context = m_server->ssl_context();
    // The certificate and key files go into the context made in Bind; an unreadable file stops the
    // start here, before listening begins.
    if (SSL_CTX_use_certificate_chain_file(context, QFile::encodeName(m_state.ServerCertificateFile()).constData()) != 1 ||
        SSL_CTX_use_PrivateKey_file(context, QFile::encodeName(m_state.ServerKeyFile()).constData(), SSL_FILETYPE_PEM) != 1) {
        *error = QStringLiteral("cannot load %1").arg(m_state.ServerCertificateFile());
        return false;
    }
    if (!m_thread.Listen()) {
        *error = QStringLiteral("the server on port %1 did not start").arg(m_port);
        return false;
    }
    return true;
}

void SandboxServer::Stop()
{
    m_thread.Stop();
}

QStringList SandboxServer::ConnectToEntries() const
{
    QStringList entries;
    const QStringList ports = {QStringLiteral("443"), QString::number(D7XServerEndpoints::kLauncherApiPort)};
    for (const QString& name : SandboxHosts::Instance().AllNames()) {
        for (const QString& port : ports)
            entries << QStringLiteral("%1:%2:127.0.0.1:%3").arg(name, port).arg(m_port);
    }
    return entries;
}

void SandboxServer::HandleWithBody(const httplib::Request& http, httplib::Response& response,
                                   const httplib::ContentReader& reader)
{
    std::string body;
    bool tooLarge = false;
    const bool read = reader([&](const char* data, size_t length) {
        // Written as length > limit - size so nothing can wrap: body.size() never passes the
        // limit. With 10 bytes of room left, a 20-byte chunk stops the read.
        if (length > kMaxRequestBodyBytes - body.size()) {
            tooLarge = true;
            return false;
        }
        body.append(data, length);
        return true;
    });
    if (!read) {
        // The rest of the body is never read: the connection ends with this answer.
        response.status = tooLarge || response.status == 413 ? 413 : 400;
        response.set_header("Connection", "close");
        response.set_content(response.status == 413 ? "request body too large" : "request body unreadable",
                             "text/plain");
        return;
    }
    // The library does not fill body for content-reader handlers, so a copy carries it to Handle,
    // the routes and Record, which all read http.body.
    httplib::Request request = http;
    request.body = std::move(body);
    Handle(request, response);
}

void SandboxServer::Handle(const httplib::Request& http, httplib::Response& response)
{
    // Hooks are answered before host resolution, so they work under any Host header and are never
    // recorded or faulted.
    if (HandleHook(http, response))
        return;

    const auto match = SandboxHosts::Instance().Resolve(QString::fromStdString(http.get_header_value("Host")));
    if (!match) {
        // A host the sandbox does not play is still logged, with empty kind and mode, before the
        // 421.
        Record(http, QString(), std::nullopt, {}, QString());
        Send(response, Answer::Error(421, QStringLiteral("the sandbox does not play this host")));
        return;
    }
    bool pathKnown = false;
    // Looked up before recording so that an envelope route's opened body or error goes into the
    // log entry.
    const Route* route = RouteTable::Instance().Find(match->kind, http.method, http.path, &pathKnown);

    QJsonObject envelopeBody;
    QString envelopeError;
    if (route && route->exchange == Exchange::Envelope)
        envelopeError = OpenEnvelope(http, envelopeBody);
    Record(http, match->kind, match->mode, envelopeBody, envelopeError);

    // Checked after recording, so a faulted request still shows in the log, and before the route
    // check, so a fault can answer a path with no route. A fault with neither drop nor status only
    // adds its delay; handling then goes on.
    if (const auto fault = m_state.Faults().Take(match->kind, http.path)) {
        if (fault->delayMs > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(fault->delayMs));
        if (fault->drop) {
            SendAndDrop(response, fault->status, fault->body);
            return;
        }
        if (fault->status != 0) {
            // The fault body goes out as application/json and unsealed, even on an envelope route.
            Answer answer;
            answer.status = fault->status;
            answer.body = fault->body;
            Send(response, answer);
            return;
        }
    }

    if (!route) {
        Send(response, pathKnown ? Answer::Error(405, QStringLiteral("METHOD_NOT_ALLOWED"))
                                 : Answer::Error(404, QStringLiteral("NOT_FOUND")));
        return;
    }
    // A request that does not open is answered in the clear, as an error page
    // would be: the client cannot open it and refuses it.
    if (!envelopeError.isEmpty()) {
        Send(response, Answer::Error(400, envelopeError));
        return;
    }
    // envelopeBody is empty here for a plain route; for an envelope route it holds the opened
    // object.
    const Request request{match->kind, match->mode, http, m_state, envelopeBody};
    Answer answer = route->handler(request);
    // Sealing after the handler lets handlers build plain JSON; every answer of an envelope route
    // is sealed, error statuses included.
    if (route->exchange == Exchange::Envelope)
        Seal(answer);
    Send(response, answer);
}

bool SandboxServer::HandleHook(const httplib::Request& http, httplib::Response& response)
{
    // Paths outside /_sandbox/ go on to normal handling. Every path inside it is answered here,
    // unknown ones with 404, and health answers any method.
    if (http.path.rfind("/_sandbox/", 0) != 0)
        return false;
    if (http.path == "/_sandbox/health") {
        Send(response, Answer::Json(QJsonObject{{QStringLiteral("status"), QStringLiteral("ok")}}));
    } else if (http.path == "/_sandbox/requests" && http.method == "GET") {
        Send(response, Answer::Json(QJsonDocument(m_state.Recorder().All())));
    } else if (http.path == "/_sandbox/requests" && http.method == "DELETE") {
        m_state.Recorder().Clear();
        Send(response, Answer::Json(QJsonObject{}));
    } else if (http.path == "/_sandbox/agreements" && http.method == "DELETE") {
        m_state.Agreements().Clear();
        Send(response, Answer::Json(QJsonObject{}));
    } else if (http.path == "/_sandbox/faults" && http.method == "GET") {
        Send(response, Answer::Json(QJsonDocument(m_state.Faults().All())));
    } else if (http.path == "/_sandbox/faults" && http.method == "DELETE") {
        m_state.Faults().Clear();
        Send(response, Answer::Json(QJsonObject{}));
    } else if (http.path == "/_sandbox/faults" && http.method == "POST") {
        QString error;
        // An unparsable body becomes an empty object; Fault::FromJson decides, and its error text
        // is the 400 message.
        const auto fault = Fault::FromJson(QJsonDocument::fromJson(QByteArray::fromStdString(http.body)).object(), &error);
        if (!fault) {
            Send(response, Answer::Error(400, error));
        } else {
            m_state.Faults().Add(*fault);
            Send(response, Answer::Json(fault->ToJson()));
        }
    } else {
        Send(response, Answer::Error(404, QStringLiteral("NOT_FOUND")));
    }
    return true;
}

QString SandboxServer::OpenEnvelope(const httplib::Request& http, QJsonObject& body) const
{
    // The checks run in this order and the first failure is the error: ISCRYPT, TIMESTAMP present,
    // KEY, decryption, SIGNATURE, then JSON object shape.
    const QString timestamp = QString::fromStdString(http.get_header_value("TIMESTAMP"));
    if (http.get_header_value("ISCRYPT") != "1")
        return QStringLiteral("ISCRYPT is not 1");
    if (timestamp.isEmpty())
        return QStringLiteral("TIMESTAMP is missing");
    const QByteArray& iv = D7XServerEndpoints::Current().EnvelopeIv();
    // The expected KEY is computed from the received TIMESTAMP, so KEY and TIMESTAMP must belong
    // together.
    if (QString::fromStdString(http.get_header_value("KEY")) != Envelope::KeyText(timestamp))
        return QStringLiteral("KEY is not the SHA-256 of TIMESTAMP");
    // An empty result counts as a failed decryption, so an empty plaintext is refused as well.
    const QString plain = Envelope::Open(QString::fromStdString(http.body), timestamp, iv);
    if (plain.isEmpty())
        return QStringLiteral("the body does not decrypt");
    if (!Envelope::SignatureMatches(plain, QString::fromStdString(http.get_header_value("SIGNATURE"))))
        return QStringLiteral("SIGNATURE does not match the body");
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(plain.toUtf8(), &parseError);
    if (!document.isObject())
        return QStringLiteral("the body is not a JSON object");
    // body is written only here, after every check has passed; on any error it is left as the
    // caller passed it.
    body = document.object();
    return QString();
}

void SandboxServer::Seal(Answer& answer) const
{
    const QString plain = QString::fromUtf8(answer.body);
    // Each sealed answer gets a fresh timestamp. The three headers let the client check and open
    // it, and the content type turns to text/plain because the body is now ciphertext.
    const Envelope::Sealed sealed =
        Envelope::Seal(plain, Envelope::CurrentTimestamp(), D7XServerEndpoints::Current().EnvelopeIv());
    answer.body = sealed.cipherText.toUtf8();
    answer.contentType = "text/plain";
    answer.headers.emplace("TIMESTAMP", sealed.timestamp.toStdString());
    answer.headers.emplace("KEY", sealed.key.toStdString());
    answer.headers.emplace("SIGNATURE", sealed.signature.toStdString());
}

void SandboxServer::Record(const httplib::Request& http, const QString& hostKind, std::optional<ServerMode> mode,
                           const QJsonObject& envelopeBody, const QString& envelopeError)
{
    // For an envelope request, body holds the ciphertext as sent; the opened object or the error
    // text is added beside it. An unknown host gives an empty mode string.
    QJsonObject entry{{QStringLiteral("host"), QString::fromStdString(http.get_header_value("Host"))},
                      {QStringLiteral("host_kind"), hostKind},
                      {QStringLiteral("mode"), mode ? ServerModeName(*mode) : QString()},
                      {QStringLiteral("method"), QString::fromStdString(http.method)},
                      {QStringLiteral("path"), QString::fromStdString(http.path)},
                      {QStringLiteral("query"), QueryOf(http)},
                      {QStringLiteral("headers"), HeadersAsJson(http.headers)},
                      {QStringLiteral("body"), QString::fromUtf8(QByteArray::fromStdString(http.body))},
                      {QStringLiteral("http_version"), QString::fromStdString(http.version)}};
    if (!envelopeBody.isEmpty())
        entry.insert(QStringLiteral("envelope_body"), envelopeBody);
    if (!envelopeError.isEmpty())
        entry.insert(QStringLiteral("envelope_error"), envelopeError);
    m_state.Recorder().Record(entry);
}

} // namespace D7XSandbox
