// The real D7XLauncher, installed into a folder of the test's own, on an X
// server of the test's own, against the sandbox: it starts, shows its first
// window, takes a deep link and a wake-up from later starts and ends cleanly.
#include "Platform/DesktopEntry.h"
#include "Platform/RegistryStore.h"
#include "Source/Constants/LinkConstants.h"
#include "Source/Constants/UninstallRegConstants.h"
#include "Source/D7XUtilsShell.h"
#include "Source/D7XUtils.h"
#include "Source/Manager/D7XLauncherCacheMgr.h"
#include "tests/support/ChildLifetime.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/PrivateSessionBus.h"
#include "tests/support/ProgramCopy.h"
#include "tests/support/SandboxProcess.h"
#include "tests/support/StandInGame.h"
#include "tests/support/TempFolder.h"
#include "tests/support/TestPaths.h"
#include "tests/support/VirtualScreen.h"

#include <QDBusConnection>
#include <QDBusInterface>
#include <QDir>
#include <QDirIterator>
#include <QRect>
#include <QFile>
#include <QJsonDocument>
#include <QJsonArray>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>

#include <array>
#include <optional>
#include <csignal>

#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace {

using namespace D7XTest;
using D7XPlatform::DesktopEntry;
using D7XPlatform::ReadDesktopEntryFile;

// "export NAME='value'" lines, as the sandbox writes them for shells.
QProcessEnvironment ReadSandboxEnvironment(const QString& path)
{
    QProcessEnvironment environment;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return environment;
    for (QString line : QString::fromUtf8(file.readAll()).split('\n')) {
        line = line.trimmed();
        if (!line.startsWith("export "))
            continue;
        line = line.mid(7);
        const qsizetype equals = line.indexOf('=');
        QString value = line.mid(equals + 1);
        if (value.size() >= 2 && value.startsWith('\'') && value.endsWith('\''))
            value = value.mid(1, value.size() - 2).replace("'\\''", "'");
        environment.insert(line.left(equals), value);
    }
    return environment;
}

// The desktop's tray host as a tray item meets it: the watcher items register
// with on the session bus.
class TrayWatcher : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierWatcher")
    Q_PROPERTY(bool IsStatusNotifierHostRegistered READ IsStatusNotifierHostRegistered)
    Q_PROPERTY(int ProtocolVersion READ ProtocolVersion)
    Q_PROPERTY(QStringList RegisteredStatusNotifierItems READ RegisteredStatusNotifierItems)

public:
    bool IsStatusNotifierHostRegistered() const { return true; }
    int ProtocolVersion() const { return 0; }
    QStringList RegisteredStatusNotifierItems() const { return items; }

    QStringList items; // the items' bus names

public slots:
    void RegisterStatusNotifierItem(const QString& service) { items.append(service); }
    void RegisterStatusNotifierHost(const QString&) {}
};

// A session bus of the test's own with the desktop's tray host on it.
class SessionWithTray
{
public:
    explicit SessionWithTray(const QString& connectionName)
        : m_connectionName(connectionName), bus(QDBusConnection::connectToBus(m_daemon.Address(), connectionName))
    {
        m_ready = !m_daemon.Address().isEmpty()
                  && bus.registerObject("/StatusNotifierWatcher", &watcher,
                                        QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllProperties)
                  && bus.registerService("org.kde.StatusNotifierWatcher");
    }
    ~SessionWithTray()
    {
        bus.unregisterService("org.kde.StatusNotifierWatcher");
        QDBusConnection::disconnectFromBus(m_connectionName);
    }
    SessionWithTray(const SessionWithTray&) = delete;
    SessionWithTray& operator=(const SessionWithTray&) = delete;

    // False when dbus-daemon did not start or the tray host is not on the bus.
    bool Ready() const { return m_ready; }
    QString Address() const { return m_daemon.Address(); }

private:
    PrivateSessionBus m_daemon;
    QString m_connectionName;
    bool m_ready = false;

public:
    QDBusConnection bus;
    TrayWatcher watcher;
};

class LauncherEndToEndTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // An X server of our own.
        EndWithTestProgram(m_launcher);
        m_display = m_screen.Display();
        ASSERT_FALSE(m_display.isEmpty()) << "Xvfb is missing (xvfb)";

        ASSERT_TRUE(m_sandbox.Start(QString(), SandboxArguments())) << m_sandbox.output().toStdString();
        const ChildResult build = RunChild(SandboxToolDir() + "/d7x-make-build",
                                           {.arguments = {"--cdn-root", m_sandbox.stateFolder() + "/cdn", "--app-id",
                                                          "demo", "--number", "1", "--generate", "4x4096",
                                                          "--stand-in-game"}});
        ASSERT_EQ(build.exitCode, 0) << build.standardError.toStdString();

        ASSERT_NO_FATAL_FAILURE(Install());

        // The player: a home whose NSS database trusts the sandbox's CA, and
        // a runtime folder of their own.
        const QString home = m_root.makeFolder("home");
        const QString nssdb = "sql:" + m_root.makeFolder("home/.pki/nssdb");
        ASSERT_EQ(RunChild("certutil", {.arguments = {"-N", "-d", nssdb, "--empty-password"}}).exitCode, 0);
        ASSERT_EQ(RunChild("certutil", {.arguments = {"-A", "-d", nssdb, "-n", "d7x-sandbox-ca", "-t", "C,,", "-i",
                                                      m_sandbox.caFile()}})
                      .exitCode,
                  0);
        const QString runtime = m_root.makeFolder("runtime");
        QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

        m_environment = QProcessEnvironment::systemEnvironment();
        for (const char* name : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "D7X_REGISTRY_DIR",
                                 "QT_QPA_PLATFORM", "XAUTHORITY"})
            m_environment.remove(name);
        const QProcessEnvironment sandboxEnvironment =
            ReadSandboxEnvironment(m_sandbox.stateFolder() + "/sandbox.env");
        for (const QString& key : sandboxEnvironment.keys())
            m_environment.insert(key, sandboxEnvironment.value(key));
        m_environment.insert("D7X_EXTRA_CA_FILE", m_sandbox.caFile());
        m_environment.insert("D7X_CONNECT_TO", m_sandbox.connectTo().join(','));
        m_environment.insert("HOME", home);
        m_environment.insert("XDG_RUNTIME_DIR", runtime);
        m_environment.insert("DISPLAY", m_display);
        m_environment.insert("D7X_CRASH_REPORT_DSN", "");
        m_environment.insert("D7X_URL_OPENER", "/bin/true");
        m_environment.insert("QTWEBENGINE_CHROMIUM_FLAGS",
                             QString("\"--host-resolver-rules=MAP *.localhost:443 127.0.0.1:%1\"").arg(m_sandbox.port()));
        if (::geteuid() == 0)
            m_environment.insert("QTWEBENGINE_DISABLE_SANDBOX", "1");
    }

    virtual QStringList SandboxArguments() const { return {}; }

    // The install folder: the program, its resources beside it.
    virtual void Install()
    {
        ASSERT_EQ(CopyProgram(InstallFolder(), "D7XLauncher"), Program());
    }

    // A player who chose "Sign in automatically" last time: the sandbox's
    // remembered player, whose authorisation value its seed keeps.
    void RememberSandboxPlayer(const QString& home)
    {
        const QByteArray savedData = qgetenv("XDG_DATA_HOME");
        const QByteArray savedRegistry = qgetenv("D7X_REGISTRY_DIR");
        qputenv("XDG_DATA_HOME", (home + "/.local/share").toUtf8());
        qunsetenv("D7X_REGISTRY_DIR");
        D7XUtils::OverrideApplicationFolder(InstallFolder());
        auto user = D7XLauncherCacheMgr::GetInstance()->GetAutoLoginInformation();
        user.PlayerID = "7203685477580912345";
        user.AuthServerAuthorizationCode = "Zarn sandbox-remembered-player-google";
        user.IdpID = "GOOGLE";
        user.IdpUserID = "google-user-1";
        user.AutoLogin = true;
        EXPECT_TRUE(D7XLauncherCacheMgr::GetInstance()->SetAutoLoginInformation(user, true));
        D7XLauncherCacheMgr::DestroyInstance();
        D7XUtils::OverrideApplicationFolder({});
        qputenv("XDG_DATA_HOME", savedData);
        qputenv("D7X_REGISTRY_DIR", savedRegistry);
    }

    bool SandboxSaw(const QString& path) const
    {
        for (const QJsonValue& entry : m_sandbox.Requests()) {
            if (QJsonDocument(entry.toObject()).toJson().contains(path.toUtf8()))
                return true;
        }
        return false;
    }

    // A game's desktop shortcut as the install writes it, on the player's desktop.
    QString PutGameShortcut(const QString& displayName, const QString& appId)
    {
        const QByteArray savedHome = qgetenv("HOME");
        const QByteArray savedConfig = qgetenv("XDG_CONFIG_HOME");
        const QString home = m_environment.value("HOME");
        qputenv("HOME", home.toUtf8());
        qunsetenv("XDG_CONFIG_HOME");
        QDir().mkpath(home + "/Desktop");
        D7XUtils::OverrideApplicationFolder(InstallFolder());
        const std::wstring link = LinkConstants::OpenLinkPrefix + appId.toStdWString();
        const QString runFile = home + "/DrevixLibrary/Common/" + appId + "/bin/game";
        const bool written = D7XUtils::CreateGameDesktopShortcut((displayName + ".lnk").toStdWString(), link,
                                                                 runFile.toStdWString());
        D7XUtils::OverrideApplicationFolder({});
        qputenv("HOME", savedHome);
        if (savedConfig.isNull())
            qunsetenv("XDG_CONFIG_HOME");
        else
            qputenv("XDG_CONFIG_HOME", savedConfig);
        return written ? home + "/Desktop/" + displayName + ".desktop" : QString();
    }

    // `gio launch` on a desktop entry, in the player's session, as a desktop
    // starts what the player double-clicks; its exit code.
    int GioLaunch(const QString& entry)
    {
        QProcess gio;
        EndWithTestProgram(gio);
        gio.setProcessEnvironment(m_environment);
        gio.setProcessChannelMode(QProcess::ForwardedChannels);
        gio.start("gio", {"launch", entry});
        if (!gio.waitForStarted() || !gio.waitForFinished(30000))
            return -1;
        return gio.exitStatus() == QProcess::NormalExit ? gio.exitCode() : -1;
    }

    // Launchers the test did not start itself (a desktop entry's) end too.
    void EndOtherLaunchers()
    {
        for (const pid_t pid : ProcessesRunning(Program()))
            ::kill(pid, SIGTERM);
        WaitUntil([&] { return ProcessesRunning(Program()).isEmpty(); }, 30000);
        for (const pid_t pid : ProcessesRunning(Program()))
            ::kill(pid, SIGKILL);
    }

    void TearDown() override
    {
        if (m_launcher.state() != QProcess::NotRunning) {
            m_launcher.kill();
            m_launcher.waitForFinished(10000);
        }
        EndOtherLaunchers();
        m_sandbox.Stop();
    }

    // The launcher's folder (the player's home and runtime folder are beside it).
    virtual QString InstallFolder() const { return m_root.path(); }
    QString Installed(const QString& relative) const { return InstallFolder() + "/" + relative; }
    QByteArray ReadInstalled(const QString& relative) const
    {
        QFile file(Installed(relative));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    QString Program() const { return Installed("D7XLauncher"); }
    QByteArray Log() const { return ReadInstalled("DrevixLauncherEventLog.txt"); }

    ChildResult StartAgain(const QStringList& arguments, const QString& startupId = QString())
    {
        ChildOptions options;
        options.arguments = arguments;
        for (const QString& key : m_environment.keys())
            options.extraEnvironment.insert(key, m_environment.value(key));
        // What the desktop gives a start it makes: its start-up notification id.
        options.extraEnvironment.insert("DESKTOP_STARTUP_ID", startupId);
        return RunChild(Program(), options);
    }

    // An X property of every shown window of the class, as xprop prints it.
    QStringList WindowProperties(const QString& windowClass, const QString& property) const
    {
        ChildOptions search;
        search.arguments = {"search", "--onlyvisible", "--class", "^" + windowClass + "$"};
        search.extraEnvironment.insert("DISPLAY", m_display);
        QStringList values;
        for (const QByteArray& id : RunChild("xdotool", search).standardOutput.split('\n')) {
            if (id.trimmed().isEmpty())
                continue;
            ChildOptions read;
            read.arguments = {"-id", QString::fromLatin1(id.trimmed()), property};
            read.extraEnvironment.insert("DISPLAY", m_display);
            values.append(QString::fromUtf8(RunChild("xprop", read).standardOutput.trimmed()));
        }
        return values;
    }

    void Screenshot(const QString& name)
    {
        const QString folder = qEnvironmentVariable("D7X_SCREENSHOT_DIR");
        if (folder.isEmpty())
            return;
        ChildOptions options;
        options.arguments = {folder + "/" + name + ".png"};
        options.extraEnvironment.insert("DISPLAY", m_display);
        RunChild(TestProgramDir() + "/ScreenGrabTool", options);
    }

    // The colour the player sees at a point of the display, as #rrggbb.
    QString ColourAt(int x, int y) const
    {
        ChildOptions options;
        options.arguments = {"--pixel", QString::number(x), QString::number(y)};
        options.extraEnvironment.insert("DISPLAY", m_display);
        return QString::fromLatin1(RunChild(TestProgramDir() + "/ScreenGrabTool", options).standardOutput.trimmed());
    }

    // Waits until the point shows the colour (each channel within a few steps):
    // the window or the page has drawn what the player clicks next.
    bool WaitForColour(int x, int y, const QString& expected, int timeoutMs = 60000) const
    {
        auto channels = [](const QString& colour) {
            std::array<int, 3> values{-1000, -1000, -1000};
            bool ok = colour.size() == 7 && colour.startsWith('#');
            for (int i = 0; ok && i < 3; ++i)
                values[i] = colour.mid(1 + 2 * i, 2).toInt(&ok, 16);
            return values;
        };
        const std::array<int, 3> wanted = channels(expected);
        return WaitUntil(
            [&] {
                const std::array<int, 3> seen = channels(ColourAt(x, y));
                for (int i = 0; i < 3; ++i) {
                    if (qAbs(seen[i] - wanted[i]) > 12)
                        return false;
                }
                return true;
            },
            timeoutMs);
    }

    // A click as the player makes it, then the pointer leaves so no hover
    // colour stays behind.
    void Click(int x, int y) const
    {
        ChildOptions options;
        options.arguments = {"mousemove", QString::number(x), QString::number(y), "click", "1",
                             "mousemove", "1590", "990"};
        options.extraEnvironment.insert("DISPLAY", m_display);
        const ChildResult result = RunChild("xdotool", options);
        EXPECT_EQ(result.exitCode, 0) << "xdotool is missing (xdotool): " << result.standardError.toStdString();
    }

    TempFolder m_root;
    VirtualScreen m_screen;
    QString m_display;
    SandboxProcess m_sandbox;
    QProcessEnvironment m_environment;
    QProcess m_launcher;
};

