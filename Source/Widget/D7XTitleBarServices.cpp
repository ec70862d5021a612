/*
 * Gathers in one place what the title bar asks of the launcher: server mode names from the
 * platform API, and Play Games mode, sign-in state and the player from the launcher cache. A
 * process-wide override can stand in for the mode names until it is cleared.
 */
#include "Source/Widget/D7XTitleBarServices.h"

#include "Source/D7XPlatformApi.h"
#include "Source/Manager/D7XLauncherCacheMgr.h"
#include "Source/ServerMode.h"
#include "Source/Widget/D7XEnvMenu.h"

#include <optional>

namespace D7XTitleBarServices {

namespace {
std::optional<Modes> g_overriddenModes;
}

// Only the launcher name decides: an empty launcher mode clears the override, and any other value
// replaces it whole, including an empty platform mode.
void OverrideModes(const Modes& modes)
{
    if (modes.launcher.isEmpty())
        g_overriddenModes.reset();
    else
        g_overriddenModes = modes;
}

Modes CurrentModes()
{
    if (g_overriddenModes)
        return *g_overriddenModes;
    const D7XPlatformApi* api = D7XPlatformApi::GetInstance();
    // With no override, both names are built by ServerModeName from the platform API's current
    // launcher and platform modes.
    return {ServerModeName(api->launcherMode), ServerModeName(api->zarnMode)};
}

bool IsGpgMode()
{
    return D7XLauncherCacheMgr::GetInstance()->IsGpgMode();
}

bool IsLoggedIn()
{
    return D7XLauncherCacheMgr::GetInstance()->IsLoggedIn();
}

Player CurrentPlayer()
{
    const D7XLauncherCacheMgr* store = D7XLauncherCacheMgr::GetInstance();
    const auto player = store->GetAutoLoginInformation();
    // The country code comes from the launcher information, not from the auto-login record that
    // gives the ids.
    return {player.PlayerID, player.IdpID, store->GetLauncherInformation().CountryCode};
}

void ShowEnvMenu(QWidget* parent, const QPoint& pos, const QString& info, std::function<void()> onChanged)
{
    D7XEnvMenu::Show(parent, pos, info, onChanged);
}

} // namespace D7XTitleBarServices
