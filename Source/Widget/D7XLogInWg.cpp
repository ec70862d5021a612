/*
 * Joins a provider selector (page 0) and an embedded browser (page 1) in one stacked login widget.
 * BuildUI creates the token exchanger, the stack, the browser with its client callbacks and a
 * local redirect receiver. Navigation goes through LoadUrl and PostJsonToBrowser. Both record
 * m_currentUrl, so OnAfterCreated can replay an address asked for before the browser existed.
 * OnSchemeUrl parses custom-scheme addresses the page opens and routes them to result handlers.
 * The destructor cuts the receiver, selector and exchanger loose, then clears the client's
 * callbacks.
 */
#include "Source/Widget/D7XLogInWg.h"

#include "Platform/ExternalUrl.h"
#include "Source/CEF/D7XCefBrowserHosting.h"
#include "Source/CEF/D7XCefBrowserWg.h"
#include "Source/D7XFileLog.h"
#include "Source/D7XOAuth2TokenExchanger.h"
#include "Source/D7XRedirectHttpServer.h"
#include "Source/D7XSignInRequests.h"
#include "Source/Manager/D7XLauncherCacheMgr.h"
#include "Source/Widget/D7XLauncherWg.h"
#include "Source/Widget/D7XLogInSelectorWg.h"

#include <QDebug>
#include <QLocale>
#include <QPainter>
#include <QStackedLayout>
#include <QTimer>
#include <QUrl>
#include <QUrlQuery>

namespace {

constexpr int kSelectorPage = 0;
constexpr int kBrowserPage = 1;

// A query value of an intercepted address, percent-decoded once.
QString QueryValue(const QString& url, const QString& name)
{
    // TolerantMode accepts characters left unescaped in the address, and FullyDecoded turns
    // "a%20b" into "a b". A name missing from the query gives an empty string.
    return QUrlQuery(QUrl(url, QUrl::TolerantMode)).queryItemValue(name, QUrl::FullyDecoded);
}

} // namespace

D7XLogInWg::D7XLogInWg(QWidget* parent) : QWidget(parent)
{
    // With tracking on, Qt delivers mouse move events even when no button is held.
    setMouseTracking(true);
    BuildUI();
}

D7XLogInWg::~D7XLogInWg()
{
    setMouseTracking(false);
    if (m_redirectServer) {
        // Each helper is disconnected before it is deleted, so nothing it emits while being torn
        // down reaches this half-destroyed widget.
        disconnect(m_redirectServer, nullptr, this, nullptr);
        delete m_redirectServer;
        m_redirectServer = nullptr;
    }
    if (m_browserHost)
        disconnect(m_browserHost, SIGNAL(sig_BrowserResize(WId, int, int)), this, SLOT(sl_BrowserResize(WId, int, int)));
    if (m_selector) {
        disconnect(m_selector, nullptr, this, nullptr);
        delete m_selector;
        m_selector = nullptr;
    }
    if (m_exchanger) {
        disconnect(m_exchanger, nullptr, this, nullptr);
        delete m_exchanger; // ends its worker thread
        m_exchanger = nullptr;
    }
    // The client outlives this widget while the engine holds it: it must not
    // call back into a widget that is gone.
    if (m_client)
        m_client->ClearCallbacks();
    delete m_stackedLayout;
    m_stackedLayout = nullptr;
}

