/*
 * Acts as the single handler object for one browser: the engine receives this client for every
 * handler role. OnAfterCreated keeps the first browser, runs the host's callback and creates the
 * message router once, with this client as its query handler. Page queries reach OnQuery through
 * OnProcessMessageReceived and are checked against the page policy before the host's query
 * callback answers them. Main-frame navigations to intercepted prefixes go to the host instead of
 * loading, and requests the policy picks carry the launcher's headers. OnBeforeClose detaches the
 * router and drops the browser.
 */
#include "Source/CEF/D7XCefClient.h"

#include "Source/Constants/BrowserConstants.h"
#include "Source/D7XFileLog.h"

#include <QCoreApplication>
#include <QMessageBox>
#include <QMetaObject>

namespace {

// The page-side router must use the same function names and threshold, or its queries never arrive
// here.
CefMessageRouterConfig RouterConfig()
{
    CefMessageRouterConfig config;
    config.js_query_function = BrowserConstants::QueryFunction;
    config.js_cancel_function = BrowserConstants::QueryCancelFunction;
    config.message_size_threshold = BrowserConstants::QueryMessageSizeThreshold;
    return config;
}

bool IsInterceptedUrl(const std::string& url)
{
    // A URL matches when it starts with a prefix exactly; the comparison is case-sensitive, so a
    // scheme in different case is not intercepted.
    const QString text = QString::fromStdString(url);
    for (const QString& prefix : BrowserConstants::InterceptedUrlPrefixes) {
        if (text.startsWith(prefix, Qt::CaseSensitive))
            return true;
    }
    return false;
}

// Windows virtual-key codes of the keys a page must not see.
constexpr int kVkF1 = 112;
// F1 to F12 are the codes 112 to 123 inclusive.
constexpr int kVkF12 = 123;
constexpr int kVkLeft = 37;
constexpr int kVkRight = 39;
constexpr int kVkOemPlus = 187;
constexpr int kVkOemMinus = 189;

bool IsBlockedKey(int keyCode, bool control, bool alt)
{
    // Every function key is blocked, whatever modifier is held.
    if (keyCode >= kVkF1 && keyCode <= kVkF12)
        return true; // reload, developer tools, find, full screen ...
    if (control) {
        // Letter and digit keys have virtual-key codes equal to their upper-case ASCII, so Ctrl+R
        // arrives as 82 == 'R' and is blocked, while R alone falls through and is let through.
        switch (keyCode) {
        case '0': // zoom reset
        case 'F': // find
        case 'N': // new window
        case 'R': // reload
        case 'T': // new tab
        case 'W': // close
        case kVkOemPlus:
        case kVkOemMinus:
            return true;
        default:
            break;
        }
    }
    // Alt blocks only the left and right arrows; Alt with any other key passes.
    return alt && (keyCode == kVkLeft || keyCode == kVkRight); // history
}

} // namespace

D7XCefClient::D7XCefClient(CefWindowHandle ownerHandle, int width, int height)
    : m_ownerHandle(ownerHandle), m_width(width), m_height(height),
      m_pagePolicy(D7XCefPagePolicy::ProcessDefault())
{
}

D7XCefClient::~D7XCefClient()
{
    if (m_browser && m_browser->GetHost())
        m_browser->GetHost()->CloseBrowser(true);
    m_browser = nullptr;
    m_ownerHandle = kNullWindowHandle;
    ClearCallbacks();
    m_router = nullptr;
}

void D7XCefClient::ClearCallbacks()
{
    m_fnPaint = nullptr;
    m_fnAcceleratedPaint = nullptr;
    m_fnAfterCreated = nullptr;
    m_fnQuery = nullptr;
    m_fnLoadEnd = nullptr;
    m_fnLoadError = nullptr;
    m_fnBeforeClose = nullptr;
    m_fnSchemeUrl = nullptr;
}

void D7XCefClient::SendToJS(const std::string& json)
{
    if (!m_browser)
        return;
    CefRefPtr<CefProcessMessage> message = CefProcessMessage::Create(BrowserConstants::SendToJsMessage);
    // The JSON goes as argument 0 of a message whose name the renderer side uses to route it.
    message->GetArgumentList()->SetString(0, json);
    m_browser->GetMainFrame()->SendProcessMessage(PID_RENDERER, message);
}

void D7XCefClient::ShowDevTools()
{
    if (!m_browser)
        return;
    CefWindowInfo windowInfo;
    // A separate top-level window with no parent, placed and sized by the system defaults.
    windowInfo.SetAsPopup(kNullWindowHandle, BrowserConstants::DevToolsWindowName);
    windowInfo.style = WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN | WS_CLIPSIBLINGS | WS_VISIBLE;
    windowInfo.bounds = CefRect(CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT);
    m_browser->GetHost()->ShowDevTools(windowInfo, nullptr, CefBrowserSettings(), CefPoint());
}

