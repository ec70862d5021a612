// The controller's view of the player's sign-in: the automatic login at start,
// a login's result, token refresh and device registration, logout, account
// switch, the tray's actions, and which window shows.
#include "Source/Widget/D7XMainControlWg.h"

#include "Source/D7XPlatformApi.h"
#include "Source/Manager/D7XDownloadMgr.h"
#include "Source/Manager/D7XLauncherCacheMgr.h"
#include "Source/Manager/D7XLibraryMgr.h"
#include "Source/Manager/D7XProcessTracker.h"
#include "Source/Widget/D7XLauncherWg.h"
#include "Source/Widget/D7XLogInSelectorWg.h"
#include "Source/Widget/D7XSystemTrayWg.h"
#include "Source/Widget/D7XTitleBarWg.h"
#include "Source/Widget/D7XWrapperLauncherWg.h"
#include "Source/Widget/D7XWrapperLoginWg.h"

#include <QAction>
#include <QCheckBox>
#include <QDateTime>
#include <QSignalBlocker>
#include <QTimer>
#include <QtDebug>

void D7XMainControlWg::StartupLogin()
{
    const auto user = Store()->GetAutoLoginInformation();
    if (user.AutoLogin) {
        RunAutoLogin();
        return;
    }
    m_startupPending = false;
    if (m_loginWindow)
        m_loginWindow->show();
}

void D7XMainControlWg::RunAutoLogin()
{
    bool unreachable = false;
    const bool signedIn = TryAutoLogin(unreachable);
    m_startupPending = false;
    if (signedIn || !unreachable) {
        sl_StatusLogin(signedIn);
    } else {
        // The platform never said no: the player's choice stays for the next
        // start and for "Try again".
        DoLogout();
    }
    // Whatever step refused the remembered player, the login window says so.
    if (!Store()->IsLoggedIn() && m_loginWindow && m_loginWindow->Selector() &&
        m_loginWindow->Selector()->CurrentNotice() == D7XLogInSelectorWg::Notice::None)
        SetLoginNotice(D7XLogInSelectorWg::Notice::AutoSignInRefused);
}

bool D7XMainControlWg::TryAutoLogin(bool& unreachable)
{
    const auto user = Store()->GetAutoLoginInformation();
    const D7XPlatformApi* api = D7XPlatformApi::GetInstance();
    QString codeVerifier, authorizationCode, idpId, idpUserId;
    unreachable = false;
    const auto fail = [this, &unreachable] {
        SetLoginNotice(unreachable ? D7XLogInSelectorWg::Notice::AutoSignInUnreachable
                                   : D7XLogInSelectorWg::Notice::AutoSignInRefused);
        return false;
    };
    if (!api->RequestSignInPlayer(user.PlayerID, user.AuthServerAuthorizationCode, codeVerifier, authorizationCode,
                                  idpId, idpUserId, &unreachable)) {
        qWarning() << "코드 만료 ( 오랜시간 로그인 안함) ";
        return fail();
    }
    if (!api->RequestOAuthToken(idpId, idpUserId, user.PlayerID, authorizationCode, user.AuthServerAuthorizationCode,
                                codeVerifier, &unreachable)) {
        qWarning() << "토큰 발행 실패 ";
        return fail();
    }
    return true;
}

void D7XMainControlWg::SetLoginNotice(D7XLogInSelectorWg::Notice notice)
{
    if (m_loginWindow && m_loginWindow->Selector())
        m_loginWindow->Selector()->SetNotice(notice);
}

bool D7XMainControlWg::RefreshLoginToken()
{
    const auto user = Store()->GetAutoLoginInformation();
    if (!D7XPlatformApi::IsJwtExpired(user.AccessToken))
        return true;
    if (!D7XPlatformApi::GetInstance()->RefreshOAuthToken(user.IdpID, user.IdpUserID, user.PlayerID, user.RefreshToken,
                                                         user.AuthServerAuthorizationCode)) {
        qWarning().noquote() << "[Logout] 토큰 갱신 실패:" << user.PlayerID;
        return false;
    }
    return true;
}

void D7XMainControlWg::DoLogout()
{
    D7XDownloadMgr::GetInstance()->stopManifestThread();
    D7XDownloadMgr::GetInstance()->stopGameThread();
    D7XL::D7XProcessTracker::GetInstance()->StopAllTracking();
    if (!RefreshLoginToken() && m_launcherWindow)
        m_launcherWindow->SendLauncherFail();
    Store()->m_isLogin = false;
    QTimer::singleShot(0, this, [this] { OnLoggedOut(); });
}

void D7XMainControlWg::OnLoggedOut()
{
    // The box shows the stored choice: off after a logout or a refused
    // sign-in, still on when the servers only could not be reached, so a
    // sign-in from this window stores what the player sees.
    if (m_loginWindow && m_loginWindow->Selector()) {
        if (QCheckBox* autoLogin = m_loginWindow->Selector()->AutoLoginCheckBox()) {
            const QSignalBlocker blocker(autoLogin);
            autoLogin->setChecked(Store()->GetAutoLoginInformation().AutoLogin);
        }
    }
    if (m_loginWindow)
        m_loginWindow->RefreshIdpPage();
    SetTrayState(1);
    sl_SystemTrayOpenMain();
}

void D7XMainControlWg::SetTrayState(int state)
{
    if (!m_tray || m_tray->TrayState() == state)
        return;
    m_tray->SetTrayState(state);
    m_tray->UpdateTrayIcon();
}