void D7XLogInWg::BuildUI()
{
    // The exchanger's results come back through sig_TokenResult into sl_ExchangeAccessToken.
    m_exchanger = new D7XOAuth2TokenExchanger(this);
    connect(m_exchanger, &D7XOAuth2TokenExchanger::sig_TokenResult, this, &D7XLogInWg::sl_ExchangeAccessToken);

    m_stackedLayout = new QStackedLayout(this);
    m_stackedLayout->setContentsMargins(0, 0, 0, 0);
    m_stackedLayout->setSpacing(0);

    m_selector = new D7XLogInSelectorWg(this);
    m_browserHost = new D7XCefBrowserWg(this);
    // The insert indices must match kSelectorPage and kBrowserPage, because CurrentPageIndex,
    // ShowSelectorPage and ShowBrowserPage switch pages by these constants.
    m_stackedLayout->insertWidget(kSelectorPage, m_selector);
    m_stackedLayout->insertWidget(kBrowserPage, m_browserHost);

    // The callbacks go onto the client before the browser is asked for, so
    // neither its creation report nor an early navigation can miss them.
    CefBrowserSettings settings;
    // Sets the frame rate, in frames per second, that the engine uses for windowless rendering.
    settings.windowless_frame_rate = 60;
    const D7XCefBrowserHosting::Embedded embedded = D7XCefBrowserHosting::Attach(
        m_browserHost, "about:blank", settings, [this](D7XCefClient& client) {
            client.SetOnAfterCreatedCallback([this](CefWindowHandle owner, CefRefPtr<CefBrowser> browser) {
                OnAfterCreated(owner, browser);
            });
            client.SetOnQueryCallback(
                [this](CefWindowHandle owner, const std::string& request, std::string& response) {
                    return OnQuery(owner, request, response);
                });
            client.m_fnSchemeUrl = [this](CefWindowHandle owner, const std::string& url) { OnSchemeUrl(owner, url); };
            client.SetOnBeforeCloseCallback([this](CefWindowHandle owner, CefRefPtr<CefBrowser> browser) {
                OnBeforeClose(owner, browser);
            });
        });
    // The owner handle is kept for every later FitBrowser call.
    m_hostWindow = embedded.ownerHandle;
    m_client = embedded.client;
    // Every browser call below first checks m_client->m_browser. When creation fails, LoadUrl
    // therefore only stores the address, and the other calls return at that check.
    if (!embedded.requested)
        qWarning() << "[CEF] The login browser could not be created";

    // The widget always opens on the provider selector.
    m_stackedLayout->setCurrentIndex(kSelectorPage);

    connect(m_browserHost, SIGNAL(sig_BrowserResize(WId, int, int)), this, SLOT(sl_BrowserResize(WId, int, int)));
    connect(m_selector, SIGNAL(sig_ButtonClicked(QString, QString)), this, SLOT(sl_ButtonClicked(QString, QString)));

    // The receiver lives as long as this widget, and so does its port: the
    // login window is deleted only as the launcher ends, so every port an
    // attempt handed out stays held until then.
    m_redirectServer = new D7XRedirectHttpServer(this);
    // The receiver hands each raw request to this filter. The filter parses it with
    // ParseRedirectResult and returns WhyNotAwaited's verdict on the result.
    m_redirectServer->SetRequestFilter([this](const QString& request) {
        return WhyNotAwaited(D7XSignIn::ParseRedirectResult(request));
    });
    connect(m_redirectServer, &D7XRedirectHttpServer::sig_ReceviedResult, this, &D7XLogInWg::sl_ReceviedHttpServer);
}

void D7XLogInWg::LoadUrl(const QString& url)
{
    // Asking again for the address already loaded does nothing. This includes the last address
    // PostJsonToBrowser sent.
    if (url == m_currentUrl)
        return;
    // The address is stored even without a browser, so OnAfterCreated can load it once the browser
    // exists.
    m_currentUrl = url;
    if (m_client && m_client->m_browser)
        m_client->m_browser->GetMainFrame()->LoadURL(url);
}

bool D7XLogInWg::PostJsonToBrowser(const QString& url, const QByteArray& json)
{
    if (!m_client || !m_client->m_browser)
        return false;
    // Builds a POST request whose body is the JSON bytes, sent as application/json, and loads it
    // in the main frame.
    CefRefPtr<CefRequest> request = CefRequest::Create();
    request->SetURL(url);
    request->SetMethod("POST");
    CefRequestHeaderMap headers;
    headers.emplace("Content-Type", "application/json");
    request->SetHeaderMap(headers);
    CefRefPtr<CefPostDataElement> element = CefPostDataElement::Create();
    element->SetToBytes(static_cast<size_t>(json.size()), json.constData());
    CefRefPtr<CefPostData> postData = CefPostData::Create();
    postData->AddElement(element);
    request->SetPostData(postData);
    m_client->m_browser->GetMainFrame()->LoadRequest(request);
    // The page replaces whatever LoadUrl loaded last.
    m_currentUrl = url;
    return true;
}

void D7XLogInWg::RequestCloseBrowser()
{
    // With no browser host there is nothing to close. sig_BrowserClosed is emitted at once, so a
    // caller waiting on it is not left hanging. Otherwise OnBeforeClose emits it after the forced
    // close.
    CefRefPtr<CefBrowserHost> host = (m_client && m_client->m_browser) ? m_client->m_browser->GetHost() : nullptr;
    if (!host) {
        D7XLOG("[Shutdown] 로그인 브라우저 없음 - 이미 닫힌 것으로 간주");
        emit sig_BrowserClosed();
        return;
    }
    host->CloseBrowser(true);
}

void D7XLogInWg::OpenMemberLoginPage()
{
    if (!m_client || !m_client->m_browser)
        return;
    const auto info = D7XLauncherCacheMgr::GetInstance()->GetLauncherInformation();
    // The body carries the cached launcher information and the system locale name, such as
    // "ko_KR".
    PostJsonToBrowser(D7XSignIn::MemberLoginUrl(info.ZarnProductMode),
                      D7XSignIn::MemberLoginBody(info, QLocale::system().name()));
}

int D7XLogInWg::CurrentPageIndex() const
{
    // Without a layout the widget reports the selector page.
    return m_stackedLayout ? m_stackedLayout->currentIndex() : kSelectorPage;
}

