/*
 * Converts pixel sizes to point sizes for a widget's screen and builds the shared base font from
 * the system locale's font family.
 */
#include "D7XUpdaterLauncherWin/Source/Widget/D7XUpdaterFonts.h"

#include "D7XUpdaterLauncherWin/Source/UpdaterUtils.h"

#include <QGuiApplication>
#include <QLocale>
#include <QScreen>
#include <QWidget>
#include <QWindow>

namespace D7XUpdaterFonts {

double PointsForPixels(const QWidget* widget, int pixels)
{
    const QScreen* screen = nullptr;
    if (widget && widget->window() && widget->window()->windowHandle())
        screen = widget->window()->windowHandle()->screen();
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    const double dpi = screen ? screen->logicalDotsPerInchY() : 96.0;
    // Points are pixels times 72 over the logical dpi: 16 pixels give 12 points at 96 dpi and 8 at
    // 144 dpi; a zero or negative dpi falls back to 96.
    return pixels * 72.0 / (dpi > 0 ? dpi : 96.0);
}

QFont BaseFont()
{
    QFont font(FontFamilyForLocale(QLocale::system().name()));
    font.setKerning(true);
    font.setHintingPreference(QFont::PreferNoHinting);
    font.setStyleStrategy(QFont::PreferAntialias);
    return font;
}

} // namespace D7XUpdaterFonts
