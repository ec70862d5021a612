/*
 * Puts a browser into a Qt widget in two steps. Embed builds the layout and browser widget, hands
 * them to Attach, and then ties the widget's resize signal to the host. Attach chooses a size,
 * makes the client, applies the host's callbacks and requests a child browser window. FitBrowser
 * later stretches that window over the owner's client area.
 */
#include "Source/CEF/D7XCefBrowserHosting.h"

#include "Source/Constants/BrowserConstants.h"

#include <QHBoxLayout>

D7XCefBrowserHosting::Embedded D7XCefBrowserHosting::Embed(QWidget* host, const std::string& firstUrl,
                                                           const CefBrowserSettings& settings,
                                                           const std::function<void(D7XCefClient&)>& assignCallbacks)
{
    // Parented to host, so the host owns the layout and the widget; zero margins and spacing let
    // the browser fill it.
    auto* layout = new QHBoxLayout(host);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto* browserWidget = new D7XCefBrowserWg(host);
    layout->addWidget(browserWidget);

    Embedded embedded = Attach(browserWidget, firstUrl, settings, assignCallbacks);

    // A string-based connection is checked only at run time: a host without sl_BrowserResize(WId,
    // int, int) gets a warning, and no resize reaches it.
    QObject::connect(embedded.browserWidget, SIGNAL(sig_BrowserResize(WId, int, int)), host,
                     SLOT(sl_BrowserResize(WId, int, int)));
    return embedded;
}

D7XCefBrowserHosting::Embedded D7XCefBrowserHosting::Attach(D7XCefBrowserWg* browserWidget, const std::string& firstUrl,
                                                            const CefBrowserSettings& settings,
                                                            const std::function<void(D7XCefClient&)>& assignCallbacks)
{
    Embedded embedded;
    embedded.browserWidget = browserWidget;

    QSize size = browserWidget->sizeHint();
    // An invalid size hint (negative width or height) falls back to the default browser size.
    if (size.width() < 0 || size.height() < 0)
        size = QSize(BrowserConstants::DefaultBrowserWidth, BrowserConstants::DefaultBrowserHeight);

    embedded.ownerHandle = browserWidget->WindowHandle();
    embedded.client = new D7XCefClient(embedded.ownerHandle, size.width(), size.height());
    if (assignCallbacks)
        assignCallbacks(*embedded.client);

    CefWindowInfo windowInfo;
    // Placed at the widget's origin with the chosen size; FitBrowser corrects it once the real
    // size is known.
    windowInfo.SetAsChild(embedded.ownerHandle, CefRect(0, 0, size.width(), size.height()));
    windowInfo.style = WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN | WS_CLIPSIBLINGS | WS_TABSTOP;
    // The browser arrives later through the client's OnAfterCreated; requested only says whether
    // the engine accepted the request.
    embedded.requested = CefBrowserHost::CreateBrowser(windowInfo, embedded.client.get(), firstUrl, settings,
                                                       nullptr, nullptr);
    return embedded;
}

void D7XCefBrowserHosting::FitBrowser(const CefRefPtr<D7XCefClient>& client, CefWindowHandle ownerHandle)
{
    if (!client || !client->m_browser)
        return;
    CefRefPtr<CefBrowserHost> browserHost = client->m_browser->GetHost();
    const CefWindowHandle browserWindow = browserHost ? browserHost->GetWindowHandle() : kNullWindowHandle;
    if (browserWindow == kNullWindowHandle)
        return;
    // Measured from the owner window at call time; WasResized makes the engine lay the page out
    // again at the new size.
    const CefRect area = CefGetClientRect(ownerHandle);
    CefSetWindowBounds(browserWindow, CefRect(0, 0, area.width, area.height));
    browserHost->WasResized();
}
