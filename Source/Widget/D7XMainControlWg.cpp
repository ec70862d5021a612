// The controller's construction, its windows and tray, the translator, the
// uninstall-request endpoint, and its teardown.
#include "Source/Widget/D7XMainControlWg.h"

#include "Source/Constants/UninstallRegConstants.h"
#include "Source/D7XFileLog.h"
#include "Source/D7XIdValidation.h"
#include "Source/D7XPlatformApi.h"
#include "Source/D7XShutdownHandshake.h"
#include "Source/D7XUtils.h"
#include "Source/Manager/D7XDownloadMgr.h"
#include "Source/Manager/D7XLauncherCacheMgr.h"
#include "Source/Manager/D7XLibraryMgr.h"
#include "Source/Manager/D7XProcessTracker.h"
#include "Source/Manager/D7XUninstallMgr.h"
#include "Source/Widget/D7XLauncherWg.h"
#include "Source/Widget/D7XLogInSelectorWg.h"
#include "Source/Widget/D7XLogInWg.h"
#include "Source/Widget/D7XNotifySystemMgr.h"
#include "Source/Widget/D7XSystemTrayWg.h"
#include "Source/Widget/D7XUrlImageLoaderMgr.h"
#include "Source/Widget/D7XWrapperLauncherWg.h"
#include "Source/Widget/D7XWrapperLoginWg.h"
#include "Platform/CopyDataChannel.h"
#include "Platform/IPlatformUtils.h"
#include "Platform/LauncherEntryProgress.h"

#include <QAction>
#include <QApplication>
#include <QTimer>
#include <QTranslator>

namespace {

// The English catalogue doubles as the fallback: it is installed beneath any other language, and
// compared against the chosen file so English is never installed twice.
const QString kEnglishTranslationFile = QStringLiteral("app_en_US.qm");

// The app id an uninstall key names: "{id}" or a bare "id", the id passing the
// project's id check; empty for anything else.
QString AppIdOfUninstallKey(const QString& key)
{
    // Only a key that both starts with '{' and ends with '}' loses its braces, so "{abc}" is
    // checked as "abc", while "{abc" or "abc}" goes to the id check as it stands.
    QString id = key;
    if (id.startsWith(QLatin1Char('{')) && id.endsWith(QLatin1Char('}')) && id.size() >= 2)
        id = id.mid(1, id.size() - 2);
    return D7XIdValidation::IsValidId(id) ? id : QString();
}

} // namespace

D7XMainControlWg::D7XMainControlWg() : QWidget(nullptr)
{
    D7XFileLog::GetInstance()->WriteEvent("Main Control Start : 드레빅스 런처");
    D7XFileLog::GetInstance()->WriteConsole("드레빅스 런처 콘솔 출력 전용 로그");

    // Windows here only ever hide or minimise; the exit handshake alone ends
    // the event loop, never the last window going away.
    QApplication::setQuitOnLastWindowClosed(false);

    // The handshake gets its steps as callbacks: one tells the open launcher page about the exit,
    // and two close the launcher and login browsers. The other three are left empty. The windows
    // do not exist yet at this point, so each close step checks for its window and widget, and
    // returns false when there is nothing to close.
    m_shutdown = new D7XShutdownHandshake(
        {[this] { SendExitOpen(); },
         [this] {
             if (!m_launcherWindow || !m_launcherWindow->LauncherWg())
                 return false;
             m_launcherWindow->LauncherWg()->RequestCloseBrowser();
             return true;
         },
         [this] {
             if (!m_loginWindow || !m_loginWindow->LogInWg())
                 return false;
             m_loginWindow->LogInWg()->RequestCloseBrowser();
             return true;
         },
         {}, {}, {}},
        this);

    // Init must come before RequestIdpPage, which uses m_loginWindow without a null check, and
    // before the connections that the later steps rely on.
    Init();

    // The uninstall manager singleton is created here so that it exists before the endpoint below
    // can pass any request on; the destructor stops its worker thread before destroying it.
    D7XUninstallMgr::GetInstance();
    OpenMessageWindow();

    // The installed-library scan runs synchronously during construction, before the first sign-in
    // is attempted.
    D7XLibraryMgr::GetInstance()->ScanAllDrives();
    D7XLibraryMgr::GetInstance()->FindNewCachedManifest(std::string());

    // Every start begins with start-at-login off; the page turns it on again
    // through the general settings when the player wants it.
    D7XLauncherCacheMgr* store = D7XLauncherCacheMgr::GetInstance();
    // The stored start-at-login setting is forced off and saved; the deferred SyncRunOnStartup
    // then applies that off state to the system once the event loop runs.
    auto setup = store->GetGeneralSetup();
    setup.RunOnStartup = false;
    store->SetGeneralSetup(setup);
    QTimer::singleShot(0, this, [this] { SyncRunOnStartup(); });

    // Created up front; the destructor deliberately leaves this loader alive.
    D7XUrlImageLoaderMgr::GetInstance();

    RequestIdpPage();
    LoadTranslator();

    // Deferred to the event loop so the sign-in starts only after the constructor has returned and
    // every connection is in place.
    QTimer::singleShot(0, this, [this] { StartupLogin(); });

    // The notification manager outlives this connection, so the destructor disconnects it before
    // deleting the manager.
    connect(D7XNotifySystemMgr::GetInstance(), &D7XNotifySystemMgr::sig_ClickedNotifyPopup, this,
            &D7XMainControlWg::sl_ClickedNotifySystemPopup);
}