TEST_F(LauncherEndToEndTest, TheLauncherStartsTakesLaterStartsAndEndsCleanly)
{
    // A session with a tray: the launcher's tray item registers there.
    SessionWithTray session("e2e-tray-host");
    ASSERT_TRUE(session.Ready()) << "dbus-daemon is missing (dbus)";
    m_environment.insert("DBUS_SESSION_BUS_ADDRESS", session.Address());
    const TrayWatcher& watcher = session.watcher;

    m_launcher.setProcessEnvironment(m_environment);
    m_launcher.setProcessChannelMode(QProcess::MergedChannels);
    m_launcher.start(Program(), {});
    ASSERT_TRUE(m_launcher.waitForStarted());
    ASSERT_TRUE(WaitUntil([&] { return Log().contains("[Startup] ready"); }, 90000)) << Log().toStdString();
    // The first window asks the sandbox for its content.
    WaitUntil([&] { return m_sandbox.Requests().size() > 3; }, 20000);
    WaitUntil([] { return false; }, 3000); // let the window draw
    Screenshot("e2e-first-window");
    // The tray item carries the launcher's name.
    ASSERT_TRUE(WaitUntil([&] { return !watcher.items.isEmpty(); })) << Log().toStdString();
    QDBusInterface trayItem(watcher.items.first(), "/StatusNotifierItem", "org.kde.StatusNotifierItem", session.bus);
    EXPECT_EQ(trayItem.property("Title").toString(), "Drevix Launcher");

    // A deep link opened elsewhere reaches the running launcher, and so does a
    // plain second start; both later starts end at once.
    const ChildResult link = StartAgain({"drevixlauncher://Open/demo"});
    EXPECT_EQ(link.exitCode, 0) << link.standardError.toStdString();
    EXPECT_TRUE(WaitUntil(
        [&] { return Log().contains("[SingleInstance] launch request from another start: mode=normal cmd=Open game=demo"); }))
        << Log().toStdString();
    // A start the desktop made with its start-up id: the launcher's window is
    // raised as that start's window. Its class is the one the launcher's
    // desktop entry names, so docks tie it to that entry.
    const ChildResult wakeUp = StartAgain({}, "e2e-wake-up_TIME4242");
    EXPECT_EQ(wakeUp.exitCode, 0);
    EXPECT_TRUE(WaitUntil([&] { return Log().contains("mode=normal cmd= game= activation=1"); })) << Log().toStdString();
    const QString entry = m_environment.value("HOME") + "/.local/share/applications/drevix-launcher.desktop";
    const QString windowClass = ReadDesktopEntryFile(entry).value_or(DesktopEntry()).startupWmClass;
    ASSERT_FALSE(windowClass.isEmpty()) << entry.toStdString();
    EXPECT_TRUE(WaitUntil([&] {
        return WindowProperties(windowClass, "_NET_STARTUP_ID")
            .contains(R"(_NET_STARTUP_ID(UTF8_STRING) = "e2e-wake-up_TIME4242")");
    })) << WindowProperties(windowClass, "_NET_STARTUP_ID").join('\n').toStdString();
    EXPECT_TRUE(WindowProperties(windowClass, "WM_CLASS").join('\n').contains(", \"" + windowClass + "\""));
    WaitUntil([] { return false; }, 1500);
    Screenshot("e2e-after-deep-link");

    // The session ends: the launcher quits through its quit handler.
    ASSERT_EQ(m_launcher.state(), QProcess::Running) << m_launcher.readAll().toStdString();
    m_launcher.terminate();
    ASSERT_TRUE(m_launcher.waitForFinished(30000)) << Log().right(6000).toStdString();
    EXPECT_EQ(m_launcher.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(m_launcher.exitCode(), 0) << m_launcher.readAll().toStdString();
    EXPECT_TRUE(Log().contains("[Shutdown] 정상 종료 완료"));
}

} // namespace

