/*
 * Holds the engine's single shared state. Start builds one QWebEngineProfile from the settings,
 * denies every scheme listed in CefInterceptOnlySchemes, opens the log and tells the app's
 * handlers the engine is up; Stop destroys the registered browsers and releases the same pieces.
 * Browsers registered with AddBrowser stay referenced until RemoveBrowser or Stop.
 */
#include "Source/CEF/Engine/CefEngine.h"

#include "Source/CEF/Engine/CefBrowserCore.h"
#include "Source/CEF/Engine/CefEngineLog.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QTimer>
#include <QWebEngineProfile>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlSchemeHandler>

#include <algorithm>

namespace {

// A request for one of these schemes that reaches the profile's scheme handling is always failed
// with RequestDenied.
class InterceptOnlySchemeHandler : public QWebEngineUrlSchemeHandler
{
public:
    using QWebEngineUrlSchemeHandler::QWebEngineUrlSchemeHandler;
    void requestStarted(QWebEngineUrlRequestJob* job) override { job->fail(QWebEngineUrlRequestJob::RequestDenied); }
};

} // namespace

QStringList& CefInterceptOnlySchemes()
{
    // A function-local static, so callers can fill it before the engine exists; Start reads it
    // once, so schemes added later are not installed.
    static QStringList schemes;
    return schemes;
}

CefEngine& CefEngine::Instance()
{
    static CefEngine engine;
    return engine;
}

CefRefPtr<CefRenderProcessHandler> CefEngine::PageHandler() const
{
    return m_pageApp ? m_pageApp->GetRenderProcessHandler() : nullptr;
}

void CefEngine::AddBrowser(CefRefPtr<CefBrowserCore> browser)
{
    m_browsers.push_back(browser);
}

void CefEngine::RemoveBrowser(CefBrowserCore* browser)
{
    // Removes every entry holding this pointer and does nothing if there is none.
    m_browsers.erase(std::remove_if(m_browsers.begin(), m_browsers.end(),
                                    [browser](const CefRefPtr<CefBrowserCore>& held) { return held.get() == browser; }),
                     m_browsers.end());
}

bool CefEngine::Start(const CefSettings& settings, CefRefPtr<CefApp> app, const QStringList& chromiumSwitches)
{
    forwardedSwitches = chromiumSwitches;
    const QString rootCache = settings.root_cache_path.ToQString();
    // Qt's default-constructed profile is off the record, so without a root cache path nothing is
    // stored on disk.
    if (rootCache.isEmpty()) {
        m_profile = new QWebEngineProfile();
    } else {
        // On failure Start returns before anything else is set, leaving the engine not running.
        if (!QDir().mkpath(rootCache))
            return false;
        // The storage name is the path's last component, for example "app" for "/data/cache/app".
        m_profile = new QWebEngineProfile(QFileInfo(rootCache).fileName());
        m_profile->setPersistentStoragePath(rootCache);
        m_profile->setCachePath(rootCache + QStringLiteral("/Cache"));
    }
    // Without a cache path of their own, cookies live for the session only.
    m_profile->setPersistentCookiesPolicy(settings.persist_session_cookies ? QWebEngineProfile::AllowPersistentCookies
                                                                            : QWebEngineProfile::NoPersistentCookies);
    if (!settings.locale.empty())
        m_profile->setHttpAcceptLanguage(settings.locale.ToQString());
    if (!settings.user_agent.empty())
        m_profile->setHttpUserAgent(settings.user_agent.ToQString());

    m_schemeHandler = new InterceptOnlySchemeHandler();
    for (const QString& scheme : CefInterceptOnlySchemes())
        m_profile->installUrlSchemeHandler(scheme.toLatin1(), m_schemeHandler);

    const QString logFile = settings.log_file.ToQString();
    if (!logFile.isEmpty())
        QDir().mkpath(QFileInfo(logFile).absolutePath());
    m_log = std::make_unique<CefEngineLog>(logFile, settings.log_severity);

    m_app = app;
    m_running = true;

    // The page-side handler hears OnWebKitInitialized synchronously, during Start, while
    // OnContextInitialized below waits for the event loop.
    if (CefRefPtr<CefRenderProcessHandler> pageHandler = PageHandler())
        pageHandler->OnWebKitInitialized();
    if (CefRefPtr<CefBrowserProcessHandler> handler = app ? app->GetBrowserProcessHandler() : nullptr) {
        // Reported once the event loop runs, as the engine reports it.
        QTimer::singleShot(0, qApp, [handler] { handler->OnContextInitialized(); });
    }
    return true;
}

void CefEngine::Stop()
{
    // Iterates a copy, so the loop stays valid even if Destroy changes m_browsers.
    const std::vector<CefRefPtr<CefBrowserCore>> browsers = m_browsers;
    for (const CefRefPtr<CefBrowserCore>& browser : browsers)
        browser->Destroy();
    m_browsers.clear();
    if (m_profile) {
        // The scheme handler has no parent, so it is detached from the profile and deleted
        // separately after the profile.
        m_profile->removeUrlSchemeHandler(m_schemeHandler);
        delete m_profile;
        m_profile = nullptr;
    }
    delete m_schemeHandler;
    m_schemeHandler = nullptr;
    m_log.reset();
    m_app = nullptr;
    m_running = false;
}
