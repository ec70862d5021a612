#pragma once

#include <QString>

class QMenu;

namespace D7XUtils {

// The widget kit's dark menu, for every menu of the launcher (title bar, tray,
// environment menu): the title bar's panel, border, text and highlight, and
// icons of `iconSize` pixels. Its corners are round only where a compositing
// manager shows what lies behind them; without one they are square, since the
// X server would paint the transparent corners black.
void ApplyKitMenuStyle(QMenu* menu, int iconSize = 24);

// The style sheet of that menu with corners of `cornerRadius` pixels (0: square).
QString KitMenuStyleSheet(int cornerRadius);

// The corner radius ApplyKitMenuStyle gives on this desktop.
int KitMenuCornerRadius();

} // namespace D7XUtils
