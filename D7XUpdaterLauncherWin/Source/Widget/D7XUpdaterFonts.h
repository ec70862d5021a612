#pragma once

#include <QFont>

class QWidget;

// Font helpers the two updater windows share.
namespace D7XUpdaterFonts {

// The points that give `pixels` pixels on the widget's screen (the primary
// screen before the widget has a window; 96 dpi without a screen).
double PointsForPixels(const QWidget* widget, int pixels);

// The windows' font: the locale's family, kerning, no hinting, antialiased.
QFont BaseFont();

} // namespace D7XUpdaterFonts
