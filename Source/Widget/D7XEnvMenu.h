#pragma once

#include <QString>

#include <functional>

class QPoint;
class QWidget;

// The hidden menu that switches the launcher between server environments and
// copies the version and environment text. The title bar opens it; the switch
// itself is the settings store's (D7XLauncherCacheMgr::SwitchEnvironment).
namespace D7XEnvMenu {

// Shows the menu at `pos` and returns when it closes. `onChanged` runs after a
// switch was stored (the title bar passes its exit action); it may be empty.
void Show(QWidget* parent, const QPoint& pos, const QString& info, const std::function<void()>& onChanged);

} // namespace D7XEnvMenu
