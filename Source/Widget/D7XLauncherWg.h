#pragma once

#include "Source/CEF/D7XCefBrowserWg.h"
#include "Source/CEF/D7XCefClient.h"
#include "Source/D7XLauncherWgDownloadInfo.h"
#include "Source/Manager/D7XUninstallMgr.h"
#include "Source/ServerMode.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <atomic>
#include <functional>
#include <mutex>
#include <string>

class D7XRetryBackoff;
class QHBoxLayout;
class QJsonDocument;
class QPaintEvent;
class QTimer;

namespace nsTagD7XLauncherWg {

// The reply codes of the page protocol.
enum WebResultCode : int {
    SUCCESS = 0,
    LOGOUT_STATS = 10,
    UNKNOWN_REQUEST = 404,
};

// One page request as it arrived: its type and its "data" member (an object,
// an array, or undefined when absent).
struct stTag_WebMessage
{
    QString type;
    QJsonValue data;
};

// One reply; empty `form` means no reply text at all, so the browser client
// answers with its default success text.
struct stTag_WebResponse
{
    enum class Form { None, LoggedOut, Success, Data };
    Form form = Form::None;
    QJsonValue data;
};

} // namespace nsTagD7XLauncherWg

// The content of the launcher window: the launcher web page in an embedded
// browser, and the launcher's end of the page protocol. It answers the page's
// queries, sends it notifications, keeps the download progress and uninstall
// status the page polls and the shell shows, and receives the download
// manager's results and the uninstall manager's events.
//
// Threads: the page's queries arrive through the browser client; with the Qt
// WebEngine layer that is the GUI thread, but nothing here relies on it. The
// download manager's callbacks run on its worker threads and reach widgets only
// through calls queued on this widget; the uninstall manager's signals arrive
// queued. The signals below are emitted while the query is still open, on
// whichever thread it came: connect to them with a queued connection, never an
// automatic one, so the page has its reply before any slot the request causes
// runs. The launcher window relays them queued, and the controller takes the
// window's signals queued as well.
class D7XLauncherWg : public QWidget
{
    Q_OBJECT

public:
    explicit D7XLauncherWg(QWidget* parent = nullptr);
    ~D7XLauncherWg() override;

    // --- Operations of the application shell (GUI thread) -------------------
    // Closes the browser during shut-down; sig_BrowserClosed follows (at once
    // when there is no browser).
    void RequestCloseBrowser();
    void FocusBrowser();
    void ReloadLauncherPage();
    // A launcher page that did not load (the servers were down, the network
    // gone) is tried again by itself, later each time, until it loads. The
    // shell calls this once it knows the servers answer again, so the page
    // comes back at once instead of at the next try.
    void ReloadIfLoadFailed();
    // How long a launcher page may take from the end of its load to its
    // WEB_READY before it counts as not loaded: a page whose scripts did not
    // arrive whole never says it. Process-wide; tests shorten it.
    static int PageReadyBoundMs();
    static void SetPageReadyBoundMs(int boundMs);
    // 3: a test notification popup; anything else: the developer tools.
    void TestAction(int code);

    // --- Notifications to the page (GUI thread) ------------------------------
    void SendLauncherReady();
    void SendLogoutOpen();
    void SendPromotionBanner(QString text);
    void SendProvisionMaintenance(int gameIndex, QString text);
    void SendSchemeCommand(QString schemeType, QString appId);
    void SendDiskFull(QString installDrive);
    void SendUninstallCompleted(QString gameKey);
    void SendCommunityStoreUrl(int gameIndex, QString communityUrl, QString shopUrl);
    void SendCommunityNotice(int gameIndex, QString text);
    void SendCommunitySnsList(int gameIndex, QString json);
    void SendPlayGameRequest(QString appId);
    void SendDownloadCompleted(QString appId, bool isPatch);
    void SendUninstallRequestOpen(QString appId, bool isRunning);
    // A notification without data ({"type":...}); the launcher window and the
    // controller send their menu and exit notifications through it.
    void SendTypeOnly(const QString& type);
    // The finished text of one notification, to the page.
    void SendToPage(const std::string& json);

    // The launcher web page's address for the launcher server mode of the
    // cached launcher information.
    static QString GetLauncherWebUrl();
    // The address for one mode name ("DEV", "TEST", "SANDBOX", "REAL"; any other
    // name counts as DEV, compared case-sensitively).
    static QString LauncherWebUrlForMode(const QString& launcherProductMode);

    // --- The page protocol ----------------------------------------------------
    // The client's query callback: false refuses the query (owner mismatch, text
    // that is not a JSON object); true otherwise, with `response` holding the
    // reply text or staying empty.
    bool OnQuery(CefWindowHandle ownerHandle, const std::string& request, std::string& response);

    // The download manager's callbacks (its manifest and game threads); `info`
    // points to a nsTagD7XDownloadMgr::stTag_DownloadCallbackInfo.
    void callbackFuncManifest(void* info);
    void callbackFuncGame(void* info);

    // For the shell and tests: the browser's owner handle and client.
    CefWindowHandle OwnerHandle() const { return m_ownerHandle; }
    CefRefPtr<D7XCefClient> Client() const { return m_client; }
    D7XCefBrowserWg* BrowserWidget() const { return m_browserWidget; }
    // Copies of the polled records, under their locks.
    nsTagD7XLauncherWg::stTag_DownloadInfo DownloadProgress() const;
    // Takes the download engine's current counters into the progress record (when
    // an engine runs) and returns a copy, both under the record's one lock.
    nsTagD7XLauncherWg::stTag_DownloadInfo RefreshDownloadProgress();
    QStringList AutoStartList() const;
    // Marks a game to be started when its download completes (once per game).
    void AddAutoStart(const QString& appId);
    struct UninstallStatus
    {
        QString appId;
        qint64 totalBytes = 0;
        qint64 processedBytes = 0;
        qint64 remainingBytes = 0;
        double percent = 0.0;
    };
    UninstallStatus CurrentUninstallStatus() const;

