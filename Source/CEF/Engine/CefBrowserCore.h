/*
 * Declares the engine's browser object, which serves as both the CefBrowser and its
 * CefBrowserHost: GetHost and GetBrowser each return this, so both interfaces share one identity,
 * client and state. The view and the developer-tools window are held through QPointer, which turns
 * null once Qt deletes the widget; IsValid and HasDevTools read those pointers, so both answers
 * change when a widget is deleted, even if no close call came through this object.
 */
#pragma once

#include "Source/CEF/Engine/CefBrowserView.h"
#include "Source/CEF/Engine/CefHandlers.h"

#include <QPointer>
#include <QWebEngineView>

class CefPageHost;

// The engine's browser: one Qt WebEngine view and page in a child window of its
// owner, driven through the client's handlers.
class CefBrowserCore : public CefBrowser, public CefBrowserHost
{
public:
    static CefBrowserCore* From(const CefRefPtr<CefBrowser>& browser);

    CefBrowserCore(CefRefPtr<CefClient> client, CefBrowserView* view);

    // CefBrowser
    CefRefPtr<CefBrowserHost> GetHost() override { return this; }
    int GetIdentifier() const override { return m_id; }
    bool IsSame(CefRefPtr<CefBrowser> that) const override;
    // False after closing or once the view widget has been deleted, whichever comes first; the
    // QPointer makes the second case need no notification.
    bool IsValid() const override { return !m_closed && m_view; }
    CefRefPtr<CefFrame> GetMainFrame() override;
    void Reload() override;

    // CefBrowserHost
    CefRefPtr<CefBrowser> GetBrowser() override { return this; }
    CefRefPtr<CefClient> GetClient() override { return m_client; }
    void CloseBrowser(bool forceClose) override;
    CefWindowHandle GetWindowHandle() override;
    void WasResized() override {}
    void SetFocus(bool focus) override;
    void ShowDevTools(const CefWindowInfo& windowInfo, CefRefPtr<CefClient> client,
                      const CefBrowserSettings& settings, const CefPoint& inspectElementAt) override;
    void CloseDevTools() override;
    // Turns false as soon as the tools window is deleted by anyone, because the QPointer clears
    // itself.
    bool HasDevTools() override { return !m_devTools.isNull(); }

    // Engine side.
    CefPageHost* Page() const;
    QWebEngineView* DevToolsWindow() const { return m_devTools; }
    QString CurrentUrl() const;
    void DeliverQueryAnswer(const QString& pageQueryId, bool success, int errorCode, const QString& text);
    // Closes at once, without asking; used when the engine stops.
    void Destroy();

private:
    void OnViewDestroyed();
    void NotifyClosed();

    const int m_id;
    CefRefPtr<CefClient> m_client;
    // Guarded pointer: code that uses the view must check it, since the widget may already be gone
    // while the browser object is still referenced.
    QPointer<CefBrowserView> m_view;
    QPointer<QWebEngineView> m_devTools;
    CefWindowHandle m_windowHandle = kNullWindowHandle;
    bool m_closed = false;
    bool m_closeNotified = false;
};
