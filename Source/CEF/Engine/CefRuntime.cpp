#include "Source/CEF/Engine/CefRuntime.h"

#include "Source/CEF/Engine/CefEngine.h"
#include "Source/CEF/Engine/CefEngineLog.h"

#include "Platform/DebugOutput.h"

#include <QApplication>
#include <QWebEngineUrlScheme>

#include <thread>

QStringList& CefInterceptOnlySchemes();

namespace {

std::chrono::milliseconds g_shutdownDelay{0};

// What becomes of the application handler's switches under Qt's Chromium.
// Dropped: enable-media-stream (media access goes through permission requests
// here), enable-widevine-cdm (no Widevine in this build), disable-direct-composition
// (Windows only), disable-gpu-sandbox (the sandbox stays on), use-angle (Qt
// chooses the GL implementation from its own OpenGL set-up; an ANGLE back end
// named on top of it leaves the GPU process without any and the renderer
// crashes under a real display); any switch not listed is dropped too.
QString ChromiumSwitchFor(const QString& name, const QString& value)
{
    static const QStringList passedAsIs = {
        QStringLiteral("autoplay-policy"),  QStringLiteral("enable-usermedia-screen-capturing"),
        QStringLiteral("disable-gpu-vsync"), QStringLiteral("disable-gpu"),
        QStringLiteral("disable-gpu-compositing"),
    };
    QString chromiumName;
    if (passedAsIs.contains(name))
        chromiumName = name;
    else if (name == QLatin1String("ignore-gpu-blacklist"))
        chromiumName = QStringLiteral("ignore-gpu-blocklist"); // its name in this Chromium
    if (chromiumName.isEmpty())
        return {};
    return value.isEmpty() ? QStringLiteral("--") + chromiumName : QStringLiteral("--%1=%2").arg(chromiumName, value);
}

QStringList StartingSwitches(const CefSettings& settings)
{
    QStringList words;
    if (!settings.command_line_args_disabled) {
        words = QCoreApplication::arguments().mid(1);
        const QString fromEnvironment = qEnvironmentVariable("QTWEBENGINE_CHROMIUM_FLAGS");
        words += fromEnvironment.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    }
    return words;
}

// Qt's own variable for Chromium's switches, which Qt reads when the first
// profile starts the engine; what is there already stays.
void AppendChromiumFlags(const QString& words)
{
    QString flags = qEnvironmentVariable("QTWEBENGINE_CHROMIUM_FLAGS");
    flags += (flags.isEmpty() ? QString() : QStringLiteral(" ")) + words;
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", flags.toUtf8());
}

// Chromium writes its own log (GPU and font probes, D-Bus, sandbox notes) to
// stderr, where a player's terminal would show it; the engine's log file keeps
// what the launcher notices about its pages. Its errors stay silent unless
// someone debugs (a debugger, D7X_DEBUG_OUTPUT=1) or the flags ask for a log.
void QuietChromiumLog()
{
    const QString flags = qEnvironmentVariable("QTWEBENGINE_CHROMIUM_FLAGS");
    if (D7XPlatform::DebugOutput::IsEchoEnabled() || flags.contains(QLatin1String("--log-level")) ||
        flags.contains(QLatin1String("--enable-logging")))
        return;
    AppendChromiumFlags(QStringLiteral("--log-level=3"));
}

void RegisterSchemes()
{
    static bool registered = false;
    if (registered)
        return;
    registered = true;
    for (const QString& name : CefInterceptOnlySchemes()) {
        QWebEngineUrlScheme scheme(name.toLatin1());
        // Path syntax keeps the address exactly as written (no host folding).
        scheme.setSyntax(QWebEngineUrlScheme::Syntax::Path);
        QWebEngineUrlScheme::registerScheme(scheme);
    }
}

} // namespace

void CefRegisterInterceptOnlySchemes(const QStringList& schemes)
{
    for (const QString& scheme : schemes) {
        if (!CefInterceptOnlySchemes().contains(scheme))
            CefInterceptOnlySchemes().append(scheme);
    }
}

int CefExecuteProcess(const CefMainArgs& args, CefRefPtr<CefApp> app, void* windowsSandboxInfo)
{
    (void)args;
    (void)windowsSandboxInfo;
    CefEngine::Instance().SetPageApp(app);
    // Qt WebEngine shares GL contexts with the widgets; this must be set before
    // the application object exists.
    if (!QCoreApplication::instance())
        QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    return -1;
}

bool CefInitialize(const CefMainArgs& args, const CefSettings& settings, CefRefPtr<CefApp> app,
                   void* windowsSandboxInfo)
{
    (void)args;
    (void)windowsSandboxInfo;
    CefEngine& engine = CefEngine::Instance();
    if (engine.IsRunning() || !qobject_cast<QApplication*>(QCoreApplication::instance()))
        return false;
    RegisterSchemes();

    CefRefPtr<CefCommandLine> commandLine = CefCommandLine::CreateCommandLine();
    commandLine->InitFromArgv(StartingSwitches(settings));
    const size_t given = commandLine->Switches().size();
    if (app)
        app->OnBeforeCommandLineProcessing(CefString(), commandLine);

    // Switches already on the command line reach Chromium through Qt; only the
    // handler's additions are handed over, through Qt's own variable, which Qt
    // reads when the first profile starts the engine.
    QStringList forwarded;
    const auto& switches = commandLine->Switches();
    for (size_t i = given; i < switches.size(); ++i) {
        const QString word = ChromiumSwitchFor(switches[i].first, switches[i].second);
        if (!word.isEmpty())
            forwarded.append(word);
    }
    if (!forwarded.isEmpty())
        AppendChromiumFlags(forwarded.join(QLatin1Char(' ')));
    QuietChromiumLog();
    return engine.Start(settings, app, forwarded);
}

void CefShutdown()
{
    CefEngine::Instance().Stop();
    if (g_shutdownDelay.count() > 0)
        std::this_thread::sleep_for(g_shutdownDelay);
}

void CefTesting::SetShutdownDelay(std::chrono::milliseconds delay)
{
    g_shutdownDelay = delay;
}

QStringList CefTesting::ForwardedChromiumSwitches()
{
    return CefEngine::Instance().forwardedSwitches;
}
