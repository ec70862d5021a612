#pragma once

#include <QPlainTextEdit>

namespace D7XL {

// A text input that submits on Return; Shift+Return inserts a line break.
class InputEdit : public QPlainTextEdit
{
    Q_OBJECT

public:
    explicit InputEdit(QWidget* parent = nullptr);

signals:
    void submitted(QString text);

protected:
    void keyPressEvent(QKeyEvent* event) override;
};

} // namespace D7XL
