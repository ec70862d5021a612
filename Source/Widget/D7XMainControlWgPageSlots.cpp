// The launcher page's requests for native work: downloads, pre-registration,
// content fetched from the platform, links and single sign-on in the player's
// browser, general settings, network trouble, notification popups, the
// launcher update, and download progress on the tray and the taskbar.
#include "Source/Widget/D7XMainControlWg.h"

#include "Source/Constants/D7XVersion.h"
#include "Source/Constants/DesktopConstants.h"
#include "Source/D7XFileLog.h"
#include "Source/D7XIdValidation.h"
#include "Source/D7XPlatformApi.h"
#include "Source/D7XSelfUpdateHandoff.h"
#include "Source/D7XSsoAutoPost.h"
#include "Source/D7XUtils.h"
#include "Source/D7XWebLink.h"
#include "Source/Manager/D7XDownloadMgr.h"
#include "Source/Manager/D7XDownloadQueueRules.h"
#include "Source/Manager/D7XLauncherCacheMgr.h"
#include "Source/Manager/D7XLibraryMgr.h"
#include "Source/Widget/D7XLauncherWg.h"
#include "Source/Widget/D7XNotifySystemMgr.h"
#include "Source/Widget/D7XPageValueRules.h"
#include "Source/Widget/D7XSystemTrayWg.h"
#include "Source/Widget/D7XUrlImageLoaderMgr.h"
#include "Source/Widget/D7XWrapperLauncherWg.h"
#include "Source/Widget/D7XWrapperLoginWg.h"
#include "Platform/DetachedProcess.h"
#include "Platform/ExternalUrl.h"
#include "Platform/LauncherEntryProgress.h"

#include <QCoreApplication>
#include <QFile>
#include <QGuiApplication>
#include <QTimer>

#include <algorithm>

namespace {

// Encodes the UTF-8 bytes of `text` as base64 and returns them as a Latin-1 string; for example,
// "é" (bytes C3 A9) becomes "w6k=". The banner, notice list and maintenance text reach the page in
// this form, while the SNS list and the community URLs go unencoded.
QString Base64Utf8(const QString& text)
{
    return QString::fromLatin1(text.toUtf8().toBase64());
}

// Reverses Base64Utf8 for text the page sends encoded: the Latin-1 characters are read as base64,
// and the decoded bytes are read as UTF-8. The system alarm's title and message arrive this way.
QString FromBase64Utf8(const QString& text)
{
    return QString::fromUtf8(QByteArray::fromBase64(text.toLatin1()));
}

} // namespace

// --- Downloads ------------------------------------------------------------------

void D7XMainControlWg::sl_WebMsgDownloadMgrStart(QString _displayName, int _manifestNumber, QString _manifestUrl,
                                                 QString _manifestHash, QString _installDrive, QString _cdnUrlRoot,
                                                 QString _imgUrl, QString _gameSize)
{
    // A request missing any of these four fields is dropped with no answer to the page. The
    // display name, image URL and game size may be empty.
    if (_manifestUrl.isEmpty() || _manifestHash.isEmpty() || _installDrive.isEmpty() || _cdnUrlRoot.isEmpty())
        return;
    // When the chosen drive lacks room for `_gameSize`, the page is told that the disk is full for
    // that drive, and nothing is queued.
    if (!D7XDownloadQueueRules::HasRoomOnDrive(D7XUtils::GetInstallableDrives(), _installDrive, _gameSize)) {
        D7XLOG("디스크 용량 부족");
        if (m_launcherWindow && m_launcherWindow->LauncherWg())
            m_launcherWindow->LauncherWg()->SendDiskFull(_installDrive);
        return;
    }
    D7XLOG("설치 가능");

    QStringList pieces = _manifestUrl.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    if (pieces.size() >= 3) {
        const QString appId = pieces.at(pieces.size() - 3);
        QStringList preRegistered = Store()->GetPreRegistrationAppIds();
        if (preRegistered.removeOne(appId))
            Store()->SetPreRegistrationAppIds(preRegistered);
    }
    D7XUrlImageLoaderMgr::GetInstance()->RequestImage(_imgUrl, [](const QPixmap&) {});
    D7XLibraryMgr::GetInstance()->ScanAllDrives();
    D7XDownloadMgr::GetInstance()->startManifestThread(_cdnUrlRoot.toStdString(), _displayName.toStdString(),
                                                       _manifestUrl.toStdString(), _installDrive.toStdString(),
                                                       _manifestNumber, _manifestHash.toStdString());
}

