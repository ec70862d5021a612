/*
 * Builds the signed-in launcher window: a vertical layout holding the title bar above the launcher
 * page. D7XBaseWg's own event signals (max/normal toggle, drag out of maximised, mouse press,
 * paint) come back into this class's slots. The title bar's buttons become page notifications
 * through SendTypeOnly or direct page calls, and the page's signals are re-emitted under this
 * class's names, mostly queued. The normal geometry is saved in m_normalGeometry just before each
 * maximise and put back on each return to normal. The download manager and launcher cache
 * singletons drive the title bar's download badge and title image.
 */
#include "Source/Widget/D7XWrapperLauncherWg.h"

#include "Source/Manager/D7XDownloadMgr.h"
#include "Source/Manager/D7XLauncherCacheMgr.h"
#include "Source/Widget/D7XLauncherWg.h"
#include "Source/Widget/D7XTitleBarWg.h"

#include <QCloseEvent>
#include <QEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>

#include <cmath>

D7XWrapperLauncherWg::D7XWrapperLauncherWg()
{
    setMinimumSize(kMinimumWidth, kMinimumHeight);
    setWindowTitle(tr("LAN_LAUNCHER_WINDOW_TITLE"));

    // The 3-pixel margins keep the children off the window's edge, where sl_PaintEvent draws the
    // one-pixel outline.
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(3, 3, 3, 3);
    m_layout->setSpacing(0);

    // The launcher shows the full title bar: window controls, the max/normal button and the title.
    m_titleBar = new D7XTitleBarWg(this);
    m_titleBar->SetControlVisible(true);
    m_titleBar->SetMaxNormalVisible(true);
    m_titleBar->SetTitleVisible(true);

    m_launcherWg = new D7XLauncherWg(this);

    m_layout->addWidget(m_titleBar);
    m_layout->addWidget(m_launcherWg);

    // D7XBaseWg reports these events as signals, so this class handles them in slots instead of
    // overriding the events.
    connect(this, &D7XBaseWg::sig_EventToggleWindowMaxNormal, this, &D7XWrapperLauncherWg::sl_EventWindowMaxNormal);
    connect(this, &D7XBaseWg::sig_EventNormalizeMove, this, &D7XWrapperLauncherWg::sl_EventNormalizeMove);
    connect(this, &D7XBaseWg::sig_MousePressEvent, this, &D7XWrapperLauncherWg::sl_MousePressEvent);
    connect(this, &D7XBaseWg::sig_PaintEvent, this, &D7XWrapperLauncherWg::sl_PaintEvent);

    connect(m_titleBar, &D7XTitleBarWg::sig_OnClosed, this, &D7XWrapperLauncherWg::sl_OnSystemBarClosed);
    connect(m_titleBar, &D7XTitleBarWg::sig_OnMinimized, this, &D7XWrapperLauncherWg::sl_OnSystemBarMinimized);
    connect(m_titleBar, &D7XTitleBarWg::sig_OnToggleMaxNormal, this,
            &D7XWrapperLauncherWg::sl_OnSystemBarToggleMaxNormal);
    connect(m_titleBar, &D7XTitleBarWg::sig_AccountManage, this, &D7XWrapperLauncherWg::sl_AccountManage);
    connect(m_titleBar, &D7XTitleBarWg::sig_AccountSwitch, this, &D7XWrapperLauncherWg::sl_AccountSwitch);
    connect(m_titleBar, &D7XTitleBarWg::sig_Logout, this, &D7XWrapperLauncherWg::sl_Logout);
    connect(m_titleBar, &D7XTitleBarWg::sig_Setup, this, &D7XWrapperLauncherWg::sl_Setup);
    connect(m_titleBar, &D7XTitleBarWg::sig_Download, this, &D7XWrapperLauncherWg::sl_Download);
    // A signal-to-signal connection: the title bar's exit is re-emitted as sig_Exit with no slot
    // in between.
    connect(m_titleBar, &D7XTitleBarWg::sig_Exit, this, &D7XWrapperLauncherWg::sig_Exit);
    connect(m_titleBar, &D7XTitleBarWg::sig_DownloadStatusClosed, this,
            &D7XWrapperLauncherWg::sl_DownloadStatusClosed);
    connect(m_titleBar, &D7XTitleBarWg::sig_TestConsole, this, &D7XWrapperLauncherWg::sl_TestConsole);
    connect(m_titleBar, &D7XTitleBarWg::sig_TestForceFailDownload, this,
            &D7XWrapperLauncherWg::sl_TestForceFailDownload);

    // The page's requests reach this window queued: its query handler emits
    // while the query is still open, and the page must have its reply before
    // any work the request causes (a notification, a blocking platform call)
    // runs. The controller connects to the re-emitted signals queued as well.
    D7XLauncherWg* page = m_launcherWg;
    // The generic lambda takes one page signal and one window signal. Each pair must have
    // compatible argument lists, or the connect call does not compile.
    const auto relay = [this, page](auto pageSignal, auto windowSignal) {
        connect(page, pageSignal, this, windowSignal, Qt::QueuedConnection);
    };
    relay(&D7XLauncherWg::sig_WebMsgLogout, &D7XWrapperLauncherWg::sig_WebMsgLogout);
    relay(&D7XLauncherWg::sig_WebMsgSwitchPlayerID, &D7XWrapperLauncherWg::sig_WebMsgSwitchPlayerID);
    relay(&D7XLauncherWg::sig_WebMsgOpenURL, &D7XWrapperLauncherWg::sig_WebMsgOpenURL);
    relay(&D7XLauncherWg::sig_WebMsgDownloadMgrStart, &D7XWrapperLauncherWg::sig_WebMsgDownloadMgrStart);
    relay(&D7XLauncherWg::sig_WebMsgDownloadMgrStop, &D7XWrapperLauncherWg::sig_WebMsgDownloadMgrStop);
    relay(&D7XLauncherWg::sig_WebMsgDownloadMgrDelete, &D7XWrapperLauncherWg::sig_WebMsgDownloadMgrDelete);
    relay(&D7XLauncherWg::sig_WebMsgSetGeneralSettings, &D7XWrapperLauncherWg::sig_WebMsgSetGeneralSettings);
    relay(&D7XLauncherWg::sig_WebMsgGetBanner, &D7XWrapperLauncherWg::sig_WebMsgGetBanner);
    relay(&D7XLauncherWg::sig_WebMsgGetUrlCommunityStore, &D7XWrapperLauncherWg::sig_WebMsgGetUrlCommunityStore);
    relay(&D7XLauncherWg::sig_WebMsgGetNotice, &D7XWrapperLauncherWg::sig_WebMsgGetNotice);
    relay(&D7XLauncherWg::sig_WebMsgGetSNS, &D7XWrapperLauncherWg::sig_WebMsgGetSNS);
    relay(&D7XLauncherWg::sig_WebMsgUrlSSO, &D7XWrapperLauncherWg::sig_WebMsgUrlSSO);
    relay(&D7XLauncherWg::sig_WebMsgPlayGame, &D7XWrapperLauncherWg::sig_WebMsgPlayGame);
    relay(&D7XLauncherWg::sig_WebMsgUninstallMgrStart, &D7XWrapperLauncherWg::sig_WebMsgUninstallMgrStart);
    relay(&D7XLauncherWg::sig_WebMsgSystemAlarm, &D7XWrapperLauncherWg::sig_WebMsgSystemAlarm);
    relay(&D7XLauncherWg::sig_WebMsgGetMaintenance, &D7XWrapperLauncherWg::sig_WebMsgGetMaintenance);
    relay(&D7XLauncherWg::sig_WebMsgLauncherUpdate, &D7XWrapperLauncherWg::sig_WebMsgLauncherUpdate);
    relay(&D7XLauncherWg::sig_WebMsgPreRegistration, &D7XWrapperLauncherWg::sig_WebMsgPreRegistration);
    relay(&D7XLauncherWg::sig_WebNetworkPanding, &D7XWrapperLauncherWg::sig_WebNetworkPanding);
    relay(&D7XLauncherWg::sig_ExitReady, &D7XWrapperLauncherWg::sig_ExitReady);
    connect(page, &D7XLauncherWg::sig_TestActionMenuHidden, this, &D7XWrapperLauncherWg::sl_TestActionMenuHidden,
            Qt::QueuedConnection);
    // The load-error and browser-closed signals use the default connection. When the page and the
    // window share a thread, they are re-emitted inside the page's own emit.
    connect(page, &D7XLauncherWg::sig_CefLoadError, this, &D7XWrapperLauncherWg::sig_CefLoadError);
    connect(page, &D7XLauncherWg::sig_DownloadProgress, this, &D7XWrapperLauncherWg::sig_DownloadProgress,
            Qt::QueuedConnection);
    connect(page, &D7XLauncherWg::sig_BrowserClosed, this, &D7XWrapperLauncherWg::sig_BrowserClosed);

    // Queued: the badge changes on a later pass of this window's event loop, from whatever thread
    // the manager emits.
    connect(D7XDownloadMgr::GetInstance(), &D7XDownloadMgr::sig_SetDownloadBadge, this,
            &D7XWrapperLauncherWg::sl_OnDownloadBadge, Qt::QueuedConnection);
    connect(D7XLauncherCacheMgr::GetInstance(), &D7XLauncherCacheMgr::sig_TitleIconChanged, this,
            &D7XWrapperLauncherWg::sl_OnTitleIconChanged);
}

