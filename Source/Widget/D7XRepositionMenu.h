#pragma once

#include <QMenu>
#include <QPoint>

// A drop-down menu that opens under the tool button owning it, shifted by a
// fixed offset, whatever position the button asked for.
class D7XRepositionMenu : public QMenu
{
    Q_OBJECT

public:
    D7XRepositionMenu(QWidget* parent, QPoint offset);

    QPoint Offset() const { return m_offset; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    QPoint m_offset;
};
