#pragma once

namespace D7XPlatform {

// Whether the desktop composites windows, so that a window's transparent
// pixels show what lies behind it. Without a compositing manager an X server
// shows them black: a popup with rounded corners then has black corners.
// X11: a compositing manager owns the selection _NET_WM_CM_S<screen>; Wayland
// always composites; other platforms (offscreen) count as not compositing.
bool IsCompositingManagerRunning();

} // namespace D7XPlatform