D7XWrapperLauncherWg::~D7XWrapperLauncherWg()
{
    // Signals from this window to its own slots are cut first, and each child is disconnected
    // before it is deleted. Nothing emitted while the children are torn down reaches this partly
    // destroyed object. The pointers are nulled so the null checks in the slots hold.
    disconnect(this, nullptr, this, nullptr);
    if (m_titleBar) {
        m_titleBar->disconnect(this);
        delete m_titleBar;
        m_titleBar = nullptr;
    }
    if (m_launcherWg) {
        m_launcherWg->disconnect(this);
        delete m_launcherWg;
        m_launcherWg = nullptr;
    }
    delete m_layout;
    m_layout = nullptr;
}

void D7XWrapperLauncherWg::SetShown(bool show)
{
    if (!show) {
        hide();
        return;
    }
    // A hidden window comes back with showNormal alone. A minimised one also gets its saved normal
    // geometry. A window already shown normally is only raised and activated.
    if (isHidden())
        showNormal();
    else if (isMinimized())
        ShowNormalWithSavedGeometry();
    raise();
    activateWindow();
}

void D7XWrapperLauncherWg::SendLauncherFail()
{
    SendTypeOnly("LAUNCHER_FAIL ");
}

void D7XWrapperLauncherWg::ForwardSchemeCommand(const QString& cmd, const QString& gameId)
{
    if (m_launcherWg)
        m_launcherWg->SendSchemeCommand(cmd, gameId);
}

