// The exit request and the browser-close handshake that ends the event loop.
#include "Source/Widget/D7XMainControlWg.h"

#include "Source/D7XPlatformApi.h"
#include "Source/D7XShutdownHandshake.h"
#include "Source/Manager/D7XLauncherCacheMgr.h"
#include "Source/Widget/D7XLauncherWg.h"
#include "Source/Widget/D7XWrapperLauncherWg.h"

void D7XMainControlWg::sl_SystemTurnOff()
{
    D7XLauncherCacheMgr* store = D7XLauncherCacheMgr::GetInstance();
    if (store->IsAgreementPending()) {
        // A player who leaves while the terms still wait for consent is signed
        // out at the platform: the sign-in never completed.
        if (RefreshLoginToken()) {
            if (store->IsLoggedIn()) {
                store->m_isLogin = false;
                D7XPlatformApi::GetInstance()->RequestSignOut({store->GetAutoLoginInformation().PlayerID});
            }
        } else {
            if (m_launcherWindow)
                m_launcherWindow->SendLauncherFail();
            store->m_isLogin = false;
        }
    }
    m_shutdown->RequestExit();
}

void D7XMainControlWg::SendExitOpen()
{
    if (m_launcherWindow && m_launcherWindow->LauncherWg())
        m_launcherWindow->LauncherWg()->SendTypeOnly(QStringLiteral("LAUNCHER_EXIT_OPEN"));
}

void D7XMainControlWg::sl_ExitReady()
{
    BeginShutdownAndQuit();
}

void D7XMainControlWg::BeginShutdownAndQuit()
{
    m_shutdown->Begin();
}

void D7XMainControlWg::sl_LauncherBrowserClosed()
{
    m_shutdown->OnLauncherBrowserClosed();
}

void D7XMainControlWg::sl_LoginBrowserClosed()
{
    m_shutdown->OnLoginBrowserClosed();
}
