/*
 * Implements the frameless window base. resizeEvent rebuilds the eight edge rectangles and the
 * title rectangle. The mouse handlers test each press against these rectangles to start a native
 * resize or move, to mark a pending restore-drag while maximised, or to toggle maximise on a
 * double-click in the title band. While the window is resizable, the cursor follows the edge under
 * the pointer. Events are re-emitted as signals except where a handler consumes them, and the
 * press signal carries the name of the zone that was hit.
 */
#include "Source/Widget/D7XBaseWg.h"

#include <QEnterEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QResizeEvent>
#include <QWindow>

D7XBaseWg::D7XBaseWg() : QWidget(nullptr)
{
    setWindowFlags(Qt::FramelessWindowHint);
}

D7XBaseWg::~D7XBaseWg() = default;

QString D7XBaseWg::ZoneName(Zone zone)
{
    // Entries follow the order of the Zone enumeration, so a zone passed here must be below
    // ZoneCount.
    static const char* const names[ZoneCount] = {"TopLeft",    "Top",    "TopRight",
                                                 "Left",       "Right",  "BottomLeft",
                                                 "Bottom",     "BottomRight"};
    return QString::fromLatin1(names[zone]);
}

Qt::Edges D7XBaseWg::ZoneEdges(Zone zone)
{
    switch (zone) {
    case TopLeft: return Qt::TopEdge | Qt::LeftEdge;
    case Top: return Qt::TopEdge;
    case TopRight: return Qt::TopEdge | Qt::RightEdge;
    case Left: return Qt::LeftEdge;
    case Right: return Qt::RightEdge;
    case BottomLeft: return Qt::LeftEdge | Qt::BottomEdge;
    case Bottom: return Qt::BottomEdge;
    case BottomRight: return Qt::RightEdge | Qt::BottomEdge;
    case ZoneCount: break;
    }
    return {};
}

// TopLeft and BottomRight share the falling diagonal cursor, and TopRight and BottomLeft share the
// rising one.
Qt::CursorShape D7XBaseWg::ZoneCursor(Zone zone)
{
    switch (zone) {
    case TopLeft:
    case BottomRight: return Qt::SizeFDiagCursor;
    case TopRight:
    case BottomLeft: return Qt::SizeBDiagCursor;
    case Top:
    case Bottom: return Qt::SizeVerCursor;
    case Left:
    case Right: return Qt::SizeHorCursor;
    case ZoneCount: break;
    }
    return Qt::ArrowCursor;
}

void D7XBaseWg::SetResizable(bool resizable)
{
    // An unchanged value returns early; turning resizing off also clears any edge cursor left over
    // from the last move.
    if (m_resizable == resizable)
        return;
    m_resizable = resizable;
    if (!m_resizable)
        unsetCursor();
}

// With t = 3 and a 400x300 window, TopLeft covers x 0..2 and y 0..2, Top covers x 3..396, and
// Right covers x 397..399 for y 3..296. The eight rectangles tile the border without overlapping.
void D7XBaseWg::UpdateEdgeRects()
{
    const QRect r = rect();
    const int t = kEdgeThickness;
    // Corners inclusive: QRect(QPoint, QPoint) keeps both ends.
    m_edgeRects[TopLeft] = QRect(QPoint(r.left(), r.top()), QPoint(r.left() + t - 1, r.top() + t - 1));
    m_edgeRects[Top] = QRect(QPoint(r.left() + t, r.top()), QPoint(r.right() - t, r.top() + t - 1));
    m_edgeRects[TopRight] = QRect(QPoint(r.right() - t + 1, r.top()), QPoint(r.right(), r.top() + t - 1));
    m_edgeRects[Left] = QRect(QPoint(r.left(), r.top() + t), QPoint(r.left() + t - 1, r.bottom() - t));
    m_edgeRects[Right] = QRect(QPoint(r.right() - t + 1, r.top() + t), QPoint(r.right(), r.bottom() - t));
    m_edgeRects[BottomLeft] =
        QRect(QPoint(r.left(), r.bottom() - t + 1), QPoint(r.left() + t - 1, r.bottom()));
    m_edgeRects[Bottom] = QRect(QPoint(r.left() + t, r.bottom() - t + 1), QPoint(r.right() - t, r.bottom()));
    m_edgeRects[BottomRight] =
        QRect(QPoint(r.right() - t + 1, r.bottom() - t + 1), QPoint(r.right(), r.bottom()));
    // The band reaches two pixels below the title height, so the title bar's
    // bottom edge still moves the window.
    m_titleRect = QRect(QPoint(r.left(), r.top()), QPoint(r.right(), r.top() + m_titleHeight + 2));
}

bool D7XBaseWg::UpdateEdgeCursor(const QPoint& pos)
{
    // The cursor is cleared first so that a pointer leaving the border gets the inherited cursor
    // back.
    unsetCursor();
    for (int zone = 0; zone < ZoneCount; ++zone) {
        if (m_edgeRects[zone].contains(pos)) {
            setCursor(ZoneCursor(static_cast<Zone>(zone)));
            return true;
        }
    }
    return false;
}

