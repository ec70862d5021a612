#pragma once

namespace D7XPlatform {

// Frameless moves and resizes, tool popups that stay on top and the stacking of
// notification popups need X11 semantics: under a Wayland session the programs
// run through XWayland. Call before the QApplication is created. A platform the
// user chose (QT_QPA_PLATFORM set, even to "offscreen" for tests) is kept, and
// without an X display nothing is changed, so Qt's own choice stands.
// Returns whether the choice was made here.
bool PreferX11Display();

// Call once the QApplication exists: takes back the variable PreferX11Display
// set, so the games and programs started later get the user's own environment.
void ForgetDisplayPreference();

} // namespace D7XPlatform
