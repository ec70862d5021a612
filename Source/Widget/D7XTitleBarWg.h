#pragma once

#include "Source/Widget/D7XTitleBarWgClass.h"

#include <QIcon>
#include <QMetaObject>
#include <QPixmap>
#include <QString>
#include <QWidget>

class QAction;
class D7XIconTextButton;
class D7XRepositionMenu;

// The 60-pixel bar across the top of both top-level windows: title image,
// server-environment label (outside the REAL launcher mode), account button,
// setup menu, download button with its badge, and the window buttons. It does
// nothing to the window itself: every click becomes one of its signals. Presses
// outside its buttons reach the window beneath, whose title band moves it.
class D7XTitleBarWg : public QWidget
{
    Q_OBJECT

public:
    explicit D7XTitleBarWg(QWidget* parent);
    ~D7XTitleBarWg() override;

    bool UpdateIdpIcon();
    void SetTitleImage(bool isGpg);
    bool SetMaxNormalState(bool normal);
    bool IsNormalState() const { return m_isNormalState; }
    void SetDownloadBadge(bool on);
    bool DownloadBadge() const { return m_downloadBadge; }
    void UpdateDownloadButtonIcon();
    void SetControlVisible(bool visible);
    void SetMaxNormalVisible(bool visible);
    void SetTitleVisible(bool visible);
    void SetConsoleTestVisible(bool visible);
    void RefreshTexts();

    const Ui::D7XTitleBarWgClass& Form() const { return ui; }
    QPushButton* EnvironmentLabel() const { return m_envLabel; }
    D7XIconTextButton* AccountButton() const { return m_accountButton; }
    D7XRepositionMenu* AccountMenu() const { return m_accountMenu; }
    D7XRepositionMenu* SetupMenu() const { return m_setupMenu; }
    int DownloadButtonState() const { return m_downloadButtonState; }
    QString AccountIconName() const { return m_accountIconName; }

    // The environment label's text, e.g. "v0.1.0.29 - TEST-GPG(REAL)", and its
    // style by launcher mode; the bar shows no label in the REAL launcher mode.
    static QString EnvironmentLabelText(const QString& launcherMode, const QString& platformMode, bool isGpg);
    static QString EnvironmentLabelStyle(const QString& launcherMode);
    // The account button's image for an identity provider id, compared
    // case-sensitively; the country matters only for the platform's own accounts.
    static QString IdpImageName(const QString& idpId, const QString& countryCode);
    // The button image with, when badge is set, a red dot ringed in white.
    static QIcon MakeBadgeIcon(const QPixmap& pixmap, bool badge);

signals:
    void sig_OnClosed();
    void sig_OnMinimized();
    void sig_OnToggleMaxNormal(bool normal);
    void sig_AccountManage();
    void sig_AccountSwitch();
    void sig_Logout();
    void sig_Setup();
    void sig_Download();
    void sig_Exit();
    void sig_DownloadStatusClosed();
    void sig_TestConsole();
    void sig_TestForceFailDownload();

public slots:
    void sl_OnPressClosed();
    void sl_OnMinimized();
    void sl_OnMaximized();
    void sl_OnNormalized();
    void sl_OnBtnMinimize();
    void sl_OnBtnMaxminize();
    void sl_OnBtnNormalize();
    void sl_OnBtnClose();
    void sl_OnBtnDownload();
    void sl_OnBtnSetup();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void init();
    void CreateEnvironmentLabel();
    void CreateAccountButton();
    void CreateMenus();
    void SetAccountText(const QString& playerId);
    QPixmap GetDownloadButtonPixmap() const;
    void ShowButtonLook(QAbstractButton* button, const QString& look);
    void UpdatePressLook(QAbstractButton* button);
    void OnEnvironmentLabelClicked();

    Ui::D7XTitleBarWgClass ui;
    bool m_isNormalState = false;
    bool m_maxNormalVisible = true;
    bool m_downloadBadge = false;
    int m_downloadButtonState = 0;
    QPushButton* m_envLabel = nullptr;
    D7XRepositionMenu* m_accountMenu = nullptr;
    QAction* m_actionAccountManage = nullptr;
    QAction* m_actionAccountSwitch = nullptr;
    QAction* m_actionLogout = nullptr;
    QAction* m_actionConsoleTest = nullptr;
    QAction* m_actionForceFail = nullptr;
    D7XRepositionMenu* m_setupMenu = nullptr;
    QAction* m_actionSetup = nullptr;
    QAction* m_actionExit = nullptr;
    D7XIconTextButton* m_accountButton = nullptr;
    QMetaObject::Connection m_accountMenuShowConnection;
    QMetaObject::Connection m_setupMenuShowConnection;
    QString m_accountIconName;
};
