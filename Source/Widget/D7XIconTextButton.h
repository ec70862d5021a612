#pragma once

#include <QColor>
#include <QFont>
#include <QRect>
#include <QSize>
#include <QString>
#include <QSvgRenderer>
#include <QToolButton>

// A rounded tool button that paints its SVG icon and its text itself, with a
// fill and an outline per state (normal, hover, pressed).
class D7XIconTextButton : public QToolButton
{
    Q_OBJECT

public:
    explicit D7XIconTextButton(QWidget* parent = nullptr);

    void SetStateColors(const QColor& normalFill, const QColor& hoverFill, const QColor& pressedFill,
                        const QColor& normalBorder, const QColor& hoverBorder, const QColor& pressedBorder);
    void SetLeftPadding(int padding);
    void SetSpacing(int spacing);
    void SetCornerRadius(int radius);
    void SetIconSize(const QSize& size);
    void LoadSvg(const QString& path);
    void SetText(const QString& text);
    void SetTextColor(const QColor& color);
    void SetTextFont(const QFont& font);

    QString Text() const { return m_text; }
    // The text as painted: whole when it fits the button, else cut with an
    // ellipsis, never clipped in the middle of a character.
    QString ShownText() const;
    // Where the text is painted, from the end of the icon to the right padding.
    QRect TextRect() const;
    // The narrowest width that shows the whole text.
    int WidthForText() const;
    QFont TextFont() const { return m_textFont; }
    bool HasValidSvg() const { return m_renderer.isValid(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int TextLeft() const;
    int TextAdvance() const;
    int RightMargin() const;

    QColor m_normalFill, m_hoverFill, m_pressedFill;
    QColor m_normalBorder, m_hoverBorder, m_pressedBorder;
    int m_leftPadding = 0;
    int m_spacing = 16;
    QString m_text;
    QSize m_iconSize{20, 20};
    QFont m_textFont;
    QColor m_textColor{Qt::white};
    int m_cornerRadius = 0;
    QSvgRenderer m_renderer;
};