// The literals are ASCII, so the Latin-1 conversion keeps them unchanged. The call does nothing
// once the page is gone.
void D7XWrapperLauncherWg::SendTypeOnly(const char* type)
{
    if (m_launcherWg)
        m_launcherWg->SendTypeOnly(QString::fromLatin1(type));
}

void D7XWrapperLauncherWg::ShowNormalWithSavedGeometry()
{
    showNormal();
    // Before the first maximise there is nothing saved: the window keeps the
    // geometry the window system restores.
    if (!m_normalGeometry.isEmpty())
        setGeometry(m_normalGeometry);
}

void D7XWrapperLauncherWg::ShowMaximizedSavingGeometry()
{
    // The geometry is read before showMaximized, while it is still the normal one.
    m_normalGeometry = geometry();
    showMaximized();
}

void D7XWrapperLauncherWg::closeEvent(QCloseEvent* event)
{
    // Only the window manager's own close (spontaneous) is taken as the close
    // button; a close the application asks for, as when it quits, goes ahead.
    if (!event->spontaneous()) {
        D7XBaseWg::closeEvent(event);
        return;
    }
    // The close is refused here, and the window stays open until whatever handles
    // sig_WrapperLauncherExit acts on it.
    event->ignore();
    sl_OnSystemBarClosed();
}

void D7XWrapperLauncherWg::changeEvent(QEvent* event)
{
    // The title was translated once in the constructor, so it is translated again for the new
    // language before the base class sees the event.
    if (event->type() == QEvent::LanguageChange)
        setWindowTitle(tr("LAN_LAUNCHER_WINDOW_TITLE"));
    D7XBaseWg::changeEvent(event);
}

void D7XWrapperLauncherWg::sl_OnSystemBarClosed()
{
    emit sig_WrapperLauncherExit();
}

void D7XWrapperLauncherWg::sl_OnSystemBarMinimized()
{
    showMinimized();
}

void D7XWrapperLauncherWg::sl_OnSystemBarToggleMaxNormal(bool _isMaximized)
{
    // The flag is the state before the toggle: a maximised window (true) returns to its saved
    // normal geometry, and a normal one is saved and then maximised.
    if (_isMaximized)
        ShowNormalWithSavedGeometry();
    else
        ShowMaximizedSavingGeometry();
}

void D7XWrapperLauncherWg::sl_MousePressEvent(QString _msg, QMouseEvent* _pEvent)
{
    Q_UNUSED(_msg);
    Q_UNUSED(_pEvent);
    // A click anywhere in an inactive window activates it.
    if (!isActiveWindow())
        activateWindow();
}

