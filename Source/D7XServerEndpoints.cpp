/*
 * Builds and holds the process's server addresses. The constructor fills them with defaults, and
 * each setter checks its value first and changes nothing when it rejects it. FromEnvironment
 * starts from those defaults and passes every non-empty environment variable through the matching
 * setter, collecting the names of the variables that were refused. A function-local static, filled
 * on the first call to Current or SetCurrent, is the process-wide copy, and LoadProcessEndpoints
 * logs each refused variable at that point. SetCurrent assigns over that static, so references
 * returned earlier by Current read the replacement.
 */
#include "Source/D7XServerEndpoints.h"

#include "Source/Constants/ApiConstants.h"
#include "Source/D7XFileLog.h"

#include <QProcessEnvironment>
#include <QRegularExpression>

#include <utility>

namespace {
// Called only from the static initialiser in ProcessEndpoints, so each invalid variable is logged
// once per process.
D7XServerEndpoints LoadProcessEndpoints()
{
    QStringList problems;
    D7XServerEndpoints endpoints = D7XServerEndpoints::FromEnvironment(&problems);
    for (const QString& variable : problems)
        D7XLOG("%s is not valid; the default is used", qUtf8Printable(variable));
    return endpoints;
}

D7XServerEndpoints& ProcessEndpoints()
{
    // Initialised on the first call, which the language makes thread-safe. SetCurrent also goes
    // through here, so the environment is read and logged even when it is about to be overwritten.
    static D7XServerEndpoints endpoints = LoadProcessEndpoints();
    return endpoints;
}

// Environment variable per PlatformHost value.
const char* const kHostVariables[kPlatformHostCount] = {"D7X_HOST_PROVISION", "D7X_HOST_AUTH", "D7X_HOST_PROMOTION",
                                                        "D7X_HOST_COMMUNITY", "D7X_HOST_LAUNCHER_API"};
// Environment variable per ServerMode value.
const char* const kLauncherWebVariables[kServerModeCount] = {"D7X_LAUNCHER_WEB_URL_DEV", "D7X_LAUNCHER_WEB_URL_TEST",
                                                             "D7X_LAUNCHER_WEB_URL_SANDBOX",
                                                             "D7X_LAUNCHER_WEB_URL_REAL"};
} // namespace

// m_hosts starts as ApiConstants::HostNames and is read by PlatformHost index, so that list has to
// follow the enum's order, as kHostVariables does.
D7XServerEndpoints::D7XServerEndpoints()
    : m_hosts(ApiConstants::HostNames)
    , m_xApiHost(ApiConstants::DefaultXApiHost)
    , m_lineApiHost(ApiConstants::DefaultLineApiHost)
    , m_envelopeIv(DefaultEnvelopeIv())
    , m_cdnHost(ApiConstants::DefaultCdnHost)
{
    // Derived here and again in SetHost whenever LAUNCHER_API changes. With the host "h" it reads
    // "h:8081".
    m_launcherApiHostWithPort = Host(PlatformHost::LAUNCHER_API) + QLatin1Char(':') + QString::number(kLauncherApiPort);
    // LauncherWebUrl reads this list by ServerMode index, so SchemePrefixes must come in
    // ServerMode order with at least kServerModeCount entries. Each address is the prefix, the web
    // host and a trailing slash.
    for (const QString& prefix : ApiConstants::SchemePrefixes)
        m_launcherWebUrls << QUrl(prefix + ApiConstants::LauncherWebHost + QLatin1Char('/'));
}

const QUrl& D7XServerEndpoints::LauncherWebUrl(ServerMode mode) const
{
    // A value outside 0..kServerModeCount-1, such as a cast integer, falls back to DEV's address
    // instead of indexing past the list.
    const int index = static_cast<int>(mode);
    return m_launcherWebUrls.at(index >= 0 && index < kServerModeCount ? index : static_cast<int>(ServerMode::DEV));
}