    // --- Thread hand-offs for the page's requests -----------------------------
    // Runs `work` on the GUI thread and waits for it: the query handler's
    // read-modify-write steps on the settings store never interleave with the
    // GUI thread's own use of the store, whichever thread the query came on.
    void RunOnGuiThread(const std::function<void()>& work);
    // Queues `job` for the GUI thread and returns at once.
    void PostToGui(std::function<void()> job);
    // Tells the process tracker to look for games already running (GUI thread).
    void ScanRunningGames();

signals:
    void sig_WebMsgLogout(bool);
    void sig_WebMsgSwitchPlayerID(QString);
    void sig_WebMsgOpenURL(QString);
    void sig_WebMsgDownloadMgrStart(QString, int, QString, QString, QString, QString, QString, QString);
    void sig_WebMsgDownloadMgrStop();
    void sig_WebMsgGetBanner(QString);
    void sig_WebMsgDownloadMgrDelete(QString);
    void sig_WebMsgSetGeneralSettings();
    void sig_WebMsgGetUrlCommunityStore(int);
    void sig_WebMsgGetNotice(int, int, QString, int, int, QString);
    void sig_WebMsgGetSNS(int, QString);
    void sig_WebMsgUrlSSO(QString, QString, QString, QString, QString);
    void sig_WebMsgPlayGame(QString, QString);
    void sig_WebMsgUninstallMgrStart(int, QString);
    void sig_WebMsgSystemAlarm(int, QString, QString, QString, QString);
    void sig_WebMsgGetMaintenance(int, QString);
    void sig_WebMsgLauncherUpdate(QString, QString, QString, QString, QString, bool, bool);
    void sig_WebMsgPreRegistration(int, QString, bool);
    void sig_CefLoadError(int, QString, QString);
    void sig_WebNetworkPanding();
    void sig_TestActionMenuHidden(bool);
    void sig_BrowserClosed();
    void sig_ExitReady();
    void sig_DownloadProgress(bool, int, QString, int);

private slots:
    void sl_BrowserResize(WId _winID, int _width, int _height);
    void sl_UninstallEvent(nsTagD7XUninstallMgr::UninstallEvent _ev);
    void sl_UninstallSuccess(QString _appID);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    using WebMessage = nsTagD7XLauncherWg::stTag_WebMessage;
    using WebResponse = nsTagD7XLauncherWg::stTag_WebResponse;

    void BuildUI();
    void OnProgressTick();

    // Browser callbacks.
    void OnAfterCreated(CefWindowHandle ownerHandle, CefRefPtr<CefBrowser> browser);
    void OnBeforeClose(CefWindowHandle ownerHandle, CefRefPtr<CefBrowser> browser);
    void OnLoadError(CefWindowHandle ownerHandle, int errorCode, const std::string& errorText,
                     const std::string& failedUrl);
    // The page's load outcome, on the GUI thread.
    void OnPageLoaded();
    void OnPageLoadAborted(int errorCode, const QString& errorText, const QString& failedUrl);
    void OnPageLoadFailed(int errorCode, const QString& errorText, const QString& failedUrl);
    void OnPageReady();
    void OnPageReadyOverdue();
    void MarkPageFailed(const QString& reason);
    void RetryPageLoad();

    QHBoxLayout* m_layout = nullptr;
    CefRefPtr<D7XCefClient> m_client;
    D7XCefBrowserWg* m_browserWidget = nullptr;
    CefWindowHandle m_ownerHandle = kNullWindowHandle;
    bool m_closing = false;
    // GUI thread only: how the last load of the page went (a reload of a
    // failed page under way counts as failed until it loads), and the
    // reloads while it fails.
    enum class PageLoad { Fine, Failed, Retrying };
    PageLoad m_pageLoad = PageLoad::Fine;
    D7XRetryBackoff* m_pageRetry = nullptr;
    // Whether the page has said WEB_READY since the launcher last asked for
    // it. A page that showed before says it no more, so only the page asked
    // for can set it. Set by the query handler, whichever thread it runs on;
    // reset on the GUI thread.
    std::atomic<bool> m_pageReady{false};
    // Runs from the end of a load until the page says it is ready.
    QTimer* m_pageReadyTimer = nullptr;

    mutable std::mutex m_downloadInfoMutex;
    nsTagD7XLauncherWg::stTag_DownloadInfo m_downloadInfo;

    mutable std::mutex m_uninstallMutex;
    QString m_uninstallAppId;
    qint64 m_uninstallTotalBytes = 0;
    qint64 m_uninstallProcessedBytes = 0;
    qint64 m_uninstallRemainingBytes = 0;
    double m_uninstallPercent = 0.0;

    // Written by the query handler and read by the game thread's completion
    // report, so it has a lock of its own.
    mutable std::mutex m_autoStartMutex;
    QStringList m_autoStartList;

    QTimer* m_progressTimer = nullptr;
    bool m_progressActive = false;

    QMetaObject::Connection m_uninstallEventConnection;
    QMetaObject::Connection m_uninstallSuccessConnection;
};
