#pragma once

#include "Platform/ActivationToken.h"

class QWindow;

namespace D7XPlatform {

// Raising a window for another start, with the token that start was given.
// Prepare runs before the program shows and raises its window, Complete after.
namespace WindowActivation {

// Wayland: the token goes where the toolkit looks for it, and its next
// activation request spends it.
void Prepare(const ActivationToken& token);

// X11: names the start on the window (_NET_STARTUP_ID), asks the window
// manager to activate it as the start's own window (with the time stamp the
// start-up id carries), and ends the start's launch feedback (the busy pointer).
// Nothing happens without a start-up id, a shown window or an X11 display.
void Complete(QWindow* window, const ActivationToken& token);

// The X server time a start-up id carries ("..._TIME<number>"); 0 without one.
quint32 StartupIdTimestamp(const QString& startupId);

} // namespace WindowActivation
} // namespace D7XPlatform