// Runs at start-up and on every retry after an outage. Only the result of the provider-list
// request decides whether the platform counts as reachable; the two requests before it are not
// checked.
void D7XMainControlWg::RequestIdpPage()
{
    // All three: a launcher that started offline has not registered yet.
    const D7XPlatformApi* api = D7XPlatformApi::GetInstance();
    api->RequestMetadataInitInteraction();
    api->RequestProvisionIntegration();
    // Only the Unreachable result counts as an outage; any other result of the list request is
    // treated as the platform answering.
    const bool unreachable = api->RequestIdpList() == D7XPlatformApi::IdpListResult::Unreachable;
    if (unreachable)
        D7XLOG("[Login] The platform could not be reached for its sign-in providers");
    // The login window gets the outage flag so its provider page can reflect whether the list
    // arrived.
    m_loginWindow->RefreshIdpPage(unreachable);
    // The servers answer again: a launcher page the outage left unloaded
    // comes back now rather than at its next try.
    if (!unreachable && m_launcherWindow && m_launcherWindow->LauncherWg())
        m_launcherWindow->LauncherWg()->ReloadIfLoadFailed();
}

// Reached through the queued retry signal. Once the providers are reloaded, one of three things
// follows: nothing if a player is already signed in, a new automatic sign-in if that setting is
// on, otherwise the notice is cleared.
void D7XMainControlWg::RetryAfterOutage()
{
    RequestIdpPage();
    if (Store()->IsLoggedIn())
        return;
    if (Store()->GetAutoLoginInformation().AutoLogin) {
        RunAutoLogin();
        return;
    }
    // The player turned automatic sign-in off meanwhile: a note about the
    // last automatic attempt would describe nothing they asked for.
    SetLoginNotice(D7XLogInSelectorWg::Notice::None);
}

void D7XMainControlWg::SyncRunOnStartup()
{
    // The flag is applied as stored and both it and the result are logged as 0/1, so a setting of
    // true that the system refused logs "enable:1 result:0".
    const bool enable = D7XLauncherCacheMgr::GetInstance()->GetGeneralSetup().RunOnStartup;
    const bool result = D7XUtils::SetRunOnStartup(enable);
    D7XLOG("[WinStartUp] Sync schedule task (enable:%d) result:%d", enable ? 1 : 0, result ? 1 : 0);
}

void D7XMainControlWg::Init()
{
    // Without a notification area the launcher runs without its tray: closing a
    // window then minimises it to the taskbar instead of hiding it.
    if (D7XSystemTrayWg::IsTrayAvailable()) {
        // Tray actions start in the signed-out state: Login is shown and Logout is hidden.
        m_tray = new D7XSystemTrayWg(this);
        m_tray->Init();
        SetTrayState(1);
        m_tray->LoginAction()->setVisible(true);
        m_tray->LogoutAction()->setVisible(false);
    } else {
        D7XLOG("[Tray] No notification area: the launcher runs without a tray icon");
    }

    // Both windows are created without a parent, so the destructor deletes them itself; they start
    // hidden.
    m_launcherWindow = new D7XWrapperLauncherWg();
    m_loginWindow = new D7XWrapperLoginWg();
    m_launcherWindow->hide();
    m_loginWindow->hide();

    // The connections need the tray and both windows, so they are made only after all three exist.
    ConnectWindows();
}