bool D7XCefClient::OnProcessMessageReceived(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                                            cef_process_id_t sourceProcess, CefRefPtr<CefProcessMessage> message)
{
    // Before the first browser there is no router, and messages are reported as unhandled.
    return m_router ? m_router->OnProcessMessageReceived(browser, frame, sourceProcess, message) : false;
}

void D7XCefClient::GetViewRect(CefRefPtr<CefBrowser>, CefRect& rect)
{
    // Sizes of 100 or less in either dimension give an empty view: 80x600 yields 0x0, 800x600
    // yields 800x600.
    if (m_width > 100 && m_height > 100)
        rect = CefRect(0, 0, m_width, m_height);
    else
        rect = CefRect(0, 0, 0, 0);
}

void D7XCefClient::OnPaint(CefRefPtr<CefBrowser>, cef_paint_element_type_t, const RectList&, const void* buffer,
                           int width, int height)
{
    if (m_fnPaint)
        m_fnPaint(m_ownerHandle, buffer, width, height);
}

void D7XCefClient::OnAcceleratedPaint(CefRefPtr<CefBrowser>, cef_paint_element_type_t, const RectList&,
                                      const CefAcceleratedPaintInfo& info)
{
    if (m_fnAcceleratedPaint)
        m_fnAcceleratedPaint(m_ownerHandle, info);
}

void D7XCefClient::OnAfterCreated(CefRefPtr<CefBrowser> browser)
{
    // One client serves one browser: any other browser reported here (a popup
    // that got through) must not take the host's place.
    if (m_browser && !m_browser->IsSame(browser)) {
        D7XLOG("[CEF] Ignored a second browser (id %d) for one client", browser->GetIdentifier());
        return;
    }
    // The host callback runs before the router exists, so it sees the browser already stored.
    m_browser = browser;
    if (m_fnAfterCreated)
        m_fnAfterCreated(m_ownerHandle, browser);
    if (!m_router) {
        m_router = CefMessageRouterBrowserSide::Create(RouterConfig());
        // Added last, so any handler added earlier is asked first.
        m_router->AddHandler(this, false);
    }
}

void D7XCefClient::OnBeforeClose(CefRefPtr<CefBrowser> browser)
{
    if (!m_browser || !m_browser->IsSame(browser)) {
        D7XLOG("[CEF] Ignored the close of a browser (id %d) this client does not hold",
               browser ? browser->GetIdentifier() : -1);
        return;
    }
    // The router drops this browser's pending queries before the host hears of the close.
    if (m_router) {
        m_router->OnBeforeClose(browser);
        m_router->RemoveHandler(this);
    }
    if (m_fnBeforeClose)
        m_fnBeforeClose(m_ownerHandle, m_browser);
    // Cleared last: until here SendToJS and the hosts can still reach the closing browser.
    m_browser = nullptr;
}

void D7XCefClient::OnBeforeContextMenu(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>, CefRefPtr<CefContextMenuParams>,
                                       CefRefPtr<CefMenuModel> model)
{
    // An empty model means no context menu is shown at all.
    model->Clear();
}

bool D7XCefClient::OnBeforeBrowse(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                                  CefRefPtr<CefRequest> request, bool, bool)
{
    // The router hears of every navigation, sub-frames too, before the intercept check.
    if (m_router)
        m_router->OnBeforeBrowse(browser, frame);
    // Sub-frames navigate normally even to intercepted prefixes.
    if (!frame->IsMain())
        return false;
    const std::string url = request->GetURL().ToString();
    if (!IsInterceptedUrl(url))
        return false;
    if (m_fnSchemeUrl)
        m_fnSchemeUrl(m_ownerHandle, url);
    // True cancels the navigation, so the page stays where it was and the host handles the
    // address.
    return true;
}

CefRefPtr<CefResourceRequestHandler> D7XCefClient::GetResourceRequestHandler(CefRefPtr<CefBrowser>,
                                                                             CefRefPtr<CefFrame>,
                                                                             CefRefPtr<CefRequest>, bool, bool,
                                                                             const CefString&, bool&)
{
    // Every request of this browser comes back to OnBeforeResourceLoad below.
    return this;
}

