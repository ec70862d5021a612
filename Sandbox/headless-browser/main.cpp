// d7x-headless-browser: a stand-in for the system's default browser, for tests
// and for machines without a desktop browser (D7X_URL_OPENER names it). Given
// an address, it does what a browser does with the sign-in pages the sandbox
// plays: follows redirects (keeping a fragment), submits an auto-posting form,
// and on the publisher's redirect page delivers the result to the launcher's
// loopback receiver as the page's script would: a CORS preflight (with the
// private-network request) and then the POST, both with the page's Origin,
// checking the receiver's answers as a browser does.
//
// TLS and routing come from the HTTP policy's environment (D7X_EXTRA_CA_FILE,
// D7X_CONNECT_TO). D7X_HEADLESS_BROWSER_LOG names a file that receives one line
// per request (method, address without its query, status).
// Exit codes: 0 delivered (or a page with nothing to do), 1 usage, 2 a request
// failed, 3 the receiver refused the delivery.
#include "Source/D7XHttpHeaders.h"
#include "Source/D7XHttpPolicy.h"

#include <QCoreApplication>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QUrl>
#include <QUrlQuery>

#include <curl/curl.h>

#include <cstdio>
#include <map>
#include <optional>

namespace {

struct Response
{
    long status = 0;
    D7XHttpHeaders headers;
    QByteArray body;
};

void Trace(const QString& method, const QUrl& url, long status)
{
    const QString path = qEnvironmentVariable("D7X_HEADLESS_BROWSER_LOG");
    const QString line = QStringLiteral("%1 %2 %3\n")
                             .arg(method, url.adjusted(QUrl::RemoveQuery | QUrl::RemoveFragment).toString())
                             .arg(status);
    std::fprintf(stderr, "d7x-headless-browser: %s", qUtf8Printable(line));
    if (path.isEmpty())
        return;
    QFile file(path);
    if (file.open(QIODevice::Append))
        file.write(line.toUtf8());
}

size_t OnWrite(char* data, size_t size, size_t count, void* body)
{
    static_cast<QByteArray*>(body)->append(data, static_cast<qsizetype>(size * count));
    return size * count;
}

// One handle for the whole visit: like a browser, the preflight and the POST
// that follows it go over one kept-alive connection.
CURL* SharedHandle()
{
    static CURL* handle = curl_easy_init();
    return handle;
}

std::optional<Response> Send(const QString& method, const QUrl& url, const std::map<QByteArray, QByteArray>& headers,
                             const QByteArray& body)
{
    CURL* handle = SharedHandle();
    if (!handle)
        return std::nullopt;
    curl_easy_reset(handle);
    Response response;
    curl_slist* list = nullptr;
    for (const auto& [name, value] : headers)
        list = curl_slist_append(list, (name + ": " + value).constData());
    const QByteArray address = url.adjusted(QUrl::RemoveFragment).toString(QUrl::FullyEncoded).toUtf8();
    const QByteArray verb = method.toLatin1();

    CURLcode code = D7XHttpPolicy::Apply(handle);
    // Our programs speak https only, but this stands in for a browser: the
    // redirect page delivers to the launcher's receiver, which listens on
    // plain http on the loopback address. Only that one address gets http.
    if (code == CURLE_OK && url.scheme() == QLatin1String("http") && url.host() == QLatin1String("127.0.0.1"))
        code = curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http");
    if (code == CURLE_OK)
        code = curl_easy_setopt(handle, CURLOPT_URL, address.constData());
    if (code == CURLE_OK)
        code = curl_easy_setopt(handle, CURLOPT_CUSTOMREQUEST, verb.constData());
    if (code == CURLE_OK && method == QLatin1String("POST")) {
        code = curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE, static_cast<long>(body.size()));
        if (code == CURLE_OK)
            code = curl_easy_setopt(handle, CURLOPT_COPYPOSTFIELDS, body.constData());
    }
    if (code == CURLE_OK)
        code = curl_easy_setopt(handle, CURLOPT_HTTPHEADER, list);
    if (code == CURLE_OK)
        code = curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, &OnWrite);
    if (code == CURLE_OK)
        code = curl_easy_setopt(handle, CURLOPT_WRITEDATA, &response.body);
    if (code == CURLE_OK)
        code = response.headers.AttachTo(handle);
    if (code == CURLE_OK)
        code = curl_easy_setopt(handle, CURLOPT_TIMEOUT, 20L);
    if (code == CURLE_OK)
        code = curl_easy_perform(handle);
    if (code == CURLE_OK)
        curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &response.status);
    curl_slist_free_all(list);
    Trace(method, url, code == CURLE_OK ? response.status : -1);
    if (code != CURLE_OK) {
        std::fprintf(stderr, "d7x-headless-browser: %s\n", curl_easy_strerror(code));
        return std::nullopt;
    }
    return response;
}

