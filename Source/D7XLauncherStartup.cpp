#include "Source/D7XLauncherStartup.h"

#include "Platform/DesktopIcon.h"
#include "Platform/DisplayServer.h"
#include "Platform/IPlatformUtils.h"
#include "Platform/OpenGlProbe.h"
#include "Platform/UrlSchemeRegistration.h"
#include "Platform/WindowActivation.h"
#include "Source/CEF/D7XCefAppMgr.h"
#include "Source/CEF/D7XCefRenderApp.h"
#include "Source/Constants/D7XVersion.h"
#include "Source/Constants/DesktopConstants.h"
#include "Source/Constants/ProgramConstants.h"
#include "Source/CurlHandlePool.h"
#include "Source/D7XAppDownloader.h"
#include "Source/D7XFileLog.h"
#include "Source/D7XHttpPolicy.h"
#include "Source/D7XLaunchParams.h"
#include "Source/D7XPendingUpdaterPatch.h"
#include "Source/Manager/D7XInstallMover.h"
#include "Source/D7XPlatformApi.h"
#include "Source/D7XQtMessageLog.h"
#include "Source/D7XSelfUpdateHandoff.h"
#include "Source/D7XSingleInstance.h"
#include "Source/D7XUtilSentry.h"
#include "Source/D7XUtils.h"
#include "Source/Manager/D7XLauncherCacheMgr.h"
#include "Source/Widget/D7XStyleSheet.h"
#include "Source/Widget/D7XUtilsFonts.h"

#include <QApplication>
#include <QIcon>
#include <QMessageBox>
#include <QSocketNotifier>
#include <QThread>
#include <QTimer>
#include <QTranslator>
#include <QWindow>

#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

namespace D7XLauncherStartup {

namespace {

const QString kWindowIconResource = QStringLiteral(":/D7XLauncher/DrevixLauncher.svg");

QStringList ArgumentsOf(int argc, char** argv)
{
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));
    return arguments;
}

// SIGTERM and SIGINT (the session ending, a service manager, Ctrl+C) quit the
// event loop, so the quit handler and the post-loop steps run as for any exit.
int g_signalPipe[2] = {-1, -1};

void OnTerminateSignal(int)
{
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(g_signalPipe[1], &byte, 1);
}

void QuitOnTerminateSignals(QApplication& app)
{
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, g_signalPipe) != 0)
        return;
    auto* notifier = new QSocketNotifier(g_signalPipe[0], QSocketNotifier::Read, &app);
    QObject::connect(notifier, &QSocketNotifier::activated, &app, [] {
        char byte = 0;
        [[maybe_unused]] const ssize_t got = ::read(g_signalPipe[0], &byte, 1);
        D7XLOG("[Shutdown] termination signal: quitting");
        // exit(), not quit(): quit() lets a window that hides instead of closing
        // veto the end of the session.
        QCoreApplication::exit(0);
    });
    struct sigaction action = {};
    action.sa_handler = OnTerminateSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &action, nullptr);
    ::sigaction(SIGINT, &action, nullptr);
}

// The second instance's whole life: hand the arguments over and end.
int RunAsSecondInstance(const QStringList& ownArguments, D7XL::Handle* mutex)
{
    const bool delivered = D7XSingleInstance::SendToRunningInstance(ownArguments);
    D7XSingleInstance::ReleaseMutex(mutex);
    if (!delivered)
        D7XLOG("[SingleInstance] the running launcher did not take the message");
    // The Play Games hand-off polls this process's handle; ending at once
    // would look to it like a failed start.
    D7XLOG("[GPG-TRACE] delaying exit 1000ms to survive GPG's process-handle poll");
    QThread::msleep(1000);
    return delivered ? 0 : kExitNotDelivered;
}

// A translator for the few texts the start-up itself shows, before the
// controller loads the player's language: English first, the system's language over it.
void LoadStartupTranslations(QApplication& app)
{
    const QString folder = D7XUtils::GetTranslationsPath();
    for (const QString& file : {QStringLiteral("app_en_US.qm"),
                                D7XUtils::TranslationFileForLanguage(D7XUtils::GetSystemUiLanguage())}) {
        auto* translator = new QTranslator(&app);
        if (translator->load(folder + file))
            QCoreApplication::installTranslator(translator);
        else
            delete translator;
    }
}

// A text by its key; English when no translation file could be read, so a
// player never sees a raw key.
QString StartupText(const char* key, const char* english)
{
    const QString text = QCoreApplication::translate("D7XLauncherStartup", key);
    return text == QLatin1String(key) ? QString::fromUtf8(english) : text;
}

