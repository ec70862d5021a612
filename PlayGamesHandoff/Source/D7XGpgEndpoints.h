#pragma once

#include "Source/D7XServerEndpoints.h"

#include <QString>
#include <QStringList>
#include <QUrl>

// Where the hand-off program goes outside the launcher API: the web host of
// the Play Store pages its fallback opens, and the hosts an installer may be
// downloaded from. Deployment configuration with defaults under .localhost (the
// sandbox plays them); header-only so the sandbox reads the same values.
//
//   D7X_GPG_PLAY_STORE_HOST   bare host name of the Play Store's web pages
//   D7X_GPG_DOWNLOAD_HOST     bare host name the installer is published on
//   D7X_GPG_INSTALLER_HOSTS   bare host names (separated by ",") an installer
//                             is accepted from; default: the download host
// A value that is not a bare host name keeps the default.
namespace D7XGpgEndpoints {

inline QString HostFromEnvironment(const char* variable, const QString& fallback)
{
    const QString value = qEnvironmentVariable(variable).trimmed();
    return D7XServerEndpoints::IsBareHostName(value) ? value : fallback;
}

inline QString PlayStoreHost()
{
    return HostFromEnvironment("D7X_GPG_PLAY_STORE_HOST", QStringLiteral("play.drevix.localhost"));
}

inline QString InstallerDownloadHost()
{
    return HostFromEnvironment("D7X_GPG_DOWNLOAD_HOST", QStringLiteral("gpg-download.drevix.localhost"));
}

// Where the publisher has put the installer, below the download host.
inline QString InstallerPath()
{
    return QStringLiteral("/gpg/Install-GooglePlayGames");
}

inline QStringList AllowedInstallerHosts()
{
    QStringList hosts;
    const QStringList configured =
        qEnvironmentVariable("D7X_GPG_INSTALLER_HOSTS").split(QLatin1Char(','), Qt::SkipEmptyParts);
    for (const QString& entry : configured) {
        const QString host = entry.trimmed();
        if (D7XServerEndpoints::IsBareHostName(host))
            hosts << host.toLower();
    }
    if (hosts.isEmpty())
        hosts << InstallerDownloadHost().toLower();
    return hosts;
}

// The installer is a program that gets started: it is taken only over
// verified https, without user information, from a host the configuration
// names.
inline bool IsAllowedInstallerUrl(const QUrl& url)
{
    return url.isValid() && url.scheme() == QLatin1String("https") && url.userInfo().isEmpty()
        && AllowedInstallerHosts().contains(url.host().toLower());
}

} // namespace D7XGpgEndpoints
