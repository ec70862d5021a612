// The launcher's start-up as a whole program: the real D7XLauncher, installed
// into a folder of the test's own, against the sandbox.
#include "Platform/DesktopEntry.h"
#include "Platform/RegistryStore.h"
#include "Source/D7XSelfUpdateHandoff.h"
#include "Source/Manager/D7XInstallMover.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/DesktopFileCheck.h"
#include "tests/support/IsolatedUserData.h"
#include "tests/support/SandboxProcess.h"
#include "tests/support/StandInGame.h"
#include "tests/support/TempFolder.h"
#include "tests/support/TestPaths.h"

#include <QFile>
#include <QJsonDocument>
#include <QtEndian>
#include <QJsonObject>
#include <QScopeGuard>

#include <csignal>
#include <unistd.h>

#include <gtest/gtest.h>

namespace {

// Runs the built D7XLauncher as a child process against one sandbox shared by the whole suite, so
// the sandbox starts only once. Each test gets a fresh copy of the program in a folder of its own,
// plus user data of its own.
class LauncherStartupTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        s_sandbox = new D7XTest::SandboxProcess();
        // If the sandbox does not start, the suite's setup fails and its output is shown.
        ASSERT_TRUE(s_sandbox->Start()) << s_sandbox->output().toStdString();
    }
    static void TearDownTestSuite()
    {
        delete s_sandbox;
        s_sandbox = nullptr;
    }

    void SetUp() override
    {
        // The launcher keeps files beside itself, such as its event log and the Updater folder, so
        // each test needs its own copy of the program.
        const QString copy = m_root.filePath("D7XLauncher");
        ASSERT_TRUE(QFile::copy(D7XTest::ProgramDir() + "/D7XLauncher", copy));
        QFile::setPermissions(copy, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        const QString runtime = m_root.makeFolder("runtime");
        // XDG_RUNTIME_DIR has to belong to the user and be private to it, hence a fresh folder
        // with owner-only permissions.
        QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        m_options.extraEnvironment.insert("XDG_RUNTIME_DIR", runtime);
        // offscreen lets the launcher make windows without a display, and the CA file and
        // connect-to list send its requests to the sandbox.
        m_options.extraEnvironment.insert("QT_QPA_PLATFORM", "offscreen");
        m_options.extraEnvironment.insert("D7X_CRASH_REPORT_DSN", "");
        m_options.extraEnvironment.insert("D7X_EXTRA_CA_FILE", s_sandbox->caFile());
        m_options.extraEnvironment.insert("D7X_CONNECT_TO", s_sandbox->connectTo().join(','));
    }

    void SetLatestLauncherVersion(const QString& version)
    {
        QFile seed(s_sandbox->seedFolder() + "/launcher-latest.json");
        ASSERT_TRUE(seed.open(QIODevice::ReadOnly));
        QJsonObject latest = QJsonDocument::fromJson(seed.readAll()).object();
        seed.close();
        latest["version"] = version;
        ASSERT_TRUE(seed.open(QIODevice::WriteOnly | QIODevice::Truncate));
        seed.write(QJsonDocument(latest).toJson());
    }

    D7XTest::ChildResult RunLauncher(const QStringList& arguments)
    {
        // m_options persists across runs in one test, so the environment and terminateWhen carry
        // over; only the arguments are replaced here.
        m_options.arguments = arguments;
        return D7XTest::RunChild(m_root.filePath("D7XLauncher"), m_options);
    }
    QByteArray Log() const { return m_root.readFile("DrevixLauncherEventLog.txt"); }

    // Created in SetUpTestSuite and deleted in TearDownTestSuite.
    static D7XTest::SandboxProcess* s_sandbox;
    D7XTest::IsolatedUserData m_userData;
    D7XTest::TempFolder m_root;
    D7XTest::ChildOptions m_options;
};

D7XTest::SandboxProcess* LauncherStartupTest::s_sandbox = nullptr;

