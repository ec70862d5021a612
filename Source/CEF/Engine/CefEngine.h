#pragma once

#include "Source/CEF/Engine/CefMessageRouter.h"
#include "Source/CEF/Engine/CefSettings.h"

#include <QPointer>

#include <memory>

#include <vector>

class CefBrowserCore;
class CefEngineLog;
class QWebEngineProfile;
class QWebEngineUrlSchemeHandler;

// The running engine's state, shared by the entry points and the browsers.
// GUI thread only.
class CefEngine
{
public:
    static CefEngine& Instance();

    bool IsRunning() const { return m_running; }
    QWebEngineProfile* Profile() const { return m_profile; }
    CefEngineLog* Log() const { return m_log.get(); }

    // The page-side handler from CefExecuteProcess; may be null.
    CefRefPtr<CefApp> PageApp() const { return m_pageApp; }
    void SetPageApp(CefRefPtr<CefApp> app) { m_pageApp = app; }
    CefRefPtr<CefRenderProcessHandler> PageHandler() const;

    // The page-side router, which decides whether pages get the query functions.
    CefMessageRouterRendererSide* PageRouter() const { return m_pageRouter; }
    void SetPageRouter(CefMessageRouterRendererSide* router) { m_pageRouter = router; }

    void AddBrowser(CefRefPtr<CefBrowserCore> browser);
    void RemoveBrowser(CefBrowserCore* browser);

    bool Start(const CefSettings& settings, CefRefPtr<CefApp> app, const QStringList& chromiumSwitches);
    void Stop();

    QStringList forwardedSwitches;

private:
    CefEngine() = default;

    bool m_running = false;
    QWebEngineProfile* m_profile = nullptr;
    QWebEngineUrlSchemeHandler* m_schemeHandler = nullptr;
    std::unique_ptr<CefEngineLog> m_log;
    CefRefPtr<CefApp> m_app;
    CefRefPtr<CefApp> m_pageApp;
    CefMessageRouterRendererSide* m_pageRouter = nullptr;
    std::vector<CefRefPtr<CefBrowserCore>> m_browsers;
};
