/*
 * Holds the sign-in addresses and client ids per identity provider, with built-in defaults and
 * setters that change nothing when they reject a value. Provider values index the per-provider
 * lists and the word table, so the constructor's lists and ProviderWord must follow the enum's
 * order. FromEnvironment reads D7X_HOST_MEMBER_WEB, D7X_HOST_TERMS_WEB and, for each provider,
 * D7X_HOST_IDP_<WORD> and D7X_CLIENT_ID_<WORD>, naming each refused variable. As with the server
 * endpoints, a function-local static filled on first use is the process-wide copy, and SetCurrent
 * assigns over it.
 */
#include "Source/D7XSignInEndpoints.h"

#include "Source/D7XFileLog.h"
#include "Source/D7XServerEndpoints.h"

#include <QProcessEnvironment>
#include <QRegularExpression>

#include <functional>

namespace {

// Relies on Provider's values running 0..kProviderCount-1, since the result indexes the lists
// directly.
constexpr int Index(D7XSignInEndpoints::Provider provider)
{
    return static_cast<int>(provider);
}

// Only FromEnvironment walks this table. Each entry's own value picks its list slot, so this order
// decides only the order in which problems are reported.
const D7XSignInEndpoints::Provider kProviders[D7XSignInEndpoints::kProviderCount] = {
    D7XSignInEndpoints::Provider::Google, D7XSignInEndpoints::Provider::Facebook,
    D7XSignInEndpoints::Provider::X,      D7XSignInEndpoints::Provider::Telegram,
    D7XSignInEndpoints::Provider::Line,   D7XSignInEndpoints::Provider::Apple};

// The form of a host for a mode name; `otherwise` is the form of any name
// that is not TEST, SANDBOX or REAL.
QString ModeBaseUrl(const QString& host, const QString& modeName, ServerMode otherwise)
{
    // The result is the mode's prefix followed directly by the host, with nothing appended.
    return ServerModePrefix(ServerModeFromName(modeName, otherwise)) + host;
}

bool IsClientId(const QString& id)
{
    // Client ids travel unencoded inside authorize addresses: only characters
    // that need no encoding there.
    static const QRegularExpression pattern(QStringLiteral("^[A-Za-z0-9._-]{1,200}$"));
    // The length must be 1 to 200, so an empty id is refused. "com.drevix.launcher.signin" passes;
    // "a b" and "a/b" fail.
    return pattern.match(id).hasMatch();
}

// Only a bare host name may change where the sign-in goes.
bool AssignHostName(QString& target, const QString& name)
{
    // The same rule as the server hosts, so a value carrying a scheme, port or path is refused and
    // the old host kept.
    if (!D7XServerEndpoints::IsBareHostName(name))
        return false;
    target = name;
    return true;
}

D7XSignInEndpoints LoadProcessEndpoints()
{
    QStringList problems;
    D7XSignInEndpoints endpoints = D7XSignInEndpoints::FromEnvironment(&problems);
    // Runs once, from the static initialiser below, so each invalid variable is logged once per
    // process.
    for (const QString& variable : problems)
        D7XLOG("%s is not valid; the default is used", qUtf8Printable(variable));
    return endpoints;
}

D7XSignInEndpoints& ProcessEndpoints()
{
    static D7XSignInEndpoints endpoints = LoadProcessEndpoints();
    return endpoints;
}

} // namespace

// Both lists are built in Provider order: entry i belongs to the provider whose value is i.
D7XSignInEndpoints::D7XSignInEndpoints()
    : m_memberWebHost(QStringLiteral("member.drevix.localhost"))
    , m_termsWebHost(QStringLiteral("terms.drevix.localhost"))
    , m_authorizeHosts{QStringLiteral("accounts.google.drevix.localhost"), QStringLiteral("facebook.drevix.localhost"),
                       QStringLiteral("x.drevix.localhost"),               QStringLiteral("oauth.telegram.drevix.localhost"),
                       QStringLiteral("access.line.drevix.localhost"),     QStringLiteral("appleid.drevix.localhost")}
    , m_clientIds{QStringLiteral("drevix-launcher-google"),   QStringLiteral("100000000000001"),
                  QStringLiteral("drevix-launcher-x"),        QStringLiteral("7000000001"),
                  QStringLiteral("2000000001"),               QStringLiteral("com.drevix.launcher.signin")}
    , m_appleNonce(QStringLiteral("d7xn0nce01a"))
{
}

const QString& D7XSignInEndpoints::AuthorizeHost(Provider provider) const
{
    return m_authorizeHosts.at(Index(provider));
}

