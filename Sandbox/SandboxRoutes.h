#pragma once

#include "Source/ServerMode.h"

#include <QByteArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>

#include <httplib.h>

#include <functional>
#include <map>
#include <vector>

namespace D7XSandbox {

class SandboxState;

// Host kinds the sandbox serves. The first five are the platform's; a later
// kind (the CDN, the web pages, an identity provider) registers its host name
// with SandboxHosts and its routes here under its own name.
namespace HostKind {
inline const QString Cdn = QStringLiteral("cdn");
inline const QString Provision = QStringLiteral("provision");
inline const QString Auth = QStringLiteral("auth");
inline const QString Promotion = QStringLiteral("promotion");
inline const QString Community = QStringLiteral("community");
inline const QString LauncherApi = QStringLiteral("launcher-api");
// The publisher's launcher web host of every mode (its page, registered with
// the page's routes, and the sign-in redirect pages).
inline const QString LauncherWeb = QStringLiteral("launcher-web");
// Stand-ins for the X and LINE APIs (token and profile endpoints).
inline const QString XApi = QStringLiteral("x-api");
inline const QString LineApi = QStringLiteral("line-api");
} // namespace HostKind

// One request as a route sees it.
struct Request
{
    QString hostKind;
    ServerMode mode = ServerMode::REAL;
    const httplib::Request& http;
    SandboxState& state;
    // The opened body of an encrypted request; empty for a plain one.
    QJsonObject envelopeBody;

    QString Header(const char* name) const { return QString::fromStdString(http.get_header_value(name)); }
    QString Query(const char* name) const { return QString::fromStdString(http.get_param_value(name)); }
    QByteArray Body() const { return QByteArray::fromStdString(http.body); }
    // The plain body parsed as a JSON object (empty when it is not one).
    QJsonObject JsonBody() const;
};

struct Answer
{
    int status = 200;
    QByteArray body;
    std::string contentType = "application/json";
    std::multimap<std::string, std::string> headers;

    static Answer Json(const QJsonObject& object, int status = 200);
    static Answer Json(const QJsonDocument& document, int status = 200);
    // The platform envelope {"result_code", "result_msg", "data"}.
    static Answer Platform(const QJsonValue& data, int resultCode = 0, const QString& resultMessage = QStringLiteral("SUCCESS"));
    // The community envelope {"result": {"code", "msg"}, "recv"}.
    static Answer Community(const QJsonValue& recv, int code = 100, const QString& message = QStringLiteral("success"));
    static Answer Error(int status, const QString& message);
};

// Plain routes answer as they are; envelope routes get the opened request in
// Request::envelopeBody and their JSON answer goes back sealed.
enum class Exchange { Plain, Envelope };

using Handler = std::function<Answer(const Request&)>;

struct Route
{
    QString hostKind;
    std::string method; // "GET", "POST", ...
    std::string path;   // exact, without the query; with `prefix`, the start of the path
    Exchange exchange = Exchange::Plain;
    Handler handler;
    bool prefix = false; // a tree of paths (a CDN folder), not one path
};

// Every route of every host kind. Files named Routes*.cpp fill it through a
// RouteRegistrar at start-up, so a new endpoint is a new file.
class RouteTable
{
public:
    static RouteTable& Instance();

    void Add(Route route);
    void Get(const QString& hostKind, const std::string& path, Handler handler);
    void Post(const QString& hostKind, const std::string& path, Handler handler);
    void PostEnvelope(const QString& hostKind, const std::string& path, Handler handler);
    // GET (and HEAD) of every path that starts with `prefix`.
    void GetTree(const QString& hostKind, const std::string& prefix, Handler handler);

    // Null when the host kind has no such route; `pathKnown` tells a wrong
    // method from an unknown path.
    const Route* Find(const QString& hostKind, const std::string& method, const std::string& path,
                      bool* pathKnown = nullptr) const;

private:
    std::vector<Route> m_routes;
};

struct RouteRegistrar
{
    explicit RouteRegistrar(void (*addRoutes)(RouteTable&));
};

} // namespace D7XSandbox

// In a Routes*.cpp file: D7X_SANDBOX_ROUTES(UniqueName) { table.Post(...); }
#define D7X_SANDBOX_ROUTES(name)                                                              \
    static void AddRoutes_##name(::D7XSandbox::RouteTable& table);                            \
    static const ::D7XSandbox::RouteRegistrar registrar_##name(&AddRoutes_##name);            \
    static void AddRoutes_##name(::D7XSandbox::RouteTable& table)