// Stops the running download, if any, and remembers its id. The queue is read after the stop. With
// fewer than two entries nothing restarts, so stopping a lone download leaves it stopped.
// Otherwise the thread restarts on the queue as RequeueBehindOthers arranges it, given the stopped
// id, or given no id when nothing was running.
void D7XMainControlWg::sl_WebMsgDownloadMgrStop()
{
    D7XDownloadMgr* downloads = D7XDownloadMgr::GetInstance();
    std::optional<std::string> stopped;
    if (downloads->isGameThreadRunning()) {
        stopped = downloads->getCurrentUniqueID();
        downloads->stopGameThread();
    }
    const auto queue = downloads->getGameQueue();
    if (queue.size() < 2)
        return;
    downloads->startGameThread(D7XDownloadQueueRules::RequeueBehindOthers(queue, stopped));
}

// The installed check ignores letter case. The auto-update list is pruned only for a game that is
// not installed, and removeAll drops every exact copy. The download is removed and the drives are
// rescanned in either case.
void D7XMainControlWg::sl_WebMsgDownloadMgrDelete(QString _gameAppID)
{
    const auto installed = D7XLibraryMgr::GetInstance()->GetInstalledGames();
    const bool isInstalled = std::any_of(installed.begin(), installed.end(), [&](const auto& record) {
        return QString::fromStdString(record.uniqueID).compare(_gameAppID, Qt::CaseInsensitive) == 0;
    });
    if (!isInstalled) {
        QStringList autoUpdate = Store()->GetAutoUpdateAppIds();
        if (autoUpdate.removeAll(_gameAppID) > 0)
            Store()->SetAutoUpdateAppIds(autoUpdate);
    }
    D7XDownloadMgr::GetInstance()->removeDownload(_gameAppID.toStdString());
    D7XLibraryMgr::GetInstance()->ScanAllDrives();
}

// Saving adds the id only if it is new, passes the page-value text check and the list is below
// kMaxListEntries. Unsaving removes the first exact match. The store is written only when the list
// changed.
void D7XMainControlWg::sl_WebMsgPreRegistration(int _gameIndex, QString _gameAppID, bool _isSave)
{
    Q_UNUSED(_gameIndex);
    QStringList list = Store()->GetPreRegistrationAppIds();
    if (_isSave) {
        if (list.contains(_gameAppID) || !D7XPageValueRules::AcceptText("SET_PRE_REGISTRATION AppID", _gameAppID))
            return;
        if (list.size() >= D7XPageValueRules::kMaxListEntries) {
            D7XLOG("[PageValue] refused SET_PRE_REGISTRATION AppID: the list is full");
            return;
        }
        list.append(_gameAppID);
    } else if (!list.removeOne(_gameAppID)) {
        return;
    }
    Store()->SetPreRegistrationAppIds(list);
}

// --- Content from the platform ----------------------------------------------------

void D7XMainControlWg::sl_WebMsgGetBanner(QString _gameAppID)
{
    // An empty id, or a failed platform request, leaves the page without any answer. The same
    // holds for each content request below.
    if (_gameAppID.isEmpty())
        return;
    QString banner;
    if (!D7XPlatformApi::GetInstance()->RequestPromotionBanner(_gameAppID, banner))
        return;
    if (m_launcherWindow && m_launcherWindow->LauncherWg())
        m_launcherWindow->LauncherWg()->SendPromotionBanner(Base64Utf8(banner));
}

void D7XMainControlWg::sl_WebMsgGetUrlCommunityStore(int _gameIndex)
{
    QString communityUrl, shopUrl;
    if (!D7XPlatformApi::GetInstance()->RequestCommunityUrlList(_gameIndex, communityUrl, shopUrl))
        return;
    if (m_launcherWindow && m_launcherWindow->LauncherWg())
        m_launcherWindow->LauncherWg()->SendCommunityStoreUrl(_gameIndex, communityUrl, shopUrl);
}

void D7XMainControlWg::sl_WebMsgGetNotice(int _gameIndex, int _boardIndex, QString _language, int _page, int _count,
                                          QString _type)
{
    QString list;
    if (!D7XPlatformApi::GetInstance()->RequestCommunityBoardList(_gameIndex, _boardIndex, _language, _page, _count,
                                                                   _type, list))
        return;
    if (m_launcherWindow && m_launcherWindow->LauncherWg())
        m_launcherWindow->LauncherWg()->SendCommunityNotice(_gameIndex, Base64Utf8(list));
}

