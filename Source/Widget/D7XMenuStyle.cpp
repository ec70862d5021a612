#include "Source/Widget/D7XMenuStyle.h"

#include "Platform/CompositingManager.h"
#include "Source/Widget/D7XMenuIconStyle.h"

#include <QMenu>
#include <QStyleFactory>

namespace D7XUtils {
namespace {

// The menus' colours: the popups' panel and the title bar's own greys.
constexpr char kMenuPanel[] = "#1F2021";
constexpr char kMenuBorder[] = "#343638";
constexpr char kMenuText[] = "#ADADAD";
constexpr char kMenuHighlight[] = "#383838";
constexpr char kMenuHighlightedText[] = "#FFFFFF";
constexpr char kMenuSeparator[] = "#353535";
constexpr char kMenuDisabledText[] = "#5C5C5C";
constexpr int kRoundCornerRadius = 12;

} // namespace

QString KitMenuStyleSheet(int cornerRadius)
{
    return QStringLiteral(
               "QMenu { border: 1px solid %1; padding: 0px; margin: 0px; border-radius: %6px; background-color: %2; }"
               "QMenu::item { border-radius: %6px; color: %3; background-color: transparent; }"
               "QMenu::item:selected { color: %4; background-color: %5; }"
               "QMenu::item:disabled { color: %8; }"
               "QMenu::separator { height: 1px; margin-left: 12px; margin-right: 12px; background: %7; }")
        .arg(QLatin1String(kMenuBorder), QLatin1String(kMenuPanel), QLatin1String(kMenuText),
             QLatin1String(kMenuHighlightedText), QLatin1String(kMenuHighlight), QString::number(cornerRadius),
             QLatin1String(kMenuSeparator), QLatin1String(kMenuDisabledText));
}

int KitMenuCornerRadius()
{
    return D7XPlatform::IsCompositingManagerRunning() ? kRoundCornerRadius : 0;
}

void ApplyKitMenuStyle(QMenu* menu, int iconSize)
{
    if (!menu)
        return;
    // Fusion draws what the style sheet leaves to the style the same on every
    // desktop; without colours of its own a menu took the desktop's light
    // palette, and white hover icons vanished on it.
    auto* style = new D7XMenuIconStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    style->SetMenuIconSize(iconSize);
    style->setParent(menu);
    menu->setStyle(style);
    const int radius = KitMenuCornerRadius();
    // Set before the menu's window exists: a window's visual is chosen once.
    menu->setAttribute(Qt::WA_TranslucentBackground, radius > 0);
    menu->setWindowFlags(menu->windowFlags() | Qt::FramelessWindowHint | Qt::NoDropShadowWindowHint);
    menu->setStyleSheet(KitMenuStyleSheet(radius));
}

} // namespace D7XUtils