TEST_F(LauncherStartupTest, AnOutdatedLauncherHandsItsArgumentsToTheUpdaterAndEnds)
{
    SetLatestLauncherVersion("0.1.0.30");
    const QString updater = m_root.filePath("Updater/D7XUpdaterLauncherWin");
    ASSERT_TRUE(D7XTest::InstallStandInGame(updater));

    const auto result = RunLauncher({"--cmd=Open", "--gameid=5"});
    // The version is put back right after the run, so a failed assertion below cannot leave the
    // shared seed outdated.
    SetLatestLauncherVersion("0.1.0.29");

    ASSERT_TRUE(result.started);
    EXPECT_FALSE(result.timedOut) << Log().toStdString();
    EXPECT_EQ(result.exitCode, 0) << Log().toStdString();
    const auto launch = D7XTest::WaitForStandInLaunch(updater);
    ASSERT_TRUE(launch.has_value()) << Log().toStdString();
    // Exactly two arguments: the launcher folder and the launcher mode.
    ASSERT_EQ(launch->arguments.size(), 2);
    EXPECT_EQ(launch->arguments.at(0), m_root.path());
    EXPECT_EQ(QDir(launch->workingDirectory).canonicalPath(), QDir(m_root.filePath("Updater")).canonicalPath());
    // The command line is saved joined with blanks, the form ReplayLastLauncherArgument splits
    // again at the next start.
    EXPECT_EQ(D7XPlatform::RegistryStore().ReadString(HKEY_CURRENT_USER, "SOFTWARE\\Drevix\\D7XLauncher",
                                                      "LastLauncherArgument"),
              QString("--cmd=Open --gameid=5"));
    D7XTest::EndStandInGames(updater);
    EXPECT_FALSE(Log().contains("[Startup] ready")) << "no window may start";
}

TEST_F(LauncherStartupTest, AStartSettlesASelfUpdateThatWasKilledHalfWay)
{
    // An update of this launcher folder stopped after its first file, as a
    // killed updater leaves it.
    m_root.writeFile("tools/version.sh", "#!/bin/sh\necho 29\n");
    const QString staging = m_root.filePath("AppData/DownloadTemp/Downloads/launcher");
    m_root.writeFile("AppData/DownloadTemp/Downloads/launcher/Resource/added.txt", "30");
    m_root.writeFile("AppData/DownloadTemp/Downloads/launcher/tools/version.sh", "#!/bin/sh\necho 30\n");
    struct Stopped
    {
    };
    // The observer throws at the first moved file, stopping Move half-way with its ~journal left
    // behind. It is cleared right after so later moves run normally.
    D7XInstallMover::SetStepObserver([](D7XInstallMover::Step step) {
        if (step == D7XInstallMover::Step::FileMoved)
            throw Stopped{};
    });
    EXPECT_THROW(D7XInstallMover::Move(staging, m_root.path()), Stopped);
    D7XInstallMover::SetStepObserver({});
    ASSERT_TRUE(QFile::exists(staging + "~journal"));

    // The quickest start: an outdated launcher hands off to the updater.
    SetLatestLauncherVersion("0.1.0.30");
    const QString updater = m_root.filePath("Updater/D7XUpdaterLauncherWin");
    ASSERT_TRUE(D7XTest::InstallStandInGame(updater));
    // Even a start that only hands off must first finish the interrupted move: the new version.sh
    // and added.txt end up in place, and both ~journal and ~previous are gone.
    const auto result = RunLauncher({});
    SetLatestLauncherVersion("0.1.0.29");
    D7XTest::EndStandInGames(updater);

    ASSERT_TRUE(result.started);
    EXPECT_EQ(m_root.readFile("tools/version.sh"), "#!/bin/sh\necho 30\n") << Log().toStdString();
    EXPECT_EQ(m_root.readFile("Resource/added.txt"), "30");
    EXPECT_FALSE(QFile::exists(staging + "~journal"));
    EXPECT_FALSE(QFile::exists(staging + "~previous"));
}

TEST_F(LauncherStartupTest, AStartAfterAnUpdateWhoseJournalCannotBeReadHandsOverToTheUpdaterThoughItIsCurrent)
{
    // This launcher is the latest; an update of its folder stopped half-way,
    // and its journal was cut afterwards.
    m_root.writeFile("AppData/DownloadTemp/Downloads/launcher/data.bin", "30");
    // A journal that does not parse gives the start no record to settle the folder by, so it hands
    // over to the updater although no newer version exists.
    m_root.writeFile("AppData/DownloadTemp/Downloads/launcher~journal", "{\"install\":\"");
    const QString updater = m_root.filePath("Updater/D7XUpdaterLauncherWin");
    ASSERT_TRUE(D7XTest::InstallStandInGame(updater));

    const auto result = RunLauncher({});
    const auto launch = D7XTest::WaitForStandInLaunch(updater);
    D7XTest::EndStandInGames(updater);

    ASSERT_TRUE(result.started);
    EXPECT_EQ(result.exitCode, 0) << Log().toStdString();
    EXPECT_TRUE(launch.has_value()) << Log().toStdString();
    EXPECT_TRUE(Log().contains("[Updater] an update of this launcher folder stopped without a readable record"))
        << Log().toStdString();
    EXPECT_FALSE(Log().contains("[Startup] ready")) << "no window may start";
}

