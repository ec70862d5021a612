/*
 * Builds the sandbox's answers and keeps its routes. The Answer factories turn JSON into bodies:
 * Platform and Community wrap data in the two envelope shapes, and Error uses one number as both
 * HTTP status and result code. RouteTable is one process-wide table that RouteRegistrar statics
 * fill before main through Add. Find walks it in insertion order.
 */
#include "Sandbox/SandboxRoutes.h"

#include <QJsonArray>

namespace D7XSandbox {

QJsonObject Request::JsonBody() const
{
    // A body that is not valid JSON, or is a JSON array, gives a document whose object() is empty,
    // so callers see {} rather than an error.
    return QJsonDocument::fromJson(Body()).object();
}

Answer Answer::Json(const QJsonObject& object, int status)
{
    return Json(QJsonDocument(object), status);
}

Answer Answer::Json(const QJsonDocument& document, int status)
{
    Answer answer;
    answer.status = status;
    answer.body = document.toJson(QJsonDocument::Compact);
    return answer;
}

Answer Answer::Platform(const QJsonValue& data, int resultCode, const QString& resultMessage)
{
    QJsonObject object{{QStringLiteral("result_code"), resultCode}, {QStringLiteral("result_msg"), resultMessage}};
    // A null or undefined value leaves the data key out rather than writing "data":null; Community
    // does the same with recv.
    if (!data.isUndefined() && !data.isNull())
        object.insert(QStringLiteral("data"), data);
    return Json(object);
}

Answer Answer::Community(const QJsonValue& recv, int code, const QString& message)
{
    QJsonObject object{{QStringLiteral("result"), QJsonObject{{QStringLiteral("code"), code}, {QStringLiteral("msg"), message}}}};
    if (!recv.isUndefined() && !recv.isNull())
        object.insert(QStringLiteral("recv"), recv);
    return Json(object);
}

Answer Answer::Error(int status, const QString& message)
{
    // Error(404, "NOT_FOUND") answers HTTP 404 with {"result_code":404,"result_msg":"NOT_FOUND"}.
    return Json(QJsonObject{{QStringLiteral("result_code"), status}, {QStringLiteral("result_msg"), message}}, status);
}

RouteTable& RouteTable::Instance()
{
    static RouteTable table;
    return table;
}

void RouteTable::Add(Route route)
{
    m_routes.push_back(std::move(route));
}

void RouteTable::Get(const QString& hostKind, const std::string& path, Handler handler)
{
    Add({hostKind, "GET", path, Exchange::Plain, std::move(handler)});
}

void RouteTable::Post(const QString& hostKind, const std::string& path, Handler handler)
{
    Add({hostKind, "POST", path, Exchange::Plain, std::move(handler)});
}

void RouteTable::PostEnvelope(const QString& hostKind, const std::string& path, Handler handler)
{
    Add({hostKind, "POST", path, Exchange::Envelope, std::move(handler)});
}

void RouteTable::GetTree(const QString& hostKind, const std::string& prefix, Handler handler)
{
    Route route{hostKind, "GET", prefix, Exchange::Plain, std::move(handler)};
    route.prefix = true;
    Add(std::move(route));
}

const Route* RouteTable::Find(const QString& hostKind, const std::string& method, const std::string& path,
                              bool* pathKnown) const
{
    if (pathKnown)
        *pathKnown = false;
    // HEAD is answered like GET, as any web server would.
    const std::string wanted = method == "HEAD" ? "GET" : method;
    for (const Route& route : m_routes) {
        // rfind at position 0 only tests the start, so prefix "/files/" matches "/files/a/b.bin"
        // but not "/file". The first added route that fits wins, so an earlier route shadows a
        // later one.
        const bool matches = route.prefix ? path.rfind(route.path, 0) == 0 : route.path == path;
        if (route.hostKind != hostKind || !matches)
            continue;
        // Set as soon as any route of this kind covers the path, even under another method, so the
        // caller can tell 405 from 404.
        if (pathKnown)
            *pathKnown = true;
        if (route.method == wanted)
            return &route;
    }
    return nullptr;
}

RouteRegistrar::RouteRegistrar(void (*addRoutes)(RouteTable&))
{
    addRoutes(RouteTable::Instance());
}

} // namespace D7XSandbox
