/*
 * Steers Qt to X11 by setting QT_QPA_PLATFORM, and keeps a flag that records whether the value was
 * set here.
 */
#include "Platform/DisplayServer.h"

#include <QByteArray>
#include <QtGlobal>

#include <atomic>

namespace D7XPlatform {

namespace {
std::atomic<bool> g_setHere{false};
}

bool PreferX11Display()
{
    if (qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        return false;
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        return false;
    qputenv("QT_QPA_PLATFORM", QByteArrayLiteral("xcb"));
    g_setHere = true;
    return true;
}

void ForgetDisplayPreference()
{
    // exchange clears the flag as it reads it, so a second call unsets nothing.
    if (g_setHere.exchange(false))
        qunsetenv("QT_QPA_PLATFORM");
}

} // namespace D7XPlatform
