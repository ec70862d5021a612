#pragma once

#include <QFont>
#include <QString>

class QWidget;

namespace D7XUtils {

// The launcher's language font at a size stated in pixels: the family follows
// the AppLanguage setting, and the size is turned into points with the
// resolution of the screen the widget is on, so text keeps its pixel size on
// every screen. Made on the stack while a widget tree is built.
class FontHelper
{
public:
    explicit FontHelper(QWidget* owner);

    // Weight and point size = pixelSize * 72 / the owner's logical dpi.
    void SetPixelSize(int pixelSize, int weight);

    const QFont& Font() const { return m_font; }
    QFont& Font() { return m_font; }

    // Logical dots per inch (vertical) of the screen of the widget's native
    // window; the primary screen's when it has none; 96 without any screen.
    static double LogicalDpiY(const QWidget* widget);
    // The language font without size or weight, as the constructor builds it.
    static QFont LanguageFont();
    // The AppLanguage general setting.
    static QString CurrentAppLanguage();

private:
    QFont m_font;
    QWidget* m_owner = nullptr;
};

} // namespace D7XUtils
