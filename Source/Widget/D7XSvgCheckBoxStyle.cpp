/*
 * Replaces the proxied style's check-box indicator with an SVG picked from the option's state and
 * leaves every other primitive to the base style. drawPrimitive gets the file name from
 * IndicatorImageName and the size from IndicatorScale, then draws in device pixels. subElementRect
 * recentres the label against the whole option rectangle. pixelMetric scales only the label
 * spacing, from the screen of the widget's top-level native window.
 */
#include "Source/Widget/D7XSvgCheckBoxStyle.h"

#include "Source/D7XUtilsFolders.h"
#include "Source/Widget/D7XUtilsPainting.h"

#include <QPainter>
#include <QScreen>
#include <QStyleOptionButton>
#include <QSvgRenderer>
#include <QWidget>
#include <QWindow>

#include <algorithm>
#include <cmath>

namespace {

constexpr int kIndicatorSide = 26;
constexpr int kLabelSpacing = 16;

// Null for a null widget, or when the top-level window has no native handle yet, for example
// before it is first shown.
QScreen* ScreenOfNativeWindow(const QWidget* widget)
{
    if (!widget)
        return nullptr;
    QWindow* handle = widget->window()->windowHandle();
    return handle ? handle->screen() : nullptr;
}

} // namespace

D7XSvgCheckBoxStyle::D7XSvgCheckBoxStyle() : QProxyStyle(nullptr) {}

QString D7XSvgCheckBoxStyle::IndicatorImageName(QStyle::State state)
{
    const bool checked = state & QStyle::State_On;
    // Disabled outranks pressed, and pressed outranks hover. For example, an enabled, checked,
    // sunken box gives "Img_Chk_Checked_Pressed.svg", while a disabled checked box gives
    // "Img_Chk_Checked_Disabled.svg" whatever the mouse does.
    const QString look = !(state & QStyle::State_Enabled) ? QStringLiteral("Disabled")
                         : (state & QStyle::State_Sunken)  ? QStringLiteral("Pressed")
                         : (state & QStyle::State_MouseOver) ? QStringLiteral("Hover")
                                                             : QStringLiteral("Normal");
    return QStringLiteral("Img_Chk_%1_%2.svg")
        .arg(checked ? QStringLiteral("Checked") : QStringLiteral("Unchecked"), look);
}

double D7XSvgCheckBoxStyle::IndicatorScale(const QWidget* widget)
{
    if (!widget)
        return 1.0;
    const QScreen* screen = ScreenOfNativeWindow(widget);
    const double ratio = screen ? screen->devicePixelRatio() : 1.0;
    // Takes the larger of the DPI factor and the device ratio. For example, 144 dpi at ratio 1
    // gives 1.5, and 96 dpi at ratio 2 gives 2; with no native window the ratio counts as 1.
    return std::max(widget->logicalDpiX() / 96.0, ratio);
}

void D7XSvgCheckBoxStyle::drawPrimitive(PrimitiveElement element, const QStyleOption* option,
                                        QPainter* painter, const QWidget* widget) const
{
    if (element != QStyle::PE_IndicatorCheckBox) {
        QProxyStyle::drawPrimitive(element, option, painter, widget);
        return;
    }
    // Options that are not button options, or that are older than version 1, draw no indicator at
    // all.
    if (!option || option->type != QStyleOption::SO_Button || option->version < 1)
        return;

    QSvgRenderer renderer(D7XUtils::GetResourcePath() + QStringLiteral("Images/") +
                          IndicatorImageName(option->state));
    const double c = IndicatorScale(widget);
    const int side = static_cast<int>(std::lround(c * kIndicatorSide));
    const int x = option->rect.left();
    const int y = option->rect.top() + (option->rect.height() - side) / 2;

    painter->save();
    // The painter works in units of 1/c logical pixels, so the box of side units is drawn at the
    // rounded scaled origin and covers about 26 logical pixels. The SVG is rendered at device size
    // instead of being scaled up from a small bitmap.
    painter->scale(1.0 / c, 1.0 / c);
    renderer.render(painter, QRectF(std::lround(x * c), std::lround(y * c), side, side));
    painter->restore();
}

QRect D7XSvgCheckBoxStyle::subElementRect(SubElement element, const QStyleOption* option,
                                          const QWidget* widget) const
{
    QRect r = QProxyStyle::subElementRect(element, option, widget);
    if (element == QStyle::SE_CheckBoxContents && option) {
        const QRect& o = option->rect;
        // Centres the contents vertically in the option rectangle, one pixel high. For example, an
        // option with top 0 and bottom 29 and contents 16 tall (bottom - top = 15) gives 0 + (29 -
        // 15) / 2 - 1 = 6.
        r.moveTop(o.top() + ((o.bottom() - o.top()) - (r.bottom() - r.top())) / 2 - 1);
    }
    return r;
}

int D7XSvgCheckBoxStyle::pixelMetric(PixelMetric metric, const QStyleOption* option,
                                     const QWidget* widget) const
{
    if (metric == QStyle::PM_CheckBoxLabelSpacing) {
        double s = 1.0;
        if (const QScreen* screen = ScreenOfNativeWindow(widget))
            s = std::max(screen->devicePixelRatio(), screen->logicalDotsPerInchX() / 96.0);
        return static_cast<int>(std::lround(kLabelSpacing * s));
    }
    return QProxyStyle::pixelMetric(metric, option, widget);
}
