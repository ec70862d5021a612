/*
 * Adapts a Qt WebEngine page to the client's CEF-style handler interfaces reached through
 * CefBrowserCore. The constructor publishes a CefQueryBridge on a web channel, so the page's query
 * and cancel calls reach the client as process messages named by the engine's page router config.
 * It also attaches a CefRequestInterceptor that passes each resource request to the client's
 * resource request handler. Navigation, dialog, loading and request hooks look up the client and
 * its handler on every call, so a missing one means Qt's default behaviour or nothing at all. Load
 * events become context released/created calls on the engine's page handler and load end/error
 * calls on the client's load handler.
 */
#include "Source/CEF/Engine/CefPageHost.h"

#include "Source/CEF/Engine/CefBrowserCore.h"
#include "Source/CEF/Engine/CefEngine.h"
#include "Source/CEF/Engine/CefEngineLog.h"
#include "Source/CEF/Engine/CefPageScript.h"
#include "Source/CEF/Engine/CefQueryBridge.h"

#include <QEventLoop>
#include <QPointer>
#include <QWebChannel>
#include <QWebEngineLoadingInfo>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineUrlRequestInfo>

#include <memory>

namespace {

// The fixed name lets InstallPageScript find its earlier script and replace it instead of adding a
// second copy.
const QString kRouterScriptName = QStringLiteral("d7x-cef-query-router");

// Hands a message from the page side to the client, as the engine does for
// messages that come from a renderer.
void SendToClient(CefBrowserCore* browser, const QString& name, const QStringList& arguments)
{
    // Without a client nobody can take the message, so the query or cancel is dropped and the page
    // never gets an answer.
    CefRefPtr<CefClient> client = browser->GetClient();
    if (!client)
        return;
    CefRefPtr<CefProcessMessage> message = CefProcessMessage::Create(name);
    // Arguments are set by position; for a query, index 0 is the page query id, 1 the request and
    // 2 the persistent flag as "1" or "0".
    for (int i = 0; i < arguments.size(); ++i)
        message->GetArgumentList()->SetString(static_cast<size_t>(i), arguments.at(i));
    // Always reported as the main frame and PID_RENDERER, because the page script lets only the
    // main frame talk to the bridge.
    client->OnProcessMessageReceived(browser, browser->GetMainFrame(), PID_RENDERER, message);
}

} // namespace

CefPageHost::CefPageHost(CefBrowserCore* browser, QWebEngineProfile* profile, QObject* parent)
    : QWebEnginePage(profile, parent), m_browser(browser)
{
    // Both receivers read the page router when the page calls, not here; with no router at that
    // moment the call is dropped and the page's callbacks are never called.
    m_bridge = new CefQueryBridge(
        [this](const QString& pageQueryId, const QString& request, bool persistent) {
            const CefMessageRouterRendererSide* router = CefEngine::Instance().PageRouter();
            if (router)
                SendToClient(m_browser, router->Config().QueryMessageName(),
                             {pageQueryId, request, persistent ? QStringLiteral("1") : QStringLiteral("0")});
        },
        [this](const QString& pageQueryId) {
            const CefMessageRouterRendererSide* router = CefEngine::Instance().PageRouter();
            if (router)
                SendToClient(m_browser, router->Config().CancelMessageName(), {pageQueryId});
        },
        this);
    // The bridge must be registered under the name the page script looks up; with another name the
    // script's channel callback returns early, and queued queries never leave the page.
    m_channel = new QWebChannel(this);
    m_channel->registerObject(CefPageScript::kBridgeObjectName, m_bridge);
    setWebChannel(m_channel);

    // The interceptor is a child of this page, so it is deleted with it.
    m_interceptor = new CefRequestInterceptor(browser, this);
    setUrlRequestInterceptor(m_interceptor);

    connect(this, &QWebEnginePage::loadingChanged, this, &CefPageHost::OnLoadingChanged);
    // Renderer termination is only logged; no client handler hears of it here.
    connect(this, &QWebEnginePage::renderProcessTerminated, this,
            [](RenderProcessTerminationStatus status, int exitCode) {
                if (CefEngineLog* log = CefEngine::Instance().Log())
                    log->Write(LOGSEVERITY_ERROR, QStringLiteral("[renderer] terminated, status %1, exit code %2")
                                                      .arg(static_cast<int>(status))
                                                      .arg(exitCode));
            });
    // Runs after the channel is set, so the first document already gets the query functions.
    InstallPageScript();
}

