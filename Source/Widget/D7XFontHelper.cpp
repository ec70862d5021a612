/*
 * Builds the launcher's language font and sets its size in pixels by converting to points with the
 * dpi of the owner widget's screen, so text keeps its pixel height across screens.
 */
#include "Source/Widget/D7XFontHelper.h"

#include "Source/D7XUtilsLocale.h"
#include "Source/Manager/D7XLauncherCacheMgr.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <QWindow>

namespace D7XUtils {

FontHelper::FontHelper(QWidget* owner) : m_font(LanguageFont()), m_owner(owner) {}

QString FontHelper::CurrentAppLanguage()
{
    return D7XLauncherCacheMgr::GetInstance()->GetGeneralSetup().AppLanguage;
}

QFont FontHelper::LanguageFont()
{
    QFont font(FontFamilyForLanguage(CurrentAppLanguage()));
    font.setKerning(true);
    font.setHintingPreference(QFont::PreferNoHinting);
    font.setStyleStrategy(QFont::PreferAntialias);
    return font;
}

double FontHelper::LogicalDpiY(const QWidget* widget)
{
    const QScreen* screen = nullptr;
    if (widget) {
        // windowHandle is null until the top-level window has a native window, for example before
        // it is first shown.
        if (const QWindow* handle = widget->window()->windowHandle())
            screen = handle->screen();
    }
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (!screen)
        return 96.0;
    return screen->logicalDotsPerInchY();
}

void FontHelper::SetPixelSize(int pixelSize, int weight)
{
    m_font.setWeight(static_cast<QFont::Weight>(weight));
    // At 96 dpi a pixel size of 16 gives 16 * 72 / 96 = 12 points; at 144 dpi it gives 8 points,
    // which is still 16 pixels.
    m_font.setPointSizeF(pixelSize * 72.0 / LogicalDpiY(m_owner));
}

} // namespace D7XUtils
