#include "Source/Widget/D7XInputEdit.h"

#include <QKeyEvent>

namespace D7XL {

InputEdit::InputEdit(QWidget* parent) : QPlainTextEdit(parent) {}

void InputEdit::keyPressEvent(QKeyEvent* event)
{
    // The keypad's Enter is left to the editor on purpose.
    if (event->key() == Qt::Key_Return && !(event->modifiers() & Qt::ShiftModifier)) {
        const QString text = toPlainText().trimmed();
        if (!text.isEmpty()) {
            emit submitted(text);
            clear();
        }
        event->accept();
        return;
    }
    QPlainTextEdit::keyPressEvent(event);
}

} // namespace D7XL