CefPageHost::~CefPageHost()
{
    // Detaches the interceptor from the page before the page's children, the interceptor among
    // them, are deleted.
    setUrlRequestInterceptor(nullptr);
}

void CefPageHost::InstallPageScript()
{
    const CefMessageRouterRendererSide* router = CefEngine::Instance().PageRouter();
    // Earlier copies go first; with no router the page is left with no query script, so new
    // documents get no query functions.
    for (const QWebEngineScript& old : scripts().find(kRouterScriptName))
        scripts().remove(old);
    if (!router)
        return;
    QWebEngineScript script;
    script.setName(kRouterScriptName);
    script.setSourceCode(CefPageScript::Source(router->Config()));
    // Injected at document creation into the main world, so the page's own scripts see the
    // functions; sub-frames get them too, but there a query fails with 404.
    script.setInjectionPoint(QWebEngineScript::DocumentCreation);
    script.setWorldId(QWebEngineScript::MainWorld);
    script.setRunsOnSubFrames(true);
    scripts().insert(script);
}

// With no request handler every navigation is allowed; otherwise OnBeforeBrowse returning true
// cancels it. A sub-frame has no frame object, so it gets a new non-main CefFrame with an empty
// name.
bool CefPageHost::acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame)
{
    CefRefPtr<CefClient> client = m_browser->GetClient();
    CefRefPtr<CefRequestHandler> handler = client ? client->GetRequestHandler() : nullptr;
    if (!handler)
        return true;
    CefRefPtr<CefRequest> request = CefRequest::Create();
    request->SetURL(url.toString(QUrl::FullyEncoded));
    CefRefPtr<CefFrame> frame = isMainFrame ? m_browser->GetMainFrame()
                                            : CefRefPtr<CefFrame>(new CefFrame(m_browser, false, CefString()));
    // A link click is passed as the user gesture flag and a Qt redirect as the redirect flag.
    const bool cancel = handler->OnBeforeBrowse(m_browser, frame, request, type == NavigationTypeLinkClicked,
                                                type == NavigationTypeRedirect);
    return !cancel;
}

QWebEnginePage* CefPageHost::createWindow(WebWindowType type)
{
    // Popups would get a browser the client never asked for; they are refused.
    if (CefEngineLog* log = CefEngine::Instance().Log())
        log->Write(LOGSEVERITY_WARNING, QStringLiteral("[popup] refused a new window of type %1 from %2")
                                            .arg(static_cast<int>(type))
                                            .arg(url().toString()));
    return nullptr;
}

bool CefPageHost::RunDialogHandler(int dialogType, const QUrl& securityOrigin, const QString& msg,
                                   const QString& defaultValue, bool* accepted, QString* input)
{
    CefRefPtr<CefClient> client = m_browser->GetClient();
    CefRefPtr<CefJSDialogHandler> handler = client ? client->GetJSDialogHandler() : nullptr;
    if (!handler)
        return false;

    // The page waits for the dialog; the handler may end it later, even after
    // this page is gone, so the outcome lives in shared state.
    struct Outcome
    {
        bool done = false;
        bool success = false;
        QString input;
        QEventLoop loop;
    };
    // The callback holds its own reference, so Outcome and its event loop stay alive if the
    // handler answers after this function has returned.
    auto outcome = std::make_shared<Outcome>();
    CefRefPtr<CefJSDialogCallback> callback =
        new CefJSDialogCallback([outcome](bool success, const QString& userInput) {
            outcome->done = true;
            outcome->success = success;
            outcome->input = userInput;
            outcome->loop.quit();
        });
    bool suppress = false;
    const bool handled =
        handler->OnJSDialog(m_browser, securityOrigin.toString(), static_cast<cef_jsdialog_type_t>(dialogType), msg,
                            defaultValue, callback, suppress);
    // Not handled and not suppressed leaves the dialog to Qt; suppressed reports it dismissed
    // (accepted false) without showing anything or touching input.
    if (!handled) {
        if (!suppress)
            return false;
        *accepted = false;
        return true;
    }
    QPointer<CefPageHost> self(this);
    const QMetaObject::Connection gone = connect(this, &QObject::destroyed, &outcome->loop, &QEventLoop::quit);
    // The handler may already have answered inside OnJSDialog; a quit before exec does not end a
    // later exec, so waiting then would block.
    if (!outcome->done)
        outcome->loop.exec();
    // Destroying the page during the wait quits the loop through the connection above; the answer
    // is then not written back.
    if (!self)
        return true;
    disconnect(gone);
    *accepted = outcome->success;
    if (input)
        *input = outcome->input;
    return true;
}

