/*
 * Owns the notification-area icon and its context menu. Init must run first: it creates the icon,
 * the menu and four actions and wires them to this widget's signals, and the refresh methods skip
 * the icon and actions while these are still null. SetTrayState chooses the resting image.
 * SetDownloadProgress draws a progress bar into the icon and rewrites the tooltip, with a
 * repeating timer so the icon is redrawn at most once per kRedrawIntervalMs. A language change
 * refreshes the menu font, the tooltip and the action texts.
 */
#include "Source/Widget/D7XSystemTrayWg.h"

#include "Source/D7XUtilsFolders.h"
#include "Source/Widget/D7XUtilsPainting.h"
#include "Source/Widget/D7XFontHelper.h"
#include "Source/Widget/D7XMenuStyle.h"

#include <QAction>
#include <QEvent>
#include <QMenu>
#include <QPainter>
#include <QTimer>

#include <algorithm>

namespace {

QPixmap TrayPixmap(const QString& name)
{
    return D7XUtils::SvgToPixmap(D7XUtils::GetResourcePath() + QStringLiteral("Images/") + name, QSize(16, 16),
                                 3.0);
}

} // namespace

D7XSystemTrayWg::D7XSystemTrayWg(QWidget* parent) : QWidget(parent) {}

D7XSystemTrayWg::~D7XSystemTrayWg()
{
    // Signals are cut before the icon is hidden and deleted, so none of them reaches this object
    // while it is being destroyed.
    if (m_trayIcon) {
        disconnect(m_trayIcon, nullptr, this, nullptr);
        m_trayIcon->hide();
    }
    // The actions belong to the menu, and the menu's parent is this widget's parent, so the
    // actions can outlive this widget.
    for (QAction* action : {m_actionOpen, m_actionLogin, m_actionLogout, m_actionExit}) {
        if (action)
            disconnect(action, nullptr, this, nullptr);
    }
    // The icon is a child of this widget; deleting it here also takes it out of the children Qt
    // would delete later.
    delete m_trayIcon;
}

bool D7XSystemTrayWg::IsTrayAvailable()
{
    return QSystemTrayIcon::isSystemTrayAvailable();
}

void D7XSystemTrayWg::HideToTrayOrMinimize(QWidget* window)
{
    if (!window)
        return;
    if (IsTrayAvailable())
        window->hide();
    else
        window->showMinimized();
}

bool D7XSystemTrayWg::Init()
{
    m_trayIcon = new QSystemTrayIcon(this);
    m_trayIcon->setToolTip(tr("LAN_LAUNCHER_MAIN_0001"));

    // The menu is parented to this widget's parent, not to this widget, and has no owner when that
    // parent is null.
    m_trayMenu = new QMenu(parentWidget());
    m_trayMenu->setObjectName(QStringLiteral("SystemTryMenu"));
    // The title bar's dark menu, not the desktop's light one; its entries
    // have no icons, so their text keeps a margin of its own.
    D7XUtils::ApplyKitMenuStyle(m_trayMenu);
    // The padding rule is appended after the kit rules, so for equal selectors it is the one that
    // applies.
    m_trayMenu->setStyleSheet(m_trayMenu->styleSheet() +
                              QStringLiteral("QMenu::item { padding: 6px 24px 6px 16px; }"));
    m_trayMenu->clear();
    RefreshMenuFont();

    // Some Linux tray hosts never report a double-click: the menu always
    // offers a way back to the window.
    m_actionOpen = m_trayMenu->addAction(QString());
    m_trayMenu->addSeparator();
    m_actionLogin = m_trayMenu->addAction(QString());
    m_actionLogout = m_trayMenu->addAction(QString());
    m_actionExit = m_trayMenu->addAction(QString());
    RefreshActionTexts();

    UpdateTrayIcon();
    m_trayIcon->setContextMenu(m_trayMenu);
    m_trayIcon->show();

    connect(m_trayIcon, &QSystemTrayIcon::activated, this, &D7XSystemTrayWg::sl_IconActivated);
    connect(m_actionOpen, &QAction::triggered, this, &D7XSystemTrayWg::sig_TrayActionOpen);
    connect(m_actionLogin, &QAction::triggered, this, &D7XSystemTrayWg::sig_TrayActionLogin);
    connect(m_actionLogout, &QAction::triggered, this, &D7XSystemTrayWg::sig_TrayActionLogout);
    connect(m_actionExit, &QAction::triggered, this, &D7XSystemTrayWg::sig_TrayActionExit);
    return true;
}

void D7XSystemTrayWg::RefreshMenuFont()
{
    if (!m_trayMenu)
        return;
    D7XUtils::FontHelper helper(this);
    helper.SetPixelSize(14, 400);
    m_trayMenu->setFont(helper.Font());
}

void D7XSystemTrayWg::RefreshActionTexts()
{
    if (m_actionOpen)
        m_actionOpen->setText(tr("LAN_LAUNCHER_TRAY_OPEN"));
    if (m_actionLogin)
        m_actionLogin->setText(tr("LAN_LAUNCHER_MAIN_0013"));
    if (m_actionLogout)
        m_actionLogout->setText(tr("LAN_LAUNCHER_MAIN_0014"));
    if (m_actionExit)
        m_actionExit->setText(tr("LAN_LAUNCHER_MAIN_0015"));
}

void D7XSystemTrayWg::SetTrayState(int state)
{
    // An unchanged state returns before anything is redrawn, so this call then leaves a progress
    // icon that is on show in place.
    if (m_trayState == state)
        return;
    m_trayState = state;
    UpdateTrayIcon();
}

