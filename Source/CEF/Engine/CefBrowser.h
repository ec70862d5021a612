#pragma once

#include "Source/CEF/Engine/CefSettings.h"
#include "Source/CEF/Engine/CefValues.h"

class CefBrowser;
class CefBrowserHost;
class CefClient;

// One frame of a browser. Qt WebEngine reaches the main frame only: scripts and
// loads always go there; sub-frame objects describe a navigation or a request.
class CefFrame : public virtual CefBaseRefCounted
{
public:
    CefFrame(CefRefPtr<CefBrowser> browser, bool isMain, const CefString& url);

    bool IsMain() const { return m_isMain; }
    bool IsValid() const;
    CefString GetURL() const;
    CefRefPtr<CefBrowser> GetBrowser() const { return m_browser; }

    void LoadURL(const CefString& url);
    void LoadRequest(CefRefPtr<CefRequest> request);
    void ExecuteJavaScript(const CefString& code, const CefString& scriptUrl, int startLine);
    // Delivers a message to the other side of this browser (the page side for
    // PID_RENDERER), later, in the order sent.
    void SendProcessMessage(cef_process_id_t target, CefRefPtr<CefProcessMessage> message);

private:
    CefRefPtr<CefBrowser> m_browser;
    bool m_isMain;
    CefString m_url; // for frames that are not the live main frame
};

class CefBrowser : public virtual CefBaseRefCounted
{
public:
    virtual CefRefPtr<CefBrowserHost> GetHost() = 0;
    virtual int GetIdentifier() const = 0;
    virtual bool IsSame(CefRefPtr<CefBrowser> that) const = 0;
    virtual bool IsValid() const = 0;
    virtual bool IsPopup() const { return false; }
    virtual CefRefPtr<CefFrame> GetMainFrame() = 0;
    virtual void Reload() = 0;
};

class CefBrowserHost : public virtual CefBaseRefCounted
{
public:
    // Creates a browser in a child window of windowInfo.parent_window. Creation
    // completes later: the client's life-span handler hears OnAfterCreated.
    // False when the engine is not running or the parent window is unknown.
    static bool CreateBrowser(const CefWindowInfo& windowInfo, CefRefPtr<CefClient> client,
                              const CefString& url, const CefBrowserSettings& settings,
                              std::nullptr_t extraInfo, std::nullptr_t requestContext);

    virtual CefRefPtr<CefBrowser> GetBrowser() = 0;
    virtual CefRefPtr<CefClient> GetClient() = 0;
    // Closes the browser window; OnBeforeClose follows later.
    virtual void CloseBrowser(bool forceClose) = 0;
    // The browser's own window, to be placed with CefSetWindowBounds; null once closed.
    virtual CefWindowHandle GetWindowHandle() = 0;
    virtual void WasResized() = 0;
    virtual void SetFocus(bool focus) = 0;
    virtual void ShowDevTools(const CefWindowInfo& windowInfo, CefRefPtr<CefClient> client,
                              const CefBrowserSettings& settings, const CefPoint& inspectElementAt) = 0;
    virtual void CloseDevTools() = 0;
    virtual bool HasDevTools() = 0;
};

// Window placement for hosts that size the browser window themselves.
// The client area of a window: its own rectangle at (0, 0); empty when unknown.
CefRect CefGetClientRect(CefWindowHandle window);
// Moves and sizes a window inside its parent; false when the window is unknown.
bool CefSetWindowBounds(CefWindowHandle window, const CefRect& bounds);
// The widget behind a window handle, or null.
QWidget* CefFindWindow(CefWindowHandle window);
// The handle that stands for a widget as a window: parent of a browser, owner
// in the client's callbacks. The widget stays a plain Qt widget: a native child
// window would make Qt recreate the top-level window once the browser's GL view
// joins it, and under X11 the native child then stops following its layout.
CefWindowHandle CefWindowHandleFor(QWidget* widget);