TEST_F(LauncherStartupTest, ACurrentLauncherRegistersItsLinksAndRunsUntilItIsEnded)
{
    // The browser engine's sandbox cannot start as root, so it is turned off there.
    if (::geteuid() == 0)
        m_options.extraEnvironment.insert("QTWEBENGINE_DISABLE_SANDBOX", "1");
    // The child is ended once the log says ready; exit code 0 and the Shutdown line show that it
    // then shut down in order.
    m_options.terminateWhen = [this] { return Log().contains("[Startup] ready"); };
    const auto result = RunLauncher({});
    ASSERT_TRUE(result.started);
    EXPECT_FALSE(result.crashed);
    EXPECT_EQ(result.exitCode, 0) << Log().toStdString();
    EXPECT_TRUE(Log().contains("[Shutdown] ")) << Log().toStdString();
    // The drevixlauncher links open this program from now on, d7xgpgguard links
    // the Play Games hand-off beside it.
    const D7XPlatform::RegistryStore registry;
    // Each scheme's command is the quoted program path followed by a quoted %1; the d7xgpgguard
    // one names a GpgGuard program in the launcher folder.
    EXPECT_EQ(registry.ReadString(HKEY_CLASSES_ROOT, "drevixlauncher\\Shell\\Open\\Command", ""),
              QString("\"%1\" \"%2\"").arg(m_root.filePath("D7XLauncher"), "%1"));
    EXPECT_EQ(registry.ReadString(HKEY_CLASSES_ROOT, "d7xgpgguard\\Shell\\Open\\Command", ""),
              QString("\"%1\" \"%2\"").arg(m_root.filePath("GpgGuard"), "%1"));
    // The desktop's own look-up, in this user's data only.
    for (const auto& [scheme, handler] : {std::pair{"drevixlauncher", "drevix-launcher.desktop"},
                                          std::pair{"d7xgpgguard", "drevix-gpgguard.desktop"}}) {
        D7XTest::ChildOptions query;
        query.arguments = {"query", "default", QString("x-scheme-handler/") + scheme};
        // xdg-mime gets this test's own home and config folders, an empty system data folder and a
        // generic desktop, so its answer can only come from what the launcher registered.
        query.extraEnvironment.insert("HOME", m_root.path());
        query.extraEnvironment.insert("XDG_CONFIG_HOME", m_root.makeFolder("config"));
        query.extraEnvironment.insert("XDG_DATA_DIRS", m_root.makeFolder("no-system-data"));
        query.extraEnvironment.insert("XDG_CURRENT_DESKTOP", "X-Generic");
        const D7XTest::ChildResult answer = D7XTest::RunChild("xdg-mime", query);
        EXPECT_EQ(answer.standardOutput.trimmed(), QByteArray(handler))
            << scheme << ": " << answer.standardError.toStdString() << " (xdg-mime is in xdg-utils)";
    }

    // The launcher's entry names its icon, drawn into the user's icon theme,
    // and the class of its windows.
    const QString applications = m_userData.DataHome() + "/applications/";
    const auto launcherEntry = D7XPlatform::ReadDesktopEntryFile(applications + "drevix-launcher.desktop");
    ASSERT_TRUE(launcherEntry.has_value());
    EXPECT_EQ(launcherEntry->icon, "drevix-launcher");
    EXPECT_EQ(launcherEntry->startupWmClass, "Drevix Launcher");
    EXPECT_TRUE(Log().contains("[Startup] d7xgpgguard links now open")) << Log().toStdString();
    // Each size must be a real PNG of exactly that size. More than 24 bytes are needed to read the
    // two big-endian 4-byte fields at offsets 16 and 20.
    for (const int size : {16, 32, 48, 128, 256}) {
        QFile icon(m_userData.DataHome() + QString("/icons/hicolor/%1x%1/apps/drevix-launcher.png").arg(size));
        ASSERT_TRUE(icon.open(QIODevice::ReadOnly)) << icon.fileName().toStdString();
        const QByteArray png = icon.readAll();
        ASSERT_GT(png.size(), 24);
        EXPECT_TRUE(png.startsWith("\x89PNG\r\n\x1a\n"));
        // The header's width and height.
        EXPECT_EQ(qFromBigEndian<quint32>(png.constData() + 16), quint32(size));
        EXPECT_EQ(qFromBigEndian<quint32>(png.constData() + 20), quint32(size));
    }
    D7X_EXPECT_VALID_DESKTOP_FILE(applications + "drevix-launcher.desktop");
    D7X_EXPECT_VALID_DESKTOP_FILE(applications + "drevix-gpgguard.desktop");
}

