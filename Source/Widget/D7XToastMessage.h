#pragma once

#include <QWidget>

class QLabel;
class QPushButton;

// A short message in a dark box with a close button. The kit carries two looks
// of it (A and B) for pages that need one; the launcher's windows use neither.
class D7XToastMessage : public QWidget
{
    Q_OBJECT

public:
    explicit D7XToastMessage(QWidget* parent = nullptr);

    void SetMessage(const QString& text);
    QPushButton* CloseButton() const { return m_closeButton; }

public slots:
    void sl_OnBtnCloseUiState();

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QLabel* m_message = nullptr;
    QPushButton* m_closeButton = nullptr;
};

class D7XToastMessageA : public D7XToastMessage
{
    Q_OBJECT
public:
    using D7XToastMessage::D7XToastMessage;
};

class D7XToastMessageB : public D7XToastMessage
{
    Q_OBJECT
public:
    using D7XToastMessage::D7XToastMessage;
};
