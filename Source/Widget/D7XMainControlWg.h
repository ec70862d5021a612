#pragma once

#include "Source/Widget/D7XLogInSelectorWg.h"

#include <QByteArray>
#include <QString>
#include <QWidget>

#include <memory>

class QTranslator;
class D7XShutdownHandshake;
class D7XSystemTrayWg;
class D7XWrapperLauncherWg;
class D7XWrapperLoginWg;

namespace D7XPlatform {
class CopyDataEndpoint;
class LauncherEntryProgress;
}

// The launcher's application controller: one per process, made by main before
// the event loop and never shown. It owns both top-level windows, the tray, the
// endpoint through which the game uninstaller hands over uninstall requests, and
// the installed translator; it follows the player's sign-in, answers the page's
// requests for native work, starts games, and runs the exit handshake.
//
// Its work is split by job: construction and teardown here
// (D7XMainControlWg.cpp), sign-in (...SignIn.cpp), page requests
// (...PageSlots.cpp), the exit handshake (...Shutdown.cpp) and game launches
// (...GameLaunch.cpp).
class D7XMainControlWg : public QWidget
{
    Q_OBJECT

public:
    // The endpoint name the game uninstaller looks for (the message window's class).
    static constexpr char kMessageWindowClass[] = "DrevixLauncherMsgWnd";
    // The record of an uninstall request.
    static constexpr quint64 kUninstallRequestData = 1;

    D7XMainControlWg();
    ~D7XMainControlWg() override;

    // A launch request (command line, deep link, second instance). Always true.
    bool HandleLaunchRequest(QString mode, QString cmd, QString gameId, QString sessionToken, bool gpgBypass);

    // The uninstall request handler: 1 when the launcher took the request over.
    qint64 MessageWndProc(quint64 dwData, const QByteArray& payload);

    // For main and tests.
    D7XWrapperLauncherWg* LauncherWindow() const { return m_launcherWindow; }
    D7XWrapperLoginWg* LoginWindow() const { return m_loginWindow; }
    D7XSystemTrayWg* Tray() const { return m_tray; }
    D7XShutdownHandshake* Shutdown() const { return m_shutdown; }
    bool IsMessageWindowListening() const;
    QTranslator* Translator() const { return m_translator; }

signals:
    void sig_UninstallRequest(QString _gameKey, QString _gpgID);

private slots:
    void sl_SystemTurnOff();
    void sl_SystemTrayLogout();
    void sl_SystemTrayOpenMain();
    void sl_SystemBarExit();
    void sl_LauncherBrowserClosed();
    void sl_LoginBrowserClosed();
    void sl_ExitReady();
    void sl_StatusLogin(bool _isSuccess);
    void sl_UninstallRequest(QString _gameAppID, QString _gpgID);
    void sl_WebMsgLogout(bool _isSave);
    void sl_WebMsgSwitchPlayerID(QString _switchPlayerID);
    void sl_WebMsgOpenURL(QString _openURL);
    void sl_WebMsgDownloadMgrStart(QString _displayName, int _manifestNumber, QString _manifestUrl,
                                   QString _manifestHash, QString _installDrive, QString _cdnUrlRoot,
                                   QString _imgUrl, QString _gameSize);
    void sl_WebMsgDownloadMgrStop();
    void sl_WebMsgDownloadMgrDelete(QString _gameAppID);
    void sl_WebMsgGetBanner(QString _gameAppID);
    void sl_WebMsgSetGeneralSettings();
    void sl_WebMsgGetUrlCommunityStore(int _gameIndex);
    void sl_WebMsgGetNotice(int _gameIndex, int _boardIndex, QString _language, int _page, int _count,
                            QString _type);
    void sl_WebMsgGetSNS(int _gameIndex, QString _language);
    void sl_WebMsgUrlSSO(QString _gamePrefix, QString _redirectURL, QString _accessToken, QString _refreshToken,
                         QString _originalUrl);
    void sl_WebMsgPlayGame(QString _gameAppID, QString _webIdpToken);
    void sl_WebMsgUninstallMgrStart(int gameIndex, QString _gameAppID);
    void sl_WebMsgSystemAlarm(int _gameIndex, QString _gameAppID, QString _title, QString _msg, QString _imgUrl);
    void sl_WebMsgMaintenance(int _gameIndex, QString _language);
    void sl_WebMsgLauncherUpdate(QString _appVersion, QString _cdnUrlRoot, QString _manifestUri,
                                 QString _manifestHash, QString _totalSize, bool _isForceUpdate,
                                 bool _isInReviewIP);
    void sl_WebMsgPreRegistration(int _gameIndex, QString _gameAppID, bool _isSave);
    void sl_WebNetworkPanding();
    void sl_CefLoadError(int errorCode, QString errorMsg, QString failedUrl);
    void sl_ClickedNotifySystemPopup(int _gameIdx, QString _gameAppID);

private:
    friend class D7XMainControlWgTest;

    // Construction and teardown (D7XMainControlWg.cpp).
    void Init();
    void LoadTranslator();
    void ConnectWindows();
    void OpenMessageWindow();
    void SyncRunOnStartup();
    // The platform's provider list, asked at start-up and again when the
    // player retries after it got no answer.
    void RequestIdpPage();
    // The login window's "Try again" after the servers could not be reached:
    // what a start does, the provider list and then the remembered player's
    // automatic sign-in.
    void RetryAfterOutage();

    // Sign-in (D7XMainControlWgSignIn.cpp).
    void StartupLogin();
    // `unreachable` tells a failure that only met no answer from the platform
    // from one where the platform refused the saved sign-in.
    bool TryAutoLogin(bool& unreachable);
    // The automatic sign-in and its outcome: signed in, signed out with the
    // choice forgotten (refused), or signed out with it kept (unreachable).
    void RunAutoLogin();
    bool RefreshLoginToken();
    void DoLogout();
    void OnLoginSucceeded();
    void OnLoggedOut();
    void SetTrayState(int state);
    // Tells the player on the login window why they are there (or nothing).
    void SetLoginNotice(D7XLogInSelectorWg::Notice notice);

    // Download progress (D7XMainControlWgPageSlots.cpp).
    void OnDownloadProgress(bool active, int percent, QString text, int state);
    void UpdateTaskbarProgress(bool active, int percent, int state);

    // The exit handshake (D7XMainControlWgShutdown.cpp).
    void BeginShutdownAndQuit();
    void SendExitOpen();

    D7XWrapperLoginWg* m_loginWindow = nullptr;
    D7XWrapperLauncherWg* m_launcherWindow = nullptr;
    D7XSystemTrayWg* m_tray = nullptr;
    QTranslator* m_translator = nullptr;
    // English under the player's language, so a key the language lacks still
    // shows a text.
    QTranslator* m_fallbackTranslator = nullptr;
    D7XShutdownHandshake* m_shutdown = nullptr;
    D7XPlatform::CopyDataEndpoint* m_messageWindow = nullptr;
    // The desktop's taskbar entry progress: asked for once, on the first
    // progress report; null where no session bus answers.
    std::unique_ptr<D7XPlatform::LauncherEntryProgress> m_taskbar;
    bool m_taskbarRequested = false;
    // True from construction until the first sign-in decision: while the
    // automatic login of a remembered player is still to run, no window shows.
    bool m_startupPending = true;
};