void D7XWrapperLauncherWg::sl_AccountManage()
{
    SendTypeOnly("ACCOUNT_MANAGER_OPEN");
}

void D7XWrapperLauncherWg::sl_AccountSwitch()
{
    SendTypeOnly("ACCOUNT_SWITCH_OPEN");
}

void D7XWrapperLauncherWg::sl_Logout()
{
    if (m_launcherWg)
        m_launcherWg->SendLogoutOpen();
}

void D7XWrapperLauncherWg::sl_Setup()
{
    SendTypeOnly("LAUNCHER_SETUP_OPEN");
}

void D7XWrapperLauncherWg::sl_Download()
{
    SendTypeOnly("DOWNLOAD_STATUS_OPEN");
}

void D7XWrapperLauncherWg::sl_DownloadStatusClosed()
{
    SendTypeOnly("DOWNLOAD_STATUS_CLOSE");
}

void D7XWrapperLauncherWg::sl_TestConsole()
{
    // Developer tools open only when the page has a browser client.
    if (m_launcherWg && m_launcherWg->Client())
        m_launcherWg->Client()->ShowDevTools();
}

void D7XWrapperLauncherWg::sl_TestForceFailDownload()
{
    if (m_launcherWg)
        m_launcherWg->TestAction(3);
}

void D7XWrapperLauncherWg::sl_EventNormalizeMove(QMouseEvent* _pMouseEvent)
{
    if (!m_titleBar)
        return;
    // This passes true, the same value sl_EventWindowMaxNormal passes when it takes a maximised
    // window back to normal.
    m_titleBar->SetMaxNormalState(true);
    ShowNormalWithSavedGeometry();
    const QPointF global = _pMouseEvent->globalPosition();
    // The cursor's global position is rounded to whole pixels, e.g. (640.6, 12.4) becomes (641,
    // 12).
    const QPoint at(static_cast<int>(std::lround(global.x())), static_cast<int>(std::lround(global.y())));
    // Deferred by one event-loop pass so that frameGeometry reports the restored normal size. The
    // window is then placed with the cursor at its horizontal middle and at the title bar's
    // vertical middle. For example, a width of 1000, a cursor at (900, 10) and a title height of
    // 40 give move(400, -10).
    QTimer::singleShot(0, this, [this, at] {
        // The lambda runs later, so the title bar may be gone by then; in that case the default
        // height stands in.
        const int titleHeight = m_titleBar ? m_titleBar->height() : kDefaultTitleHeight;
        move(at.x() - frameGeometry().width() / 2, at.y() - titleHeight / 2);
        // The window system then takes over the drag. Without a native window handle the window is
        // only moved.
        if (QWindow* window = windowHandle())
            window->startSystemMove();
    });
}

void D7XWrapperLauncherWg::sl_EventWindowMaxNormal(bool _isMaximized)
{
    // The window's state changes first, and the title bar's button is then set to match.
    sl_OnSystemBarToggleMaxNormal(_isMaximized);
    if (m_titleBar)
        m_titleBar->SetMaxNormalState(_isMaximized);
}

void D7XWrapperLauncherWg::sl_PaintEvent(QPaintEvent* _pEvent)
{
    Q_UNUSED(_pEvent);
    QPainter painter(this);
    const QPen pen = painter.pen();
    const QBrush brush = painter.brush();
    painter.setPen(QPen(QColor(QStringLiteral("#343638")), 1));
    painter.setBrush(QColor(QStringLiteral("#121212")));
    // The dark fill and its outline cover the whole window. The children hide all of it except the
    // 3-pixel margin.
    painter.drawRect(rect());
    painter.setPen(pen);
    painter.setBrush(brush);
}

void D7XWrapperLauncherWg::sl_OnDownloadBadge(bool on)
{
    if (!m_titleBar)
        return;
    m_titleBar->SetDownloadBadge(on);
    // The badge flag is stored first, and the icon is then rebuilt from it.
    m_titleBar->UpdateDownloadButtonIcon();
}

void D7XWrapperLauncherWg::sl_OnTitleIconChanged(bool isGpg)
{
    if (m_titleBar)
        m_titleBar->SetTitleImage(isGpg);
}

void D7XWrapperLauncherWg::sl_TestActionMenuHidden(bool _isShow)
{
    if (m_titleBar)
        m_titleBar->SetConsoleTestVisible(_isShow);
}
