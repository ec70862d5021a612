#pragma once

#include <QWidget>

class QMouseEvent;
class QPaintEvent;

// The frameless top-level window both updater windows derive from: a press of
// the left button in the top band moves the window, and it paints a plain
// bordered panel.
class D7XBaseSimpleWg : public QWidget
{
    Q_OBJECT

public:
    D7XBaseSimpleWg();
    ~D7XBaseSimpleWg() override;

    int MoveAreaHeight() const { return m_moveAreaHeight; }

signals:
    void sig_MousePressEvent(QMouseEvent* event);
    void sig_PaintEvent(QPaintEvent* event);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

    int m_moveAreaHeight = 60;
};