bool D7XBaseWg::StartNativeMove()
{
    QWindow* window = windowHandle();
    // Returns false when the widget has no native window yet or the platform refuses a system
    // move.
    return window && window->startSystemMove();
}

bool D7XBaseWg::StartNativeResize(Qt::Edges edges)
{
    QWindow* window = windowHandle();
    return window && window->startSystemResize(edges);
}

void D7XBaseWg::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    const QPoint p = event->position().toPoint();
    // A press that starts no move or resize is reported as "Client"; this includes any press on a
    // maximised window, even one in the title band.
    QString zone = QStringLiteral("Client");

    // A non-resizable window tests its title band before any edge, so the top edge strip inside
    // the band moves the window instead of resizing it.
    if (!m_resizable && m_titleRect.contains(p)) {
        StartNativeMove();
        zone = QStringLiteral("Title");
    } else if (isMaximized()) {
        // The right end of the band holds the window buttons; a drag there must
        // not pull the window out of its maximised state.
        if (m_titleRect.adjusted(3, 3, -100, 0).contains(p))
            m_restoreDragPending = true;
    } else {
        bool found = false;
        // Edges are tested before the title band here, so the top 3 rows of the band resize the
        // window rather than move it.
        for (int i = 0; i < ZoneCount; ++i) {
            if (m_edgeRects[i].contains(p)) {
                const auto z = static_cast<Zone>(i);
                StartNativeResize(ZoneEdges(z));
                zone = ZoneName(z);
                found = true;
                break;
            }
        }
        if (!found && m_titleRect.contains(p)) {
            StartNativeMove();
            zone = QStringLiteral("Title");
        }
    }
    emit sig_MousePressEvent(zone, event);
}

void D7XBaseWg::mouseMoveEvent(QMouseEvent* event)
{
    // While maximised the cursor stays the arrow. The first move with the left button held after a
    // press in the restore area emits sig_EventNormalizeMove once, and that move is not
    // re-emitted.
    if (m_resizable && isMaximized()) {
        unsetCursor();
        if ((event->buttons() & Qt::LeftButton) && m_restoreDragPending) {
            m_restoreDragPending = false;
            emit sig_EventNormalizeMove(event);
            return;
        }
    } else if (m_resizable) {
        UpdateEdgeCursor(event->position().toPoint());
    }
    emit sig_MouseMoveEvent(event);
    QWidget::mouseMoveEvent(event);
}

void D7XBaseWg::mouseReleaseEvent(QMouseEvent* event)
{
    // The flag is cleared on every release, so a press and release without movement cannot trigger
    // a restore on a later move.
    m_restoreDragPending = false;
    emit sig_MouseReleaseEvent(event);
    QWidget::mouseReleaseEvent(event);
}

void D7XBaseWg::mouseDoubleClickEvent(QMouseEvent* event)
{
    // Only the left two-thirds of the band toggle, away from the buttons.
    const QRect toggleArea = m_titleRect.adjusted(3, 3, -(m_titleRect.width() / 3), 0);
    // For a 900-wide band the toggle area is x 3..599. Double-clicks on a non-resizable window, or
    // outside that area, go to the signal instead.
    if (m_resizable && event->button() == Qt::LeftButton && toggleArea.contains(event->position().toPoint())) {
        emit sig_EventToggleWindowMaxNormal(isMaximized());
        return;
    }
    emit sig_MouseDoubleClickEvent(event);
    QWidget::mouseDoubleClickEvent(event);
}

void D7XBaseWg::enterEvent(QEnterEvent* event)
{
    // Tracking is on only while the pointer is inside, so moves without a pressed button reach
    // mouseMoveEvent and can update the edge cursor.
    setAttribute(Qt::WA_MouseTracking, true);
    emit sig_EnterEvent(event);
    QWidget::enterEvent(event);
}

void D7XBaseWg::leaveEvent(QEvent* event)
{
    setAttribute(Qt::WA_MouseTracking, false);
    // Clears any edge cursor the pointer had when it left.
    unsetCursor();
    emit sig_LeaveEvent(event);
    QWidget::leaveEvent(event);
}

void D7XBaseWg::resizeEvent(QResizeEvent* event)
{
    // The zones are rebuilt before receivers see the resize, so ZoneRect and TitleRect already
    // match the new size. Until the first resize all rectangles are empty and no press matches any
    // of them.
    UpdateEdgeRects();
    emit sig_ResizeEvent(event);
    QWidget::resizeEvent(event);
}

void D7XBaseWg::paintEvent(QPaintEvent* event)
{
    {
        QPainter painter(this);
        // The whole window is filled black before receivers paint over it.
        painter.setPen(QPen(Qt::black, 2));
        painter.setBrush(Qt::black);
        painter.drawRect(rect());
        // The painter must end before receivers open their own on this window:
        // a second active painter on one device paints nothing.
    }
    emit sig_PaintEvent(event);
    QWidget::paintEvent(event);
}