bool D7XServerEndpoints::IsLauncherWebUrl(const QUrl& url)
{
    // The page drives the launcher: it is only ever fetched over verified TLS,
    // and an address with user information could hide where it really goes.
    return url.isValid() && url.scheme() == QLatin1String("https") && !url.host().isEmpty() &&
           url.userInfo().isEmpty();
}

bool D7XServerEndpoints::SetLauncherWebUrl(ServerMode mode, const QUrl& url)
{
    const int index = static_cast<int>(mode);
    // The index is checked before the address, so an out-of-range mode never reaches the list. A
    // refused address leaves the mode's earlier one in place.
    if (index < 0 || index >= kServerModeCount || !IsLauncherWebUrl(url))
        return false;
    m_launcherWebUrls[index] = url;
    return true;
}

bool D7XServerEndpoints::SetCdnHost(const QString& name)
{
    if (!IsBareHostName(name))
        return false;
    m_cdnHost = name;
    return true;
}

bool D7XServerEndpoints::IsCdnAddress(const QUrl& url) const
{
    // Same checks as IsLauncherWebUrl, except that an empty host simply matches no name below.
    // Port and path are not looked at.
    if (!url.isValid() || url.scheme() != QLatin1String("https") || !url.userInfo().isEmpty())
        return false;
    const QString host = url.host();
    const QString scheme = QStringLiteral("https://");
    for (const QString& prefix : ApiConstants::SchemePrefixes) {
        if (host.compare(prefix.mid(scheme.size()) + m_cdnHost, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

QList<QUrl> D7XServerEndpoints::AllLauncherWebUrls() const
{
    return m_launcherWebUrls;
}

const QString& D7XServerEndpoints::Host(PlatformHost host) const
{
    // QList::at checks the index only in debug builds, so callers must pass a real PlatformHost
    // value.
    return m_hosts.at(static_cast<int>(host));
}

bool D7XServerEndpoints::IsBareHostName(const QString& name)
{
    // Labels of letters, digits and hyphens separated by single dots: anything
    // else (a scheme, "user@", ":port", "/path") would change where a request goes.
    static const QRegularExpression pattern(
        QStringLiteral("^[A-Za-z0-9](?:[A-Za-z0-9-]{0,61}[A-Za-z0-9])?(?:\\.[A-Za-z0-9](?:[A-Za-z0-9-]{0,61}[A-Za-z0-9])?)*$"));
    // Each label is 1 to 63 characters and starts and ends with a letter or digit, and 253 is the
    // whole name's limit. "", "-a" and "a..b" fail; "dev-auth.example" passes.
    return name.size() <= 253 && pattern.match(name).hasMatch();
}

bool D7XServerEndpoints::SetHost(PlatformHost host, const QString& name)
{
    const int index = static_cast<int>(host);
    if (index < 0 || index >= kPlatformHostCount || !IsBareHostName(name))
        return false;
    m_hosts[index] = name;
    // Keeps the derived host-and-port in step; other hosts have no derived value.
    if (host == PlatformHost::LAUNCHER_API)
        m_launcherApiHostWithPort = name + QLatin1Char(':') + QString::number(kLauncherApiPort);
    return true;
}

const QString& D7XServerEndpoints::ProviderApiHost(ProviderApi api) const
{
    // Any value other than X selects LINE's host.
    return api == ProviderApi::X ? m_xApiHost : m_lineApiHost;
}

bool D7XServerEndpoints::SetProviderApiHost(ProviderApi api, const QString& name)
{
    if (!IsBareHostName(name))
        return false;
    (api == ProviderApi::X ? m_xApiHost : m_lineApiHost) = name;
    return true;
}

bool D7XServerEndpoints::SetEnvelopeIv(const QByteArray& iv)
{
    // Length is the only check here; FromEnvironment checks the hexadecimal form before calling.
    if (iv.size() != kEnvelopeIvSize)
        return false;
    m_envelopeIv = iv;
    return true;
}

QByteArray D7XServerEndpoints::DefaultEnvelopeIv()
{
    // The vector the platform hosts use. It is part of the wire format, not a
    // secret: the envelope protects nothing against anyone who has the client.
    return QByteArrayLiteral("Zarn.Envelope.IV");
}

QStringList D7XServerEndpoints::AllPrefixedHostNames() const
{
    // The part of each scheme prefix that lands in the host name ("dev-", ..., "").
    const QString scheme = QStringLiteral("https://");
    QStringList names;
    // Each host is combined with each prefix, host by host. Equal hosts or repeated prefixes would
    // give the same name twice; removeDuplicates keeps the first of each and preserves order.
    for (const QString& host : m_hosts) {
        for (const QString& prefix : ApiConstants::SchemePrefixes)
            names << prefix.mid(scheme.size()) + host;
    }
    names.removeDuplicates();
    return names;
}

D7XServerEndpoints D7XServerEndpoints::FromEnvironment(QStringList* problems)
{
    const QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    D7XServerEndpoints endpoints;
    for (int index = 0; index < kPlatformHostCount; ++index) {
        const QString variable = QLatin1String(kHostVariables[index]);
        const QString value = environment.value(variable);
        // An unset variable and an empty one are treated alike: the default stays.
        if (value.isEmpty())
            continue;
        // The index is cast straight to PlatformHost, which relies on kHostVariables following the
        // enum's order.
        if (!endpoints.SetHost(static_cast<PlatformHost>(index), value) && problems)
            *problems << variable;
    }
    const std::pair<ProviderApi, QString> providerVariables[] = {{ProviderApi::X, QStringLiteral("D7X_HOST_X_API")},
                                                                 {ProviderApi::LINE, QStringLiteral("D7X_HOST_LINE_API")}};
    for (const auto& [api, variable] : providerVariables) {
        const QString value = environment.value(variable);
        if (!value.isEmpty() && !endpoints.SetProviderApiHost(api, value) && problems)
            *problems << variable;
    }
    const QString cdnHost = environment.value(QStringLiteral("D7X_HOST_CDN"));
    if (!cdnHost.isEmpty() && !endpoints.SetCdnHost(cdnHost) && problems)
        *problems << QStringLiteral("D7X_HOST_CDN");
    for (int index = 0; index < kServerModeCount; ++index) {
        const QString variable = QLatin1String(kLauncherWebVariables[index]);
        const QString value = environment.value(variable);
        // StrictMode makes QUrl reject malformed text instead of correcting it, so a mistyped
        // address is reported rather than silently reinterpreted.
        if (!value.isEmpty() &&
            !endpoints.SetLauncherWebUrl(static_cast<ServerMode>(index), QUrl(value, QUrl::StrictMode)) && problems)
            *problems << variable;
    }
    const QString iv = environment.value(QStringLiteral("D7X_ENVELOPE_IV"));
    if (!iv.isEmpty()) {
        // 32 hexadecimal digits always decode to 16 bytes. The pattern is needed because
        // QByteArray::fromHex skips characters that are not hexadecimal instead of failing.
        static const QRegularExpression hex(QStringLiteral("^[0-9A-Fa-f]{32}$"));
        const bool valid = hex.match(iv).hasMatch() && endpoints.SetEnvelopeIv(QByteArray::fromHex(iv.toLatin1()));
        if (!valid && problems)
            *problems << QStringLiteral("D7X_ENVELOPE_IV");
    }
    return endpoints;
}

const D7XServerEndpoints& D7XServerEndpoints::Current()
{
    return ProcessEndpoints();
}

void D7XServerEndpoints::SetCurrent(const D7XServerEndpoints& endpoints)
{
    // Assigns into the existing static, so its address, and every reference to it, stays valid.
    ProcessEndpoints() = endpoints;
}
