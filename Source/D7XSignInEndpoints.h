#pragma once

#include "Source/ServerMode.h"

#include <QString>
#include <QStringList>

// Where a sign-in goes, outside the platform's own API hosts and the launcher
// web host (D7XServerEndpoints, whose redirect pages the providers send the
// player back to): the platform's member web host (member login), its terms
// web host, each identity provider's authorize host, and the client id the
// launcher is registered with at each provider. All are deployment
// configuration with defaults under .localhost (the sandbox plays every one).
class D7XSignInEndpoints
{
public:
    enum class Provider { Google, Facebook, X, Telegram, Line, Apple };
    static constexpr int kProviderCount = 6;

    D7XSignInEndpoints();

    // Bare host names; mode prefixes ("dev-", "test-", "sandbox-", "") are
    // glued in front of the member and terms hosts.
    const QString& MemberWebHost() const { return m_memberWebHost; }
    const QString& TermsWebHost() const { return m_termsWebHost; }
    const QString& AuthorizeHost(Provider provider) const;
    const QString& ClientId(Provider provider) const;
    // The fixed "nonc" value of Apple's authorize address.
    const QString& AppleNonce() const { return m_appleNonce; }

    // The member web host in the form of the platform mode: "TEST", "SANDBOX",
    // "REAL" their own, any other name the test form.
    QString MemberWebBaseUrl(const QString& zarnModeName) const;
    QString TermsWebBaseUrl(const QString& zarnModeName) const;
    // "https://" + the provider's authorize host (providers have no modes).
    QString AuthorizeBaseUrl(Provider provider) const;

    // Every name the sandbox must answer for these hosts (with mode prefixes).
    QStringList AllHostNames() const;

    // The defaults with what the environment overrides:
    //   D7X_HOST_MEMBER_WEB, D7X_HOST_TERMS_WEB,
    //   D7X_HOST_IDP_GOOGLE, _FACEBOOK, _X, _TELEGRAM, _LINE, _APPLE     bare host names
    //   D7X_CLIENT_ID_GOOGLE, _FACEBOOK, _X, _TELEGRAM, _LINE, _APPLE   client ids
    // A host that is not a bare name, or a client id with characters other than
    // letters, digits, ".", "-", "_", keeps its default and is named in `problems`.
    static D7XSignInEndpoints FromEnvironment(QStringList* problems = nullptr);
    // The process-wide copy, from the environment on first use.
    static const D7XSignInEndpoints& Current();
    static void SetCurrent(const D7XSignInEndpoints& endpoints);

    bool SetMemberWebHost(const QString& name);
    bool SetTermsWebHost(const QString& name);
    bool SetAuthorizeHost(Provider provider, const QString& name);
    bool SetClientId(Provider provider, const QString& id);

    static QString ProviderWord(Provider provider); // "GOOGLE", ..., for variables

private:
    QString m_memberWebHost;
    QString m_termsWebHost;
    QStringList m_authorizeHosts;
    QStringList m_clientIds;
    QString m_appleNonce;
};
