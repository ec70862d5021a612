/*
 * Ties each browser to its Qt view and gives views and host widgets numeric window handles. A
 * process-wide table maps handles to guarded widget pointers, and entries go when their widget is
 * destroyed, so lookups return null for dead windows. Closing runs from view deletion to the
 * destroyed signal, then to a deferred NotifyClosed. That call reports once to the page handler
 * and client before the engine drops the browser.
 */
#include "Source/CEF/Engine/CefBrowserCore.h"

#include "Source/CEF/Engine/CefBrowserView.h"
#include "Source/CEF/Engine/CefEngine.h"
#include "Source/CEF/Engine/CefPageHost.h"
#include "Source/CEF/Engine/CefQueryBridge.h"

#include <QCoreApplication>
#include <QHash>
#include <QTimer>

namespace {

int NextBrowserId()
{
    static int next = 0;
    // Ids start at 1 and only grow within the process.
    return ++next;
}

// Windows are plain widgets with handles of their own, far above the range of
// X11 window ids so a handle is never mistaken for one.
QHash<CefWindowHandle, QPointer<QWidget>>& BrowserWindows()
{
    static QHash<CefWindowHandle, QPointer<QWidget>> windows;
    return windows;
}

CefWindowHandle RegisterBrowserWindow(QWidget* widget)
{
    // The first handle is 2^40 + 1, and each later one adds 1.
    static CefWindowHandle next = CefWindowHandle(1) << 40;
    const CefWindowHandle handle = ++next;
    BrowserWindows().insert(handle, widget);
    // Removal uses the captured handle, so no entry outlives its widget.
    QObject::connect(widget, &QObject::destroyed, [handle] { BrowserWindows().remove(handle); });
    return handle;
}

} // namespace

QWidget* CefFindWindow(CefWindowHandle window)
{
    if (window == kNullWindowHandle)
        return nullptr;
    const auto it = BrowserWindows().constFind(window);
    return it != BrowserWindows().constEnd() ? it.value().data() : nullptr;
}

CefWindowHandle CefWindowHandleFor(QWidget* widget)
{
    if (!widget)
        return kNullWindowHandle;
    // A widget seen before gets its old handle back; a new one is registered on first use.
    for (auto it = BrowserWindows().constBegin(); it != BrowserWindows().constEnd(); ++it) {
        if (it.value() == widget)
            return it.key();
    }
    return RegisterBrowserWindow(widget);
}

CefRect CefGetClientRect(CefWindowHandle window)
{
    const QWidget* widget = CefFindWindow(window);
    if (!widget)
        return {};
    return CefRect(0, 0, widget->width(), widget->height());
}

bool CefSetWindowBounds(CefWindowHandle window, const CefRect& bounds)
{
    QWidget* widget = CefFindWindow(window);
    if (!widget)
        return false;
    widget->setGeometry(bounds.ToQRect());
    return true;
}

CefBrowserCore* CefBrowserCore::From(const CefRefPtr<CefBrowser>& browser)
{
    // Yields null for any CefBrowser not made by this engine, which callers treat as a missing
    // browser.
    return dynamic_cast<CefBrowserCore*>(browser.get());
}

CefBrowserCore::CefBrowserCore(CefRefPtr<CefClient> client, CefBrowserView* view)
    : m_id(NextBrowserId()), m_client(client), m_view(view)
{
    m_windowHandle = RegisterBrowserWindow(view);
    view->SetBrowser(this);
    QObject::connect(view, &QObject::destroyed, [this] { OnViewDestroyed(); });
}

bool CefBrowserCore::IsSame(CefRefPtr<CefBrowser> that) const
{
    return that && that->GetIdentifier() == m_id;
}

CefRefPtr<CefFrame> CefBrowserCore::GetMainFrame()
{
    // Each call returns a new frame; its empty address goes unused because the main frame reads
    // the live one.
    return new CefFrame(this, true, CefString());
}

void CefBrowserCore::Reload()
{
    if (m_view)
        m_view->reload();
}

CefPageHost* CefBrowserCore::Page() const
{
    // The cast relies on the view's page being the CefPageHost that CreateBrowser set.
    return m_view ? static_cast<CefPageHost*>(m_view->page()) : nullptr;
}