void D7XMainControlWg::ConnectWindows()
{
    if (m_tray) {
        // Open and Login from the tray both lead to the same slot that shows the main window.
        connect(m_tray, &D7XSystemTrayWg::sig_TrayActionOpen, this, &D7XMainControlWg::sl_SystemTrayOpenMain);
        connect(m_tray, &D7XSystemTrayWg::sig_TrayActionLogin, this, &D7XMainControlWg::sl_SystemTrayOpenMain);
        connect(m_tray, &D7XSystemTrayWg::sig_TrayActionLogout, this, &D7XMainControlWg::sl_SystemTrayLogout);
        connect(m_tray, &D7XSystemTrayWg::sig_TrayActionExit, this, &D7XMainControlWg::sl_SystemTurnOff);
    }
    D7XWrapperLoginWg* login = m_loginWindow;
    D7XWrapperLauncherWg* launcher = m_launcherWindow;
    // The exit button of either window ends in the same slot.
    connect(login, &D7XWrapperLoginWg::sig_WrapperLoginExit, this, &D7XMainControlWg::sl_SystemBarExit);
    connect(launcher, &D7XWrapperLauncherWg::sig_WrapperLauncherExit, this, &D7XMainControlWg::sl_SystemBarExit);
    connect(login, &D7XWrapperLoginWg::sig_StatusLogin, this, &D7XMainControlWg::sl_StatusLogin);
    // Queued: the retry rebuilds the page that holds the button pressed.
    connect(login, &D7XWrapperLoginWg::sig_RetryIdpList, this, &D7XMainControlWg::RetryAfterOutage,
            Qt::QueuedConnection);
    // MessageWndProc emits this signal instead of calling the slot directly; the destructor
    // disconnects it before the endpoint is closed.
    connect(this, &D7XMainControlWg::sig_UninstallRequest, this, &D7XMainControlWg::sl_UninstallRequest);
    // Page requests: queued, so the page has its reply before the work it asked
    // for runs (that work may block on the platform or notify the page).
    const auto pageRequest = [this, launcher](auto windowSignal, auto slot) {
        connect(launcher, windowSignal, this, slot, Qt::QueuedConnection);
    };
    pageRequest(&D7XWrapperLauncherWg::sig_WebMsgLogout, &D7XMainControlWg::sl_WebMsgLogout);
    pageRequest(&D7XWrapperLauncherWg::sig_WebMsgSwitchPlayerID, &D7XMainControlWg::sl_WebMsgSwitchPlayerID);
    pageRequest(&D7XWrapperLauncherWg::sig_WebMsgOpenURL, &D7XMainControlWg::sl_WebMsgOpenURL);
    pageRequest(&D7XWrapperLauncherWg::sig_WebMsgDownloadMgrStart, &D7XMainControlWg::sl_WebMsgDownloadMgrStart);
    pageRequest(&D7XWrapperLauncherWg::sig_WebMsgDownloadMgrStop, &D7XMainControlWg::sl_WebMsgDownloadMgrStop);
    pageRequest(&D7XWrapperLauncherWg::sig_WebMsgDownloadMgrDelete, &D7XMainControlWg::sl_WebMsgDownloadMgrDelete);
    pageRequest(&D7XWrapperLauncherWg::sig_WebMsgGetBanner, &D7XMainControlWg::sl_WebMsgGetBanner);
    pageRequest(&D7XWrapperLauncherWg::sig_WebMsgSetGeneralSettings, &D7XMainControlWg::sl_WebMsgSetGeneralSettings);
    pageRequest(&D7XWrapperLauncherWg::sig_WebMsgGetUrlCommunityStore,
                &D7XMainControlWg::sl_WebMsgGetUrlCommunityStore);
    pageRequest(&D7XWrapperLauncherWg::sig_WebMsgGetNotice, &D7XMainControlWg::sl_WebMsgGetNotice);
    pageRequest(&D7XWrapperLauncherWg::sig_WebMsgGetSNS, &D7XMainControlWg::sl_WebMsgGetSNS);
    pageRequest(&D7XWrapperLauncherWg::sig_WebMsgUrlSSO, &D7XMainControlWg::sl_WebMsgUrlSSO);
    pageRequest(&D7XWrapperLauncherWg::sig_WebMsgPlayGame, &D7XMainControlWg::sl_WebMsgPlayGame);
    pageRequest(&D7XWrapperLauncherWg::sig_WebMsgUninstallMgrStart, &D7XMainControlWg::sl_WebMsgUninstallMgrStart);
    pageRequest(&D7XWrapperLauncherWg::sig_WebMsgSystemAlarm, &D7XMainControlWg::sl_WebMsgSystemAlarm);
    pageRequest(&D7XWrapperLauncherWg::sig_WebMsgGetMaintenance, &D7XMainControlWg::sl_WebMsgMaintenance);
    pageRequest(&D7XWrapperLauncherWg::sig_WebMsgLauncherUpdate, &D7XMainControlWg::sl_WebMsgLauncherUpdate);
    pageRequest(&D7XWrapperLauncherWg::sig_WebMsgPreRegistration, &D7XMainControlWg::sl_WebMsgPreRegistration);
    pageRequest(&D7XWrapperLauncherWg::sig_WebNetworkPanding, &D7XMainControlWg::sl_WebNetworkPanding);
    pageRequest(&D7XWrapperLauncherWg::sig_ExitReady, &D7XMainControlWg::sl_ExitReady);
    // These launcher signals keep the default connection type, unlike the page requests above.
    connect(launcher, &D7XWrapperLauncherWg::sig_Exit, this, &D7XMainControlWg::sl_SystemTurnOff);
    connect(launcher, &D7XWrapperLauncherWg::sig_CefLoadError, this, &D7XMainControlWg::sl_CefLoadError);
    connect(launcher, &D7XWrapperLauncherWg::sig_DownloadProgress, this, &D7XMainControlWg::OnDownloadProgress);
    connect(launcher, &D7XWrapperLauncherWg::sig_BrowserClosed, this, &D7XMainControlWg::sl_LauncherBrowserClosed);
    connect(login, &D7XWrapperLoginWg::sig_BrowserClosed, this, &D7XMainControlWg::sl_LoginBrowserClosed);
}