// An alert has no result, so accepted is ignored.
void CefPageHost::javaScriptAlert(const QUrl& securityOrigin, const QString& msg)
{
    bool accepted = false;
    if (!RunDialogHandler(JSDIALOGTYPE_ALERT, securityOrigin, msg, QString(), &accepted, nullptr))
        QWebEnginePage::javaScriptAlert(securityOrigin, msg);
}

bool CefPageHost::javaScriptConfirm(const QUrl& securityOrigin, const QString& msg)
{
    bool accepted = false;
    if (!RunDialogHandler(JSDIALOGTYPE_CONFIRM, securityOrigin, msg, QString(), &accepted, nullptr))
        return QWebEnginePage::javaScriptConfirm(securityOrigin, msg);
    // For a prompt the handler's text goes into result only when the handler took the dialog and
    // did not suppress it.
    return accepted;
}

bool CefPageHost::javaScriptPrompt(const QUrl& securityOrigin, const QString& msg, const QString& defaultValue,
                                   QString* result)
{
    bool accepted = false;
    if (!RunDialogHandler(JSDIALOGTYPE_PROMPT, securityOrigin, msg, defaultValue, &accepted, result))
        return QWebEnginePage::javaScriptPrompt(securityOrigin, msg, defaultValue, result);
    return accepted;
}

void CefPageHost::javaScriptConsoleMessage(JavaScriptConsoleMessageLevel level, const QString& message,
                                           int lineNumber, const QString& sourceID)
{
    CefEngineLog* log = CefEngine::Instance().Log();
    // Console lines go only to the engine log; with no log they are dropped.
    if (!log)
        return;
    // Error maps to ERROR, Warning to WARNING, and every other level to INFO.
    const cef_log_severity_t severity = level == ErrorMessageLevel     ? LOGSEVERITY_ERROR
                                        : level == WarningMessageLevel ? LOGSEVERITY_WARNING
                                                                       : LOGSEVERITY_INFO;
    log->Write(severity, QStringLiteral("[console] %1:%2 %3").arg(sourceID).arg(lineNumber).arg(message));
}

