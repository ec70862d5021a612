#include "Source/Widget/D7XTitleBarServices.h"

#include "Source/Constants/CacheConstants.h"

#include <optional>

namespace D7XTitleBarServices {

namespace {
std::optional<Modes> g_overriddenModes;
}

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
    // Until the settings store and the platform client are wired in, the
    // launcher runs against the live servers' defaults.
    return {CacheConstants::ModeReal, CacheConstants::ModeReal};
}

bool IsGpgMode()
{
    return false;
}

bool IsLoggedIn()
{
    return false;
}

Player CurrentPlayer()
{
    return {};
}

void ShowEnvMenu(QWidget* parent, const QPoint& pos, const QString& info, std::function<void()> onChanged)
{
    Q_UNUSED(parent);
    Q_UNUSED(pos);
    Q_UNUSED(info);
    Q_UNUSED(onChanged);
}

} // namespace D7XTitleBarServices
