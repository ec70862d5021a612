/*
 * Builds the signed-out window: a fixed-size frameless window with a title bar that shows no
 * controls, title or max/normal button, above the login widget. It connects only the title bar's
 * close and minimise signals, and it forwards the login widget's result, browser-closed and retry
 * signals to the controller. A show requested while the window is hidden is held in the atomic
 * m_pendingShow flag. Whichever comes first, the zero-delay timer or a LanguageChange, consumes
 * the flag and shows the window. Closing while the browser page is up returns to the selector page
 * instead of asking to exit.
 */
#include "Source/Widget/D7XWrapperLoginWg.h"

#include "Source/Widget/D7XFontHelper.h"
#include "Source/Widget/D7XLogInSelectorWg.h"
#include "Source/Widget/D7XLogInWg.h"
#include "Source/Widget/D7XTitleBarWg.h"

#include <QCloseEvent>
#include <QEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// The index of the selector page in the login widget's pages; the close handler compares the
// current page against it.
constexpr int kSelectorPage = 0;

} // namespace

D7XWrapperLoginWg::D7XWrapperLoginWg()
{
    setFixedSize(kWidth, kHeight);
    // Together with setFixedSize, this keeps D7XBaseWg from offering any resize.
    SetResizable(false);
    setWindowFlags(Qt::FramelessWindowHint);
    setWindowTitle(tr("LAN_LAUNCHER_WINDOW_TITLE"));
    // Rounded corners and a border colour are the window manager's business
    // here; a frameless window gets its compositor's default.

    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(0);

    m_titleBar = new D7XTitleBarWg(this);
    m_titleBar->SetControlVisible(false);
    m_titleBar->SetMaxNormalVisible(false);
    m_titleBar->SetTitleVisible(false);
    // A fixed-size window has no maximised state, so both buttons are disabled as well as hidden.
    m_titleBar->Form().ObjBtnMaximized->setEnabled(false);
    m_titleBar->Form().ObjBtnNormalized->setEnabled(false);

    m_logInWg = new D7XLogInWg(this);
    m_logInWg->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);

    m_layout->addWidget(m_titleBar);
    m_layout->addWidget(m_logInWg);

    connect(this, &D7XBaseWg::sig_MousePressEvent, this, &D7XWrapperLoginWg::sl_MousePressEvent);
    connect(m_titleBar, &D7XTitleBarWg::sig_OnClosed, this, &D7XWrapperLoginWg::sl_OnSystemBarClosed);
    connect(m_titleBar, &D7XTitleBarWg::sig_OnMinimized, this, &D7XWrapperLoginWg::sl_OnSystemBarMinimized);
    connect(m_logInWg, &D7XLogInWg::sig_ResultLogin, this, &D7XWrapperLoginWg::sig_StatusLogin);
    connect(m_logInWg, &D7XLogInWg::sig_BrowserClosed, this, &D7XWrapperLoginWg::sig_BrowserClosed);
    // The retry signal is forwarded only when a selector exists at construction time.
    if (Selector())
        connect(Selector(), &D7XLogInSelectorWg::sig_RetryIdpList, this, &D7XWrapperLoginWg::sig_RetryIdpList);
}

D7XWrapperLoginWg::~D7XWrapperLoginWg()
{
    disconnect(this, nullptr, this, nullptr);
    if (m_titleBar) {
        m_titleBar->disconnect(this);
        delete m_titleBar;
        m_titleBar = nullptr;
    }
    if (m_logInWg) {
        m_logInWg->disconnect(this);
        delete m_logInWg;
        m_logInWg = nullptr;
    }
    delete m_layout;
    m_layout = nullptr;
}