TEST_F(LauncherStartupTest, ABrowserThatCannotStartIsSaidSoAndEndsTheLauncherWithTwo)
{
    // Forcing the sandbox on as root must end in exit code 2 and a message on standard error, not
    // in a crash.
    if (::geteuid() != 0)
        GTEST_SKIP() << "only root cannot start the browser's sandbox";
    m_options.extraEnvironment.insert("QTWEBENGINE_DISABLE_SANDBOX", "0");
    const auto result = RunLauncher({});
    ASSERT_TRUE(result.started);
    EXPECT_FALSE(result.crashed);
    EXPECT_EQ(result.exitCode, 2) << Log().toStdString();
    EXPECT_TRUE(result.standardError.contains("could not be started")) << result.standardError.toStdString();
}

TEST_F(LauncherStartupTest, AClosedUpdateIsOfferedAgainButAnAppliedOneThatKeptTheOldVersionIsNot)
{
    const QString updater = m_root.filePath("Updater/D7XUpdaterLauncherWin");
    ASSERT_TRUE(D7XTest::InstallStandInGame(updater));
    SetLatestLauncherVersion("0.1.0.30");
    // The seed is put back on every way out of the test, a failed ASSERT included.
    const auto restoreLatest = qScopeGuard([this] { SetLatestLauncherVersion("0.1.0.29"); });
    const auto updaterStarted = [&updater] {
        const bool started = D7XTest::WaitForStandInLaunch(updater, 5000).has_value();
        D7XTest::EndStandInGames(updater);
        QFile::remove(updater + ".launch");
        return started;
    };

    // The automatic hand-off; the player closes the updater (the stand-in), which applied nothing.
    ASSERT_EQ(RunLauncher({}).exitCode, 0) << Log().toStdString();
    ASSERT_TRUE(updaterStarted()) << Log().toStdString();
    // So the next start offers the update again.
    ASSERT_EQ(RunLauncher({}).exitCode, 0) << Log().toStdString();
    EXPECT_TRUE(updaterStarted()) << Log().toStdString();
    EXPECT_FALSE(Log().contains("[Updater] the last update was to ")) << Log().toStdString();

    // Now the update is applied, but the package's launcher still reports the old version.
    D7XSelfUpdateHandoff::RecordCompletedUpdate("0.1.0.30");

    // Two later starts of the same old launcher reach the launcher itself.
    if (::geteuid() == 0)
        m_options.extraEnvironment.insert("QTWEBENGINE_DISABLE_SANDBOX", "1");
    // The runs share one log, so a ready count equal to start shows that each run got past the
    // update check. The missing .launch file shows that the updater was not started.
    for (int start = 1; start <= 2; ++start) {
        SCOPED_TRACE(start);
        m_options.terminateWhen = [this, start] { return Log().count("[Startup] ready") >= start; };
        const auto result = RunLauncher({});
        EXPECT_EQ(result.exitCode, 0) << Log().toStdString();
        EXPECT_EQ(Log().count("[Startup] ready"), start) << Log().toStdString();
        EXPECT_FALSE(QFile::exists(updater + ".launch"));
    }
    EXPECT_TRUE(Log().contains("[Updater] the last update was to 0.1.0.30 but this launcher is still "))
        << Log().toStdString();

    // A newer target hands over again.
    m_options.terminateWhen = nullptr;
    SetLatestLauncherVersion("0.1.0.31");
    EXPECT_EQ(RunLauncher({}).exitCode, 0) << Log().toStdString();
    EXPECT_TRUE(updaterStarted()) << Log().toStdString();
}

} // namespace