void D7XLogInWg::ShowSelectorPage()
{
    // A zero-delay timer makes the switch happen on the next turn of the event loop, not inside
    // the caller.
    QTimer::singleShot(0, this, [this] {
        if (m_stackedLayout)
            m_stackedLayout->setCurrentIndex(kSelectorPage);
    });
}

void D7XLogInWg::ShowBrowserPage()
{
    // The switch happens only from the selector, and the browser is fitted at once to its now
    // visible host.
    if (m_stackedLayout && m_stackedLayout->currentIndex() == kSelectorPage) {
        m_stackedLayout->setCurrentIndex(kBrowserPage);
        sl_BrowserResize(m_hostWindow, 0, 0);
    }
}

void D7XLogInWg::sl_BrowserResize(WId, int, int)
{
    if (!m_client || !m_client->m_browser || !m_browserHost)
        return;
    // The size arguments are ignored; FitBrowser sizes the browser to m_hostWindow.
    D7XCefBrowserHosting::FitBrowser(m_client, m_hostWindow);
}

void D7XLogInWg::OnAfterCreated(CefWindowHandle, CefRefPtr<CefBrowser>)
{
    // The new browser is fitted to its host before any address is loaded.
    sl_BrowserResize(m_hostWindow, 0, 0);
    // An address asked for before the browser existed is loaded now.
    if (!m_currentUrl.isEmpty() && m_client && m_client->m_browser)
        m_client->m_browser->GetMainFrame()->LoadURL(m_currentUrl);
}

bool D7XLogInWg::OnQuery(CefWindowHandle, const std::string&, std::string& response)
{
    // Every page query is answered as handled, with an empty response.
    response.clear();
    return true;
}

void D7XLogInWg::OnBeforeClose(CefWindowHandle, CefRefPtr<CefBrowser>)
{
    emit sig_BrowserClosed();
}

void D7XLogInWg::OnSchemeUrl(CefWindowHandle, const std::string& urlText)
{
    const QString url = QString::fromStdString(urlText);
    // For a login address, uid and sessionkey are read here. They are handed on through a
    // zero-delay timer, so OnMemberLoginResult runs from Qt's event loop and not inside the
    // browser's callback.
    if (url.startsWith(QLatin1String("zarn://login?"))) {
        const QString uid = QueryValue(url, QStringLiteral("uid"));
        const QString sessionKey = QueryValue(url, QStringLiteral("sessionkey"));
        QTimer::singleShot(0, this, [this, uid, sessionKey] { OnMemberLoginResult(uid, sessionKey); });
    } else if (url.startsWith(QLatin1String("zarn://openbrowser?"))) {
        // The page may send the player to an outside web page, never to a
        // local file or another program's scheme.
        const QUrl target(QueryValue(url, QStringLiteral("url")), QUrl::TolerantMode);
        const QString scheme = target.scheme().toLower();
        if (target.isValid() && (scheme == QLatin1String("https") || scheme == QLatin1String("http")) &&
            !target.host().isEmpty())
            D7XPlatform::OpenExternalUrl(target);
        else
            qWarning() << "[CEF] openbrowser refused an address that is not http or https";
    } else if (url.startsWith(QLatin1String("zarn://gamerid?"))) {
        const QString player = QueryValue(url, QStringLiteral("player"));
        // The gamer id goes on through the event loop, like the login result.
        QTimer::singleShot(0, this, [this, player] { OnGamerIdResult(player); });
    } else if (url.startsWith(QLatin1String("d7x://activeuser?"))) {
        // Taken still encoded: Base64's "+" must survive to the decoder.
        const QString agreement =
            QUrlQuery(QUrl(url, QUrl::TolerantMode)).queryItemValue(QStringLiteral("agreement"), QUrl::FullyEncoded);
        // The agreement is handled at once, not deferred, and the full address goes with it.
        OnAgreementResult(url, agreement);
    }
}

void D7XLogInWg::paintEvent(QPaintEvent* event)
{
    QPainter painter(this);
    QWidget::paintEvent(event);
}

QString D7XLogInWg::GetLauncherBaseUrl()
{
    // The origin of the launcher web page of the cached mode: the redirect
    // pages live on the same host.
    const QUrl page(D7XLauncherWg::GetLauncherWebUrl());
    return page.adjusted(QUrl::RemovePath | QUrl::RemoveQuery | QUrl::RemoveFragment | QUrl::RemoveUserInfo |
                         QUrl::StripTrailingSlash)
        .toString();
}

QString D7XLogInWg::GetOAuthRedirectUrl()
{
    return GetLauncherBaseUrl() + QStringLiteral("/redirect");
}

QString D7XLogInWg::GetAppleRedirectUrl()
{
    return GetLauncherBaseUrl() + QStringLiteral("/api/redirect/apple");
}
