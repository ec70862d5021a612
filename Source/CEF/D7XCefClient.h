#pragma once

#include "Source/CEF/D7XCefPagePolicy.h"
#include "Source/CEF/Engine/CefMessageRouter.h"

#include <functional>
#include <string>

// The client of one embedded browser: answers the page's window.cefQuery calls,
// sends the launcher's notifications to the page, takes over the launcher's own
// URL schemes, marks the launcher's page requests, and keeps browser shortcuts,
// the context menu and page alerts in the launcher's hands. What is left is
// handed to the host through callbacks, each with the host's window handle.
//
// The engine calls every handler here on the GUI thread; hosts still hand work
// on with queued signals, so a query is answered before anything it starts runs.
class D7XCefClient : public CefClient,
                     public CefRenderHandler,
                     public CefLifeSpanHandler,
                     public CefContextMenuHandler,
                     public CefRequestHandler,
                     public CefLoadHandler,
                     public CefJSDialogHandler,
                     public CefKeyboardHandler,
                     public CefResourceRequestHandler,
                     public CefMessageRouterBrowserSide::Handler
{
public:
    using PaintCallback = std::function<void(CefWindowHandle ownerHandle, const void* buffer, int width, int height)>;
    using AcceleratedPaintCallback =
        std::function<void(CefWindowHandle ownerHandle, const CefAcceleratedPaintInfo& info)>;
    using AfterCreatedCallback = std::function<void(CefWindowHandle ownerHandle, CefRefPtr<CefBrowser> browser)>;
    using QueryCallback =
        std::function<bool(CefWindowHandle ownerHandle, const std::string& request, std::string& response)>;
    using LoadEndCallback =
        std::function<void(CefWindowHandle ownerHandle, const std::string& url, int httpStatusCode)>;
    using LoadErrorCallback = std::function<void(CefWindowHandle ownerHandle, int errorCode,
                                                 const std::string& errorText, const std::string& failedUrl)>;
    using BeforeCloseCallback = std::function<void(CefWindowHandle ownerHandle, CefRefPtr<CefBrowser> browser)>;
    using SchemeUrlCallback = std::function<void(CefWindowHandle ownerHandle, const std::string& url)>;

    // The client starts with the process-wide page policy.
    D7XCefClient(CefWindowHandle ownerHandle, int width, int height);
    ~D7XCefClient() override;

    // Hosts set their callbacks before they ask for the browser and never change
    // them afterwards.
    void SetOnAfterCreatedCallback(AfterCreatedCallback callback) { m_fnAfterCreated = std::move(callback); }
    void SetOnQueryCallback(QueryCallback callback) { m_fnQuery = std::move(callback); }
    void SetOnBeforeCloseCallback(BeforeCloseCallback callback) { m_fnBeforeClose = std::move(callback); }
    // Drops every callback: a host going away while the engine still holds
    // its client calls this, so nothing reaches a host that is gone.
    void ClearCallbacks();

    void SetPagePolicy(const D7XCefPagePolicy& policy) { m_pagePolicy = policy; }
    const D7XCefPagePolicy& PagePolicy() const { return m_pagePolicy; }

    // One notification text for the page's window.onNativeMessage; dropped when
    // there is no browser.
    void SendToJS(const std::string& json);
    void ShowDevTools();

    // CefClient
    CefRefPtr<CefContextMenuHandler> GetContextMenuHandler() override { return this; }
    CefRefPtr<CefJSDialogHandler> GetJSDialogHandler() override { return this; }
    CefRefPtr<CefKeyboardHandler> GetKeyboardHandler() override { return this; }
    CefRefPtr<CefLifeSpanHandler> GetLifeSpanHandler() override { return this; }
    CefRefPtr<CefLoadHandler> GetLoadHandler() override { return this; }
    CefRefPtr<CefRenderHandler> GetRenderHandler() override { return this; }
    CefRefPtr<CefRequestHandler> GetRequestHandler() override { return this; }
    bool OnProcessMessageReceived(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                                  cef_process_id_t sourceProcess, CefRefPtr<CefProcessMessage> message) override;

    // CefRenderHandler (windowless browsers only)
    void GetViewRect(CefRefPtr<CefBrowser> browser, CefRect& rect) override;
    void OnPaint(CefRefPtr<CefBrowser> browser, cef_paint_element_type_t type, const RectList& dirtyRects,
                 const void* buffer, int width, int height) override;
    void OnAcceleratedPaint(CefRefPtr<CefBrowser> browser, cef_paint_element_type_t type, const RectList& dirtyRects,
                            const CefAcceleratedPaintInfo& info) override;

    // CefLifeSpanHandler
    void OnAfterCreated(CefRefPtr<CefBrowser> browser) override;
    void OnBeforeClose(CefRefPtr<CefBrowser> browser) override;

    // CefContextMenuHandler
    void OnBeforeContextMenu(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                             CefRefPtr<CefContextMenuParams> params, CefRefPtr<CefMenuModel> model) override;

    // CefRequestHandler
    bool OnBeforeBrowse(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame, CefRefPtr<CefRequest> request,
                        bool userGesture, bool isRedirect) override;
    CefRefPtr<CefResourceRequestHandler> GetResourceRequestHandler(CefRefPtr<CefBrowser> browser,
                                                                   CefRefPtr<CefFrame> frame,
                                                                   CefRefPtr<CefRequest> request, bool isNavigation,
                                                                   bool isDownload, const CefString& requestInitiator,
                                                                   bool& disableDefaultHandling) override;

    // CefResourceRequestHandler
    cef_return_value_t OnBeforeResourceLoad(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                                            CefRefPtr<CefRequest> request, CefRefPtr<CefCallback> callback) override;

    // CefLoadHandler
    void OnLoadEnd(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame, int httpStatusCode) override;
    void OnLoadError(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame, cef_errorcode_t errorCode,
                     const CefString& errorText, const CefString& failedUrl) override;

    // CefJSDialogHandler
    bool OnJSDialog(CefRefPtr<CefBrowser> browser, const CefString& originUrl, cef_jsdialog_type_t dialogType,
                    const CefString& messageText, const CefString& defaultPromptText,
                    CefRefPtr<CefJSDialogCallback> callback, bool& suppressMessage) override;

    // CefKeyboardHandler
    bool OnPreKeyEvent(CefRefPtr<CefBrowser> browser, const CefKeyEvent& event, const void* osEvent,
                       bool* isKeyboardShortcut) override;

    // CefMessageRouterBrowserSide::Handler
    bool OnQuery(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame, int64_t queryId, const CefString& request,
                 bool persistent, CefRefPtr<CefMessageRouterBrowserSide::Callback> callback) override;
    void OnQueryCanceled(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame, int64_t queryId) override;

    // Read by the hosts on the GUI thread, where the engine also changes it.
    CefRefPtr<CefBrowser> m_browser;

    PaintCallback m_fnPaint;
    AcceleratedPaintCallback m_fnAcceleratedPaint;
    LoadEndCallback m_fnLoadEnd;
    LoadErrorCallback m_fnLoadError;
    SchemeUrlCallback m_fnSchemeUrl;

private:
    CefRefPtr<CefMessageRouterBrowserSide> m_router;
    CefWindowHandle m_ownerHandle;
    int m_width;
    int m_height;
    AfterCreatedCallback m_fnAfterCreated;
    QueryCallback m_fnQuery;
    BeforeCloseCallback m_fnBeforeClose;
    D7XCefPagePolicy m_pagePolicy;
};
