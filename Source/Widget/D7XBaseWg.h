#pragma once

#include <QRect>
#include <QString>
#include <QWidget>

#include <array>

class QEnterEvent;
class QMouseEvent;
class QPaintEvent;
class QResizeEvent;

// The frameless base of the launcher's top-level windows. It does its own hit
// testing: a 3-pixel band along each edge starts a native resize, the title band
// starts a native move, and every input, resize and paint event is re-emitted so
// the derived windows react to signals instead of overriding handlers again.
class D7XBaseWg : public QWidget
{
    Q_OBJECT

public:
    enum Zone { TopLeft, Top, TopRight, Left, Right, BottomLeft, Bottom, BottomRight, ZoneCount };

    static constexpr int kEdgeThickness = 3;
    static constexpr int kDefaultTitleHeight = 60;

    D7XBaseWg();
    ~D7XBaseWg() override;

    void SetResizable(bool resizable);
    bool IsResizable() const { return m_resizable; }

    void UpdateEdgeRects();
    bool UpdateEdgeCursor(const QPoint& pos);

    QRect ZoneRect(Zone zone) const { return m_edgeRects[zone]; }
    QRect TitleRect() const { return m_titleRect; }
    static QString ZoneName(Zone zone);
    static Qt::Edges ZoneEdges(Zone zone);
    static Qt::CursorShape ZoneCursor(Zone zone);

signals:
    void sig_EventToggleWindowMaxNormal(bool isMaximized);
    void sig_EventNormalizeMove(QMouseEvent* event);
    void sig_MousePressEvent(QString zone, QMouseEvent* event);
    void sig_MouseReleaseEvent(QMouseEvent* event);
    void sig_MouseMoveEvent(QMouseEvent* event);
    void sig_MouseDoubleClickEvent(QMouseEvent* event);
    void sig_ResizeEvent(QResizeEvent* event);
    void sig_EnterEvent(QEnterEvent* event);
    void sig_LeaveEvent(QEvent* event);
    void sig_PaintEvent(QPaintEvent* event);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

    // The window system does the actual move and resize; kept apart so the hit
    // testing can be checked without a window manager.
    virtual bool StartNativeMove();
    virtual bool StartNativeResize(Qt::Edges edges);

private:
    int m_titleHeight = kDefaultTitleHeight;
    std::array<QRect, ZoneCount> m_edgeRects{};
    QRect m_titleRect;
    bool m_restoreDragPending = false;
    bool m_resizable = true;
};