namespace {

TEST_F(LauncherEndToEndTest, ARememberedPlayerIsSignedInAndSeesTheLauncherPage)
{
    RememberSandboxPlayer(m_environment.value("HOME"));
    m_launcher.setProcessEnvironment(m_environment);
    m_launcher.setProcessChannelMode(QProcess::MergedChannels);
    m_launcher.start(Program(), {"drevixlauncher://Open/demo"});
    ASSERT_TRUE(m_launcher.waitForStarted());
    ASSERT_TRUE(WaitUntil([&] { return Log().contains("[Startup] ready"); }, 90000)) << Log().toStdString();
    EXPECT_TRUE(WaitUntil([&] { return SandboxSaw("/auth/signinplayer"); }, 30000));
    EXPECT_TRUE(WaitUntil([&] { return SandboxSaw("games.json") || SandboxSaw("/launcher.js"); }, 30000));
    WaitUntil([] { return false; }, 4000); // let the page draw
    Screenshot("e2e-launcher-window");
    m_launcher.terminate();
    ASSERT_TRUE(m_launcher.waitForFinished(30000)) << Log().right(6000).toStdString();
    EXPECT_EQ(m_launcher.exitCode(), 0);
    // Nothing failed: the terminal the launcher was started from stayed quiet
    // (the engine's start-up report, the settings files' notices and the
    // sign-in lines are in the event log).
    EXPECT_EQ(QString::fromUtf8(m_launcher.readAll()).toStdString(), "");
    EXPECT_TRUE(Log().contains("qt.webenginecontext")) << Log().right(6000).toStdString();
}

} // namespace

