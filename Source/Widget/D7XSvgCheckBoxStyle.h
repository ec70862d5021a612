#pragma once

#include <QProxyStyle>

// Draws check-box indicators from SVG images, 26 logical pixels wide and
// rendered at device resolution, so they stay crisp on every screen.
class D7XSvgCheckBoxStyle : public QProxyStyle
{
public:
    D7XSvgCheckBoxStyle();

    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget = nullptr) const override;
    QRect subElementRect(SubElement element, const QStyleOption* option,
                         const QWidget* widget = nullptr) const override;
    int pixelMetric(PixelMetric metric, const QStyleOption* option = nullptr,
                    const QWidget* widget = nullptr) const override;

    // The image of an indicator state, "Img_Chk_..._....svg".
    static QString IndicatorImageName(QStyle::State state);
    // The factor by which the 26-pixel box is rendered for this widget.
    static double IndicatorScale(const QWidget* widget);
};
