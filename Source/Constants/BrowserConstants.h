#pragma once

#include <QString>
#include <QStringList>

// Names, texts and defaults of the embedded browser and the page bridge.
namespace BrowserConstants {
const QString RootCacheFolder = QStringLiteral("CefRootCache");
const QString DebugLogFile = QStringLiteral("cef_debug.log");
const QString Locale = QStringLiteral("ko-KR");

// The query channel between the page and the launcher.
const QString QueryFunction = QStringLiteral("cefQuery");
const QString QueryCancelFunction = QStringLiteral("cefQueryCancel");
constexpr int QueryMessageSizeThreshold = 16384;
const QString DefaultQueryReply = QStringLiteral(R"({"result_code":0,"result_msg":"success","data":{}})");
constexpr int QueryRefusedCode = 404;
const QString NoHandlerRegistered = QStringLiteral("No handler registered");
const QString UnknownRequest = QStringLiteral("Unknown Request");

// Launcher -> page notifications.
const QString SendToJsMessage = QStringLiteral("SendToJS");

// Navigations the launcher takes over instead of the browser.
const QStringList InterceptedSchemes = {QStringLiteral("zarn"), QStringLiteral("d7x")};
const QStringList InterceptedUrlPrefixes = {QStringLiteral("zarn://login?"), QStringLiteral("zarn://gamerid?"),
                                            QStringLiteral("zarn://openbrowser?"), QStringLiteral("d7x://")};

// Identification headers on the launcher's own page requests.
const QString AppHeader = QStringLiteral("X-Drevix-App");
const QString AppHeaderValue = QStringLiteral("Drevix Launcher");
const QString KeyHeader = QStringLiteral("X-Drevix-Key");
// Default of the proof-of-origin value; deployments set their own.
const QString DefaultKeyHeaderValue = QStringLiteral("d7x-launcher-page-key-1");
// Requests to these domains never carry the identification headers.
const QStringList UnidentifiedDomains = {QStringLiteral("google.com"), QStringLiteral("gstatic.com")};

const QString AlertTitle = QStringLiteral("Alert");
const QString DevToolsWindowName = QStringLiteral("DevTools");

// Size a browser starts with when its host widget has no size hint.
constexpr int DefaultBrowserWidth = 800;
constexpr int DefaultBrowserHeight = 600;

// The engine's shut-down is bounded; past the bound the process ends with this
// code, its own so that a hung shut-down is not taken for any other failure.
constexpr int ShutdownWatchdogMs = 5000;
constexpr int ShutdownWatchdogExitCode = 4;
} // namespace BrowserConstants
