/*
 * Proxy style that reports the set menu icon size, 16 by default, as the small icon size and
 * forwards every other metric.
 */
#include "Source/Widget/D7XMenuIconStyle.h"

D7XMenuIconStyle::D7XMenuIconStyle(QStyle* base) : QProxyStyle(base) {}

void D7XMenuIconStyle::SetMenuIconSize(int size)
{
    m_menuIconSize = size;
}

int D7XMenuIconStyle::pixelMetric(PixelMetric metric, const QStyleOption* option, const QWidget* widget) const
{
    if (metric == QStyle::PM_SmallIconSize)
        return m_menuIconSize;
    return QProxyStyle::pixelMetric(metric, option, widget);
}