QString CefBrowserCore::CurrentUrl() const
{
    return m_view ? m_view->url().toString(QUrl::FullyEncoded) : QString();
}

CefWindowHandle CefBrowserCore::GetWindowHandle()
{
    // Zero once closing has begun, even while the view still waits for deletion.
    return m_view && !m_closed ? m_windowHandle : kNullWindowHandle;
}

void CefBrowserCore::SetFocus(bool focus)
{
    if (!m_view)
        return;
    if (focus)
        m_view->setFocus(Qt::OtherFocusReason);
    else
        m_view->clearFocus();
}

void CefBrowserCore::ShowDevTools(const CefWindowInfo& windowInfo, CefRefPtr<CefClient> client,
                                  const CefBrowserSettings& settings, const CefPoint& inspectElementAt)
{
    (void)client;
    (void)settings;
    (void)inspectElementAt;
    if (!m_view || m_closed)
        return;
    if (!m_devTools) {
        // A top-level window of its own, in the same profile as the page.
        auto* devTools = new QWebEngineView();
        // The window deletes itself when the user closes it, and a later call builds a new one.
        devTools->setAttribute(Qt::WA_DeleteOnClose);
        devTools->setPage(new QWebEnginePage(CefEngine::Instance().Profile(), devTools));
        devTools->setWindowTitle(windowInfo.window_name.ToQString());
        devTools->resize(1024, 720);
        m_view->page()->setDevToolsPage(devTools->page());
        m_devTools = devTools;
    }
    m_devTools->show();
    m_devTools->raise();
}

void CefBrowserCore::CloseDevTools()
{
    if (m_devTools) {
        // The inspector is detached from the page before its window is deleted.
        if (m_view)
            m_view->page()->setDevToolsPage(nullptr);
        delete m_devTools.data();
    }
}

void CefBrowserCore::CloseBrowser(bool forceClose)
{
    (void)forceClose; // pages get no say in closing here
    if (m_closed)
        return;
    // Set first, so a second call returns early and GetWindowHandle reports no window.
    m_closed = true;
    CloseDevTools();
    // The window goes with the next turn of the event loop; OnBeforeClose
    // follows its destruction, as the engine reports a close after the fact.
    if (m_view)
        m_view->deleteLater();
    else
        NotifyClosed();
}

void CefBrowserCore::Destroy()
{
    m_closed = true;
    CloseDevTools();
    // Deleting the view directly still fires its destroyed signal, so OnViewDestroyed posts the
    // close report as usual.
    delete m_view.data();
}

void CefBrowserCore::OnViewDestroyed()
{
    m_closed = true;
    // The reference keeps the core alive until the posted notification runs.
    CefRefPtr<CefBrowserCore> self(this);
    // The view dies inside its parent's destruction; the client hears of it
    // from a clean stack.
    QTimer::singleShot(0, qApp, [self] { self->NotifyClosed(); });
}

void CefBrowserCore::NotifyClosed()
{
    // The flag makes the report happen once, however many paths reach it.
    if (m_closeNotified)
        return;
    m_closeNotified = true;
    // Held because RemoveBrowser may release the engine's reference to this browser.
    CefRefPtr<CefBrowserCore> self(this);
    if (CefRefPtr<CefRenderProcessHandler> pageHandler = CefEngine::Instance().PageHandler())
        pageHandler->OnBrowserDestroyed(self.get());
    if (CefRefPtr<CefLifeSpanHandler> handler = m_client ? m_client->GetLifeSpanHandler() : nullptr)
        handler->OnBeforeClose(self.get());
    CefEngine::Instance().RemoveBrowser(this);
    m_client = nullptr; // the client holds the browser; break the cycle
}

void CefBrowserCore::DeliverQueryAnswer(const QString& pageQueryId, bool success, int errorCode, const QString& text)
{
    // With no page left the answer is dropped; otherwise the page's bridge signal carries it.
    if (CefPageHost* page = Page())
        emit page->Bridge()->answered(pageQueryId, success, errorCode, text);
}
