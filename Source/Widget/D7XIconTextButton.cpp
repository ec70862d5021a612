/*
 * Paints a tool button itself: a rounded outline and fill in the current state's colours, an SVG
 * icon at the left padding, and text that is elided when it does not fit. TextLeft, RightMargin
 * and TextRect share one geometry, so WidthForText and paintEvent agree on where the text goes.
 * Every setter stores its value and calls update, so the next paint uses it.
 */
#include "Source/Widget/D7XIconTextButton.h"

#include "Source/Constants/FontConstants.h"

#include <QFontMetrics>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

D7XIconTextButton::D7XIconTextButton(QWidget* parent) : QToolButton(parent)
{
    // The default is 12 points until SetTextFont replaces it.
    m_textFont = QFont(FontConstants::ButtonFontFamily, 12);
    m_textFont.setKerning(true);
    m_textFont.setHintingPreference(QFont::PreferNoHinting);
    m_textFont.setStyleStrategy(QFont::PreferAntialias);
    // The button stretches sideways but keeps its height.
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setCheckable(false);
}

void D7XIconTextButton::SetStateColors(const QColor& normalFill, const QColor& hoverFill,
                                       const QColor& pressedFill, const QColor& normalBorder,
                                       const QColor& hoverBorder, const QColor& pressedBorder)
{
    m_normalFill = normalFill;
    m_hoverFill = hoverFill;
    m_pressedFill = pressedFill;
    m_normalBorder = normalBorder;
    m_hoverBorder = hoverBorder;
    m_pressedBorder = pressedBorder;
    update();
}

void D7XIconTextButton::SetLeftPadding(int padding)
{
    m_leftPadding = padding;
    update();
}

void D7XIconTextButton::SetSpacing(int spacing)
{
    m_spacing = spacing;
    update();
}

void D7XIconTextButton::SetCornerRadius(int radius)
{
    m_cornerRadius = radius;
    update();
}

void D7XIconTextButton::SetIconSize(const QSize& size)
{
    m_iconSize = size;
    update();
}

void D7XIconTextButton::LoadSvg(const QString& path)
{
    m_renderer.load(path);
    update();
}

void D7XIconTextButton::SetText(const QString& text)
{
    m_text = text;
    update();
}

void D7XIconTextButton::SetTextColor(const QColor& color)
{
    m_textColor = color;
    update();
}

void D7XIconTextButton::SetTextFont(const QFont& font)
{
    m_textFont = font;
    update();
}

int D7XIconTextButton::TextLeft() const
{
    // With no loaded SVG the text starts at the padding, leaving no room for an icon.
    if (!m_renderer.isValid())
        return m_leftPadding;
    // Padding 12, icon width 20, spacing 16: the text starts at 12 + 20 - 1 + 16 = 47.
    return m_leftPadding + m_iconSize.width() - 1 + m_spacing;
}

// Half an average character keeps the text off the rounded right edge.
int D7XIconTextButton::RightMargin() const
{
    // An average character width of 7 gives lround(3.5) = 4; with padding 12 the margin is 4 + 12
    // + 1 = 17.
    const int half = static_cast<int>(std::lround(QFontMetrics(m_textFont).averageCharWidth() * 0.5));
    return half + m_leftPadding + 1;
}

QRect D7XIconTextButton::TextRect() const
{
    // The rectangle spans the full height, so AlignVCenter in paintEvent centres the text in the
    // button.
    return QRect(QPoint(TextLeft(), 0), QPoint(width() - RightMargin(), height() - 1));
}

int D7XIconTextButton::TextAdvance() const
{
    // Whole pixels, rounded up: a text of 129.6 pixels needs 130.
    return static_cast<int>(std::ceil(QFontMetricsF(m_textFont).horizontalAdvance(m_text)));
}

QString D7XIconTextButton::ShownText() const
{
    const int room = TextRect().width();
    // Comparing the rounded-up advance means text that exactly fits is never elided.
    if (TextAdvance() <= room)
        return m_text;
    return QFontMetrics(m_textFont).elidedText(m_text, Qt::ElideRight, room);
}

// With left 47, advance 130 and margin 17 this gives 193; TextRect is then 193 - 17 - 47 + 1 = 130
// wide, so ShownText returns the whole text.
int D7XIconTextButton::WidthForText() const
{
    // TextRect's right edge is inclusive: its width is width - margin - left + 1.
    return TextLeft() + TextAdvance() + RightMargin() - 1;
}

void D7XIconTextButton::paintEvent(QPaintEvent* event)
{
    QPainter painter(this);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing |
                           QPainter::SmoothPixmapTransform);
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);

    // A disabled button keeps the normal colours; pressed takes precedence over hover.
    QColor fill = m_normalFill;
    QColor border = m_normalBorder;
    if (isEnabled()) {
        if (isDown()) {
            fill = m_pressedFill;
            border = m_pressedBorder;
        } else if (underMouse()) {
            fill = m_hoverFill;
            border = m_hoverBorder;
        }
    }

    QPainterPath path;
    // The one-pixel inset keeps the one-pixel outline inside the widget, so its edges are not
    // clipped.
    path.addRoundedRect(QRectF(rect().adjusted(1, 1, -1, -1)), m_cornerRadius, m_cornerRadius);
    painter.setPen(QPen(border, 1, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
    painter.setBrush(fill);
    painter.drawPath(path);

    if (m_renderer.isValid()) {
        // The icon is drawn at the left padding, the same place TextLeft reserves room for it.
        const int y = (height() - m_iconSize.height()) / 2;
        m_renderer.render(&painter, QRectF(m_leftPadding, y, m_iconSize.width(), m_iconSize.height()));
    }

    if (!m_text.isEmpty()) {
        painter.setFont(m_textFont);
        painter.setPen(m_textColor);
        painter.drawText(TextRect(), Qt::AlignLeft | Qt::AlignVCenter, ShownText());
    }
    painter.end();

    // The tool button's own look must not paint over ours.
    QWidget::paintEvent(event);
}