cef_return_value_t D7XCefClient::OnBeforeResourceLoad(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>,
                                                      CefRefPtr<CefRequest> request, CefRefPtr<CefCallback>)
{
    // The key proves the launcher to its own servers: it goes over https to the
    // launcher's origins only, never to a third party or in the clear.
    const QString url = request->GetURL().ToQString();
    if (!m_pagePolicy.IdentifiesRequestTo(QUrl(url), url))
        return RV_CONTINUE;
    CefRequestHeaderMap headers;
    request->GetHeaderMap(headers);
    // The header map is a multimap, so these entries are added beside any header of the same name
    // already present.
    headers.emplace(BrowserConstants::AppHeader, BrowserConstants::AppHeaderValue);
    headers.emplace(BrowserConstants::KeyHeader, m_pagePolicy.IdentificationKey());
    request->SetHeaderMap(headers);
    // Loading always continues; the policy only decides whether headers are added.
    return RV_CONTINUE;
}

void D7XCefClient::OnLoadEnd(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame> frame, int httpStatusCode)
{
    // Loads of sub-frames are not reported.
    if (frame->IsMain() && m_fnLoadEnd)
        m_fnLoadEnd(m_ownerHandle, frame->GetURL().ToString(), httpStatusCode);
}

void D7XCefClient::OnLoadError(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>, cef_errorcode_t errorCode,
                               const CefString& errorText, const CefString& failedUrl)
{
    // Errors are reported for every frame, sub-frames included.
    if (m_fnLoadError)
        m_fnLoadError(m_ownerHandle, errorCode, errorText.ToString(), failedUrl.ToString());
}

bool D7XCefClient::OnJSDialog(CefRefPtr<CefBrowser>, const CefString&, cef_jsdialog_type_t dialogType,
                              const CefString& messageText, const CefString&, CefRefPtr<CefJSDialogCallback> callback,
                              bool&)
{
    // Confirm, prompt and other dialogs return false and get the engine's default handling.
    if (dialogType != JSDIALOGTYPE_ALERT)
        return false;
    const QString text = messageText.ToQString();
    // The alert runs later on the application thread, so this handler returns at once; the page
    // waits until Continue is called, and the captured callback stays alive until then.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [text, callback] {
            QMessageBox::information(nullptr, BrowserConstants::AlertTitle, text, QMessageBox::Ok);
            callback->Continue(true, CefString());
        },
        Qt::QueuedConnection);
    return true;
}

bool D7XCefClient::OnPreKeyEvent(CefRefPtr<CefBrowser>, const CefKeyEvent& event, const void*, bool*)
{
    // Only raw key-downs are checked; character and key-up events always reach the page.
    if (event.type != KEYEVENT_RAWKEYDOWN)
        return false;
    // The modifiers come with the event: under X11 the keyboard state at this
    // moment is the same, and synthetic input (tests, accessibility) carries its own.
    const bool control = (event.modifiers & EVENTFLAG_CONTROL_DOWN) != 0;
    const bool alt = (event.modifiers & EVENTFLAG_ALT_DOWN) != 0;
    // True consumes the key before the page sees it.
    return IsBlockedKey(event.windows_key_code, control, alt);
}

bool D7XCefClient::OnQuery(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame> frame, int64_t, const CefString& request, bool,
                           CefRefPtr<CefMessageRouterBrowserSide::Callback> callback)
{
    // Only the launcher's own page may drive the launcher.
    const QString frameUrl = frame ? frame->GetURL().ToQString() : QString();
    // A missing frame, a sub-frame or an origin the policy rejects all get the same refusal.
    if (!frame || !frame->IsMain() || !m_pagePolicy.AcceptsQueryFrom(QUrl(frameUrl))) {
        D7XLOG("[CEF] Refused a page query from %s", qUtf8Printable(frameUrl));
        callback->Failure(BrowserConstants::QueryRefusedCode, BrowserConstants::UnknownRequest);
        return true;
    }
    if (!m_fnQuery) {
        callback->Failure(BrowserConstants::QueryRefusedCode, BrowserConstants::NoHandlerRegistered);
        return true;
    }
    std::string response;
    // The host returns false for a request it does not know.
    if (!m_fnQuery(m_ownerHandle, request.ToString(), response)) {
        callback->Failure(BrowserConstants::QueryRefusedCode, BrowserConstants::UnknownRequest);
        return true;
    }
    // An empty reply is replaced by the default reply, so the page's success handler always
    // receives text.
    callback->Success(response.empty() ? CefString(BrowserConstants::DefaultQueryReply) : CefString(response));
    return true;
}

// Nothing is kept to cancel: every query is answered before OnQuery returns.
void D7XCefClient::OnQueryCanceled(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>, int64_t) {}