namespace {

// The launcher page cut short as a remembered player starts the launcher: the
// sandbox answers it with 200 and closes the connection before its end. The
// window shows no page; the launcher tells of it and loads the page again, and
// once the sandbox answers in full the page shows by itself.
TEST_F(LauncherEndToEndTest, ALauncherPageCutShortShowsOnceItArrivesWhole)
{
    RememberSandboxPlayer(m_environment.value("HOME"));
    ASSERT_TRUE(m_sandbox.SetFault(QJsonObject{{"host", "launcher-web"}, {"path", "/"}, {"drop", true}}));
    const auto pageRequests = [&] {
        int count = 0;
        for (const QJsonValue& entry : m_sandbox.Requests()) {
            if (entry["host_kind"].toString() == "launcher-web" && entry["path"].toString() == "/")
                ++count;
        }
        return count;
    };
    m_launcher.setProcessEnvironment(m_environment);
    m_launcher.setProcessChannelMode(QProcess::MergedChannels);
    m_launcher.start(Program(), {});
    ASSERT_TRUE(m_launcher.waitForStarted());
    ASSERT_TRUE(WaitUntil([&] { return Log().contains("[Startup] ready"); }, 90000)) << Log().toStdString();
    ASSERT_TRUE(WaitUntil([&] { return pageRequests() >= 2; }, 60000)) << Log().right(4000).toStdString();
    EXPECT_TRUE(Log().contains("[LauncherPage] The launcher page did not load")) << Log().right(4000).toStdString();
    WaitUntil([] { return false; }, 3000); // let the window draw
    Screenshot("e2e-launcher-page-cut-short");

    ASSERT_TRUE(m_sandbox.ClearFaults());
    ASSERT_TRUE(WaitUntil([&] { return Log().contains("[LauncherPage] The launcher page loaded again"); }, 90000))
        << Log().right(4000).toStdString();
    // The library with the sandbox's game to install, where the window was empty.
    EXPECT_TRUE(WaitForColour(278, 300, "#7c5cff")) << Log().right(4000).toStdString();
    Screenshot("e2e-launcher-page-whole-again");

    m_launcher.terminate();
    ASSERT_TRUE(m_launcher.waitForFinished(30000)) << Log().right(6000).toStdString();
    EXPECT_EQ(m_launcher.exitCode(), 0);
}

} // namespace

