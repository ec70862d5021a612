#include "Source/Widget/D7XLauncherWg.h"

#include "Source/CEF/D7XCefBrowserHosting.h"
#include "Source/D7XAppDownloader.h"
#include "Source/D7XFileLog.h"
#include "Source/D7XGameDisplayName.h"
#include "Source/D7XIdValidation.h"
#include "Source/D7XRetryBackoff.h"
#include "Source/D7XServerEndpoints.h"
#include "Source/Manager/D7XDownloadMgr.h"
#include "Source/Manager/D7XLauncherCacheMgr.h"
#include "Source/Manager/D7XLibraryMgr.h"
#include "Source/Manager/D7XProcessTracker.h"
#include "Source/Widget/D7XNotifySystemMgr.h"

#include <QHBoxLayout>
#include <QMetaObject>
#include <QPainter>
#include <QThread>
#include <QTimer>
#include <QUrl>

namespace {

constexpr int kProgressTickMs = 500;

// Reloads of a launcher page that did not load: soon after the first failure,
// then ever later, at most one a half-minute during a long outage.
constexpr int kPageRetryFirstMs = 2000;
constexpr int kPageRetryMaxMs = 30000;

// A page that loaded and has not said WEB_READY this long after will not: the
// launcher page says it as soon as its script runs. Generous, so that a slow
// machine never reloads a page that works.
int g_pageReadyBoundMs = 30000;

// The test notification's values; only the message is fixed.
constexpr int kTestNotifyGameIndex = 1731;
const QString kTestNotifyAppId = QStringLiteral("test-notify");
const QString kTestNotifyImage = QStringLiteral("https://cdn.drevix.localhost/test/notify.png");
const QString kTestNotifyTitle = QStringLiteral("Drevix");
const QString kTestNotifyMessage = QStringLiteral("다운로드 완료! 게임에 접속하세요333.");
constexpr int kTestNotifyDurationMs = 1000000;

} // namespace

D7XLauncherWg::D7XLauncherWg(QWidget* parent) : QWidget(parent)
{
    if (objectName().isEmpty())
        setObjectName(QStringLiteral("D7XLauncherWg"));
    resize(129, 70);
    setWindowTitle(tr("D7XLauncher"));
    QMetaObject::connectSlotsByName(this);
    BuildUI();
}

D7XLauncherWg::~D7XLauncherWg()
{
    delete m_layout;
    m_layout = nullptr;
    disconnect(m_uninstallEventConnection);
    disconnect(m_uninstallSuccessConnection);
    // The download manager outlives this widget only at process end; its
    // callbacks must not reach a widget that is gone.
    if (auto* manager = D7XDownloadMgr::GetInstance()) {
        manager->m_callbackFuncManifest = nullptr;
        manager->m_callbackFuncGame = nullptr;
    }
    if (m_client)
        m_client->ClearCallbacks();
}

QString D7XLauncherWg::LauncherWebUrlForMode(const QString& launcherProductMode)
{
    return D7XServerEndpoints::Current()
        .LauncherWebUrl(ServerModeFromName(launcherProductMode, ServerMode::DEV))
        .toString();
}

QString D7XLauncherWg::GetLauncherWebUrl()
{
    return LauncherWebUrlForMode(D7XLauncherCacheMgr::GetInstance()->GetLauncherInformation().LauncherProductMode);
}