void CefPageHost::OnLoadingChanged(const QWebEngineLoadingInfo& info)
{
    CefRefPtr<CefBrowser> browser = m_browser;
    CefRefPtr<CefFrame> frame = m_browser->GetMainFrame();
    switch (info.status()) {
    // Each start releases the previous document's context before creating the new one: loading A
    // then B gives created(A), then released(A), created(B). m_lastLoadedUrl is only updated while
    // a page handler exists.
    case QWebEngineLoadingInfo::LoadStartedStatus: {
        CefRefPtr<CefRenderProcessHandler> pageHandler = CefEngine::Instance().PageHandler();
        if (pageHandler) {
            if (!m_lastLoadedUrl.isEmpty())
                pageHandler->OnContextReleased(browser, frame, new CefV8Context(m_lastLoadedUrl.toString()));
            m_lastLoadedUrl = info.url();
            pageHandler->OnContextCreated(browser, frame, new CefV8Context(info.url().toString()));
        }
        return;
    }
    case QWebEngineLoadingInfo::LoadSucceededStatus: {
        CefRefPtr<CefClient> client = m_browser->GetClient();
        if (CefRefPtr<CefLoadHandler> handler = client ? client->GetLoadHandler() : nullptr)
            handler->OnLoadEnd(browser, frame, 200);
        return;
    }
    case QWebEngineLoadingInfo::LoadStoppedStatus:
    case QWebEngineLoadingInfo::LoadFailedStatus: {
        CefRefPtr<CefClient> client = m_browser->GetClient();
        CefRefPtr<CefLoadHandler> handler = client ? client->GetLoadHandler() : nullptr;
        // An HTTP error status such as 404 means the server answered, so it ends as
        // OnLoadEnd(404), not OnLoadError.
        if (info.errorDomain() == QWebEngineLoadingInfo::HttpStatusCodeDomain) {
            // The server answered with an error page: the document loaded.
            if (handler)
                handler->OnLoadEnd(browser, frame, info.errorCode());
            return;
        }
        const bool stopped = info.status() == QWebEngineLoadingInfo::LoadStoppedStatus;
        // A stop becomes ERR_ABORTED; other codes are made negative, e.g. 105 gives -105, while -3
        // stays -3.
        const int code = stopped ? ERR_ABORTED : (info.errorCode() < 0 ? info.errorCode() : -info.errorCode());
        const QString text = stopped ? QStringLiteral("ERR_ABORTED") : info.errorString();
        if (CefEngineLog* log = CefEngine::Instance().Log())
            log->Write(LOGSEVERITY_WARNING,
                       QStringLiteral("[load] %1 failed: %2 (%3)").arg(info.url().toString(), text).arg(code));
        if (handler)
            handler->OnLoadError(browser, frame, static_cast<cef_errorcode_t>(code), text, info.url().toString());
        return;
    }
    }
}

CefRequestInterceptor::CefRequestInterceptor(CefBrowserCore* browser, QObject* parent)
    : QWebEngineUrlRequestInterceptor(parent), m_browser(browser)
{
}

void CefRequestInterceptor::interceptRequest(QWebEngineUrlRequestInfo& info)
{
    // With no request handler the request goes on unchanged.
    CefRefPtr<CefClient> client = m_browser->GetClient();
    CefRefPtr<CefRequestHandler> requestHandler = client ? client->GetRequestHandler() : nullptr;
    if (!requestHandler)
        return;
    // A request counts as a navigation when Qt gives it any navigation type other than Other, or
    // when it loads a main frame.
    const bool isNavigation = info.navigationType() != QWebEngineUrlRequestInfo::NavigationTypeOther ||
                              info.resourceType() == QWebEngineUrlRequestInfo::ResourceTypeMainFrame;
    const bool isSubFrame = info.resourceType() == QWebEngineUrlRequestInfo::ResourceTypeSubFrame;
    // Only sub-frame document requests get a separate non-main frame; every other resource,
    // including those of sub-frames, is attributed to the main frame.
    CefRefPtr<CefFrame> frame =
        isSubFrame ? CefRefPtr<CefFrame>(new CefFrame(m_browser, false, CefString())) : m_browser->GetMainFrame();
    CefRefPtr<CefRequest> request = CefRequest::Create();
    request->SetURL(info.requestUrl().toString(QUrl::FullyEncoded));
    request->SetMethod(QString::fromLatin1(info.requestMethod()));
    bool disableDefaultHandling = false;
    CefRefPtr<CefResourceRequestHandler> handler = requestHandler->GetResourceRequestHandler(
        m_browser, frame, request, isNavigation, false, info.initiator().toString(), disableDefaultHandling);
    if (!handler)
        return;
    // Qt hands the interceptor no view of the existing headers: the handler
    // starts from an empty map and whatever it puts there is set on the request.
    if (handler->OnBeforeResourceLoad(m_browser, frame, request, new CefCallback()) == RV_CANCEL) {
        // Only RV_CANCEL blocks the request; any other return value lets it go on with the headers
        // the handler set.
        info.block(true);
        return;
    }
    CefRequestHeaderMap headers;
    request->GetHeaderMap(headers);
    // Names are sent as Latin-1 and values as UTF-8 bytes, one header per map entry.
    for (const auto& [name, value] : headers)
        info.setHttpHeader(name.ToQString().toLatin1(), value.ToQString().toUtf8());
}