void D7XWrapperLoginWg::SetShown(bool show)
{
    if (!show) {
        hide();
        return;
    }
    if (isVisible()) {
        // Only the minimised bit is cleared, so any other window-state bits are kept.
        if (isMinimized())
            setWindowState(windowState() & ~Qt::WindowMinimized);
        raise();
        activateWindow();
        return;
    }
    // Shown from the next event-loop pass, so the translator the controller
    // installs in between has laid the texts out first.
    m_pendingShow.store(true);
    // exchange(false) consumes the flag, so the window is shown once even when both the timer and
    // changeEvent run.
    QTimer::singleShot(0, this, [this] {
        if (m_pendingShow.exchange(false))
            ShowNow();
    });
}

void D7XWrapperLoginWg::ShowNow()
{
    showNormal();
    raise();
    activateWindow();
}

D7XLogInSelectorWg* D7XWrapperLoginWg::Selector() const
{
    return m_logInWg ? m_logInWg->Selector() : nullptr;
}

void D7XWrapperLoginWg::RefreshIdpPage()
{
    D7XLogInSelectorWg* selector = Selector();
    if (!selector)
        return;
    // The font helper lives on the stack, so the selector may use it only during the call.
    D7XUtils::FontHelper font(selector);
    selector->RefreshIdpButtons(&font);
}

void D7XWrapperLoginWg::RefreshIdpPage(bool platformUnreachable)
{
    D7XLogInSelectorWg* selector = Selector();
    if (!selector)
        return;
    // The unreachable flag is set before the buttons are rebuilt, and the retranslate entries run
    // after both.
    selector->SetPlatformUnreachable(platformUnreachable);
    RefreshIdpPage();
    // The retranslate entries also set the visibility of what hides without providers.
    selector->RunRetranslateList();
}

void D7XWrapperLoginWg::sl_OnSystemBarClosed()
{
    // On the browser page, closing loads a blank page and returns without emitting exit. The page
    // index is checked again because LoadUrl may already have switched pages. The deferred switch
    // uses the login widget as its context, so it is dropped if that widget is destroyed first.
    if (m_logInWg && m_logInWg->CurrentPageIndex() != kSelectorPage) {
        m_logInWg->LoadUrl(QStringLiteral("about:blank"));
        if (m_logInWg->CurrentPageIndex() != kSelectorPage)
            QTimer::singleShot(0, m_logInWg, [login = m_logInWg] { login->ShowSelectorPage(); });
        return;
    }
    emit sig_WrapperLoginExit();
}

void D7XWrapperLoginWg::sl_OnSystemBarMinimized()
{
    // The whole window state is replaced with the minimised state alone.
    setWindowState(Qt::WindowMinimized);
}

void D7XWrapperLoginWg::sl_MousePressEvent(QString _msg, QMouseEvent* _pEvent)
{
    Q_UNUSED(_msg);
    Q_UNUSED(_pEvent);
    if (!isActiveWindow())
        activateWindow();
}

void D7XWrapperLoginWg::paintEvent(QPaintEvent* event)
{
    Q_UNUSED(event);
    QPainter painter(this);
    painter.setPen(Qt::NoPen);
    painter.fillRect(rect(), QColor(QStringLiteral("#1F2021")));
}

void D7XWrapperLoginWg::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::LanguageChange) {
        setWindowTitle(tr("LAN_LAUNCHER_WINDOW_TITLE"));
        if (Selector())
            Selector()->RunRetranslateList();
        // A language change that arrives before the timer shows the window at once, with its texts
        // already retranslated above.
        if (m_pendingShow.exchange(false))
            ShowNow();
    }
    QWidget::changeEvent(event);
}

void D7XWrapperLoginWg::closeEvent(QCloseEvent* event)
{
    // Only the window manager's own close (spontaneous) is taken as the close
    // button; a close the application asks for, as when it quits, goes ahead.
    if (!event->spontaneous()) {
        D7XBaseWg::closeEvent(event);
        return;
    }
    // As in the launcher window, a window-manager close is refused and handled like the title
    // bar's close button.
    event->ignore();
    sl_OnSystemBarClosed();
}