void D7XMainControlWg::LoadTranslator()
{
    // Both members are reset through pointers to them, so calling this again replaces the
    // installed translators rather than stacking new ones on the old.
    for (QTranslator** installed : {&m_translator, &m_fallbackTranslator}) {
        if (!*installed)
            continue;
        QCoreApplication::removeTranslator(*installed);
        delete *installed;
        *installed = nullptr;
    }

    const QString language = D7XLauncherCacheMgr::GetInstance()->GetGeneralSetup().AppLanguage;
    const QString file = D7XUtils::TranslationFileForLanguage(language);
    // Qt searches translators in reverse order of installation, so English goes in first and the
    // chosen language second: the chosen catalogue answers first and English fills its gaps.
    if (file != kEnglishTranslationFile) {
        auto* english = new QTranslator(this);
        if (english->load(D7XUtils::GetTranslationsPath() + kEnglishTranslationFile)) {
            QCoreApplication::installTranslator(english);
            m_fallbackTranslator = english;
        } else {
            // A catalogue that fails to load is deleted, and its member stays null.
            delete english;
        }
    }
    auto* translator = new QTranslator(this);
    // When the chosen file is the English one, only this translator is installed.
    if (translator->load(D7XUtils::GetTranslationsPath() + file)) {
        QCoreApplication::installTranslator(translator);
        m_translator = translator;
    } else {
        delete translator;
    }
}

// --- The uninstall-request endpoint -------------------------------------------

void D7XMainControlWg::OpenMessageWindow()
{
    // The endpoint is owned by this controller; every payload it accepts goes to MessageWndProc,
    // and refusals are only logged.
    m_messageWindow = new D7XPlatform::CopyDataEndpoint(QString::fromLatin1(kMessageWindowClass), this);
    m_messageWindow->SetHandler(
        [this](quint64 dwData, const QByteArray& payload) { return MessageWndProc(dwData, payload); });
    connect(m_messageWindow, &D7XPlatform::CopyDataEndpoint::sig_Refused, this, [](const QString& reason) {
        D7XLOG("[Uninstall] A request was refused: %s", qUtf8Printable(reason));
    });
    // Without the endpoint the game uninstaller removes the game on its own.
    if (!m_messageWindow->Listen())
        D7XLOG("[Uninstall] The uninstall-request endpoint %s is not listening", kMessageWindowClass);
}

bool D7XMainControlWg::IsMessageWindowListening() const
{
    // False both when the endpoint was never created and when it failed to listen.
    return m_messageWindow && m_messageWindow->IsListening();
}

