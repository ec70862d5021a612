#pragma once

#include "Source/CEF/Engine/CefHandlers.h"

#include <cstdint>
#include <map>
#include <set>
#include <vector>

// The page <-> launcher query channel. The page calls
//   window.cefQuery({request, persistent, onSuccess(response), onFailure(code, text)})
// and may cancel with window.cefQueryCancel(id). The page side turns a call into a
// process message to the browser side, whose handlers answer through a callback;
// the answer travels back as a process message and ends in onSuccess/onFailure.
struct CefMessageRouterConfig
{
    CefString js_query_function = "cefQuery";
    CefString js_cancel_function = "cefQueryCancel";
    size_t message_size_threshold = 16384;

    // Names of the process messages of this channel.
    QString QueryMessageName() const { return js_query_function.ToQString() + QStringLiteral("Msg"); }
    QString CancelMessageName() const { return js_cancel_function.ToQString() + QStringLiteral("Msg"); }
};

class CefMessageRouterBrowserSide : public virtual CefBaseRefCounted
{
public:
    class Callback : public virtual CefBaseRefCounted
    {
    public:
        virtual void Success(const CefString& response) = 0;
        virtual void Failure(int errorCode, const CefString& errorMessage) = 0;
    };

    class Handler
    {
    public:
        virtual ~Handler() = default;
        virtual bool OnQuery(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame, int64_t queryId,
                             const CefString& request, bool persistent, CefRefPtr<Callback> callback)
        {
            (void)browser;
            (void)frame;
            (void)queryId;
            (void)request;
            (void)persistent;
            (void)callback;
            return false;
        }
        virtual void OnQueryCanceled(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame, int64_t queryId)
        {
            (void)browser;
            (void)frame;
            (void)queryId;
        }
    };

    static CefRefPtr<CefMessageRouterBrowserSide> Create(const CefMessageRouterConfig& config);

    bool AddHandler(Handler* handler, bool first);
    bool RemoveHandler(Handler* handler);
    // Cancels the pending queries of a browser (all browsers when null) that
    // belong to handler (every handler when null).
    void CancelPending(CefRefPtr<CefBrowser> browser, Handler* handler);
    int GetPendingCount(CefRefPtr<CefBrowser> browser, Handler* handler) const;

    void OnBeforeClose(CefRefPtr<CefBrowser> browser);
    void OnRenderProcessTerminated(CefRefPtr<CefBrowser> browser);
    void OnBeforeBrowse(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame);
    bool OnProcessMessageReceived(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                                  cef_process_id_t sourceProcess, CefRefPtr<CefProcessMessage> message);

    const CefMessageRouterConfig& Config() const { return m_config; }

private:
    // The answer of one query, sent back to the page side of its browser. A
    // query that is not persistent is answered once; later calls are ignored.
    class QueryCallback : public Callback
    {
    public:
        QueryCallback(CefRefPtr<CefMessageRouterBrowserSide> router, int64_t queryId)
            : m_router(router), m_queryId(queryId)
        {
        }
        void Success(const CefString& response) override;
        void Failure(int errorCode, const CefString& errorMessage) override;
        void Detach() { m_router = nullptr; }

    private:
        CefRefPtr<CefMessageRouterBrowserSide> m_router;
        int64_t m_queryId;
    };

    struct PendingQuery
    {
        CefRefPtr<CefBrowser> browser;
        QString pageQueryId;
        bool persistent = false;
        Handler* handler = nullptr;
        CefRefPtr<QueryCallback> callback;
    };

    explicit CefMessageRouterBrowserSide(const CefMessageRouterConfig& config) : m_config(config) {}
    void Answer(int64_t queryId, bool success, int errorCode, const CefString& text);
    void Cancel(int64_t queryId, bool notifyHandler);

    CefMessageRouterConfig m_config;
    std::vector<Handler*> m_handlers;
    std::map<int64_t, PendingQuery> m_pending;
    int64_t m_nextQueryId = 1;
};

class CefMessageRouterRendererSide : public virtual CefBaseRefCounted
{
public:
    // The page side of the channel. While one exists, every page gets the query
    // functions before its own scripts run.
    static CefRefPtr<CefMessageRouterRendererSide> Create(const CefMessageRouterConfig& config);
    ~CefMessageRouterRendererSide() override;

    void OnContextCreated(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame, CefRefPtr<CefV8Context> context);
    void OnContextReleased(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame, CefRefPtr<CefV8Context> context);
    // Takes the answers of the browser side and hands them to the page.
    bool OnProcessMessageReceived(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                                  cef_process_id_t sourceProcess, CefRefPtr<CefProcessMessage> message);

    const CefMessageRouterConfig& Config() const { return m_config; }
    int ContextCount() const { return m_contextCount; }

private:
    explicit CefMessageRouterRendererSide(const CefMessageRouterConfig& config) : m_config(config) {}
    CefMessageRouterConfig m_config;
    int m_contextCount = 0;
};
