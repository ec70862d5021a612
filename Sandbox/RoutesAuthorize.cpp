// Stand-ins for the identity providers' authorize pages. Each checks what the
// real one would (its client id, a redirect address on the publisher's launcher
// web host, a state, and for X and LINE a PKCE S256 challenge) and signs in the
// provider's first seed user at once, sending the browser back as the provider
// does: a redirect with code and state, Telegram's result in the fragment, or
// Apple's form post.
#include "Sandbox/IssuedCodes.h"
#include "Sandbox/SandboxHosts.h"
#include "Sandbox/SandboxRoutes.h"
#include "Sandbox/SandboxState.h"
#include "Source/D7XSignInEndpoints.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QUrl>
#include <QUrlQuery>

namespace D7XSandbox {
namespace {

using Provider = D7XSignInEndpoints::Provider;

namespace Kind {
const QString Google = QStringLiteral("idp-google");
const QString Facebook = QStringLiteral("idp-facebook");
const QString X = QStringLiteral("idp-x");
const QString Telegram = QStringLiteral("idp-telegram");
const QString Line = QStringLiteral("idp-line");
const QString Apple = QStringLiteral("idp-apple");
} // namespace Kind

const D7XSignInEndpoints& Endpoints()
{
    return D7XSignInEndpoints::Current();
}

const HostRegistrar kGoogleHost(Kind::Google, Endpoints().AuthorizeHost(Provider::Google));
const HostRegistrar kFacebookHost(Kind::Facebook, Endpoints().AuthorizeHost(Provider::Facebook));
const HostRegistrar kXHost(Kind::X, Endpoints().AuthorizeHost(Provider::X));
const HostRegistrar kTelegramHost(Kind::Telegram, Endpoints().AuthorizeHost(Provider::Telegram));
const HostRegistrar kLineHost(Kind::Line, Endpoints().AuthorizeHost(Provider::Line));
const HostRegistrar kAppleHost(Kind::Apple, Endpoints().AuthorizeHost(Provider::Apple));

Answer Page(int status, const QString& html)
{
    Answer answer;
    answer.status = status;
    answer.contentType = "text/html; charset=utf-8";
    answer.body = html.toUtf8();
    return answer;
}

Answer Refused(const QString& reason)
{
    return Page(400, QStringLiteral("<!doctype html><title>Sign-in refused</title><p>%1</p>").arg(reason.toHtmlEscaped()));
}

Answer Redirect(const QString& location)
{
    Answer answer = Page(302, QString());
    answer.headers.emplace("Location", location.toStdString());
    return answer;
}

// A value of the query as the browser sent it. Read here rather than by the
// server library, which would cut a value at its second "=" (Telegram's
// return_to carries a query of its own).
QString Param(const Request& request, const char* name)
{
    const std::string& target = request.http.target;
    const std::string::size_type mark = target.find('?');
    if (mark == std::string::npos)
        return QString();
    const QUrlQuery query(QString::fromStdString(target.substr(mark + 1)));
    return query.queryItemValue(QLatin1String(name), QUrl::FullyDecoded);
}

// A return address on the publisher's launcher web host (any mode), over https, with this path.
// The port is the standard one, or the sandbox's own: a launcher started from
// the sandbox's settings names its page with that port.
bool IsLauncherWebAddress(const Request& request, const QString& address, const QString& path)
{
    const QUrl url(address, QUrl::StrictMode);
    if (!url.isValid() || url.scheme() != QLatin1String("https") || url.path() != path)
        return false;
    if (url.port(443) != 443 && url.port() != request.http.local_port)
        return false;
    const auto host = SandboxHosts::Instance().Resolve(url.host());
    return host && host->kind == HostKind::LauncherWeb;
}

// The seed code of the first player linked to the provider that has one.
QString SeedIdpCode(const Request& request, const QStringList& idpIds)
{
    for (const QJsonValue& player : request.state.Seed(QStringLiteral("players")).toArray()) {
        for (const QJsonValue& idp : player.toObject().value(QStringLiteral("idps")).toArray()) {
            const QJsonObject entry = idp.toObject();
            if (idpIds.contains(entry.value(QStringLiteral("idp_id")).toString()) &&
                !entry.value(QStringLiteral("idp_code")).toString().isEmpty())
                return entry.value(QStringLiteral("idp_code")).toString();
        }
    }
    return QString();
}

QString WithCodeAndState(const QString& redirect, const QString& code, const QString& state)
{
    QUrl url(redirect);
    QUrlQuery query(url);
    query.addQueryItem(QStringLiteral("code"), QString::fromLatin1(QUrl::toPercentEncoding(code)));
    query.addQueryItem(QStringLiteral("state"), QString::fromLatin1(QUrl::toPercentEncoding(state)));
    url.setQuery(query);
    return url.toString(QUrl::FullyEncoded);
}

// The checks every code-flow provider makes before it signs anyone in.
QString CheckCodeRequest(const Request& request, Provider provider, const QString& redirectPath)
{
    if (Param(request, "client_id") != Endpoints().ClientId(provider))
        return QStringLiteral("unknown client_id");
    if (!IsLauncherWebAddress(request, Param(request, "redirect_uri"), redirectPath))
        return QStringLiteral("redirect_uri is not registered for this client");
    if (Param(request, "state").isEmpty())
        return QStringLiteral("state is required");
    return QString();
}

Answer CodeFlow(const Request& request, Provider provider, const QStringList& idpIds)
{
    const QString problem = CheckCodeRequest(request, provider, QStringLiteral("/redirect"));
    if (!problem.isEmpty())
        return Refused(problem);
    if (provider != Provider::Facebook && Param(request, "response_type") != QLatin1String("code"))
        return Refused(QStringLiteral("response_type must be code"));
    const QString code = SeedIdpCode(request, idpIds);
    if (code.isEmpty())
        return Refused(QStringLiteral("no seed player signs in with this provider"));
    return Redirect(WithCodeAndState(Param(request, "redirect_uri"), code, Param(request, "state")));
}

// X and LINE: the code is issued for the challenge and checked against the
// verifier by the token stand-in.
Answer PkceFlow(const Request& request, Provider provider, const char* seedProvider)
{
    const QString problem = CheckCodeRequest(request, provider, QStringLiteral("/redirect"));
    if (!problem.isEmpty())
        return Refused(problem);
    if (Param(request, "response_type") != QLatin1String("code"))
        return Refused(QStringLiteral("response_type must be code"));
    const QString challenge = Param(request, "code_challenge");
    if (Param(request, "code_challenge_method") != QLatin1String("S256") || challenge.size() != 43)
        return Refused(QStringLiteral("a code_challenge with the method S256 is required"));
    const QJsonArray users =
        request.state.Seed(QStringLiteral("idp-oauth")).toObject().value(QLatin1String(seedProvider)).toArray();
    if (users.isEmpty())
        return Refused(QStringLiteral("no seed user for this provider"));
    const QString seedCode = users.first().toObject().value(QStringLiteral("code")).toString();
    const QString code = IssuedCodes::Instance().Issue({QLatin1String(seedProvider), seedCode, challenge});
    return Redirect(WithCodeAndState(Param(request, "redirect_uri"), code, Param(request, "state")));
}

} // namespace

D7X_SANDBOX_ROUTES(Authorize)
{
    table.Get(Kind::Google, "/o/oauth2/v2/auth",
              [](const Request& request) { return CodeFlow(request, Provider::Google, {QStringLiteral("GOOGLE")}); });
    table.Get(Kind::Facebook, "/v12.0/dialog/oauth",
              [](const Request& request) { return CodeFlow(request, Provider::Facebook, {QStringLiteral("FACEBOOK")}); });
    table.Get(Kind::X, "/i/oauth2/authorize", [](const Request& request) { return PkceFlow(request, Provider::X, "X"); });
    table.Get(Kind::Line, "/oauth2/v2.1/authorize",
              [](const Request& request) { return PkceFlow(request, Provider::Line, "LINE"); });

    // Telegram sends its signed user record back in the fragment of return_to.
    table.Get(Kind::Telegram, "/auth", [](const Request& request) {
        if (Param(request, "bot_id") != Endpoints().ClientId(Provider::Telegram))
            return Refused(QStringLiteral("unknown bot_id"));
        const QString returnTo = Param(request, "return_to");
        const QUrl returnUrl(returnTo);
        if (!IsLauncherWebAddress(request, returnUrl.adjusted(QUrl::RemoveQuery).toString(), QStringLiteral("/redirect/telegram")) ||
            QUrlQuery(returnUrl).queryItemValue(QStringLiteral("state")).isEmpty())
            return Refused(QStringLiteral("return_to must be the launcher's Telegram page with a state"));
        const QJsonArray users =
            request.state.Seed(QStringLiteral("idp-oauth")).toObject().value(QStringLiteral("TELEGRAM")).toArray();
        if (users.isEmpty())
            return Refused(QStringLiteral("no seed user for Telegram"));
        const QByteArray record = QJsonDocument(users.first().toObject()).toJson(QJsonDocument::Compact);
        // Percent-encoded: a page reading its fragment as parameters would take
        // Base64's "+" for a blank.
        return Redirect(returnTo + QStringLiteral("#tgAuthResult=") +
                        QString::fromLatin1(QUrl::toPercentEncoding(QString::fromLatin1(record.toBase64()))));
    });

    // Apple answers with a page that posts code and state to the redirect address.
    table.Get(Kind::Apple, "/auth/authorize", [](const Request& request) {
        const QString problem = CheckCodeRequest(request, Provider::Apple, QStringLiteral("/api/redirect/apple"));
        if (!problem.isEmpty())
            return Refused(problem);
        if (Param(request, "response_mode") != QLatin1String("form_post") || Param(request, "nonc").isEmpty())
            return Refused(QStringLiteral("response_mode form_post and nonc are required"));
        const QString code = SeedIdpCode(request, {QStringLiteral("APPLE"), QStringLiteral("SIGNIN_APPLE")});
        if (code.isEmpty())
            return Refused(QStringLiteral("no seed player signs in with Apple"));
        return Page(200, QStringLiteral("<!doctype html><html><head><meta charset=\"utf-8\"><title>Apple</title></head>"
                                        "<body onload=\"document.forms[0].submit()\">"
                                        "<form method=\"post\" action=\"%1\">"
                                        "<input type=\"hidden\" name=\"code\" value=\"%2\">"
                                        "<input type=\"hidden\" name=\"state\" value=\"%3\">"
                                        "<noscript><button type=\"submit\">Continue</button></noscript>"
                                        "</form></body></html>")
                             .arg(Param(request, "redirect_uri").toHtmlEscaped(), code.toHtmlEscaped(),
                                  Param(request, "state").toHtmlEscaped()));
    });
}

} // namespace D7XSandbox