const QString& D7XSignInEndpoints::ClientId(Provider provider) const
{
    return m_clientIds.at(Index(provider));
}

QString D7XSignInEndpoints::MemberWebBaseUrl(const QString& zarnModeName) const
{
    // Any mode name other than TEST, SANDBOX or REAL gets TEST's form here.
    return ModeBaseUrl(m_memberWebHost, zarnModeName, ServerMode::TEST);
}

QString D7XSignInEndpoints::TermsWebBaseUrl(const QString& zarnModeName) const
{
    return ModeBaseUrl(m_termsWebHost, zarnModeName, ServerMode::TEST);
}

QString D7XSignInEndpoints::AuthorizeBaseUrl(Provider provider) const
{
    // The mode plays no part: the address is always https with the provider's host and no path.
    return QStringLiteral("https://") + AuthorizeHost(provider);
}

QStringList D7XSignInEndpoints::AllHostNames() const
{
    const QString scheme = QStringLiteral("https://");
    QStringList names;
    for (const QString& host : {m_memberWebHost, m_termsWebHost}) {
        // Each mode's prefix with its scheme cut off is placed before the member and terms hosts,
        // giving kServerModeCount names for each host. The authorize hosts are then added without
        // any prefix.
        for (int mode = 0; mode < kServerModeCount; ++mode)
            names << ServerModePrefix(static_cast<ServerMode>(mode)).mid(scheme.size()) + host;
    }
    names << m_authorizeHosts;
    // Needed when, for example, the member and terms hosts are set to the same name, or an
    // authorize host equals a prefixed one.
    names.removeDuplicates();
    return names;
}

bool D7XSignInEndpoints::SetMemberWebHost(const QString& name)
{
    return AssignHostName(m_memberWebHost, name);
}

bool D7XSignInEndpoints::SetTermsWebHost(const QString& name)
{
    return AssignHostName(m_termsWebHost, name);
}

bool D7XSignInEndpoints::SetAuthorizeHost(Provider provider, const QString& name)
{
    // The provider's value indexes the list directly, so it must be a real Provider value.
    return AssignHostName(m_authorizeHosts[Index(provider)], name);
}

bool D7XSignInEndpoints::SetClientId(Provider provider, const QString& id)
{
    if (!IsClientId(id))
        return false;
    m_clientIds[Index(provider)] = id;
    return true;
}

QString D7XSignInEndpoints::ProviderWord(Provider provider)
{
    static const QStringList words = {QStringLiteral("GOOGLE"), QStringLiteral("FACEBOOK"), QStringLiteral("X"),
                                      QStringLiteral("TELEGRAM"), QStringLiteral("LINE"), QStringLiteral("APPLE")};
    // The word completes the variable names in FromEnvironment: Telegram gives
    // D7X_HOST_IDP_TELEGRAM and D7X_CLIENT_ID_TELEGRAM.
    return words.at(Index(provider));
}

D7XSignInEndpoints D7XSignInEndpoints::FromEnvironment(QStringList* problems)
{
    const QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    D7XSignInEndpoints endpoints;
    // The shared step for every variable: an unset or empty one keeps the default, and a refused
    // one is named in problems when the caller passed a list.
    auto apply = [&](const QString& variable, const std::function<bool(const QString&)>& set) {
        const QString value = environment.value(variable);
        if (!value.isEmpty() && !set(value) && problems)
            *problems << variable;
    };
    apply(QStringLiteral("D7X_HOST_MEMBER_WEB"), [&](const QString& v) { return endpoints.SetMemberWebHost(v); });
    apply(QStringLiteral("D7X_HOST_TERMS_WEB"), [&](const QString& v) { return endpoints.SetTermsWebHost(v); });
    for (const Provider provider : kProviders) {
        const QString word = ProviderWord(provider);
        // Host before client id, each checked on its own, so a bad host does not stop a valid
        // client id from being applied.
        apply(QStringLiteral("D7X_HOST_IDP_") + word,
              [&](const QString& v) { return endpoints.SetAuthorizeHost(provider, v); });
        apply(QStringLiteral("D7X_CLIENT_ID_") + word, [&](const QString& v) { return endpoints.SetClientId(provider, v); });
    }
    return endpoints;
}

const D7XSignInEndpoints& D7XSignInEndpoints::Current()
{
    return ProcessEndpoints();
}

void D7XSignInEndpoints::SetCurrent(const D7XSignInEndpoints& endpoints)
{
    // Assigns into the existing static, so references returned earlier by Current see the new
    // values.
    ProcessEndpoints() = endpoints;
}