bool D7XSystemTrayWg::UpdateTrayIcon()
{
    if (m_trayIcon) {
        // State 1, the starting value, shows the disabled image; every other value shows the
        // normal one.
        const QString name = m_trayState == 1 ? QStringLiteral("Img_Tray_Disable.svg")
                                              : QStringLiteral("Img_Tray_Normal.svg");
        m_trayIcon->setIcon(QIcon(TrayPixmap(name)));
    }
    return true;
}

QIcon D7XSystemTrayWg::MakeProgressIcon(int percent, int state)
{
    // If the image cannot be loaded, the bar is drawn on a blank transparent 16 x 16 pixmap.
    QPixmap pixmap = TrayPixmap(QStringLiteral("Img_Tray_Normal.svg"));
    if (pixmap.isNull()) {
        pixmap = QPixmap(16, 16);
        pixmap.fill(Qt::transparent);
    }
    const QColor bar = state == 2 ? QColor(QStringLiteral("#FFC107")) : QColor(QStringLiteral("#3AD16B"));
    // Uses integer arithmetic: 50 % gives 8 pixels, 7 % gives 1, 5 % gives 0 (only the dark track
    // shows), and values above 100 are held at 16.
    const int width = std::clamp(percent, 0, 100) * 16 / 100;

    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing, false);
    // The pixmap carries its device pixel ratio, so these are logical pixels.
    painter.fillRect(QRect(0, 12, 16, 4), QColor(0, 0, 0, 140));
    if (width > 0)
        painter.fillRect(QRect(0, 12, width, 4), bar);
    painter.end();
    return QIcon(pixmap);
}

void D7XSystemTrayWg::SetDownloadProgress(bool active, int percent, const QString& text, int state)
{
    m_progressActive = active;
    m_progressPercent = std::clamp(percent, 0, 100);
    m_progressText = text;
    // Stored as 0 when inactive. An active caller passing 0 gets 1 (green); any other state, such
    // as 2 (amber), is kept as given.
    m_progressState = !active ? 0 : (state == 0 ? 1 : state);
    UpdateTrayToolTip();

    // Ending the progress stops the timer, drops any pending redraw and puts back the resting icon
    // for m_trayState.
    if (!active) {
        if (m_redrawTimer)
            m_redrawTimer->stop();
        m_redrawPending = false;
        UpdateTrayIcon();
        return;
    }

    // The timer is created on the first active update and repeats, because it is never made
    // single-shot.
    if (!m_redrawTimer) {
        m_redrawTimer = new QTimer(this);
        m_redrawTimer->setInterval(kRedrawIntervalMs);
        connect(m_redrawTimer, &QTimer::timeout, this, &D7XSystemTrayWg::OnRedrawTick);
    }
    // While the timer runs, updates only mark a redraw as pending. For example, updates at 0, 100
    // and 300 ms draw at once at 0 ms, then once at the 500 ms tick with the value set at 300 ms.
    m_redrawPending = true;
    if (m_redrawTimer->isActive())
        return; // the next tick draws the new value

    if (m_trayIcon)
        m_trayIcon->setIcon(MakeProgressIcon(m_progressPercent, m_progressState));
    m_redrawPending = false;
    m_redrawTimer->start();
}

void D7XSystemTrayWg::OnRedrawTick()
{
    // A tick with nothing new, or one after progress has ended, leaves the icon as it is.
    if (!m_progressActive || !m_redrawPending)
        return;
    if (m_trayIcon)
        m_trayIcon->setIcon(MakeProgressIcon(m_progressPercent, m_progressState));
    m_redrawPending = false;
}

void D7XSystemTrayWg::UpdateTrayToolTip()
{
    if (!m_trayIcon)
        return;
    QString tip = tr("LAN_LAUNCHER_MAIN_0001");
    if (m_progressActive) {
        // State 2 (paused) picks the second text. Both texts take the game text as %1 and the
        // percentage as %2.
        const QString line = m_progressState == 2 ? tr("LAN_LAUNCHER_MAIN_0021") : tr("LAN_LAUNCHER_MAIN_0020");
        // One multi-argument arg: a game name holding "%1" stays as it is.
        tip += QLatin1Char('\n') + line.arg(m_progressText, QString::number(m_progressPercent));
    }
    m_trayIcon->setToolTip(tip);
}

void D7XSystemTrayWg::sl_IconActivated(QSystemTrayIcon::ActivationReason reason)
{
    // A single click opens as well: a tray host may never send a double-click.
    if (reason == QSystemTrayIcon::DoubleClick || reason == QSystemTrayIcon::Trigger)
        emit sig_TrayActionOpen();
}

// These slots only re-emit; Init wires the actions straight to the signals, not through them.
void D7XSystemTrayWg::sl_UserActionLogin()
{
    emit sig_TrayActionLogin();
}

void D7XSystemTrayWg::sl_UserActionLogout()
{
    emit sig_TrayActionLogout();
}

void D7XSystemTrayWg::sl_UserActionExit()
{
    emit sig_TrayActionExit();
}

void D7XSystemTrayWg::changeEvent(QEvent* event)
{
    // Reapplies everything taken from translations or the language font when the language changes.
    if (event->type() == QEvent::LanguageChange) {
        RefreshMenuFont();
        UpdateTrayToolTip();
        RefreshActionTexts();
    }
    QWidget::changeEvent(event);
}
