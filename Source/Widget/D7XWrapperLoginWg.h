#pragma once

#include "Source/Widget/D7XBaseWg.h"

#include <atomic>

class QCloseEvent;
class QEvent;
class QMouseEvent;
class QPaintEvent;
class QVBoxLayout;
class D7XLogInSelectorWg;
class D7XLogInWg;
class D7XTitleBarWg;

// The launcher's window while nobody is signed in: a small fixed-size frameless
// window with a reduced title bar above the login widget (the identity-provider
// selector and the embedded login browser). It passes the login results to the
// controller and steps back from the browser page to the selector on close.
class D7XWrapperLoginWg : public D7XBaseWg
{
    Q_OBJECT

public:
    static constexpr int kWidth = 664;
    static constexpr int kHeight = 424;

    D7XWrapperLoginWg();
    ~D7XWrapperLoginWg() override;

    // true: bring the window up (a show asked for while hidden happens one
    // event-loop pass later, or at the next language change); false: hide.
    void SetShown(bool show);
    // Rebuilds the identity-provider buttons in the current language's font.
    void RefreshIdpPage();
    // The same after a new request for the list: whether it got no answer.
    // The caption and the boxes, hidden while there are no providers, show
    // again when there are.
    void RefreshIdpPage(bool platformUnreachable);

    D7XLogInWg* LogInWg() const { return m_logInWg; }
    // The identity-provider selector, or null.
    D7XLogInSelectorWg* Selector() const;
    D7XTitleBarWg* TitleBar() const { return m_titleBar; }
    bool IsShowPending() const { return m_pendingShow.load(); }

signals:
    void sig_WrapperLoginExit();
    void sig_StatusLogin(bool _isSuccess);
    void sig_BrowserClosed();
    // The player asks for the identity-provider list again (it got no answer).
    void sig_RetryIdpList();

private slots:
    void sl_OnSystemBarClosed();
    void sl_OnSystemBarMinimized();
    void sl_MousePressEvent(QString _msg, QMouseEvent* _pEvent);

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;
    // The window manager's close acts like the title bar's close button; the
    // application's own close (at quit) does not.
    void closeEvent(QCloseEvent* event) override;

private:
    void ShowNow();

    D7XTitleBarWg* m_titleBar = nullptr;
    QVBoxLayout* m_layout = nullptr;
    D7XLogInWg* m_logInWg = nullptr;
    std::atomic<bool> m_pendingShow{false};
};
