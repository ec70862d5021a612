#pragma once

#include "Source/ServerMode.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QUrl>

// Where the publisher's servers are: the five bare host names the mode prefixes
// are glued to, and the initialisation vector the platform hosts expect in the
// request envelope. Both are deployment configuration with defaults; the
// process-wide copy is set once at start-up, before the first request.
class D7XServerEndpoints
{
public:
    static constexpr int kEnvelopeIvSize = 16;
    static constexpr int kLauncherApiPort = 8081;

    // The defaults: hosts under .localhost, the platform's envelope vector.
    D7XServerEndpoints();

    const QString& Host(PlatformHost host) const;
    // False (and nothing changed) unless `name` is a bare host name: no
    // scheme, port, path, user or blank.
    bool SetHost(PlatformHost host, const QString& name);
    static bool IsBareHostName(const QString& name);

    // The launcher API host outside REAL, where it listens on its own port.
    const QString& LauncherApiHostWithPort() const { return m_launcherApiHostWithPort; }

    // The X and LINE APIs (token and profile endpoints), always addressed as
    // "https://" + host: they have no environments of ours.
    enum class ProviderApi { X, LINE };
    const QString& ProviderApiHost(ProviderApi api) const;
    bool SetProviderApiHost(ProviderApi api, const QString& name);

    // The launcher web page's base address for one launcher server mode: an
    // https address with a host, loaded as it is (no path is added).
    const QUrl& LauncherWebUrl(ServerMode mode) const;
    // False (and nothing changed) unless `url` is https with a host and no user
    // information.
    bool SetLauncherWebUrl(ServerMode mode, const QUrl& url);
    static bool IsLauncherWebUrl(const QUrl& url);
    // Every mode's address, for the browser's list of the launcher's origins.
    QList<QUrl> AllLauncherWebUrls() const;

    // The CDN's bare host name; the mode prefixes make its other names
    // ("dev-cdn...", ...). Game files are fetched from these names only.
    const QString& CdnHost() const { return m_cdnHost; }
    bool SetCdnHost(const QString& name);
    // True for an https address (no user information) on one of the CDN's names.
    bool IsCdnAddress(const QUrl& url) const;

    const QByteArray& EnvelopeIv() const { return m_envelopeIv; }
    // False unless exactly 16 bytes.
    bool SetEnvelopeIv(const QByteArray& iv);
    static QByteArray DefaultEnvelopeIv();

    // Every name a mode prefix can make of every host ("dev-auth...", ...),
    // for certificates and connect-to maps.
    QStringList AllPrefixedHostNames() const;

    // The defaults with what the environment overrides, until the settings
    // carry these values:
    //   D7X_HOST_PROVISION, D7X_HOST_AUTH, D7X_HOST_PROMOTION,
    //   D7X_HOST_COMMUNITY, D7X_HOST_LAUNCHER_API,
    //   D7X_HOST_X_API, D7X_HOST_LINE_API           bare host names
    //   D7X_ENVELOPE_IV                              32 hexadecimal digits
    //   D7X_HOST_CDN                                 bare host name of the CDN
    //   D7X_LAUNCHER_WEB_URL_DEV, ..._TEST, ..._SANDBOX, ..._REAL
    //                                                the launcher web page per mode
    // A value that is not valid keeps the default and is named in `problems`.
    static D7XServerEndpoints FromEnvironment(QStringList* problems = nullptr);

    // The process-wide endpoints; taken from the environment on first use.
    static const D7XServerEndpoints& Current();
    // Replaces the process-wide endpoints. Only at start-up (and in tests):
    // references handed out earlier then see the new values.
    static void SetCurrent(const D7XServerEndpoints& endpoints);

private:
    QStringList m_hosts;
    QString m_launcherApiHostWithPort;
    QString m_xApiHost;
    QString m_lineApiHost;
    QByteArray m_envelopeIv;
    QList<QUrl> m_launcherWebUrls; // indexed by ServerMode
    QString m_cdnHost;
};