// Returns 1 only when a request is passed on and 0 for anything ignored. The tag must match
// kUninstallRequestData, the UTF-16 payload must decode to a non-empty key, the key must name a
// valid app id, and a player must be signed in.
qint64 D7XMainControlWg::MessageWndProc(quint64 dwData, const QByteArray& payload)
{
    if (dwData != kUninstallRequestData)
        return 0;
    const QString key = D7XPlatform::FromUtf16Payload(payload);
    if (key.isEmpty())
        return 0;
    // The key comes from another program: it names a registry key and a game,
    // so it has to be an id before anything looks at it.
    if (AppIdOfUninstallKey(key).isEmpty()) {
        D7XLOG("[Uninstall] Refused an uninstall request for a key that is not an app id: %s", qUtf8Printable(key));
        return 0;
    }
    if (!D7XLauncherCacheMgr::GetInstance()->IsLoggedIn())
        return 0;
    // The registry path uses the key exactly as received, braces included. When the value is
    // missing, an empty id is passed on.
    const auto gpgId = D7XUtils::ReadRegistryString(
        HKEY_LOCAL_MACHINE, UninstallRegConstants::UninstallPath + key.toStdWString(), UninstallRegConstants::ValueGpgId);
    emit sig_UninstallRequest(key, gpgId ? QString::fromStdWString(*gpgId) : QString());
    return 1;
}

void D7XMainControlWg::sl_UninstallRequest(QString _gameAppID, QString _gpgID)
{
    // The id read from the registry is not used here.
    Q_UNUSED(_gpgID);
    if (_gameAppID.isEmpty())
        return;
    // The braced key from the uninstaller becomes a bare id, for example "{abc}" becomes "abc",
    // before the main window is raised and the page is asked.
    const QString appId = D7XIdValidation::StripBraces(_gameAppID);
    sl_SystemTrayOpenMain();
    const bool running = D7XL::D7XProcessTracker::GetInstance()->IsRunning(appId.toStdString(), true);
    if (m_launcherWindow && m_launcherWindow->LauncherWg())
        m_launcherWindow->LauncherWg()->SendUninstallRequestOpen(appId, running);
}

// Reached through a queued page request. The page sends a bare id, which is checked and then
// wrapped in braces for the uninstall manager, so "abc" becomes "{abc}"; any download of that game
// is removed first.
void D7XMainControlWg::sl_WebMsgUninstallMgrStart(int gameIndex, QString _gameAppID)
{
    Q_UNUSED(gameIndex);
    if (_gameAppID.isEmpty())
        return;
    if (!D7XIdValidation::IsValidId(_gameAppID)) {
        D7XLOG("[Uninstall] Refused an uninstall of a game id that is not valid: %s", qUtf8Printable(_gameAppID));
        return;
    }
    D7XDownloadMgr::GetInstance()->removeDownload(_gameAppID.toStdString());
    D7XUninstallMgr::GetInstance()->requestUninstall(QLatin1Char('{') + _gameAppID + QLatin1Char('}'));
}

// --- Teardown -------------------------------------------------------------------

D7XMainControlWg::~D7XMainControlWg()
{
    // Both connections are cut first, so nothing delivered during teardown can reach slots of a
    // half-destroyed controller.
    disconnect(D7XNotifySystemMgr::GetInstance(), &D7XNotifySystemMgr::sig_ClickedNotifyPopup, this,
               &D7XMainControlWg::sl_ClickedNotifySystemPopup);
    disconnect(this, &D7XMainControlWg::sig_UninstallRequest, this, &D7XMainControlWg::sl_UninstallRequest);

    // The worker thread stops before the singleton it belongs to is destroyed.
    D7XUninstallMgr::GetInstance()->stopWorkerThread();
    D7XUninstallMgr::DestroyInstance();

    // The endpoint is closed before the uninstall manager is gone and the windows are deleted, so
    // no new request arrives in the middle of teardown.
    if (m_messageWindow) {
        m_messageWindow->Close();
        delete m_messageWindow;
        m_messageWindow = nullptr;
    }

    m_taskbar.reset();
    // The image loader is a process-wide object that lives to the end.
    delete D7XNotifySystemMgr::GetInstance();

    if (m_tray) {
        // Each parentless window and the tray are disconnected from this controller before
        // deletion, so nothing they emit while being destroyed reaches it.
        m_tray->disconnect(this);
        delete m_tray;
        m_tray = nullptr;
    }
    if (m_loginWindow) {
        m_loginWindow->disconnect(this);
        delete m_loginWindow;
        m_loginWindow = nullptr;
    }
    if (m_launcherWindow) {
        m_launcherWindow->disconnect(this);
        delete m_launcherWindow;
        m_launcherWindow = nullptr;
    }

    // The remaining singletons go only after the windows wired to them. The process monitor, when
    // a platform instance exists, is stopped before the tracker is destroyed.
    D7XLauncherCacheMgr::DestroyInstance();
    D7XLibraryMgr::DestroyInstance();
    if (D7XL::IPlatformUtils* platform = D7XL::IPlatformUtils::GetInstance())
        platform->StopProcessMonitor();
    D7XL::D7XProcessTracker::DestroyInstance();
}