namespace {

// A game's desktop shortcut, started as the desktop starts it, brings that
// game up in the launcher: a launcher it starts opens on the game's page once
// the remembered player is signed in, and a launcher already running, its
// window closed to the tray, shows its window again on the page of the game
// whose shortcut came next. The page asks the sandbox for the promotion of the
// game it shows, so the sandbox sees which game that is.
TEST_F(LauncherEndToEndTest, AGamesShortcutBringsUpTheGameInTheLauncher)
{
    // A session with a tray, so closing the window hides it there.
    SessionWithTray session("e2e-shortcut-tray-host");
    ASSERT_TRUE(session.Ready()) << "dbus-daemon is missing (dbus)";
    m_environment.insert("DBUS_SESSION_BUS_ADDRESS", session.Address());
    RememberSandboxPlayer(m_environment.value("HOME"));
    const QString emberRoad = PutGameShortcut("Ember Road", "ember-road");
    const QString tidebound = PutGameShortcut("Tidebound", "tidebound");
    ASSERT_FALSE(emberRoad.isEmpty());
    ASSERT_FALSE(tidebound.isEmpty());

    // No launcher runs: the shortcut starts one, on Ember Road's page.
    ASSERT_EQ(GioLaunch(emberRoad), 0) << "gio is missing (libglib2.0-bin)?";
    ASSERT_TRUE(WaitUntil([&] { return Log().contains("[Startup] ready"); }, 90000)) << Log().toStdString();
    EXPECT_TRUE(WaitUntil([&] { return SandboxSaw("/auth/signinplayer"); }, 30000));
    EXPECT_TRUE(WaitUntil([&] { return SandboxSaw("ember-road"); }, 60000)) << Log().right(4000).toStdString();
    EXPECT_EQ(ProcessesRunning(Program()).size(), 1);
    WaitUntil([] { return false; }, 3000); // let the page draw
    Screenshot("e2e-shortcut-started-launcher");

    // The player closes the window: it goes to the tray.
    const QString entry = m_environment.value("HOME") + "/.local/share/applications/drevix-launcher.desktop";
    const QString windowClass = ReadDesktopEntryFile(entry).value_or(DesktopEntry()).startupWmClass;
    ASSERT_FALSE(windowClass.isEmpty()) << entry.toStdString();
    ASSERT_TRUE(WaitUntil([&] { return !session.watcher.items.isEmpty(); })) << Log().right(4000).toStdString();
    ASSERT_FALSE(WindowProperties(windowClass, "WM_CLASS").isEmpty());
    Click(1249, 32); // the title bar's close button
    ASSERT_TRUE(WaitUntil([&] { return WindowProperties(windowClass, "WM_CLASS").isEmpty(); }))
        << Log().right(4000).toStdString();

    // The next shortcut's start hands its link over and ends; the running
    // launcher shows its window on Tidebound's page.
    EXPECT_FALSE(SandboxSaw("tidebound"));
    ASSERT_EQ(GioLaunch(tidebound), 0);
    EXPECT_TRUE(WaitUntil([&] {
        return Log().contains("[SingleInstance] launch request from another start: mode=normal cmd=Open game=tidebound");
    })) << Log().right(4000).toStdString();
    EXPECT_TRUE(WaitUntil([&] { return !WindowProperties(windowClass, "WM_CLASS").isEmpty(); }));
    EXPECT_TRUE(WaitUntil([&] { return SandboxSaw("tidebound"); }, 60000)) << Log().right(4000).toStdString();
    EXPECT_TRUE(WaitUntil([&] { return ProcessesRunning(Program()).size() == 1; }));
    WaitUntil([] { return false; }, 3000);
    Screenshot("e2e-shortcut-running-launcher");

    EndOtherLaunchers();
    EXPECT_TRUE(ProcessesRunning(Program()).isEmpty());
}

} // namespace