void D7XMainControlWg::sl_StatusLogin(bool _isSuccess)
{
    if (!_isSuccess) {
        auto user = Store()->GetAutoLoginInformation();
        user.AutoLogin = false;
        Store()->SetAutoLoginInformation(user, true);
        DoLogout();
        return;
    }
    Store()->m_isLogin = true;
    if (!RefreshLoginToken()) {
        DoLogout();
        return;
    }
    const auto user = Store()->GetAutoLoginInformation();
    if (!D7XPlatformApi::GetInstance()->RequestSetDevice(user.PlayerID, user.AccessToken,
                                                        user.AuthServerAuthorizationCode)) {
        DoLogout();
        return;
    }
    if (m_launcherWindow && m_launcherWindow->LauncherWg()) {
        // A page an outage left unloaded comes back now; once it loads it
        // asks for the sign-in state itself.
        m_launcherWindow->LauncherWg()->ReloadIfLoadFailed();
        m_launcherWindow->LauncherWg()->SendLauncherReady();
    }
    D7XLibraryMgr::GetInstance()->ScanAllDrives();
    D7XDownloadMgr::GetInstance()->startGameThread(D7XLibraryMgr::GetInstance()->GetPendingDownloads());
    QTimer::singleShot(0, this, [this] { OnLoginSucceeded(); });
}

void D7XMainControlWg::OnLoginSucceeded()
{
    SetLoginNotice(D7XLogInSelectorWg::Notice::None);
    SetTrayState(0);
    if (m_launcherWindow) {
        if (m_launcherWindow->LauncherWg())
            m_launcherWindow->LauncherWg()->FocusBrowser();
        if (m_launcherWindow->TitleBar())
            m_launcherWindow->TitleBar()->UpdateIdpIcon();
    }
    sl_SystemTrayOpenMain();
    D7XL::D7XProcessTracker::GetInstance()->TrackRunningApps({});
}

void D7XMainControlWg::sl_SystemTrayOpenMain()
{
    const bool signedIn = Store()->IsLoggedIn();
    const bool autoLogin = Store()->GetAutoLoginInformation().AutoLogin;
    // The automatic login's outcome decides the first window. Once it is
    // decided, a signed-out player always gets the login window: a failed
    // refresh leaves AutoLogin set for the next start, and the player must not
    // be left without any window (or with a tray Login that shows nothing).
    const bool awaitingAutoLogin = m_startupPending && autoLogin;
    if (m_loginWindow)
        m_loginWindow->SetShown(!signedIn && !awaitingAutoLogin);
    if (m_launcherWindow)
        m_launcherWindow->SetShown(signedIn);
    if (m_tray) {
        m_tray->LoginAction()->setVisible(!signedIn);
        m_tray->LogoutAction()->setVisible(signedIn);
    }
}

void D7XMainControlWg::sl_SystemTrayLogout()
{
    sl_SystemTrayOpenMain();
    if (Store()->IsLoggedIn() && m_launcherWindow && m_launcherWindow->LauncherWg())
        m_launcherWindow->LauncherWg()->SendLogoutOpen();
}

void D7XMainControlWg::sl_SystemBarExit()
{
    // Without a tray a hidden window could never come back: windows minimise
    // to the taskbar instead, and the login window, which has no exit of its
    // own, ends the launcher.
    if (!m_tray) {
        const bool fromLogin = sender() == m_loginWindow;
        if (fromLogin && m_loginWindow->isVisible() && !Store()->IsLoggedIn()) {
            // Nobody is signed in, so the page has nothing to save: the browsers
            // close at once.
            BeginShutdownAndQuit();
            return;
        }
        QWidget* window = fromLogin ? static_cast<QWidget*>(m_loginWindow) : m_launcherWindow;
        if (window && window->isVisible())
            window->showMinimized();
        return;
    }
    if (m_loginWindow && m_loginWindow->isVisible())
        m_loginWindow->hide();
    if (m_launcherWindow && m_launcherWindow->isVisible())
        m_launcherWindow->hide();
}

void D7XMainControlWg::sl_WebMsgLogout(bool _isSave)
{
    auto user = Store()->GetAutoLoginInformation();
    PlayerTokenMap tokens = Store()->GetJwtTokens();
    auto entry = tokens.find(user.PlayerID);
    if (entry != tokens.end()) {
        entry->isInitialized = true;
        entry->isSaved = _isSave;
        if (_isSave)
            entry->UtcMS = QString::number(QDateTime::currentMSecsSinceEpoch());
        Store()->SetJwtTokens(tokens);
    }
    user.AutoLogin = false;
    Store()->SetAutoLoginInformation(user, true);
    DoLogout();
}

void D7XMainControlWg::sl_WebMsgSwitchPlayerID(QString _switchPlayerID)
{
    D7XL::D7XProcessTracker::GetInstance()->StopAllTracking();
    if (!RefreshLoginToken()) {
        DoLogout();
        return;
    }
    Store()->m_isLogin = false;
    const PlayerTokenMap tokens = Store()->GetJwtTokens();
    const auto entry = tokens.constFind(_switchPlayerID);
    if (entry == tokens.constEnd())
        return;
    nsTagD7XLauncherCacheMgr::stTag_AutoLoginInformation user;
    user.ExclusiveAccessToken = entry->ExclusiveAccessToken;
    user.AuthServerAuthorizationCode = entry->AuthServerAuthorizationCode;
    user.IdpID = entry->IdpId;
    user.IdpUserID = entry->IdpUserID;
    user.PlayerID = entry.key();
    user.AccessToken = entry->AccessToken;
    user.RefreshToken = entry->RefreshToken;
    user.UtcMS = entry->UtcMS;
    user.AutoLogin = entry->isSaved;
    Store()->SetAutoLoginInformation(user, true);
    RunAutoLogin();
}
