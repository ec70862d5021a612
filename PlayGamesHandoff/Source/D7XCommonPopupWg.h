#pragma once

#include <QDialog>

class QLabel;
class QPushButton;
class QSpacerItem;

enum D7XCommonPopupType : int { D7XCommonPopupOneButton = 0, D7XCommonPopupTwoButtons = 1 };

// The hand-off program's question and message box. The decision flow runs on a
// pool thread and asks through Open, which shows the popup on the GUI thread and
// waits for the player's answer.
class D7XCommonPopupWg : public QDialog
{
    Q_OBJECT
public:
    // Type 0 shows one button (OK), type 1 two (Yes and No); any other type keeps
    // both buttons with the texts "Ok" and "Cancel". Empty title and button texts
    // select the defaults.
    D7XCommonPopupWg(int type, const QString& message, const QString& title, const QString& okText,
                     const QString& cancelText, QWidget* parent = nullptr);
    ~D7XCommonPopupWg() override;

    // Shows the popup on the GUI thread and blocks the calling (worker) thread until the
    // player answers; true only when accepted. Called on the GUI thread it runs the popup
    // directly. Empty title/button texts select the defaults.
    static bool Open(int type, const QString& message, const QString& title = {}, const QString& okText = {},
                     const QString& cancelText = {});

    // Fades the popup out over 200 ms, then accepts or rejects it.
    void FadeOutAndClose(bool accept);

private slots:
    void sl_OnClickButtonOk();
    void sl_OnClickButtonCancel();

private:
    void BuildForm();
    // Creates, fades in and runs one popup on the GUI thread; true when accepted.
    static bool RunOnGuiThread(int type, const QString& message, const QString& title, const QString& okText,
                               const QString& cancelText);

    QLabel* m_labelMsg = nullptr;
    QPushButton* m_buttonOk = nullptr;
    QPushButton* m_buttonCancel = nullptr;
    QSpacerItem* m_buttonGap = nullptr;
};
