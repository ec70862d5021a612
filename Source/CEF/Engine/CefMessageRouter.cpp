/*
 * Implements both halves of a query router. The browser side takes a query message holding a page
 * query id, a request and a persistent flag, gives it a router id, stores it as pending and offers
 * it to the handlers in order until one accepts. Answers through QueryCallback go back as a
 * message of the query name, which the page side hands to the browser core. Pending queries end
 * when answered, on failure, on cancellation from the page, on closing, on renderer termination,
 * on main-frame navigation or when their handler is removed. The page side registers itself as the
 * engine's page router while it lives.
 */
#include "Source/CEF/Engine/CefMessageRouter.h"

#include "Source/CEF/Engine/CefBrowserCore.h"
#include "Source/CEF/Engine/CefEngine.h"
#include "Source/CEF/Engine/CefPageHost.h"

#include <algorithm>

void CefMessageRouterBrowserSide::QueryCallback::Success(const CefString& response)
{
    // A callback whose router pointer is null answers nothing.
    if (m_router)
        m_router->Answer(m_queryId, true, 0, response);
}

void CefMessageRouterBrowserSide::QueryCallback::Failure(int errorCode, const CefString& errorMessage)
{
    if (m_router)
        m_router->Answer(m_queryId, false, errorCode, errorMessage);
}

CefRefPtr<CefMessageRouterBrowserSide> CefMessageRouterBrowserSide::Create(const CefMessageRouterConfig& config)
{
    return new CefMessageRouterBrowserSide(config);
}

bool CefMessageRouterBrowserSide::AddHandler(Handler* handler, bool first)
{
    // Null and already-added handlers are rejected; a handler added with first set is asked before
    // all the others.
    if (!handler || std::find(m_handlers.begin(), m_handlers.end(), handler) != m_handlers.end())
        return false;
    if (first)
        m_handlers.insert(m_handlers.begin(), handler);
    else
        m_handlers.push_back(handler);
    return true;
}

bool CefMessageRouterBrowserSide::RemoveHandler(Handler* handler)
{
    const auto it = std::find(m_handlers.begin(), m_handlers.end(), handler);
    if (it == m_handlers.end())
        return false;
    // The handler's queries in every browser are cancelled, and the handler is told, before it
    // leaves the list, so no pending query keeps pointing at it.
    CancelPending(nullptr, handler);
    m_handlers.erase(it);
    return true;
}

void CefMessageRouterBrowserSide::CancelPending(CefRefPtr<CefBrowser> browser, Handler* handler)
{
    // The ids are collected first because Cancel erases from m_pending, which would break this
    // loop.
    std::vector<int64_t> ids;
    for (const auto& [id, query] : m_pending) {
        // A null browser or handler matches everything; both null cancel every pending query.
        if ((!browser || browser->IsSame(query.browser)) && (!handler || query.handler == handler))
            ids.push_back(id);
    }
    for (int64_t id : ids)
        Cancel(id, true);
}

int CefMessageRouterBrowserSide::GetPendingCount(CefRefPtr<CefBrowser> browser, Handler* handler) const
{
    // The same matching as CancelPending, counting instead of cancelling.
    return static_cast<int>(std::count_if(m_pending.begin(), m_pending.end(), [&](const auto& entry) {
        return (!browser || browser->IsSame(entry.second.browser)) && (!handler || entry.second.handler == handler);
    }));
}

void CefMessageRouterBrowserSide::OnBeforeClose(CefRefPtr<CefBrowser> browser)
{
    CancelPending(browser, nullptr);
}

void CefMessageRouterBrowserSide::OnRenderProcessTerminated(CefRefPtr<CefBrowser> browser)
{
    CancelPending(browser, nullptr);
}

void CefMessageRouterBrowserSide::OnBeforeBrowse(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame)
{
    // A new document in the main frame cannot take the old one's answers.
    if (frame && frame->IsMain())
        CancelPending(browser, nullptr);
}

