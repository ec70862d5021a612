/*
 * Implements frames and browser creation over Qt WebEngine. A frame holds a reference to its
 * browser and reaches the page through CefBrowserCore, so loads and scripts act only for the main
 * frame. Process messages and the creation report are posted with zero-delay timers, which run in
 * posting order after the caller's own call returns.
 */
#include "Source/CEF/Engine/CefBrowser.h"

#include "Source/CEF/Engine/CefBrowserCore.h"
#include "Source/CEF/Engine/CefBrowserView.h"
#include "Source/CEF/Engine/CefEngine.h"
#include "Source/CEF/Engine/CefPageHost.h"

#include <QColor>
#include <QCoreApplication>
#include <QTimer>
#include <QWebEngineHttpRequest>

CefFrame::CefFrame(CefRefPtr<CefBrowser> browser, bool isMain, const CefString& url)
    : m_browser(browser), m_isMain(isMain), m_url(url)
{
}

bool CefFrame::IsValid() const
{
    return m_browser && m_browser->IsValid();
}

CefString CefFrame::GetURL() const
{
    // Sub-frame objects return the address they were built with; the main frame reads the view's
    // live address each time, which is empty once the browser core is gone.
    if (!m_isMain)
        return m_url;
    const CefBrowserCore* core = CefBrowserCore::From(m_browser);
    return core ? CefString(core->CurrentUrl()) : CefString();
}

void CefFrame::LoadURL(const CefString& url)
{
    CefBrowserCore* core = CefBrowserCore::From(m_browser);
    if (m_isMain && core && core->Page())
        core->Page()->load(QUrl(url.ToQString()));
}

void CefFrame::LoadRequest(CefRefPtr<CefRequest> request)
{
    CefBrowserCore* core = CefBrowserCore::From(m_browser);
    if (!m_isMain || !core || !core->Page() || !request)
        return;
    QWebEngineHttpRequest httpRequest(QUrl(request->GetURL().ToQString()));
    const QString method = request->GetMethod().ToQString().toUpper();
    // After upper-casing, any method other than POST loads as GET.
    httpRequest.setMethod(method == QLatin1String("POST") ? QWebEngineHttpRequest::Post : QWebEngineHttpRequest::Get);
    CefRequestHeaderMap headers;
    request->GetHeaderMap(headers);
    for (const auto& [name, value] : headers)
        httpRequest.setHeader(name.ToQString().toLatin1(), value.ToQString().toUtf8());
    if (request->GetPostData())
        httpRequest.setPostData(request->GetPostData()->Bytes());
    core->Page()->load(httpRequest);
}

void CefFrame::ExecuteJavaScript(const CefString& code, const CefString& scriptUrl, int startLine)
{
    (void)scriptUrl;
    (void)startLine;
    CefBrowserCore* core = CefBrowserCore::From(m_browser);
    // The script url and start line are ignored; calls on sub-frame objects do nothing.
    if (m_isMain && core && core->Page())
        core->Page()->runJavaScript(code.ToQString());
}

void CefFrame::SendProcessMessage(cef_process_id_t target, CefRefPtr<CefProcessMessage> message)
{
    if (!message || !IsValid())
        return;
    // The lambda holds references to the frame and browser, so both live until delivery; a browser
    // closed meanwhile drops the message.
    CefRefPtr<CefFrame> self(this);
    CefRefPtr<CefBrowser> browser = m_browser;
    // Messages cross between the two sides of a browser later, never inside
    // the sender's call, and keep their order.
    QTimer::singleShot(0, qApp, [self, browser, target, message] {
        if (!browser->IsValid())
            return;
        if (target == PID_RENDERER) {
            // The page side is the engine's single page handler, told the message came from the
            // browser; the other way it reaches the browser's client, marked as from the renderer.
            if (CefRefPtr<CefRenderProcessHandler> handler = CefEngine::Instance().PageHandler())
                handler->OnProcessMessageReceived(browser, self, PID_BROWSER, message);
        } else if (CefRefPtr<CefClient> client = browser->GetHost()->GetClient()) {
            client->OnProcessMessageReceived(browser, self, PID_RENDERER, message);
        }
    });
}

bool CefBrowserHost::CreateBrowser(const CefWindowInfo& windowInfo, CefRefPtr<CefClient> client,
                                   const CefString& url, const CefBrowserSettings& settings, std::nullptr_t,
                                   std::nullptr_t)
{
    CefEngine& engine = CefEngine::Instance();
    QWidget* parent = CefFindWindow(windowInfo.parent_window);
    // A popup needs no parent; any other browser fails when the parent handle is unknown.
    if (!engine.IsRunning() || !client || (!parent && !windowInfo.as_popup))
        return false;

    auto* view = new CefBrowserView(windowInfo.as_popup ? nullptr : parent);
    CefRefPtr<CefBrowserCore> browser = new CefBrowserCore(client, view);
    auto* page = new CefPageHost(browser.get(), engine.Profile(), view);
    // Zero keeps the page's default background; any other value is read as an ARGB colour.
    if (settings.background_color != 0)
        page->setBackgroundColor(QColor::fromRgba(settings.background_color));
    view->setPage(page);
    if (windowInfo.as_popup) {
        view->setWindowTitle(windowInfo.window_name.ToQString());
        view->resize(1024, 720);
    } else {
        view->setGeometry(windowInfo.bounds.ToQRect());
    }
    view->show();
    engine.AddBrowser(browser);
    if (!url.empty())
        page->load(QUrl(url.ToQString()));

    // Creation is reported later, as the engine reports it after the window
    // exists; hosts may still be wiring their callbacks right after this call.
    QTimer::singleShot(0, qApp, [browser] {
        // A browser closed before this turn gets no creation report; otherwise the page handler
        // hears OnBrowserCreated before the client's OnAfterCreated.
        if (!browser->IsValid())
            return;
        if (CefRefPtr<CefRenderProcessHandler> pageHandler = CefEngine::Instance().PageHandler())
            pageHandler->OnBrowserCreated(browser.get(), nullptr);
        CefRefPtr<CefClient> owner = browser->GetClient();
        if (CefRefPtr<CefLifeSpanHandler> handler = owner ? owner->GetLifeSpanHandler() : nullptr)
            handler->OnAfterCreated(browser.get());
    });
    return true;
}