QString OriginOf(const QUrl& url)
{
    QString origin = url.scheme() + QStringLiteral("://") + url.host();
    const int defaultPort = url.scheme() == QLatin1String("https") ? 443 : 80;
    if (url.port(defaultPort) != defaultPort)
        origin += QLatin1Char(':') + QString::number(url.port());
    return origin;
}

// The page's description of its delivery (<script id="d7x-redirect">), if any.
std::optional<QJsonObject> RedirectDescription(const QByteArray& html)
{
    static const QRegularExpression block(
        QStringLiteral("<script type=\"application/json\" id=\"d7x-redirect\">(.*?)</script>"),
        QRegularExpression::DotMatchesEverythingOption);
    const QRegularExpressionMatch match = block.match(QString::fromUtf8(html));
    if (!match.hasMatch())
        return std::nullopt;
    const QJsonDocument document = QJsonDocument::fromJson(match.captured(1).replace(QStringLiteral("<\\/"), QStringLiteral("</")).toUtf8());
    if (!document.isObject())
        return std::nullopt;
    return document.object();
}

// An auto-submitting form: its action and hidden fields.
std::optional<std::pair<QString, QUrlQuery>> AutoPostForm(const QByteArray& html)
{
    const QString text = QString::fromUtf8(html);
    if (!text.contains(QStringLiteral(".submit()")))
        return std::nullopt;
    static const QRegularExpression form(QStringLiteral("<form method=\"post\" action=\"([^\"]*)\">"));
    const QRegularExpressionMatch formMatch = form.match(text);
    if (!formMatch.hasMatch())
        return std::nullopt;
    static const QRegularExpression input(
        QStringLiteral("<input type=\"hidden\" name=\"([^\"]*)\" value=\"([^\"]*)\">"));
    QUrlQuery fields;
    for (auto it = input.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch field = it.next();
        const auto unescape = [](QString value) {
            return value.replace(QStringLiteral("&quot;"), QStringLiteral("\""))
                .replace(QStringLiteral("&lt;"), QStringLiteral("<"))
                .replace(QStringLiteral("&gt;"), QStringLiteral(">"))
                .replace(QStringLiteral("&amp;"), QStringLiteral("&"));
        };
        fields.addQueryItem(QString::fromLatin1(QUrl::toPercentEncoding(unescape(field.captured(1)))),
                            QString::fromLatin1(QUrl::toPercentEncoding(unescape(field.captured(2)))));
    }
    QString action = formMatch.captured(1);
    action.replace(QStringLiteral("&amp;"), QStringLiteral("&"));
    return std::make_pair(action, fields);
}

bool HeaderListContains(const QString& list, const QString& name)
{
    for (const QString& item : list.split(QLatin1Char(','))) {
        if (item.trimmed().compare(name, Qt::CaseInsensitive) == 0 || item.trimmed() == QLatin1String("*"))
            return true;
    }
    return false;
}