void D7XMainControlWg::sl_WebMsgGetSNS(int _gameIndex, QString _language)
{
    QString list;
    if (!D7XPlatformApi::GetInstance()->RequestCommunitySnsList(_gameIndex, _language, list))
        return;
    if (m_launcherWindow && m_launcherWindow->LauncherWg())
        m_launcherWindow->LauncherWg()->SendCommunitySnsList(_gameIndex, list);
}

// The language is ignored, so every language gets the same maintenance text.
void D7XMainControlWg::sl_WebMsgMaintenance(int _gameIndex, QString _language)
{
    Q_UNUSED(_language); // the platform answers one text for every language
    QString maintenance;
    if (!D7XPlatformApi::GetInstance()->RequestMaintenance(_gameIndex, maintenance))
        return;
    if (m_launcherWindow && m_launcherWindow->LauncherWg())
        m_launcherWindow->LauncherWg()->SendProvisionMaintenance(_gameIndex, Base64Utf8(maintenance));
}

// --- The player's browser ---------------------------------------------------------

void D7XMainControlWg::sl_WebMsgOpenURL(QString _openURL)
{
    if (_openURL.isEmpty())
        return;
    // The page sends the address base64-encoded. An empty result means FromPageBase64 refused it.
    // A failed hand-off to the desktop is only logged.
    const QUrl url = D7XWebLink::FromPageBase64(_openURL);
    if (url.isEmpty()) {
        // A file: or custom-scheme address would run whatever it names.
        D7XLOG("[OpenURL] Refused to open an address that is not an http or https link");
        return;
    }
    if (!D7XPlatform::OpenExternalUrl(url))
        D7XLOG("[OpenURL] The address could not be handed to the desktop");
}

void D7XMainControlWg::sl_WebMsgUrlSSO(QString _gamePrefix, QString _redirectURL, QString _accessToken,
                                       QString _refreshToken, QString _originalUrl)
{
    // TargetUrl returns an empty URL for any target it refuses, and then the tokens go nowhere.
    const QUrl target = D7XSsoAutoPost::TargetUrl(_originalUrl, _gamePrefix);
    if (target.isEmpty()) {
        // The page posts the player's tokens: only ever to our community host.
        D7XLOG("[SSO] Refused a sign-on form for a target that is not https on the community host: %s",
               qUtf8Printable(_originalUrl));
        return;
    }
    QString error;
    // The sign-on form, carrying both tokens, is written to a local file. An empty path means the
    // write failed, and `error` says why.
    const QString path =
        D7XSsoAutoPost::WritePage(D7XSsoAutoPost::BuildPage(target, _accessToken, _refreshToken, _redirectURL), &error);
    if (path.isEmpty()) {
        D7XLOG("[SSO] The sign-on page could not be written: %s", qUtf8Printable(error));
        return;
    }
    // The browser is given the file, which is deleted two seconds later whether or not the
    // hand-off worked. A browser that has not read it by then gets nothing.
    D7XPlatform::OpenExternalUrl(QUrl::fromLocalFile(path));
    QTimer::singleShot(2000, [path] { QFile::remove(path); });
}

// --- Settings, network, popups ----------------------------------------------------

void D7XMainControlWg::sl_WebMsgSetGeneralSettings()
{
    // The slot carries no values: it applies the general setup as already held in the store, so
    // the page must store it before it signals. Reloading the translator lets a changed language
    // take effect.
    D7XUtils::SetRunOnStartup(Store()->GetGeneralSetup().RunOnStartup);
    LoadTranslator();
}

void D7XMainControlWg::sl_WebNetworkPanding()
{
    // No network-information backend is loaded, so the page's report is
    // trusted and the page is always reloaded.
    QTimer::singleShot(0, this, [this] {
        if (m_launcherWindow && m_launcherWindow->LauncherWg())
            m_launcherWindow->LauncherWg()->ReloadLauncherPage();
    });
}

void D7XMainControlWg::sl_WebMsgSystemAlarm(int _gameIndex, QString _gameAppID, QString _title, QString _msg,
                                            QString _imgUrl)
{
    // The values are captured by copy, so the popup shows after this slot returns. The title and
    // message are decoded from base64, while the image URL is used as sent.
    QTimer::singleShot(0, this, [=] {
        D7XNotifySystemMgr::GetInstance()->ShowNotify(_gameIndex, _gameAppID, _imgUrl, FromBase64Utf8(_title),
                                                      FromBase64Utf8(_msg), 3000);
    });
}