void ShowBrowserEngineFailure()
{
    const QString title = StartupText("LAN_LAUNCHER_SHELL_0001", "Drevix Launcher");
    const QString text = StartupText(
        "LAN_LAUNCHER_SHELL_0002",
        "Drevix Launcher cannot start: its built-in browser, which shows the launcher's pages, could not be "
        "started on this computer. Check that the graphics drivers are installed and that a desktop session is "
        "running, then start the launcher again.");
    fprintf(stderr, "%s\n", text.toLocal8Bit().constData());
    // Nobody could answer a box on an offscreen platform.
    if (QGuiApplication::platformName() != QLatin1String("offscreen"))
        QMessageBox::critical(nullptr, title, text);
}

// Chromium draws with the GPU through OpenGL; without any OpenGL context it is
// told to draw in software instead of failing to show anything.
void ChooseBrowserRendering()
{
    const D7XPlatform::OpenGlProbeResult probe = D7XPlatform::ProbeOpenGlContext();
    switch (probe.support) {
    case D7XPlatform::OpenGlSupport::Hardware:
        D7XLOG("[Startup] OpenGL renderer: %s", qUtf8Printable(probe.renderer));
        return;
    case D7XPlatform::OpenGlSupport::Software:
        D7XLOG("[Startup] OpenGL renderer: %s (software)", qUtf8Printable(probe.renderer));
        return;
    case D7XPlatform::OpenGlSupport::Unavailable:
        break;
    }
    D7XLOG("[Startup] no OpenGL context: the browser draws without the GPU");
    QByteArray flags = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
    if (!flags.contains("--disable-gpu"))
        qputenv("QTWEBENGINE_CHROMIUM_FLAGS", (flags.isEmpty() ? QByteArray() : flags + ' ') + "--disable-gpu");
}

// Chromium refuses to run as root with its sandbox on, and ends the whole
// process when it finds out; the sandbox is turned off only by the variable
// meant for that (CI runs as root). Found out here, the player gets a message.
bool BrowserSandboxCanStart()
{
    if (::geteuid() != 0 || qEnvironmentVariableIntValue("QTWEBENGINE_DISABLE_SANDBOX") == 1)
        return true;
    D7XLOG("[Startup] running as root: the browser's sandbox cannot start (QTWEBENGINE_DISABLE_SANDBOX=1 turns it off)");
    return false;
}

// The links this launcher answers: drevixlauncher:// opens this program and
// d7xgpgguard:// the Play Games hand-off beside it.
QList<D7XPlatform::UrlSchemeRegistration::Scheme> LauncherSchemes()
{
    D7XPlatform::UrlSchemeRegistration::Scheme launcher;
    launcher.scheme = QStringLiteral("drevixlauncher");
    launcher.desktopFileId = DesktopConstants::LauncherDesktopFileId;
    launcher.displayName = DesktopConstants::LauncherApplicationName;
    launcher.program = QCoreApplication::applicationFilePath();
    launcher.icon = DesktopConstants::LauncherIconName;
    launcher.startupWmClass = DesktopConstants::LauncherApplicationName;

    D7XPlatform::UrlSchemeRegistration::Scheme handoff;
    handoff.scheme = QStringLiteral("d7xgpgguard");
    handoff.desktopFileId = DesktopConstants::PlayGamesHandoffDesktopFileId;
    handoff.displayName = QStringLiteral("Drevix Launcher for Google Play Games");
    handoff.program = D7XUtils::GetAppDirPath() + ProgramConstants::PlayGamesHandoffProgram;
    handoff.icon = DesktopConstants::LauncherIconName;
    return {launcher, handoff};
}

// Stands in for the installer: the launcher's icon in the user's icon theme
// and the programs of both link schemes, done again whenever something moved.
void RegisterWithTheDesktop()
{
    QString error;
    if (!D7XPlatform::DesktopIcon::Install(DesktopConstants::LauncherIconName, kWindowIconResource, nullptr, &error))
        D7XLOG("[Startup] the launcher's icon cannot be installed: %s", qUtf8Printable(error));
    for (const auto& scheme : LauncherSchemes()) {
        bool changed = false;
        error.clear();
        if (!D7XPlatform::UrlSchemeRegistration::Ensure(scheme, &changed, &error))
            D7XLOG("[Startup] %s links cannot be registered: %s", qUtf8Printable(scheme.scheme), qUtf8Printable(error));
        else if (changed)
            D7XLOG("[Startup] %s links now open %s", qUtf8Printable(scheme.scheme), qUtf8Printable(scheme.program));
    }
}

// The windows a launch request shows: the login or the launcher window.
void CompleteActivation(const D7XPlatform::ActivationToken& activation)
{
    for (QWindow* window : QGuiApplication::topLevelWindows()) {
        if (window->isVisible() && window->type() == Qt::Window)
            D7XPlatform::WindowActivation::Complete(window, activation);
    }
}

