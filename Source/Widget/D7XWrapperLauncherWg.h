#pragma once

#include "Source/Widget/D7XBaseWg.h"

#include <QRect>
#include <QString>

class QCloseEvent;
class QMouseEvent;
class QPaintEvent;
class QVBoxLayout;
class D7XLauncherWg;
class D7XTitleBarWg;

// The launcher's main window while a player is signed in: the title bar above
// the launcher page. It turns the title bar's buttons into page notifications
// and re-emits the page's signals under their own names, so the controller
// connects to this one object.
class D7XWrapperLauncherWg : public D7XBaseWg
{
    Q_OBJECT

public:
    static constexpr int kMinimumWidth = 1280;
    static constexpr int kMinimumHeight = 720;

    D7XWrapperLauncherWg();
    ~D7XWrapperLauncherWg() override;

    // true: show (normal when hidden or minimised), raise and activate; false: hide.
    void SetShown(bool show);
    // The page's "LAUNCHER_FAIL " notification (its type ends in a blank).
    void SendLauncherFail();
    void ForwardSchemeCommand(const QString& cmd, const QString& gameId);

    D7XLauncherWg* LauncherWg() const { return m_launcherWg; }
    D7XTitleBarWg* TitleBar() const { return m_titleBar; }
    QRect SavedNormalGeometry() const { return m_normalGeometry; }

signals:
    void sig_WrapperLauncherExit();
    void sig_WebMsgLogout(bool _isSave);
    void sig_WebMsgSwitchPlayerID(QString _switchPlayerID);
    void sig_WebMsgOpenURL(QString _openURL);
    void sig_WebMsgDownloadMgrStart(QString _displayName, int _manifestNumber, QString _manifestUrl,
                                    QString _manifestHash, QString _installDrive, QString _cdnUrlRoot,
                                    QString _imgUrl, QString _gameSize);
    void sig_WebMsgDownloadMgrStop();
    void sig_WebMsgDownloadMgrDelete(QString _gameAppID);
    void sig_WebMsgSetGeneralSettings();
    void sig_WebMsgGetBanner(QString _gameAppID);
    void sig_WebMsgGetUrlCommunityStore(int _gameIndex);
    void sig_WebMsgGetNotice(int _gameIndex, int _boardIndex, QString _language, int _page, int _count,
                             QString _type);
    void sig_WebMsgGetSNS(int _gameIndex, QString _language);
    void sig_WebMsgUrlSSO(QString _gamePrefix, QString _redirectURL, QString _accessToken, QString _refreshToken,
                          QString _originalUrl);
    void sig_WebMsgPlayGame(QString _gameAppID, QString _webIdpToken);
    void sig_WebMsgUninstallMgrStart(int gameIndex, QString _gameAppID);
    void sig_WebMsgSystemAlarm(int _gameIndex, QString _gameAppID, QString _title, QString _msg, QString _imgUrl);
    void sig_WebMsgGetMaintenance(int _gameIndex, QString _language);
    void sig_WebMsgLauncherUpdate(QString _appVersion, QString _cdnUrlRoot, QString _manifestUri,
                                  QString _manifestHash, QString _totalSize, bool _isForceUpdate,
                                  bool _isInReviewIP);
    void sig_WebMsgPreRegistration(int _gameIndex, QString _gameAppID, bool _isSave);
    void sig_WebNetworkPanding();
    void sig_Exit();
    void sig_CefLoadError(int errorCode, QString errorMsg, QString failedUrl);
    void sig_DownloadProgress(bool active, int percent, QString displayName, int state);
    void sig_BrowserClosed();
    void sig_ExitReady();

private slots:
    void sl_OnSystemBarClosed();
    void sl_OnSystemBarMinimized();
    void sl_OnSystemBarToggleMaxNormal(bool _isMaximized);
    void sl_MousePressEvent(QString _msg, QMouseEvent* _pEvent);
    void sl_AccountManage();
    void sl_AccountSwitch();
    void sl_Logout();
    void sl_Setup();
    void sl_Download();
    void sl_DownloadStatusClosed();
    void sl_TestConsole();
    void sl_TestForceFailDownload();
    void sl_EventNormalizeMove(QMouseEvent* _pMouseEvent);
    void sl_EventWindowMaxNormal(bool _isMaximized);
    void sl_PaintEvent(QPaintEvent* _pEvent);
    void sl_OnDownloadBadge(bool on);
    void sl_OnTitleIconChanged(bool isGpg);
    void sl_TestActionMenuHidden(bool _isShow);

protected:
    // The window manager's close (a keyboard shortcut, the taskbar) acts like
    // the title bar's close button; the application's own close (at quit) does not.
    void closeEvent(QCloseEvent* event) override;
    // A language chosen in the settings renames the window at once.
    void changeEvent(QEvent* event) override;

private:
    void SendTypeOnly(const char* type);
    void ShowNormalWithSavedGeometry();
    void ShowMaximizedSavingGeometry();

    D7XTitleBarWg* m_titleBar = nullptr;
    QVBoxLayout* m_layout = nullptr;
    D7XLauncherWg* m_launcherWg = nullptr;
    QRect m_normalGeometry;
};
