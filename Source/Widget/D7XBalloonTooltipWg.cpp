/*
 * Draws a help balloon window. The constructor sets a 14-pixel medium font and makes the window
 * frameless, translucent, non-activating and invisible to the mouse. sizeHint measures the
 * word-wrapped text plus padding and pointer, and paintEvent fills one rounded path that includes
 * the pointer notch, then draws the text inside the padding. SetText and SetTextFont only store
 * their values, so the caller must resize and repaint afterwards.
 */
#include "Source/Widget/D7XBalloonTooltipWg.h"

#include "Source/Constants/FontConstants.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>

D7XBalloonTooltipWg::D7XBalloonTooltipWg(QWidget* parent) : QWidget(parent)
{
    m_font = QFont(FontConstants::ButtonFontFamily);
    m_font.setKerning(true);
    m_font.setHintingPreference(QFont::PreferNoHinting);
    m_font.setStyleStrategy(QFont::PreferAntialias);
    m_font.setPixelSize(14);
    m_font.setWeight(QFont::Medium);

    setWindowFlags(Qt::ToolTip | Qt::FramelessWindowHint);
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void D7XBalloonTooltipWg::SetText(const QString& text)
{
    m_text = text;
}

void D7XBalloonTooltipWg::SetTextFont(const QFont& font)
{
    m_font = font;
}

QSize D7XBalloonTooltipWg::sizeHint() const
{
    // Before the first resize the width is below 1, so 220 is used; with 8 + 8 padding the text
    // then wraps at 204 pixels. The height of 100000 leaves the text unlimited vertical room.
    const int w = width() < 1 ? 220 : width();
    const QRect available(0, 0, w - m_paddingLeft - m_paddingRight, 100000);
    const QRect bounds = QFontMetrics(m_font).boundingRect(available, Qt::TextWordWrap, m_text);
    // The width comes from the measured text, not from w, so short text gives a narrow hint. For
    // example, text 60 wide and 14 tall gives 76 by 14 + 8 + 12 + 8 = 42.
    return {m_paddingLeft + m_paddingRight + bounds.width(),
            bounds.height() + m_paddingTop + m_paddingBottom + m_pointerHeight};
}

void D7XBalloonTooltipWg::paintEvent(QPaintEvent* event)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(m_backgroundColor);

    const int left = 0;
    const int top = 0;
    const int right = width() - 1;
    // The box ends m_pointerHeight rows above the widget's bottom, and the pointer fills that
    // strip with its tip on the last row.
    const int bottom = height() - m_pointerHeight - 1;
    const int tipY = height() - 1;
    const int halfPointer = m_pointerWidth / 2;
    const int r = 6;

    QPainterPath path;
    path.moveTo(left + r, top);
    path.lineTo(right - r, top);
    path.quadTo(right, top, right, top + r);
    path.lineTo(right, bottom - r);
    path.quadTo(right, bottom, right - r, bottom);
    // Running right to left along the bottom edge, the path leaves the box at m_pointerX + 6, dips
    // to the tip at m_pointerX and comes back at m_pointerX - 6; with m_pointerX at 20, the notch
    // spans x 14 to 26.
    path.lineTo(m_pointerX + halfPointer, bottom);
    path.lineTo(m_pointerX, tipY);
    path.lineTo(m_pointerX - halfPointer, bottom);
    path.lineTo(left + r, bottom);
    path.quadTo(left, bottom, left, bottom - r);
    path.lineTo(left, top + r);
    path.quadTo(left, top, left + r, top);
    painter.fillPath(path, m_backgroundColor);

    const QRect body(QPoint(left, top), QPoint(right, bottom));
    painter.setFont(m_font);
    painter.setPen(m_textColor);
    painter.drawText(body.adjusted(m_paddingLeft, m_paddingTop, -m_paddingRight, -m_paddingBottom),
                     Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, m_text);
    painter.end();
    QWidget::paintEvent(event);
}