namespace {

// A new player, as `scripts/run` starts the launcher: signs in with a provider
// of the sandbox, agrees to the terms, installs the sandbox's game, plays it
// and uninstalls it, with clicks on the windows and the page. The points are
// those of the launcher's fixed layout on this display; each click waits
// until the player would see what it clicks.
TEST_F(LauncherEndToEndTest, ANewPlayerSignsInInstallsPlaysAndUninstallsAGame)
{
    m_environment.insert("D7X_URL_OPENER", SandboxToolDir() + "/d7x-headless-browser");
    const QString home = m_environment.value("HOME");
    ASSERT_TRUE(QDir().mkpath(home + "/Desktop"));
    m_launcher.setProcessEnvironment(m_environment);
    m_launcher.setProcessChannelMode(QProcess::MergedChannels);
    m_launcher.start(Program(), {});
    ASSERT_TRUE(m_launcher.waitForStarted());
    ASSERT_TRUE(WaitUntil([&] { return Log().contains("[Startup] ready"); }, 90000)) << Log().toStdString();

    // The sign-in window: Google's tile, then the terms page's Agree button.
    ASSERT_TRUE(WaitForColour(25, 200, "#ffffff")) << "no provider tiles";
    Screenshot("e2e-new-player-sign-in");
    Click(52, 225);
    ASSERT_TRUE(WaitForColour(28, 185, "#6c4cf5")) << Log().right(4000).toStdString();
    Click(60, 191);

    // The launcher page with the sandbox's game: Install, then the drive dialog's Install.
    ASSERT_TRUE(WaitForColour(278, 300, "#7c5cff")) << Log().right(4000).toStdString();
    EXPECT_TRUE(SandboxSaw("/auth/signinplayer") || SandboxSaw("/oauth/token"));
    Screenshot("e2e-new-player-library");
    Click(346, 311);
    ASSERT_TRUE(WaitForColour(730, 470, "#7c5cff"));
    Click(779, 484);

    // Installed: the hero's button turns into Play.
    ASSERT_TRUE(WaitForColour(278, 300, "#3ad16b", 120000)) << Log().right(4000).toStdString();
    const QString gameFolder = home + "/DrevixLibrary/Common/demo";
    EXPECT_TRUE(QFile::exists(gameFolder + "/bin/game"));
    // The game is registered and on the desktop under the name the page shows.
    const D7XPlatform::RegistryStore registry(home + "/.local/share/Drevix/Registry");
    EXPECT_EQ(registry.ReadString(HKEY_LOCAL_MACHINE, QString::fromStdWString(UninstallRegConstants::UninstallPath) + "{demo}",
                                  QString::fromStdWString(UninstallRegConstants::ValueDisplayName)),
              std::optional<QString>("Starfall Tactics"));
    const QString shortcut = home + "/Desktop/Starfall Tactics.desktop";
    EXPECT_EQ(QDir(home + "/Desktop").entryList(QDir::Files), QStringList{"Starfall Tactics.desktop"});
    const auto entry = D7XPlatform::ReadDesktopEntryFile(shortcut);
    ASSERT_TRUE(entry.has_value());
    EXPECT_EQ(entry->name, "Starfall Tactics");
    EXPECT_EQ(entry->link, "drevixlauncher://Open/demo");
    EXPECT_EQ(entry->exec, (QStringList{Program(), "drevixlauncher://Open/demo"}));
    Click(346, 311);
    static const QRegularExpression started(R"(Create Process: '([^']*demo/bin/game)', PID: (\d+))");
    QRegularExpressionMatch match;
    ASSERT_TRUE(WaitUntil([&] { return (match = started.match(QString::fromUtf8(Log()))).hasMatch(); }, 60000))
        << Log().right(4000).toStdString();
    ASSERT_TRUE(WaitForColour(278, 300, "#25683d")) << "the page does not show the game playing";
    Screenshot("e2e-new-player-playing");
    // The player quits the game; the launcher offers Play again.
    ::kill(static_cast<pid_t>(match.captured(2).toLongLong()), SIGTERM);
    ASSERT_TRUE(WaitForColour(278, 300, "#3ad16b")) << Log().right(4000).toStdString();

    // Uninstall, confirmed in the page's dialog (the page behind it dims).
    Click(480, 311);
    ASSERT_TRUE(WaitForColour(278, 300, "#17542b"));
    Click(787, 439);
    ASSERT_TRUE(WaitForColour(278, 300, "#7c5cff")) << Log().right(4000).toStdString();
    EXPECT_TRUE(WaitUntil([&] { return !QFile::exists(gameFolder + "/bin/game"); }, 30000));
    EXPECT_FALSE(QFile::exists(shortcut));
    Screenshot("e2e-new-player-uninstalled");

    m_launcher.terminate();
    ASSERT_TRUE(m_launcher.waitForFinished(30000)) << Log().right(6000).toStdString();
    EXPECT_EQ(m_launcher.exitCode(), 0);
}

} // namespace

namespace {

// The self-update as a player meets it: the launcher of the build's version,
// installed whole, against a sandbox that offers the next version (the same
// launcher relinked with the next version object). The launcher hands over to
// the real updater, the player clicks Update, the updater applies the package
// and starts the new launcher, which is not offered the update again.
class LauncherSelfUpdateTest : public LauncherEndToEndTest
{
protected:
    QStringList SandboxArguments() const override
    {
        return {"--launcher-package", ProgramDir(), "--launcher-program", NextLauncherProgram()};
    }

