// The web pages of a sign-in: the publisher's redirect pages on the launcher
// web host (they post the provider's result to the launcher's loopback
// receiver), the platform's member login page, its gamer-id page and the
// terms pages whose consent returns to the launcher as "d7x://activeuser?".
#include "Sandbox/SandboxHosts.h"
#include "Sandbox/SandboxRoutes.h"
#include "Sandbox/SandboxState.h"
#include "Source/D7XSignInEndpoints.h"

#include <QJsonArray>
#include <QRegularExpression>
#include <QUrl>
#include <QUrlQuery>

namespace D7XSandbox {
namespace {

namespace Kind {
using HostKind::LauncherWeb;
// Host keys for the two sign-in web hosts; D7XSignInEndpoints::Current() supplies their host
// names.
const QString MemberWeb = QStringLiteral("member-web");
const QString TermsWeb = QStringLiteral("terms-web");
} // namespace Kind

const HostRegistrar kMemberWebHost(Kind::MemberWeb, D7XSignInEndpoints::Current().MemberWebHost());
const HostRegistrar kTermsWebHost(Kind::TermsWeb, D7XSignInEndpoints::Current().TermsWebHost());

// Inlined into the head of every page that Html builds.
const char kPageStyle[] =
    "body{background:#1F2021;color:#E8E8E8;font-family:sans-serif;margin:24px}"
    "input{display:block;margin:6px 0 12px;padding:6px;width:260px}"
    "button{background:#6C4CF5;color:white;border:none;padding:8px 18px;border-radius:4px}";

// The title is HTML-escaped, but body and script are inserted as given, so callers escape any data
// they place in body. A script element is added only when script is non-empty.
Answer Html(int status, const QString& title, const QString& body, const QString& script = QString())
{
    Answer answer;
    answer.status = status;
    answer.contentType = "text/html; charset=utf-8";
    answer.body = QStringLiteral("<!doctype html><html><head><meta charset=\"utf-8\"><title>%1</title><style>%2</style>"
                                 "</head><body>%3%4</body></html>")
                      .arg(title.toHtmlEscaped(), QLatin1String(kPageStyle), body,
                           script.isEmpty() ? QString() : QStringLiteral("<script>%1</script>").arg(script))
                      .toUtf8();
    return answer;
}

// JSON for a <script> block: "</" must not end the block early.
QString ScriptJson(const QJsonObject& object)
{
    // JSON.parse reads "<\/" back as "</". So a value such as "</script>" keeps its text, but it
    // cannot close the surrounding script element.
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact)).replace(QStringLiteral("</"),
                                                                                           QStringLiteral("<\\/"));
}

// The receiver's port travels inside the state, after its last "~".
int PortOfState(const QString& state)
{
    // The whole state must be 1 to 200 URL-unreserved characters, then "~" and 1 to 5 digits.
    // Because "~" is in the greedy class, the capture is the digits after the last "~". Example:
    // "ab~x~51234" gives 51234.
    static const QRegularExpression form(QStringLiteral("^[A-Za-z0-9._~-]{1,200}~([0-9]{1,5})$"));
    const QRegularExpressionMatch match = form.match(state);
    if (!match.hasMatch())
        return 0;
    const int port = match.captured(1).toInt();
    // "ab~70000" matches the form but is out of range, and "ab~" does not match at all; both give
    // 0.
    return port > 0 && port <= 65535 ? port : 0;
}