void D7XLauncherWg::BuildUI()
{
    {
        std::lock_guard<std::mutex> lock(m_autoStartMutex);
        m_autoStartList.clear();
    }
    {
        std::lock_guard<std::mutex> lock(m_downloadInfoMutex);
        m_downloadInfo = {};
    }
    {
        std::lock_guard<std::mutex> lock(m_uninstallMutex);
        m_uninstallAppId.clear();
        m_uninstallTotalBytes = m_uninstallProcessedBytes = m_uninstallRemainingBytes = 0;
        m_uninstallPercent = 0.0;
    }

    // Only the launcher's own pages may query this browser or receive its
    // notifications: the configured page of every mode, nothing else.
    D7XCefPagePolicy policy = D7XCefPagePolicy::ProcessDefault();
    policy.SetLauncherOrigins(D7XServerEndpoints::Current().AllLauncherWebUrls());

    m_pageRetry = new D7XRetryBackoff(kPageRetryFirstMs, kPageRetryMaxMs, [this] { RetryPageLoad(); }, this);
    m_pageReadyTimer = new QTimer(this);
    m_pageReadyTimer->setSingleShot(true);
    connect(m_pageReadyTimer, &QTimer::timeout, this, &D7XLauncherWg::OnPageReadyOverdue);

    CefBrowserSettings settings;
    settings.windowless_frame_rate = 60;
    settings.background_color = 0xFF121212;
    D7XCefBrowserHosting::Embedded embedded = D7XCefBrowserHosting::Embed(
        this, GetLauncherWebUrl().toStdString(), settings, [this, &policy](D7XCefClient& client) {
            client.SetPagePolicy(policy);
            client.SetOnAfterCreatedCallback(
                [this](CefWindowHandle owner, CefRefPtr<CefBrowser> browser) { OnAfterCreated(owner, browser); });
            client.SetOnQueryCallback([this](CefWindowHandle owner, const std::string& request,
                                             std::string& response) { return OnQuery(owner, request, response); });
            client.SetOnBeforeCloseCallback(
                [this](CefWindowHandle owner, CefRefPtr<CefBrowser> browser) { OnBeforeClose(owner, browser); });
            client.m_fnLoadError = [this](CefWindowHandle owner, int errorCode, const std::string& errorText,
                                          const std::string& failedUrl) {
                OnLoadError(owner, errorCode, errorText, failedUrl);
            };
            client.m_fnLoadEnd = [this](CefWindowHandle, const std::string&, int) {
                PostToGui([this] { OnPageLoaded(); });
            };
        });
    m_layout = qobject_cast<QHBoxLayout*>(layout());
    m_browserWidget = embedded.browserWidget;
    m_client = embedded.client;
    m_ownerHandle = embedded.ownerHandle;
    if (!embedded.requested)
        D7XLOG("The launcher page's browser could not be created");

    D7XDownloadMgr* manager = D7XDownloadMgr::GetInstance();
    manager->m_callbackFuncManifest = [this](void* info) { callbackFuncManifest(info); };
    manager->m_callbackFuncGame = [this](void* info) { callbackFuncGame(info); };

    m_progressTimer = new QTimer(this);
    m_progressTimer->setInterval(kProgressTickMs);
    connect(m_progressTimer, &QTimer::timeout, this, &D7XLauncherWg::OnProgressTick);
    m_progressTimer->start();

    // The hosting recipe tied the browser widget's resize signal to
    // sl_BrowserResize already.

    qRegisterMetaType<nsTagD7XUninstallMgr::UninstallEvent>("nsTagD7XUninstallMgr::UninstallEvent");
    D7XUninstallMgr* uninstaller = D7XUninstallMgr::GetInstance();
    m_uninstallEventConnection =
        connect(uninstaller, &D7XUninstallMgr::sig_UninstallEvent, this, &D7XLauncherWg::sl_UninstallEvent);
    m_uninstallSuccessConnection =
        connect(uninstaller, &D7XUninstallMgr::sig_UninstallSuccess, this, &D7XLauncherWg::sl_UninstallSuccess);
}

void D7XLauncherWg::PostToGui(std::function<void()> job)
{
    QMetaObject::invokeMethod(this, std::move(job), Qt::QueuedConnection);
}

// --- Browser callbacks --------------------------------------------------------

void D7XLauncherWg::OnAfterCreated(CefWindowHandle, CefRefPtr<CefBrowser>)
{
    D7XCefBrowserHosting::FitBrowser(m_client, m_ownerHandle);
}

void D7XLauncherWg::OnBeforeClose(CefWindowHandle, CefRefPtr<CefBrowser>)
{
    if (!m_closing) {
        // The browser went by itself: its widget goes with it.
        QMetaObject::invokeMethod(
            this,
            [this] {
                if (m_browserWidget) {
                    disconnect(m_browserWidget, SIGNAL(sig_BrowserResize(WId, int, int)), this,
                               SLOT(sl_BrowserResize(WId, int, int)));
                    m_browserWidget->deleteLater();
                    m_browserWidget = nullptr;
                }
            },
            Qt::QueuedConnection);
    }
    emit sig_BrowserClosed();
}

void D7XLauncherWg::OnLoadError(CefWindowHandle, int errorCode, const std::string& errorText,
                                const std::string& failedUrl)
{
    const QString text = QString::fromStdString(errorText);
    const QString url = QString::fromStdString(failedUrl);
    emit sig_CefLoadError(errorCode, text, url);
    if (errorCode == ERR_ABORTED)
        PostToGui([this, errorCode, text, url] { OnPageLoadAborted(errorCode, text, url); });
    else
        PostToGui([this, errorCode, text, url] { OnPageLoadFailed(errorCode, text, url); });
}

