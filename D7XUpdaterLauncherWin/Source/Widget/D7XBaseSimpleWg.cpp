/*
 * A frameless base window that starts a system move from its top band and paints a bordered dark
 * rectangle, and re-emits each press and paint as a signal.
 */
#include "D7XUpdaterLauncherWin/Source/Widget/D7XBaseSimpleWg.h"

#include <QMouseEvent>
#include <QPainter>
#include <QWindow>

D7XBaseSimpleWg::D7XBaseSimpleWg()
    : QWidget(nullptr)
{
    setWindowFlags(Qt::FramelessWindowHint);
}

D7XBaseSimpleWg::~D7XBaseSimpleWg() = default;

void D7XBaseSimpleWg::mousePressEvent(QMouseEvent* event)
{
    // The drag starts only for the left button within m_moveAreaHeight pixels (60 by default) of
    // the top, and only when a native window handle exists.
    if (event->button() == Qt::LeftButton && event->position().y() <= m_moveAreaHeight && windowHandle())
        windowHandle()->startSystemMove();
    emit sig_MousePressEvent(event);
    QWidget::mousePressEvent(event);
}

void D7XBaseSimpleWg::paintEvent(QPaintEvent* event)
{
    QPainter painter(this);
    const QPen pen = painter.pen();
    const QBrush brush = painter.brush();
    painter.setPen(QPen(QColor(QStringLiteral("#343638")), 1));
    painter.setBrush(QColor(QStringLiteral("#1F2021")));
    painter.drawRect(rect());
    painter.setPen(pen);
    painter.setBrush(brush);
    emit sig_PaintEvent(event);
    QWidget::paintEvent(event);
}
