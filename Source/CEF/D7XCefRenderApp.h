#pragma once

#include "Source/CEF/Engine/CefMessageRouter.h"

#include <string>

// The page-side handler: gives every page window.cefQuery / window.cefQueryCancel
// and turns each "SendToJS" message from the launcher into a call of the page's
// window.onNativeMessage. The launcher's main creates it before anything else and
// hands it to the engine's sub-process entry.
class D7XCefRenderApp : public CefApp, public CefRenderProcessHandler
{
public:
    D7XCefRenderApp() = default;
    ~D7XCefRenderApp() override;

    // The script that calls window.onNativeMessage with exactly `text`.
    static std::string BuildNativeMessageScript(const std::string& text);

    // CefApp
    CefRefPtr<CefRenderProcessHandler> GetRenderProcessHandler() override { return this; }

    // CefRenderProcessHandler
    void OnWebKitInitialized() override;
    void OnContextCreated(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                          CefRefPtr<CefV8Context> context) override;
    void OnContextReleased(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                           CefRefPtr<CefV8Context> context) override;
    bool OnProcessMessageReceived(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                                  cef_process_id_t sourceProcess, CefRefPtr<CefProcessMessage> message) override;

private:
    void CreateRouter();

    CefRefPtr<CefMessageRouterRendererSide> m_router;
};
