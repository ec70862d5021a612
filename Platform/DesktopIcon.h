#pragma once

#include <QString>

namespace D7XPlatform {

// What an installer does for a program's icon, done by the program itself:
// the icon drawn at the sizes desktops ask for, as PNG files in the user's
// hicolor icon theme ($XDG_DATA_HOME/icons/hicolor/<N>x<N>/apps/<name>.png), so a
// desktop entry's "Icon=<name>" finds it in menus, docks and on the desktop.
namespace DesktopIcon {

inline constexpr int kSizes[] = {16, 22, 24, 32, 48, 64, 128, 256};

// $XDG_DATA_HOME/icons/hicolor (default ~/.local/share/icons/hicolor).
QString HicolorFolder();

// The theme file of one size: HicolorFolder() + "/<N>x<N>/apps/<name>.png".
QString PathFor(const QString& name, int size);

// Draws the image at `sourcePath` (any format Qt reads, SVG included) at every
// size and writes each file that is missing or differs. True when every size
// is in place afterwards; `changed` tells whether anything was written. The
// name must be a plain file name.
bool Install(const QString& name, const QString& sourcePath, bool* changed = nullptr, QString* error = nullptr);

} // namespace DesktopIcon
} // namespace D7XPlatform
