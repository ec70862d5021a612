#include "Source/D7XPlatformApi.h"

#include "Source/Constants/CacheConstants.h"
#include "Source/D7XServerEndpoints.h"
#include "Source/Manager/D7XLauncherCacheMgr.h"

D7XPlatformApi* D7XPlatformApi::GetInstance()
{
    // A function-local static: created once even if two threads ask first,
    // and, like the rest of the process-wide state, never deleted.
    static D7XPlatformApi* const instance = new D7XPlatformApi(FromSettings());
    return instance;
}

D7XPlatformApi D7XPlatformApi::FromSettings()
{
    // The modes are read once: a mode switched in the settings takes effect at
    // the next start.
    const auto info = D7XLauncherCacheMgr::GetInstance()->GetLauncherInformation();
    return D7XPlatformApi(info.ZarnProductMode, info.LauncherProductMode);
}

D7XPlatformApi::D7XPlatformApi(const QString& zarnModeName, const QString& launcherModeName)
    : zarnMode(ZarnModeFromName(zarnModeName))
    , launcherMode(LauncherModeFromName(launcherModeName))
{
}

ServerMode D7XPlatformApi::ZarnModeFromName(const QString& name)
{
    return ServerModeFromName(name, ServerMode::SANDBOX);
}

ServerMode D7XPlatformApi::LauncherModeFromName(const QString& name)
{
    return ServerModeFromName(name, ServerMode::DEV);
}

const QString& D7XPlatformApi::LauncherApiHost() const
{
    const D7XServerEndpoints& endpoints = D7XServerEndpoints::Current();
    if (launcherMode == ServerMode::REAL)
        return endpoints.Host(PlatformHost::LAUNCHER_API);
    return endpoints.LauncherApiHostWithPort();
}

QString D7XPlatformApi::PlatformUrl(PlatformHost host, const QString& pathAndQuery) const
{
    if (host == PlatformHost::LAUNCHER_API)
        return LauncherApiUrl(pathAndQuery);
    return ServerModePrefix(zarnMode) + D7XServerEndpoints::Current().Host(host) + pathAndQuery;
}

QString D7XPlatformApi::LauncherApiUrl(const QString& pathAndQuery) const
{
    return ServerModePrefix(launcherMode) + LauncherApiHost() + pathAndQuery;
}
