#pragma once

#include "Source/CEF/Engine/CefRuntime.h"

#include <QObject>

#include <chrono>
#include <functional>

// The process-wide owner of the browser engine in the launcher's browser
// process: starts it once, before any window is built, and shuts it down when
// the application quits, with a watchdog that ends the process should the
// shut-down hang.
class D7XCefAppMgr : public QObject
{
    Q_OBJECT

public:
    // The browser process's application handler: adds the launcher's switches
    // and reports when the engine is ready.
    class D7XCefApp : public CefApp, public CefBrowserProcessHandler
    {
    public:
        // readOpenGlFlag answers whether the settings choose the OpenGL back end.
        D7XCefApp(std::function<void()> contextInitialized, std::function<bool()> readOpenGlFlag);

        // CefApp
        void OnBeforeCommandLineProcessing(const CefString& processType,
                                           CefRefPtr<CefCommandLine> commandLine) override;
        CefRefPtr<CefBrowserProcessHandler> GetBrowserProcessHandler() override { return this; }

        // CefBrowserProcessHandler
        void OnContextInitialized() override;

    private:
        std::function<void()> m_fnContextInitialized;
        std::function<bool()> m_readOpenGlFlag;
    };

    static D7XCefAppMgr* GetInstance();
    // Deletes the instance (the application's quit handler); the next
    // GetInstance makes a new one.
    static void DestroyInstance();

    ~D7XCefAppMgr() override;

    bool Init(const CefMainArgs& mainArgs);
    bool Shutdown();
    bool IsInitialised() const { return m_initialised; }

    // The settings the engine starts with.
    static CefSettings BuildSettings();
    // The OpenGL flag of the cached launcher information.
    static bool ReadOpenGlFlag();

    // Run when the engine's context is ready; set before Init.
    std::function<void()> m_fnContextInitialized;

    // For tests: how long the shut-down may take before the process is ended.
    static void SetShutdownWatchdogTimeout(std::chrono::milliseconds timeout);

private:
    D7XCefAppMgr() = default;

    bool m_initialised = false;
    CefRefPtr<D7XCefApp> m_app;
};
