/*
 * Runs on the page side. It installs the renderer half of the query router in each script context
 * and turns launcher messages into page calls. The router is made when WebKit starts, or on the
 * first context if that came first. Context creation and release are passed to the router.
 * Incoming messages are checked for SendToJS first, and anything else goes to the router.
 */
#include "Source/CEF/D7XCefRenderApp.h"

#include "Platform/DebugOutput.h"
#include "Source/Constants/BrowserConstants.h"

namespace {

// The body of a single-quoted JavaScript string literal that denotes exactly
// `text` (UTF-8 in, UTF-8 out).
std::string SingleQuotedBody(const std::string& text)
{
    std::string body;
    body.reserve(text.size() + 16);
    for (size_t i = 0; i < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        switch (c) {
        // Backslash, quote and line breaks are escaped so the text cannot end the literal early;
        // for example it's becomes it\'s, and a raw newline becomes \n.
        case '\\': body += "\\\\"; continue;
        case '\'': body += "\\'"; continue;
        case '\n': body += "\\n"; continue;
        case '\r': body += "\\r"; continue;
        default: break;
        }
        // U+2028 and U+2029 (E2 80 A8/A9) end a line inside a script.
        if (c == 0xE2 && i + 2 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0x80 &&
            (static_cast<unsigned char>(text[i + 2]) == 0xA8 || static_cast<unsigned char>(text[i + 2]) == 0xA9)) {
            // The three separator bytes become one escape, and the index skips the two
            // continuation bytes; other multi-byte UTF-8 sequences pass through unchanged.
            body += static_cast<unsigned char>(text[i + 2]) == 0xA8 ? "\\u2028" : "\\u2029";
            i += 2;
            continue;
        }
        body += static_cast<char>(c);
    }
    return body;
}

} // namespace

D7XCefRenderApp::~D7XCefRenderApp()
{
    m_router = nullptr;
}

std::string D7XCefRenderApp::BuildNativeMessageScript(const std::string& text)
{
    // The guard makes the call do nothing on pages that define no handler.
    return "window.onNativeMessage && window.onNativeMessage('" + SingleQuotedBody(text) + "');";
}

void D7XCefRenderApp::CreateRouter()
{
    CefMessageRouterConfig config;
    config.js_query_function = BrowserConstants::QueryFunction;
    config.js_cancel_function = BrowserConstants::QueryCancelFunction;
    config.message_size_threshold = BrowserConstants::QueryMessageSizeThreshold;
    m_router = CefMessageRouterRendererSide::Create(config);
}

void D7XCefRenderApp::OnWebKitInitialized()
{
    D7XPlatform::DebugOutput::Write("[CEF] OnWebKitInitialized\n");
    CreateRouter();
}

void D7XCefRenderApp::OnContextCreated(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                                       CefRefPtr<CefV8Context> context)
{
    D7XPlatform::DebugOutput::Write("[CEF] OnContextCreated\n");
    // Created here too, so a context that arrives before OnWebKitInitialized still gets the query
    // functions.
    if (!m_router)
        CreateRouter();
    m_router->OnContextCreated(browser, frame, context);
}

void D7XCefRenderApp::OnContextReleased(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                                        CefRefPtr<CefV8Context> context)
{
    D7XPlatform::DebugOutput::Write("[CEF] OnContextReleased\n");
    if (m_router)
        m_router->OnContextReleased(browser, frame, context);
}

bool D7XCefRenderApp::OnProcessMessageReceived(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                                               cef_process_id_t sourceProcess, CefRefPtr<CefProcessMessage> message)
{
    if (message->GetName().ToString() == BrowserConstants::SendToJsMessage.toStdString()) {
        const std::string text = message->GetArgumentList()->GetString(0).ToString();
        // Argument 0 is run as the handler call in the frame that received the message; returning
        // true keeps the router from seeing it.
        frame->ExecuteJavaScript(BuildNativeMessageScript(text), frame->GetURL(), 0);
        return true;
    }
    return m_router ? m_router->OnProcessMessageReceived(browser, frame, sourceProcess, message) : false;
}