bool CefMessageRouterBrowserSide::OnProcessMessageReceived(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                                                           cef_process_id_t sourceProcess,
                                                           CefRefPtr<CefProcessMessage> message)
{
    (void)sourceProcess;
    if (!message)
        return false;
    const QString name = message->GetName().ToQString();
    CefRefPtr<CefListValue> arguments = message->GetArgumentList();
    // Argument 0 is the page's query id. Only the first match in this browser is cancelled, and an
    // unknown id is still reported as handled.
    if (name == m_config.CancelMessageName()) {
        const QString pageQueryId = arguments->GetString(0).ToQString();
        for (const auto& [id, query] : m_pending) {
            if (query.pageQueryId == pageQueryId && browser->IsSame(query.browser)) {
                Cancel(id, true);
                break;
            }
        }
        return true;
    }
    if (name != m_config.QueryMessageName())
        return false;

    const QString pageQueryId = arguments->GetString(0).ToQString();
    const CefString request = arguments->GetString(1);
    // Only the exact string "1" makes a query persistent.
    const bool persistent = arguments->GetString(2).ToQString() == QLatin1String("1");
    // Router ids are separate from page ids, so two browsers may use the same page id;
    // cancellation matches on the page id together with the browser.
    const int64_t queryId = m_nextQueryId++;

    CefRefPtr<QueryCallback> callback = new QueryCallback(this, queryId);
    PendingQuery query;
    query.browser = browser;
    query.pageQueryId = pageQueryId;
    query.persistent = persistent;
    query.callback = callback;
    // Stored before any handler is asked, so a handler that answers synchronously finds the query
    // pending.
    m_pending[queryId] = query;

    // Handlers copied: one may remove itself while it answers.
    const std::vector<Handler*> handlers = m_handlers;
    for (Handler* handler : handlers) {
        // The lookup is repeated each time because an earlier handler may have answered and erased
        // the query while still returning false; the current handler is recorded so a cancellation
        // reaches the one holding it.
        auto it = m_pending.find(queryId);
        if (it != m_pending.end())
            it->second.handler = handler;
        if (handler->OnQuery(browser, frame, queryId, request, persistent, callback.get()))
            return true;
    }
    // Nobody took it: the page hears so instead of waiting for ever.
    callback->Failure(-1, "Unhandled request");
    return true;
}

void CefMessageRouterBrowserSide::Answer(int64_t queryId, bool success, int errorCode, const CefString& text)
{
    auto it = m_pending.find(queryId);
    if (it == m_pending.end())
        return;
    // Copied because erasing invalidates the iterator.
    PendingQuery query = it->second;
    // A successful answer to a persistent query keeps it pending, so three Success calls send
    // three messages; any failure ends it.
    if (!query.persistent || !success) {
        query.callback->Detach();
        m_pending.erase(it);
    }
    // Argument order: page query id, "1" or "0", the error code in decimal, then the text; the
    // page side reads them in the same order.
    CefRefPtr<CefProcessMessage> message = CefProcessMessage::Create(m_config.QueryMessageName());
    CefRefPtr<CefListValue> arguments = message->GetArgumentList();
    arguments->SetString(0, query.pageQueryId);
    arguments->SetString(1, success ? "1" : "0");
    arguments->SetString(2, std::to_string(errorCode));
    arguments->SetString(3, text);
    query.browser->GetMainFrame()->SendProcessMessage(PID_RENDERER, message);
}

void CefMessageRouterBrowserSide::Cancel(int64_t queryId, bool notifyHandler)
{
    auto it = m_pending.find(queryId);
    if (it == m_pending.end())
        return;
    PendingQuery query = it->second;
    m_pending.erase(it);
    query.callback->Detach();
    // The handler hears of the cancellation only when one is recorded and notifyHandler is set.
    if (notifyHandler && query.handler)
        query.handler->OnQueryCanceled(query.browser, query.browser->GetMainFrame(), queryId);
}

CefRefPtr<CefMessageRouterRendererSide> CefMessageRouterRendererSide::Create(const CefMessageRouterConfig& config)
{
    CefRefPtr<CefMessageRouterRendererSide> router = new CefMessageRouterRendererSide(config);
    // The most recently created router replaces any earlier one as the engine's page router.
    CefEngine::Instance().SetPageRouter(router.get());
    return router;
}

CefMessageRouterRendererSide::~CefMessageRouterRendererSide()
{
    // Cleared only if this router is still the registered one, so destroying an older router
    // leaves a newer one in place.
    if (CefEngine::Instance().PageRouter() == this)
        CefEngine::Instance().SetPageRouter(nullptr);
}

void CefMessageRouterRendererSide::OnContextCreated(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                                                    CefRefPtr<CefV8Context> context)
{
    // The query functions are already in the document: the engine puts them
    // there before the page's own scripts run, for as long as this router lives.
    (void)browser;
    (void)frame;
    (void)context;
    ++m_contextCount;
}

void CefMessageRouterRendererSide::OnContextReleased(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                                                     CefRefPtr<CefV8Context> context)
{
    (void)browser;
    (void)frame;
    (void)context;
    // The check keeps the count from going below zero on an unmatched release.
    if (m_contextCount > 0)
        --m_contextCount;
}

bool CefMessageRouterRendererSide::OnProcessMessageReceived(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                                                            cef_process_id_t sourceProcess,
                                                            CefRefPtr<CefProcessMessage> message)
{
    (void)frame;
    (void)sourceProcess;
    if (!message || message->GetName().ToQString() != m_config.QueryMessageName())
        return false;
    CefBrowserCore* core = CefBrowserCore::From(browser);
    // A message for a browser that is not a CefBrowserCore is consumed without effect.
    if (!core)
        return true;
    CefRefPtr<CefListValue> arguments = message->GetArgumentList();
    // A non-numeric error code becomes 0 through toInt.
    core->DeliverQueryAnswer(arguments->GetString(0).ToQString(), arguments->GetString(1).ToQString() == "1",
                             arguments->GetString(2).ToQString().toInt(), arguments->GetString(3).ToQString());
    return true;
}
