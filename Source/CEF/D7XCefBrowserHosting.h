#pragma once

#include "Source/CEF/D7XCefBrowserWg.h"
#include "Source/CEF/D7XCefClient.h"

#include <functional>
#include <string>

// How a host widget embeds a browser: a zero-margin layout holding a
// D7XCefBrowserWg whose window parents the browser window, a client made
// for that window, the browser requested with the host's first address, and
// the widget's resize signal tied to the host's sl_BrowserResize(WId, int, int).
// The host's callbacks go onto the client before the browser is requested, so
// neither the creation report nor an early page query can miss them.
class D7XCefBrowserHosting
{
public:
    struct Embedded
    {
        D7XCefBrowserWg* browserWidget = nullptr;
        CefRefPtr<D7XCefClient> client;
        CefWindowHandle ownerHandle = kNullWindowHandle;
        bool requested = false; // false when the engine refused the browser
    };

    static Embedded Embed(QWidget* host, const std::string& firstUrl, const CefBrowserSettings& settings,
                          const std::function<void(D7XCefClient& client)>& assignCallbacks);

    // The same for a browser widget the host has placed itself (a page of a
    // stacked layout, say): the client for its window and the browser
    // requested in it. The host ties the widget's resize signal itself.
    static Embedded Attach(D7XCefBrowserWg* browserWidget, const std::string& firstUrl,
                           const CefBrowserSettings& settings,
                           const std::function<void(D7XCefClient& client)>& assignCallbacks);

    // Makes the browser window fill the browser widget's client area exactly.
    // Without a browser or its window nothing happens; the next resize, show or
    // restore tries again.
    static void FitBrowser(const CefRefPtr<D7XCefClient>& client, CefWindowHandle ownerHandle);
};