void LoadFontsAndStyle(QApplication& app)
{
    const QStringList families = D7XUtils::RegisterBundledFonts();
    if (families.isEmpty())
        qWarning() << "[Font] Failed to load:" << D7XUtils::GetFontsPath();
    QApplication::setFont(QFont(QStringLiteral("Noto Sans SC")));

    app.setStyleSheet(D7XUtils::KitStyleSheet(D7XUtils::GetAppDirPath()));
}

// The quit handler: runs inside exec once the application quits.
void OnAboutToQuit(D7XSingleInstance::WakeUpChannel* channel)
{
    if (channel)
        channel->Close();
    D7XCefAppMgr::DestroyInstance();
    D7XL::IPlatformUtils::DestroyInstance();
    D7XL::CurlHandlePool::Clear();
    if (const auto engine = D7XL::D7XAppDownloader::Singleton::GetInstance()) {
        engine->Abort();
        engine->WaitForConcurrentDownloadThreadFinished(true);
    }
}

} // namespace

int Run(int argc, char** argv, const Controller& controller)
{
    // Qt WebEngine runs its helpers from its own executable; the check
    // stays for a process started with an engine switch.
    CefRefPtr<D7XCefRenderApp> renderApp(new D7XCefRenderApp());
    const int subProcessResult = CefExecuteProcess(CefMainArgs(argc, argv), renderApp.get(), nullptr);
    if (subProcessResult >= 0)
        return subProcessResult;
    if (!D7XLaunchParams::IsMainBrowserProcess(argc, argv))
        return 0;

    D7XFileLog::SetProfile(D7XFileLog::Profile::Launcher);
    D7XQtMessageLog::Install();
    D7XHttpPolicy::GlobalInit(); // before any thread can make a libcurl handle
    D7XLOG("Drevix Launcher %s started", D7XVersion::LauncherVersion());

    // Command line, replayed arguments of a self-update, launch request.
    const QStringList ownArguments = ArgumentsOf(argc, argv);
    QStringList arguments = ownArguments;
    D7XLaunchParams::ReplayLastLauncherArgument(arguments);
    D7XLaunchRequest request;
    D7XLaunchParams::HandleLaunchParams(arguments, request);

    // Single instance: a second start hands its own arguments over and ends
    // before any window, engine or settings file is touched.
    D7XL::Handle mutex = D7XL::kNoHandle;
    if (D7XSingleInstance::AcquireMutex(&mutex) == D7XSingleInstance::MutexResult::AlreadyRunning)
        return RunAsSecondInstance(ownArguments, &mutex);

    // The application. Qt 6 fixes the scale-factor rounding before the
    // application object exists.
    QGuiApplication::setHighDpiScaleFactorRoundingPolicy(Qt::HighDpiScaleFactorRoundingPolicy::PassThrough);
    D7XPlatform::PreferX11Display();
    QApplication app(argc, argv);
    D7XPlatform::ForgetDisplayPreference();
    QGuiApplication::setDesktopFileName(DesktopConstants::LauncherDesktopFileId); // the taskbar entry and its progress
    QCoreApplication::setApplicationName(DesktopConstants::LauncherApplicationName);
    QuitOnTerminateSignals(app);

    // A self-update killed half-way is completed or undone before anything
    // else reads the launcher folder; then the files the self-updater left for
    // its own folder.
    D7XInstallMover::RecoverAll(D7XUtils::GetDownloadsPath());
    D7XPendingUpdaterPatch::ApplyPendingUpdaterPatch();

    // Local address, latest launcher version, launcher mode.
    const QString localIpv4 = D7XUtils::GetLocalIpv4();
    D7XPlatformApi* api = D7XPlatformApi::GetInstance();
    bool isInReviewIp = false;
    QString latestVersion;
    QString totalSize, manifestHash, manifestUri, cdnUrlRoot;
    api->RequestLatestLauncher(localIpv4, isInReviewIp, latestVersion, totalSize, manifestHash, manifestUri,
                               cdnUrlRoot);
    const QString modeName = ServerModeName(api->launcherMode);

    // Crash reporting.
    if (!D7XUtilSentry::InitSentry(modeName)) {
        D7XLOG("[Startup] Crash reporting failed to start: the folder %s cannot be made or written; exit %d",
               qUtf8Printable(D7XUtilSentry::LauncherSettings(modeName).databasePath),
               ProgramConstants::ExitCodeCrashReportFailed);
        D7XSingleInstance::ReleaseMutex(&mutex);
        return ProgramConstants::ExitCodeCrashReportFailed;
    }

    // Run-time values for the pages.
    D7XLauncherCacheMgr* cache = D7XLauncherCacheMgr::GetInstance();
    cache->m_localIpv4 = localIpv4;
    cache->m_latestLauncherVersion = latestVersion;
    cache->m_isInReviewIp = isInReviewIp;

    // An outdated launcher hands over to the self-updater and ends; when
    // the updater cannot start, the player keeps the launcher they have.
    const QString ownVersion = QString::fromLatin1(D7XVersion::LauncherVersion());
    const auto decision = D7XSelfUpdateHandoff::DecideAtStart(ownVersion, latestVersion);
    if (decision == D7XSelfUpdateHandoff::StartDecision::SameTargetAgain) {
        D7XLOG("[Updater] the last update was to %s but this launcher is still %s; starting without the updater",
               qUtf8Printable(latestVersion), qUtf8Printable(ownVersion));
    } else if (decision == D7XSelfUpdateHandoff::StartDecision::HandOver
               || decision == D7XSelfUpdateHandoff::StartDecision::Repair) {
        if (decision == D7XSelfUpdateHandoff::StartDecision::Repair)
            D7XLOG("[Updater] an update of this launcher folder stopped without a readable record: the updater "
                   "brings it to %s",
                   qUtf8Printable(latestVersion));
        else
            D7XLOG("[Updater] latest launcher %s is newer than %s", qUtf8Printable(latestVersion),
                   qUtf8Printable(ownVersion));
        if (D7XSelfUpdateHandoff::StartUpdater(arguments, modeName)) {
            D7XSingleInstance::ReleaseMutex(&mutex);
            D7XUtilSentry::ReleaseSentry();
            return 0;
        }
    }

    // Window icon; the desktop knows the launcher and its links from now on.
    QGuiApplication::setWindowIcon(QIcon(kWindowIconResource));
    RegisterWithTheDesktop();
    LoadStartupTranslations(app);

    // Browser engine.
    ChooseBrowserRendering();
    D7XCefAppMgr* cefManager = D7XCefAppMgr::GetInstance();
    cefManager->m_fnContextInitialized = [] {};
    if (!BrowserSandboxCanStart() || !cefManager->Init(CefMainArgs(argc, argv))) {
        D7XLOG("[Startup] the browser engine cannot start; exit %d", kExitBrowserEngineFailed);
        ShowBrowserEngineFailure();
        D7XSingleInstance::ReleaseMutex(&mutex);
        D7XUtilSentry::ReleaseSentry();
        return kExitBrowserEngineFailed;
    }

    // Fonts, application font, style sheet.
    LoadFontsAndStyle(app);

    // The controller and the launch request of the command line.
    QWidget* controllerWidget = controller.create ? controller.create() : nullptr;
    // A later start's token brings the window it asks for to the front, once
    // the controller has shown it (the login window shows a pass later).
    const auto handOver = [&controller, controllerWidget](const D7XLaunchRequest& launch) {
        if (!controllerWidget || !controller.handleLaunchRequest)
            return;
        D7XPlatform::WindowActivation::Prepare(launch.activation);
        controller.handleLaunchRequest(controllerWidget, launch);
        if (!launch.activation.IsEmpty())
            QTimer::singleShot(0, controllerWidget, [activation = launch.activation] { CompleteActivation(activation); });
    };
    if (request.IsComplete())
        handOver(request);

    // Wake-up channel for later starts.
    auto* channel = new D7XSingleInstance::WakeUpChannel(handOver, &app);
    channel->Listen();

    // Clean-up at the end, the controller behind its windows, and the hand-off
    // texts looked up once so their translation context exists.
    QObject::connect(&app, &QCoreApplication::aboutToQuit, &app, [channel] { OnAboutToQuit(channel); });
    if (controllerWidget)
        controllerWidget->hide();
    auto* gpgGuardContext = new D7XGpgGuard();
    for (const char* key : {"LAN_GPGGUARD_BUTTON_OK", "LAN_GPGGUARD_BUTTON_YES", "LAN_GPGGUARD_BUTTON_NO",
                            "LAN_GPGGUARD_INSTALL_GPGLAUNCHER", "LAN_GPGGUARD_SELF_INSTALL",
                            "LAN_GPGGUARD_INACTIVE_IAP"})
        (void)gpgGuardContext->tr(key);

    // The event loop; the single-instance lock and crash reporting end with it.
    D7XLOG("[Startup] ready: event loop runs");
    const int result = QApplication::exec();
    D7XSingleInstance::ReleaseMutex(&mutex);
    D7XUtilSentry::ReleaseSentry();
    D7XLOG("[Shutdown] 정상 종료 완료");
    return result;
}

} // namespace D7XLauncherStartup