void D7XLauncherWg::OnPageLoadAborted(int errorCode, const QString& errorText, const QString& failedUrl)
{
    // The engine gives up a load whose answer is no document to show: a page
    // cut short, or anything else that is not a page, which it takes for a
    // file and drops. Before the page is ready nothing shows in its place, or
    // only what showed before (nothing, an error page), so that is a failure
    // like any other. Once it is, the page still shows and works: what was
    // given up was a link the page followed.
    if (m_pageReady)
        return;
    OnPageLoadFailed(errorCode, errorText, failedUrl);
}

void D7XLauncherWg::OnPageLoadFailed(int errorCode, const QString& errorText, const QString& failedUrl)
{
    // A link of a scheme no browser opens is not the page going missing.
    const QString scheme = QUrl(failedUrl).scheme();
    if (scheme != QLatin1String("https") && scheme != QLatin1String("http"))
        return;
    MarkPageFailed(QStringLiteral("%1 %2").arg(errorCode).arg(errorText));
}

void D7XLauncherWg::OnPageLoaded()
{
    // A document loaded; the page counts as back once it says it is ready,
    // which it may have done already while the rest of the document loaded.
    if (!m_pageReady && !m_closing)
        m_pageReadyTimer->start(g_pageReadyBoundMs);
}

void D7XLauncherWg::OnPageReady()
{
    // A page asked for again since it said so must say it again.
    if (!m_pageReady)
        return;
    m_pageReadyTimer->stop();
    if (m_pageLoad != PageLoad::Fine)
        D7XLOG("[LauncherPage] The launcher page loaded again");
    m_pageLoad = PageLoad::Fine;
    m_pageRetry->Reset();
}

void D7XLauncherWg::OnPageReadyOverdue()
{
    if (m_pageReady || m_closing)
        return;
    MarkPageFailed(QStringLiteral("not ready %1 ms after it loaded").arg(g_pageReadyBoundMs));
}

void D7XLauncherWg::MarkPageFailed(const QString& reason)
{
    m_pageReadyTimer->stop();
    if (m_pageLoad == PageLoad::Fine)
        D7XLOG("[LauncherPage] The launcher page did not load (%s): it is loaded again until it does",
               qUtf8Printable(reason));
    m_pageLoad = PageLoad::Failed;
    if (!m_closing)
        m_pageRetry->Schedule();
}

int D7XLauncherWg::PageReadyBoundMs()
{
    return g_pageReadyBoundMs;
}

void D7XLauncherWg::SetPageReadyBoundMs(int boundMs)
{
    g_pageReadyBoundMs = boundMs;
}

void D7XLauncherWg::RetryPageLoad()
{
    if (m_closing)
        return;
    m_pageLoad = PageLoad::Retrying;
    ReloadLauncherPage();
}

void D7XLauncherWg::sl_BrowserResize(WId, int, int)
{
    D7XCefBrowserHosting::FitBrowser(m_client, m_ownerHandle);
}

// --- Operations of the shell ----------------------------------------------------

void D7XLauncherWg::RequestCloseBrowser()
{
    m_closing = true;
    if (m_pageRetry)
        m_pageRetry->Reset();
    if (m_pageReadyTimer)
        m_pageReadyTimer->stop();
    if (m_client && m_client->m_browser && m_client->m_browser->GetHost()) {
        m_client->m_browser->GetHost()->CloseBrowser(true);
        return;
    }
    D7XLOG("[Shutdown] 런처 브라우저 없음 - 이미 닫힌 것으로 간주");
    emit sig_BrowserClosed();
}

void D7XLauncherWg::FocusBrowser()
{
    if (m_client && m_client->m_browser && m_client->m_browser->GetHost())
        m_client->m_browser->GetHost()->SetFocus(true);
}

void D7XLauncherWg::ReloadLauncherPage()
{
    if (!m_client || !m_client->m_browser)
        return;
    // The page asked for now has yet to say it is ready.
    m_pageReady = false;
    m_pageReadyTimer->stop();
    m_client->m_browser->GetMainFrame()->LoadURL(GetLauncherWebUrl().toStdString());
}

void D7XLauncherWg::ReloadIfLoadFailed()
{
    // A reload already under way is not cut short by another.
    if (m_pageLoad != PageLoad::Failed)
        return;
    // Its outcome decides what comes next; the armed try would only repeat it.
    m_pageRetry->Reset();
    RetryPageLoad();
}

void D7XLauncherWg::TestAction(int code)
{
    if (code == 3) {
        D7XNotifySystemMgr::GetInstance()->ShowNotify(kTestNotifyGameIndex, kTestNotifyAppId, kTestNotifyImage,
                                                       kTestNotifyTitle, kTestNotifyMessage, kTestNotifyDurationMs);
        return;
    }
    if (m_client)
        m_client->ShowDevTools();
}

