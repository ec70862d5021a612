#pragma once

#include <QIcon>
#include <QString>
#include <QSystemTrayIcon>
#include <QWidget>

class QAction;
class QMenu;
class QTimer;

// The hidden owner of the launcher's notification-area icon and its menu. The
// icon shows whether a player is signed in; while a game downloads a progress
// bar is drawn into it and the tooltip names the game and the percentage.
class D7XSystemTrayWg : public QWidget
{
    Q_OBJECT

public:
    static constexpr int kRedrawIntervalMs = 500;

    explicit D7XSystemTrayWg(QWidget* parent);
    ~D7XSystemTrayWg() override;

    bool Init();
    void SetTrayState(int state);
    int TrayState() const { return m_trayState; }
    bool UpdateTrayIcon();
    void SetDownloadProgress(bool active, int percent, const QString& text, int state);

    QAction* OpenAction() const { return m_actionOpen; }
    QAction* LoginAction() const { return m_actionLogin; }
    QAction* LogoutAction() const { return m_actionLogout; }
    QAction* ExitAction() const { return m_actionExit; }
    QSystemTrayIcon* TrayIcon() const { return m_trayIcon; }
    QMenu* TrayMenu() const { return m_trayMenu; }

    bool IsProgressActive() const { return m_progressActive; }
    int ProgressPercent() const { return m_progressPercent; }
    int ProgressState() const { return m_progressState; }
    bool IsRedrawPending() const { return m_redrawPending; }

    // The 16 x 16 icon with a bar of percent * 16 / 100 pixels: amber while
    // paused (state 2), green otherwise.
    static QIcon MakeProgressIcon(int percent, int state);

    // Without a tray host a hidden window could never be brought back: such a
    // window is minimised instead of hidden.
    static bool IsTrayAvailable();
    static void HideToTrayOrMinimize(QWidget* window);

signals:
    void sig_TrayActionOpen();
    void sig_TrayActionLogin();
    void sig_TrayActionLogout();
    void sig_TrayActionExit();

public slots:
    void sl_IconActivated(QSystemTrayIcon::ActivationReason reason);
    void sl_UserActionLogin();
    void sl_UserActionLogout();
    void sl_UserActionExit();

protected:
    void changeEvent(QEvent* event) override;

private:
    void UpdateTrayToolTip();
    void RefreshMenuFont();
    void RefreshActionTexts();
    void OnRedrawTick();

    int m_trayState = 1;
    QAction* m_actionOpen = nullptr;
    QAction* m_actionLogin = nullptr;
    QAction* m_actionLogout = nullptr;
    QAction* m_actionExit = nullptr;
    QSystemTrayIcon* m_trayIcon = nullptr;
    QMenu* m_trayMenu = nullptr;
    bool m_progressActive = false;
    int m_progressPercent = 0;
    QString m_progressText;
    int m_progressState = 0;
    QTimer* m_redrawTimer = nullptr;
    bool m_redrawPending = false;
};
