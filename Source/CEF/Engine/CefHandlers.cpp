/*
 * Gives the handler getters their out-of-line default bodies; each returns null, which callers
 * such as the view's key filter read as "no handler of that kind", and then they keep their
 * default behaviour.
 */
#include "Source/CEF/Engine/CefHandlers.h"

CefRefPtr<CefResourceBundleHandler> CefApp::GetResourceBundleHandler() { return nullptr; }
CefRefPtr<CefBrowserProcessHandler> CefApp::GetBrowserProcessHandler() { return nullptr; }
CefRefPtr<CefRenderProcessHandler> CefApp::GetRenderProcessHandler() { return nullptr; }
CefRefPtr<CefClient> CefBrowserProcessHandler::GetDefaultClient() { return nullptr; }
CefRefPtr<CefLoadHandler> CefRenderProcessHandler::GetLoadHandler() { return nullptr; }

// Null means requests go on without a per-request handler; disableDefaultHandling is left as the
// caller set it.
CefRefPtr<CefResourceRequestHandler> CefRequestHandler::GetResourceRequestHandler(
    CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>, CefRefPtr<CefRequest>, bool, bool, const CefString&, bool&)
{
    return nullptr;
}

CefRefPtr<CefContextMenuHandler> CefClient::GetContextMenuHandler() { return nullptr; }
CefRefPtr<CefJSDialogHandler> CefClient::GetJSDialogHandler() { return nullptr; }
CefRefPtr<CefKeyboardHandler> CefClient::GetKeyboardHandler() { return nullptr; }
CefRefPtr<CefLifeSpanHandler> CefClient::GetLifeSpanHandler() { return nullptr; }
CefRefPtr<CefLoadHandler> CefClient::GetLoadHandler() { return nullptr; }
CefRefPtr<CefRenderHandler> CefClient::GetRenderHandler() { return nullptr; }
CefRefPtr<CefRequestHandler> CefClient::GetRequestHandler() { return nullptr; }