    // Everything an install holds (programs, Resource/, Updater/, Uninstall/),
    // copied: the update writes into it.
    void Install() override
    {
        const QDir from(ProgramDir());
        QDirIterator walk(from.path(), QDir::Files | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
        while (walk.hasNext()) {
            const QString source = walk.next();
            const QString relative = from.relativeFilePath(source);
            if (relative.startsWith("AppData/") || relative.contains("/AppData/") || relative.endsWith(".txt")
                || relative.endsWith(".cache") || relative.startsWith("d7x-"))
                continue;
            const QString target = Installed(relative);
            QDir().mkpath(QFileInfo(target).absolutePath());
            ASSERT_TRUE(QFile::copy(source, target)) << relative.toStdString();
            QFile::setPermissions(target, QFileInfo(source).permissions());
        }
    }

    // Its own folder: an update removes from the launcher's folder what the
    // package does not list, and the player's home is none of its business.
    QString InstallFolder() const override { return m_root.filePath("Launcher"); }
    QByteArray UpdaterLog() const { return ReadInstalled("Updater/DrevixUpdaterEventLog.txt"); }

    // The launcher processes running from the install.
    QList<pid_t> RunningLaunchers() const { return ProcessesRunning(Program()); }

    // The release-notes window's place on the display, from xdotool.
    std::optional<QRect> UpdaterWindow() const
    {
        ChildOptions options;
        // The release notes, found by the updater's name in the window list.
        options.arguments = {"search", "--onlyvisible", "--name", "^Drevix Launcher Updater$", "getwindowgeometry",
                             "--shell"};
        options.extraEnvironment.insert("DISPLAY", m_display);
        const ChildResult result = RunChild("xdotool", options);
        QMap<QString, int> values;
        for (const QByteArray& line : result.standardOutput.split('\n')) {
            const QList<QByteArray> parts = line.split('=');
            if (parts.size() == 2)
                values.insert(QString::fromLatin1(parts[0]), parts[1].toInt());
        }
        if (!values.contains("WIDTH") || values.value("WIDTH") < 100)
            return std::nullopt;
        return QRect(values.value("X"), values.value("Y"), values.value("WIDTH"), values.value("HEIGHT"));
    }

    void TearDown() override
    {
        for (const pid_t pid : RunningLaunchers())
            ::kill(pid, SIGTERM);
        WaitUntil([&] { return RunningLaunchers().isEmpty(); }, 30000);
        for (const pid_t pid : RunningLaunchers())
            ::kill(pid, SIGKILL);
        EndStandInGames(Installed("Updater/D7XUpdaterLauncherWin"));
        LauncherEndToEndTest::TearDown();
    }
};

TEST_F(LauncherSelfUpdateTest, TheLauncherUpdatesItselfToTheOfferedVersionAndIsNotOfferedItAgain)
{
    const QString next = QStringLiteral(D7X_NEXT_LAUNCHER_VERSION);

    // Version N starts, finds N+1 and hands over to the updater.
    m_launcher.setProcessEnvironment(m_environment);
    m_launcher.setProcessChannelMode(QProcess::MergedChannels);
    m_launcher.start(Program(), {});
    ASSERT_TRUE(m_launcher.waitForFinished(90000)) << Log().toStdString();
    EXPECT_EQ(m_launcher.exitCode(), 0);
    ASSERT_TRUE(Log().contains(QString("[Updater] latest launcher %1 is newer than").arg(next).toUtf8()))
        << Log().toStdString();
    EXPECT_FALSE(Log().contains("[Startup] ready"));

    // The release notes; the player clicks Update.
    std::optional<QRect> window;
    ASSERT_TRUE(WaitUntil([&] { return (window = UpdaterWindow()).has_value(); }, 60000)) << UpdaterLog().toStdString();
    const QPoint update = window->topLeft() + QPoint(window->width() / 2, window->height() - 62);
    ASSERT_TRUE(WaitForColour(update.x(), update.y(), "#7c5cff")) << UpdaterLog().toStdString();
    Screenshot("e2e-self-update-release-notes");
    Click(update.x(), update.y());

    // The updater applies the package and starts the new launcher, which runs.
    ASSERT_TRUE(WaitUntil([&] { return Log().contains(QString("Drevix Launcher %1 started").arg(next).toUtf8()); },
                          180000))
        << UpdaterLog().right(6000).toStdString();
    ASSERT_TRUE(WaitUntil([&] { return Log().count("[Startup] ready") == 1; }, 90000)) << Log().right(6000).toStdString();
    Screenshot("e2e-self-update-new-launcher");
    // The program in place is the next version's, and every program may run.
    QFile nextProgram(NextLauncherProgram());
    ASSERT_TRUE(nextProgram.open(QIODevice::ReadOnly));
    EXPECT_TRUE(ReadInstalled("D7XLauncher") == nextProgram.readAll());
    for (const char* program : {"D7XLauncher", "GpgGuard", "Updater/D7XUpdaterLauncherWin",
                                "Uninstall/D7XGameUninstallWin"}) {
        SCOPED_TRACE(program);
        EXPECT_TRUE(QFileInfo(Installed(program)).isExecutable());
    }
    EXPECT_EQ(RunningLaunchers().size(), 1);

    // Not offered again: the new launcher handed nothing over, and the updater ran once.
    const QByteArray afterUpdate = Log().mid(Log().indexOf(QString("Drevix Launcher %1 started").arg(next).toUtf8()));
    EXPECT_FALSE(afterUpdate.contains("[Updater] ")) << afterUpdate.toStdString();
    EXPECT_EQ(UpdaterLog().count("Drevix Updater App Start"), 1);
}

} // namespace

#include "LauncherEndToEndTest.moc"