// --- Download progress ----------------------------------------------------------

nsTagD7XLauncherWg::stTag_DownloadInfo D7XLauncherWg::DownloadProgress() const
{
    std::lock_guard<std::mutex> lock(m_downloadInfoMutex);
    return m_downloadInfo;
}

nsTagD7XLauncherWg::stTag_DownloadInfo D7XLauncherWg::RefreshDownloadProgress()
{
    std::lock_guard<std::mutex> lock(m_downloadInfoMutex);
    if (const auto engine = D7XL::D7XAppDownloader::Singleton::GetInstance())
        engine->ProgressCounters().ExportTo(m_downloadInfo);
    return m_downloadInfo;
}

QStringList D7XLauncherWg::AutoStartList() const
{
    std::lock_guard<std::mutex> lock(m_autoStartMutex);
    return m_autoStartList;
}

void D7XLauncherWg::AddAutoStart(const QString& appId)
{
    std::lock_guard<std::mutex> lock(m_autoStartMutex);
    if (!m_autoStartList.contains(appId))
        m_autoStartList.append(appId);
}

D7XLauncherWg::UninstallStatus D7XLauncherWg::CurrentUninstallStatus() const
{
    std::lock_guard<std::mutex> lock(m_uninstallMutex);
    return {m_uninstallAppId, m_uninstallTotalBytes, m_uninstallProcessedBytes, m_uninstallRemainingBytes,
            m_uninstallPercent};
}

void D7XLauncherWg::OnProgressTick()
{
    D7XDownloadMgr* manager = D7XDownloadMgr::GetInstance();
    if (manager->isGameThreadRunning()) {
        const double percent = RefreshDownloadProgress().percent;
        const std::string currentId = manager->getCurrentUniqueID();
        QString name;
        for (const auto& record : manager->getGameQueue()) {
            if (record.uniqueID == currentId) {
                name = D7XGameDisplayName::Decode(record.displayName);
                break;
            }
        }
        if (name.isEmpty())
            name = QString::fromStdString(currentId);
        emit sig_DownloadProgress(true, static_cast<int>(percent), name, 0);
        m_progressActive = true;
        return;
    }
    if (m_progressActive) {
        emit sig_DownloadProgress(false, 0, QString(), 0);
        m_progressActive = false;
    }
}

// --- Uninstall status -----------------------------------------------------------

void D7XLauncherWg::sl_UninstallEvent(nsTagD7XUninstallMgr::UninstallEvent _ev)
{
    const QString appId = D7XIdValidation::StripBraces(_ev.gameKey);
    if (_ev.event == nsTagD7XUninstallMgr::UninstallEvent::FileDeleted) {
        std::lock_guard<std::mutex> lock(m_uninstallMutex);
        m_uninstallAppId = appId;
        m_uninstallTotalBytes = _ev.totalBytes;
        m_uninstallProcessedBytes = _ev.processedBytes;
        m_uninstallRemainingBytes = _ev.remainingBytes;
        m_uninstallPercent = _ev.percent;
        return;
    }
    if (_ev.event != nsTagD7XUninstallMgr::UninstallEvent::Finished)
        return;
    // Successful or not, the game no longer updates by itself: a half-removed
    // game must not be downloaded again behind the player's back.
    D7XLauncherCacheMgr* store = D7XLauncherCacheMgr::GetInstance();
    QStringList autoUpdate = store->GetAutoUpdateAppIds();
    autoUpdate.removeAll(appId);
    store->SetAutoUpdateAppIds(autoUpdate);
    D7XLibraryMgr::GetInstance()->ScanAllDrives();
    std::lock_guard<std::mutex> lock(m_uninstallMutex);
    m_uninstallAppId.clear();
    m_uninstallTotalBytes = m_uninstallProcessedBytes = m_uninstallRemainingBytes = 0;
    m_uninstallPercent = 0.0;
}

void D7XLauncherWg::sl_UninstallSuccess(QString _appID)
{
    PostToGui([this, _appID] { SendUninstallCompleted(_appID); });
}

void D7XLauncherWg::ScanRunningGames()
{
    D7XL::D7XProcessTracker::GetInstance()->TrackRunningApps({});
}

void D7XLauncherWg::paintEvent(QPaintEvent* event)
{
    QPainter painter(this);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform |
                           QPainter::LosslessImageRendering);
    QWidget::paintEvent(event);
}
