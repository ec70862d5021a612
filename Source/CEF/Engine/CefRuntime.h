#pragma once

#include "Source/CEF/Engine/CefHandlers.h"

#include <chrono>

// The engine's entry points.

// Sub-process entry. Qt WebEngine starts its helper processes from its own
// executable, so this process is always the browser process and the result is
// always -1. It keeps app as the page-side handler and does the set-up that must
// happen before the Qt application object exists (URL schemes, GL sharing).
int CefExecuteProcess(const CefMainArgs& args, CefRefPtr<CefApp> app, void* windowsSandboxInfo);

// Starts the engine: applies settings, lets app adjust the command line, creates
// the browsing profile. Needs the Qt application object. False when it cannot start.
bool CefInitialize(const CefMainArgs& args, const CefSettings& settings, CefRefPtr<CefApp> app,
                   void* windowsSandboxInfo);

// Closes every browser still open and releases the profile.
void CefShutdown();

namespace CefTesting {
// Makes CefShutdown take at least this long, to exercise callers' time-outs.
void SetShutdownDelay(std::chrono::milliseconds delay);
// The Chromium switches the last CefInitialize handed to Qt WebEngine.
QStringList ForwardedChromiumSwitches();
} // namespace CefTesting

// Schemes whose loads always fail inside the engine: navigations to them still
// reach the client's OnBeforeBrowse, and nothing hands them to the desktop.
// Call before CefInitialize.
void CefRegisterInterceptOnlySchemes(const QStringList& schemes);