// The redirect page: it posts Base64 of the result's members (a JSON object
// without its braces) to the launcher's receiver, with a header that makes the
// browser ask first (the CORS preflight). A browser without scripts cannot
// deliver; tools read the same description from #d7x-redirect.
Answer RedirectPage(const QString& code, const QString& state, bool fragmentResult)
{
    const int port = PortOfState(state);
    // A bad state stops before any script is sent, so no post to loopback is tried. This includes
    // a missing state, which arrives as an empty string.
    if (port == 0)
        return Html(400, QStringLiteral("Sign-in"), QStringLiteral("<p>This sign-in cannot continue: its state is not valid.</p>"));
    QJsonObject fields{{QStringLiteral("state"), state}};
    // The Telegram route passes an empty code, so its fields start with state alone.
    if (!code.isEmpty())
        fields.insert(QStringLiteral("code"), code);
    const QJsonObject description{
        {QStringLiteral("receiver"), QStringLiteral("http://127.0.0.1:%1/").arg(port)},
        {QStringLiteral("fields"), fields},
        {QStringLiteral("fragmentFields"), fragmentResult ? QJsonArray{QStringLiteral("tgAuthResult")} : QJsonArray{}},
        {QStringLiteral("headers"), QJsonObject{{QStringLiteral("Content-Type"), QStringLiteral("text/plain")},
                                               {QStringLiteral("X-Requested-With"), QStringLiteral("XMLHttpRequest")}}}};
    const QString body = QStringLiteral("<p id=\"status\">Completing sign-in...</p>"
                                        "<script type=\"application/json\" id=\"d7x-redirect\">%1</script>")
                             .arg(ScriptJson(description));
    // Example: {"state":"s~5000","code":"c"} becomes "state":"s~5000","code":"c" before encoding.
    // encodeURIComponent followed by unescape turns the text into UTF-8 bytes, one per character,
    // which btoa accepts. The status line reports whether the receiver answered with success,
    // failure or nothing.
    const QString script = QStringLiteral(R"JS(
(function () {
  var d = JSON.parse(document.getElementById('d7x-redirect').textContent);
  var fields = d.fields;
  var hash = new URLSearchParams(location.hash.replace(/^#/, ''));
  d.fragmentFields.forEach(function (name) { if (hash.has(name)) fields[name] = hash.get(name); });
  var members = JSON.stringify(fields).slice(1, -1);
  var payload = btoa(unescape(encodeURIComponent(members)));
  var status = document.getElementById('status');
  fetch(d.receiver, { method: 'POST', mode: 'cors', headers: d.headers, body: payload })
    .then(function (r) { status.textContent = r.ok ? 'Signed in. You can close this window.' : 'The launcher refused the sign-in.'; })
    .catch(function () { status.textContent = 'The launcher could not be reached. Is it still running?'; });
})();
)JS");
    return Html(200, QStringLiteral("Sign-in"), body, script);
}

// A form value of an application/x-www-form-urlencoded body.
QString FormValue(const Request& request, const char* name)
{
    QByteArray body = request.Body();
    // Form encoding writes spaces as "+", which QUrlQuery does not decode to a space. Rewriting
    // "+" as "%20" first keeps spaces; a literal plus arrives as "%2B" and is untouched.
    body.replace('+', "%20");
    return QUrlQuery(QString::fromLatin1(body)).queryItemValue(QLatin1String(name), QUrl::FullyDecoded);
}

QString QueryValue(const Request& request, const char* name)
{
    const std::string& target = request.http.target;
    // Only the raw target after the first "?" is parsed; a target with no query gives an empty
    // value.
    const std::string::size_type mark = target.find('?');
    if (mark == std::string::npos)
        return QString();
    return QUrlQuery(QString::fromStdString(target.substr(mark + 1))).queryItemValue(QLatin1String(name), QUrl::FullyDecoded);
}

bool IsJsonPost(const Request& request, QJsonObject* body)
{
    // A prefix test, so "application/json; charset=utf-8" also passes. An empty object, including
    // a body that fails to parse, counts as not a JSON post.
    if (!request.Header("Content-Type").startsWith(QStringLiteral("application/json")))
        return false;
    *body = request.JsonBody();
    return !body->isEmpty();
}

// The member accounts: players.json "ZARN" entries with account and password.
std::optional<QJsonObject> MemberAccount(const Request& request, const QString& account, const QString& password)
{
    // Every player's idps are scanned in seed order and the first match wins. A seed that is not
    // an array scans nothing and gives nullopt. An empty account never matches, but the password
    // is compared exactly as sent.
    for (const QJsonValue& player : request.state.Seed(QStringLiteral("players")).toArray()) {
        for (const QJsonValue& idp : player.toObject().value(QStringLiteral("idps")).toArray()) {
            const QJsonObject entry = idp.toObject();
            if (entry.value(QStringLiteral("idp_id")).toString() == QLatin1String("ZARN") && !account.isEmpty() &&
                entry.value(QStringLiteral("account")).toString() == account &&
                entry.value(QStringLiteral("password")).toString() == password)
                return entry;
        }
    }
    return std::nullopt;
}

// The agreement of the seed whose page this is (matched by path).
std::optional<QJsonObject> AgreementForPath(const Request& request, const QString& path)
{
    for (const QJsonValue& value : request.state.Seed(QStringLiteral("agreements")).toArray()) {
        const QJsonObject agreement = value.toObject();
        if (QUrl(agreement.value(QStringLiteral("url")).toString()).path() == path)
            return agreement;
    }
    return std::nullopt;
}

} // namespace

D7X_SANDBOX_ROUTES(SignInPages)
{
    table.Get(Kind::LauncherWeb, "/redirect", [](const Request& request) {
        // A redirect of this kind carries code and state in the query of a GET.
        return RedirectPage(QueryValue(request, "code"), QueryValue(request, "state"), false);
    });
    table.Get(Kind::LauncherWeb, "/redirect/telegram",
              [](const Request& request) { return RedirectPage(QString(), QueryValue(request, "state"), true); });
    table.Post(Kind::LauncherWeb, "/api/redirect/apple", [](const Request& request) {
        // This provider posts its result as a form body, so both values come from FormValue rather
        // than the query.
        return RedirectPage(FormValue(request, "code"), FormValue(request, "state"), false);
    });

    // The member login page: posted by the launcher with the device's data
    // (JSON), it asks for the account and ends in "zarn://login?".
    table.Post(Kind::MemberWeb, "/main/login", [](const Request& request) {
        QJsonObject body;
        // The launcher's post must be JSON, with member set to "init" and a non-empty appid;
        // anything else gives the 400 page.
        if (!IsJsonPost(request, &body) || body.value(QStringLiteral("member")).toString() != QLatin1String("init") ||
            body.value(QStringLiteral("appid")).toString().isEmpty())
            return Html(400, QStringLiteral("Drevix account"), QStringLiteral("<p>The launcher's request is not valid.</p>"));
        const QString form = QStringLiteral(
            "<h2>Drevix account</h2><form id=\"login\">"
            "<label>Account<input id=\"account\" name=\"account\" autocomplete=\"username\"></label>"
            "<label>Password<input id=\"password\" name=\"password\" type=\"password\" autocomplete=\"current-password\"></label>"
            "<button id=\"submit\" type=\"submit\">Sign in</button></form><p id=\"error\"></p>");
        const QString script = QStringLiteral(R"JS(
document.getElementById('login').addEventListener('submit', function (event) {
  event.preventDefault();
  fetch('/main/login/session', { method: 'POST', headers: { 'Content-Type': 'application/json' },
    body: JSON.stringify({ account: document.getElementById('account').value,
                           password: document.getElementById('password').value }) })
    .then(function (r) { return r.json().then(function (j) { return { ok: r.ok, j: j }; }); })
    .then(function (a) {
      if (!a.ok) { document.getElementById('error').textContent = a.j.error || 'Sign-in failed'; return; }
      location.href = 'zarn://login?uid=' + encodeURIComponent(a.j.uid) + '&sessionkey=' + encodeURIComponent(a.j.sessionkey);
    });
});
)JS");
        return Html(200, QStringLiteral("Drevix account"), form, script);
    });
    table.Post(Kind::MemberWeb, "/main/login/session", [](const Request& request) {
        QJsonObject body;
        // Answers are JSON throughout, so the login script can read the error text from any
        // failure.
        if (!IsJsonPost(request, &body))
            return Answer::Json(QJsonObject{{QStringLiteral("error"), QStringLiteral("invalid request")}}, 400);
        const auto member = MemberAccount(request, body.value(QStringLiteral("account")).toString(),
                                          body.value(QStringLiteral("password")).toString());
        if (!member)
            return Answer::Json(QJsonObject{{QStringLiteral("error"), QStringLiteral("The account or password is wrong.")}}, 401);
        // The seed's idp_user_id and idp_token are returned as uid and sessionkey.
        return Answer::Json(QJsonObject{{QStringLiteral("uid"), member->value(QStringLiteral("idp_user_id"))},
                                        {QStringLiteral("sessionkey"), member->value(QStringLiteral("idp_token"))}});
    });

    // The gamer-id page: posted with the device's data and the platform's
    // signature, it lets the player choose a gamer id and ends in "zarn://gamerid?".
    table.Post(HostKind::Auth, "/view/gamerid", [](const Request& request) {
        QJsonObject body;
        // Only a non-empty signature is required; its value is not read further.
        if (!IsJsonPost(request, &body) || body.value(QStringLiteral("signature")).toString().isEmpty())
            return Html(400, QStringLiteral("Gamer ID"), QStringLiteral("<p>The launcher's request is not valid.</p>"));
        const QString form = QStringLiteral(
            "<h2>Choose your gamer ID</h2><form id=\"gamerid\">"
            "<label>Gamer ID<input id=\"player\" name=\"player\" value=\"SandboxGamer\"></label>"
            "<button id=\"submit\" type=\"submit\">Continue</button></form>");
        // result_code is always 0, and the chosen gamer ID is percent-encoded into player.
        const QString script = QStringLiteral(R"JS(
document.getElementById('gamerid').addEventListener('submit', function (event) {
  event.preventDefault();
  location.href = 'zarn://gamerid?result_code=0&player=' + encodeURIComponent(document.getElementById('player').value);
});
)JS");
        return Html(200, QStringLiteral("Gamer ID"), form, script);
    });

    // The terms pages of agreements.json (by the path of their url); consent
    // returns {type, version, terms_id, agree} as Base64 JSON.
    table.GetTree(HostKind::Provision, "/terms/", [](const Request& request) {
        // The whole request path, such as "/terms/privacy", is compared with the path of each seed
        // agreement's url.
        const auto agreement = AgreementForPath(request, QString::fromStdString(request.http.path));
        if (!agreement)
            return Html(404, QStringLiteral("Terms"), QStringLiteral("<p>No such terms.</p>"));
        // agree is always true because this page offers only an Agree button. ConsentOfScheme
        // reads these four members back after Base64 decoding.
        const QJsonObject consent{{QStringLiteral("type"), agreement->value(QStringLiteral("type"))},
                                  {QStringLiteral("version"), agreement->value(QStringLiteral("version"))},
                                  {QStringLiteral("terms_id"), agreement->value(QStringLiteral("terms_id"))},
                                  {QStringLiteral("agree"), true}};
        // type and version are escaped because they go into HTML text; the consent goes through
        // ScriptJson because it sits inside a script element.
        const QString body = QStringLiteral("<h2>Terms (%1, version %2)</h2><p>Sandbox terms text.</p>"
                                            "<button id=\"agree\">Agree</button>"
                                            "<script type=\"application/json\" id=\"d7x-consent\">%3</script>")
                                 .arg(agreement->value(QStringLiteral("type")).toString().toHtmlEscaped(),
                                      agreement->value(QStringLiteral("version")).toString().toHtmlEscaped(),
                                      ScriptJson(consent));
        // textContent keeps any "<\/" as written, and JSON parsing on the server turns it back
        // into "</". Base64 can contain "+", "/" and "=", so it is percent-encoded to survive as a
        // query value.
        const QString script = QStringLiteral(R"JS(
document.getElementById('agree').addEventListener('click', function () {
  var consent = document.getElementById('d7x-consent').textContent;
  location.href = 'd7x://activeuser?agreement=' + encodeURIComponent(btoa(consent));
});
)JS");
        return Html(200, QStringLiteral("Terms"), body, script);
    });

    // The terms page the China layout links to.
    table.GetTree(Kind::TermsWeb, "/terms/policy/view/", [](const Request&) {
        // The same static page answers for every path under the prefix.
        return Html(200, QStringLiteral("Terms of Service"), QStringLiteral("<h2>Terms of Service</h2><p>Sandbox terms text.</p>"));
    });
}

} // namespace D7XSandbox