// What the redirect page's script does, checked the way a browser checks it.
int Deliver(const QUrl& page, const QJsonObject& description)
{
    const QString origin = OriginOf(page);
    const QUrl receiver(description.value(QStringLiteral("receiver")).toString());
    QJsonObject fields = description.value(QStringLiteral("fields")).toObject();
    const QUrlQuery fragment(page.fragment(QUrl::FullyEncoded));
    for (const QJsonValue& name : description.value(QStringLiteral("fragmentFields")).toArray()) {
        if (fragment.hasQueryItem(name.toString()))
            fields.insert(name.toString(), fragment.queryItemValue(name.toString(), QUrl::FullyDecoded));
    }
    const QByteArray members = QJsonDocument(fields).toJson(QJsonDocument::Compact).mid(1).chopped(1);
    const QByteArray payload = members.toBase64();

    std::map<QByteArray, QByteArray> headers;
    QStringList unsafeNames;
    const QJsonObject pageHeaders = description.value(QStringLiteral("headers")).toObject();
    for (auto it = pageHeaders.begin(); it != pageHeaders.end(); ++it) {
        headers[it.key().toLatin1()] = it.value().toString().toLatin1();
        const bool safelisted = it.key().compare(QLatin1String("Content-Type"), Qt::CaseInsensitive) == 0 &&
                                it.value().toString().startsWith(QLatin1String("text/plain"));
        if (!safelisted)
            unsafeNames << it.key().toLower();
    }
    unsafeNames.sort();

    // The preflight: a public page asking for a private address, with a header
    // outside the safelist.
    const std::map<QByteArray, QByteArray> preflightHeaders = {
        {"Origin", origin.toUtf8()},
        {"Access-Control-Request-Method", "POST"},
        {"Access-Control-Request-Headers", unsafeNames.join(QLatin1Char(',')).toLatin1()},
        {"Access-Control-Request-Private-Network", "true"}};
    const auto preflight = Send(QStringLiteral("OPTIONS"), receiver, preflightHeaders, QByteArray());
    if (!preflight)
        return 2;
    const QString allowOrigin = preflight->headers.Value(QStringLiteral("Access-Control-Allow-Origin"));
    if (preflight->status < 200 || preflight->status > 299 || (allowOrigin != origin && allowOrigin != QLatin1String("*")) ||
        preflight->headers.Value(QStringLiteral("Access-Control-Allow-Private-Network")) != QLatin1String("true")) {
        std::fprintf(stderr, "d7x-headless-browser: the preflight was refused (%ld)\n", preflight->status);
        return 3;
    }
    const QString allowHeaders = preflight->headers.Value(QStringLiteral("Access-Control-Allow-Headers"));
    for (const QString& name : unsafeNames) {
        if (!HeaderListContains(allowHeaders, name)) {
            std::fprintf(stderr, "d7x-headless-browser: the preflight does not allow %s\n", qUtf8Printable(name));
            return 3;
        }
    }

    headers["Origin"] = origin.toUtf8();
    const auto post = Send(QStringLiteral("POST"), receiver, headers, payload);
    if (!post)
        return 2;
    const QString postAllow = post->headers.Value(QStringLiteral("Access-Control-Allow-Origin"));
    if (post->status < 200 || post->status > 299 || (postAllow != origin && postAllow != QLatin1String("*")))
        return 3;
    return 0;
}

int Browse(QUrl url)
{
    QString method = QStringLiteral("GET");
    QByteArray body;
    std::map<QByteArray, QByteArray> headers;
    for (int hop = 0; hop < 10; ++hop) {
        const auto response = Send(method, url, headers, body);
        if (!response)
            return 2;
        if (response->status >= 300 && response->status < 400) {
            const QUrl location = url.resolved(QUrl(response->headers.Value(QStringLiteral("Location")), QUrl::TolerantMode));
            // A fragment of the address stays with the page the browser ends on.
            url = location;
            method = QStringLiteral("GET");
            body.clear();
            headers.clear();
            continue;
        }
        if (response->status < 200 || response->status > 299)
            return 2;
        if (const auto description = RedirectDescription(response->body))
            return Deliver(url, *description);
        if (const auto form = AutoPostForm(response->body)) {
            const QUrl action = url.resolved(QUrl(form->first));
            headers = {{"Content-Type", "application/x-www-form-urlencoded"}, {"Origin", OriginOf(url).toUtf8()}};
            body = form->second.toString(QUrl::FullyEncoded).toUtf8();
            method = QStringLiteral("POST");
            url = action;
            continue;
        }
        return 0;
    }
    return 2;
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: d7x-headless-browser ADDRESS\n");
        return 1;
    }
    const QUrl url(QString::fromLocal8Bit(argv[1]), QUrl::StrictMode);
    if (!url.isValid() || (url.scheme() != QLatin1String("https") && url.scheme() != QLatin1String("http"))) {
        std::fprintf(stderr, "d7x-headless-browser: only http and https addresses are opened\n");
        return 1;
    }
    if (!D7XHttpPolicy::GlobalInit() || !D7XHttpPolicy::Configure(D7XHttpPolicy::FromEnvironment()))
        return 2;
    return Browse(url);
}
