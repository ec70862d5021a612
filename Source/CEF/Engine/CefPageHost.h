#pragma once

#include <QWebEnginePage>
#include <QWebEngineUrlRequestInterceptor>

class CefBrowserCore;
class CefQueryBridge;
class QWebChannel;

// Turns the page's events into the client's handler calls: navigations, page
// dialogs, popups, console lines, resource requests and page queries.
class CefPageHost : public QWebEnginePage
{
    Q_OBJECT

public:
    CefPageHost(CefBrowserCore* browser, QWebEngineProfile* profile, QObject* parent);
    ~CefPageHost() override;

    CefQueryBridge* Bridge() const { return m_bridge; }
    // Installs the query functions for documents loaded from now on.
    void InstallPageScript();

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override;
    QWebEnginePage* createWindow(WebWindowType type) override;
    void javaScriptAlert(const QUrl& securityOrigin, const QString& msg) override;
    bool javaScriptConfirm(const QUrl& securityOrigin, const QString& msg) override;
    bool javaScriptPrompt(const QUrl& securityOrigin, const QString& msg, const QString& defaultValue,
                          QString* result) override;
    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel level, const QString& message, int lineNumber,
                                  const QString& sourceID) override;

private:
    // Runs the client's dialog handler; false when it left the dialog to the engine.
    bool RunDialogHandler(int dialogType, const QUrl& securityOrigin, const QString& msg,
                          const QString& defaultValue, bool* accepted, QString* input);
    void OnLoadingChanged(const class QWebEngineLoadingInfo& info);

    CefBrowserCore* m_browser;
    QWebChannel* m_channel;
    CefQueryBridge* m_bridge;
    QWebEngineUrlRequestInterceptor* m_interceptor;
    QUrl m_lastLoadedUrl;
};

// Hands every resource request of one page to the client's resource handler.
class CefRequestInterceptor : public QWebEngineUrlRequestInterceptor
{
    Q_OBJECT

public:
    CefRequestInterceptor(CefBrowserCore* browser, QObject* parent);
    void interceptRequest(QWebEngineUrlRequestInfo& info) override;

private:
    CefBrowserCore* m_browser;
};
