/*
 * Moves the menu, just before it appears, to the bottom-left corner of its tool-button parent plus
 * the fixed offset; with any other parent it keeps Qt's position.
 */
#include "Source/Widget/D7XRepositionMenu.h"

#include <QToolButton>

D7XRepositionMenu::D7XRepositionMenu(QWidget* parent, QPoint offset) : QMenu(parent), m_offset(offset) {}

void D7XRepositionMenu::showEvent(QShowEvent* event)
{
    if (auto* button = qobject_cast<QToolButton*>(parentWidget()))
        move(button->mapToGlobal(button->rect().bottomLeft()) + m_offset);
    QWidget::showEvent(event);
}
