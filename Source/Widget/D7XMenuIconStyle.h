#pragma once

#include <QProxyStyle>

// Gives menus one icon size, which the menu style sheet cannot set.
class D7XMenuIconStyle : public QProxyStyle
{
public:
    explicit D7XMenuIconStyle(QStyle* base);

    void SetMenuIconSize(int size);
    int MenuIconSize() const { return m_menuIconSize; }

    int pixelMetric(PixelMetric metric, const QStyleOption* option = nullptr,
                    const QWidget* widget = nullptr) const override;

private:
    int m_menuIconSize = 16;
};
