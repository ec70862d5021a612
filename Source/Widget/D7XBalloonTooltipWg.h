#pragma once

#include <QColor>
#include <QFont>
#include <QString>
#include <QWidget>

// A click-through help balloon: a dark rounded box with a pointer at its bottom
// edge. The owner sets text and font, sizes it with adjustSize(), places it so
// the pointer tip touches the control it explains, and shows or hides it.
class D7XBalloonTooltipWg : public QWidget
{
    Q_OBJECT

public:
    explicit D7XBalloonTooltipWg(QWidget* parent = nullptr);

    void SetText(const QString& text);
    void SetTextFont(const QFont& font);
    QString Text() const { return m_text; }
    QFont TextFont() const { return m_font; }
    int PointerX() const { return m_pointerX; }
    int PointerHeight() const { return m_pointerHeight; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_text;
    QFont m_font;
    QColor m_textColor{QStringLiteral("#B0B0B0")};
    QColor m_backgroundColor{QStringLiteral("#121212")};
    int m_paddingLeft = 8;
    int m_paddingTop = 8;
    int m_paddingRight = 8;
    int m_paddingBottom = 12;
    int m_pointerWidth = 12;
    int m_pointerHeight = 8;
    int m_pointerX = 20;
};