void D7XMainControlWg::sl_ClickedNotifySystemPopup(int _gameIdx, QString _gameAppID)
{
    // A click is ignored for game index 0, an empty id, or when nobody is signed in. Otherwise the
    // page is sent an "Open" for the game before the main window is shown.
    if (_gameIdx == 0 || _gameAppID.isEmpty() || !Store()->IsLoggedIn())
        return;
    QTimer::singleShot(0, this, [this, _gameAppID] {
        if (m_launcherWindow)
            m_launcherWindow->ForwardSchemeCommand(QStringLiteral("Open"), _gameAppID);
        sl_SystemTrayOpenMain();
    });
}

void D7XMainControlWg::sl_CefLoadError(int errorCode, QString errorMsg, QString failedUrl)
{
    Q_UNUSED(errorCode);
    Q_UNUSED(errorMsg);
    Q_UNUSED(failedUrl);
}

// --- The launcher update ----------------------------------------------------------

void D7XMainControlWg::sl_WebMsgLauncherUpdate(QString _appVersion, QString _cdnUrlRoot, QString _manifestUri,
                                               QString _manifestHash, QString _totalSize, bool _isForceUpdate,
                                               bool _isInReviewIP)
{
    D7XLOG("sl_WebMsgLauncherUpdate ::::: %s, %s, %s, %s, %s, %d, %d", qUtf8Printable(_appVersion),
           qUtf8Printable(_cdnUrlRoot), qUtf8Printable(_manifestUri), qUtf8Printable(_manifestHash),
           qUtf8Printable(_totalSize), _isForceUpdate ? 1 : 0, _isInReviewIP ? 1 : 0);
    // The updater's arguments are the launcher's directory and the current server mode's name.
    const QStringList arguments{QCoreApplication::applicationDirPath(),
                                ServerModeName(D7XPlatformApi::GetInstance()->launcherMode)};
    // Only an offered version newer than the running launcher goes further. Otherwise the request
    // ends here.
    if (!D7XUtils::IsNewerVersion(QString::fromLatin1(D7XVersion::LauncherVersion()), _appVersion))
        return;
    const QString program = D7XSelfUpdateHandoff::UpdaterProgramPath();
    if (!D7XPlatform::StartDetachedProcess(program, arguments, D7XUtils::GetUpdaterDirPath(),
                                           D7XPlatform::ChildStreams::Inherited)) {
        // Quitting now would leave the player with neither launcher nor updater.
        D7XLOG("[Updater] launch failed : %s", qUtf8Printable(program));
        return;
    }
    // The quit is queued, so this slot and the one that emitted it finish before the event loop is
    // told to stop.
    QTimer::singleShot(0, [] {
        D7XLOG("[Launcher Update] Force exit");
        QCoreApplication::quit();
    });
}

// --- Download progress --------------------------------------------------------------

void D7XMainControlWg::OnDownloadProgress(bool active, int percent, QString text, int state)
{
    // Tray state: 0 when inactive, 2 for state 1, and 1 otherwise. For example, an active download
    // in state 1 shows as tray state 2 and as Paused on the taskbar.
    if (m_tray)
        m_tray->SetDownloadProgress(active, percent, text, !active ? 0 : (state == 1 ? 2 : 1));
    UpdateTaskbarProgress(active, percent, state);
}

void D7XMainControlWg::UpdateTaskbarProgress(bool active, int percent, int state)
{
    // The flag is set before the attempt, so the entry is asked for only once. An endpoint that is
    // not available is discarded and never retried, which leaves `m_taskbar` null.
    if (!m_taskbarRequested) {
        m_taskbarRequested = true;
        // Falls back to the launcher's own desktop-file id when the application sets none.
        QString desktopId = QGuiApplication::desktopFileName();
        if (desktopId.isEmpty())
            desktopId = DesktopConstants::LauncherDesktopFileId;
        auto taskbar = std::make_unique<D7XPlatform::LauncherEntryProgress>(desktopId);
        if (taskbar->IsAvailable())
            m_taskbar = std::move(taskbar);
    }
    // The entry belongs to the program, not to one window; without a window
    // there is nothing on the taskbar to show it on.
    if (!m_taskbar || (!m_launcherWindow && !m_loginWindow))
        return;
    using State = D7XPlatform::LauncherEntryProgress::State;
    // An inactive download clears the taskbar progress.
    if (!active) {
        m_taskbar->SetProgressState(State::NoProgress);
        return;
    }
    // The percent is clamped to 0–100 out of 100: 130 shows as 100, and -5 shows as 0.
    m_taskbar->SetProgress(state == 1 ? State::Paused : State::Normal,
                           static_cast<quint64>(std::clamp(percent, 0, 100)), 100);
}
