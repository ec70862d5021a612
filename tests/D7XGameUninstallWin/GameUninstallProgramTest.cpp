// D7XGameUninstallWin as a player meets it: a real process started with a
// game's key, on fake volumes, with its own registry, desktop and runtime
// folder; its message boxes are shown and answered through the environment.
#include "Platform/CopyDataChannel.h"
#include "Platform/RegistrySettings.h"
#include "Source/Constants/RegistryConstants.h"
#include "Source/Constants/UninstallRegConstants.h"
#include "Source/D7XUtilsFolders.h"
#include "Source/D7XUtilsShell.h"
#include "tests/support/ChildLifetime.h"
#include "tests/support/IsolatedUserData.h"
#include "tests/support/StandInGame.h"
#include "tests/support/TempFolder.h"
#include "tests/support/TestPaths.h"

#include <QDir>
#include <QFile>
#include <QProcess>

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <fcntl.h>
#include <linux/fs.h>
#include <mutex>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Turns the wide-string registry constants into the QString names the settings object and the
// child's environment take.
QString Qs(const std::wstring& text)
{
    return QString::fromStdWString(text);
}

// One finished uninstaller run, as Uninstall() builds it: exitCode is -1 until Finish() sets it,
// and stays -1 when the process did not end normally.
struct UninstallRun
{
    int exitCode = -1;
    QStringList boxes; // "icon|title|text" of every box shown, in order
};

class GameUninstallTest : public ::testing::Test
{
protected:
    // Builds everything the child needs before any Start(): the two volume folders, a private
    // runtime folder, a copied launcher tree with the uninstaller, its translations and style
    // sheet, a two-file game under d, and its registry entry.
    void SetUp() override
    {
        m_c = m_root.makeFolder(QStringLiteral("c"));
        m_d = m_root.makeFolder(QStringLiteral("d"));
        const QString runtime = m_root.makeFolder(QStringLiteral("run"));
        ::chmod(QFile::encodeName(runtime).constData(), 0700);
        // The entries name the game as D:\DrevixLibrary\..., and the tests then look for its files
        // under m_d, so the D: paths the child reads land in the d folder.
        SetEnv("D7X_FAKE_VOLUMES", m_c + QStringLiteral(",home;") + m_d);
        SetEnv("XDG_RUNTIME_DIR", runtime);

        // The launcher folder: the uninstaller in its Uninstall folder, the
        // translations and the style sheet beside the launcher.
        const QString uninstall = m_root.makeFolder(QStringLiteral("Launcher/Uninstall"));
        m_program = uninstall + QStringLiteral("/D7XGameUninstallWin");
        ASSERT_TRUE(QFile::copy(D7XTest::ProgramPath(QStringLiteral("D7XGameUninstallWin")), m_program));
        // Owner read, write and execute, so the copy can be started as a program.
        QFile::setPermissions(m_program, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        // Without these .qm files beside the launcher, the Korean test's boxes would stay in
        // English.
        const QString translations = m_root.makeFolder(QStringLiteral("Launcher/Resource/Translations"));
        for (const QString& qm : QDir(D7XTest::ProgramDir() + QStringLiteral("/Resource/Translations"))
                                     .entryList({QStringLiteral("*.qm")}))
            QFile::copy(D7XTest::ProgramDir() + QStringLiteral("/Resource/Translations/") + qm,
                        translations + QLatin1Char('/') + qm);
        m_root.makeFolder(QStringLiteral("Launcher/Resource/Qss"));
        QFile::copy(D7XTest::ProgramDir() + QStringLiteral("/Resource/Qss/DrevixStyleSheet.qss"),
                    m_root.filePath(QStringLiteral("Launcher/Resource/Qss/DrevixStyleSheet.qss")));

        // The folder every test checks; its D: form is the install location WriteEntry writes for
        // {game.one}.
        m_gameFolder = m_d + QStringLiteral("/DrevixLibrary/Common/game.one");
        m_root.writeFile(QStringLiteral("d/DrevixLibrary/Common/game.one/Game"), QByteArray(100, 'a'));
        m_root.writeFile(QStringLiteral("d/DrevixLibrary/Common/game.one/Data/level.pak"), QByteArray(200, 'b'));
        m_root.writeFile(QStringLiteral("d/DrevixLibrary/Caches/keep.txt"), "x");
        // A file outside the library that no run may delete, whatever links or mounts point at it.
        m_sentinel = m_root.writeFile(QStringLiteral("outside/keep.txt"), "must stay");
        WriteEntry(QStringLiteral("{game.one}"), QStringLiteral("D:\\DrevixLibrary\\Common\\game.one"));
    }

    void TearDown() override
    {
        // Removes every variable SetEnv set, so the next test starts without them; a value the
        // variable had before the test is not put back.
        for (const QByteArray& name : m_setEnv)
            qunsetenv(name.constData());
    }

    void SetEnv(const char* name, const QString& value)
    {
        qputenv(name, value.toUtf8());
        m_setEnv.append(name);
    }

    // With marker false, the PreCreatedMarker value is left out, which is how
    // HostileEntriesAreRefusedWithNothingDeleted builds its {foreign} entry.
    void WriteEntry(const QString& key, const QString& location, bool marker = true)
    {
        D7XPlatform::RegistrySettings entry(RegistryConstants::UninstallRoot + key);
        entry.setValue(Qs(UninstallRegConstants::ValueDisplayIcon), location + QStringLiteral("\\Game"));
        entry.setValue(Qs(UninstallRegConstants::ValueDisplayName), QStringLiteral("Game One"));
        entry.setValue(Qs(UninstallRegConstants::ValueInstallLocation), location);
        entry.setValue(Qs(UninstallRegConstants::ValueGpgId), QString());
        if (marker)
            entry.setValue(Qs(UninstallRegConstants::ValuePreCreatedMarker), 0);
    }
    static bool EntryExists(const QString& key)
    {
        // True only when the key is a child group directly under the uninstall root.
        return D7XPlatform::RegistrySettings(RegistryConstants::UninstallRoot).childGroups().contains(key);
    }

    // `wrapper`: a command that runs the uninstaller, given as its last two
    // arguments (the program and the key).
    QProcess* Start(const QString& key, const QString& answers, const QString& hold = QString(),
                    const QStringList& wrapper = {})
    {
        // m_processes owns the process, so it is deleted with the fixture; the raw pointer
        // returned is valid until then.
        auto* process = new QProcess();
        m_processes.emplace_back(process);
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // Offscreen, unless screenshots are wanted from a display (xvfb-run).
        const bool onDisplay = qEnvironmentVariableIsSet("D7X_SCREENSHOT_DIR") && qEnvironmentVariableIsSet("DISPLAY");
        // xcb is chosen only when both a screenshot folder and a display are set, so screenshots
        // come from a real window; otherwise no display is needed.
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), onDisplay ? QStringLiteral("xcb") : QStringLiteral("offscreen"));
        environment.insert(QStringLiteral("D7X_MESSAGE_BOX_ANSWERS"), answers);
        environment.insert(QStringLiteral("D7X_MESSAGE_BOX_LOG"), m_boxLog);
        // Only SecondUninstallerEndsAtOnce passes a hold path: its first uninstaller stays running
        // until the test writes that file.
        if (!hold.isEmpty())
            environment.insert(QStringLiteral("D7X_MESSAGE_BOX_HOLD"), hold);
        if (qEnvironmentVariableIsSet("D7X_SCREENSHOT_DIR"))
            environment.insert(QStringLiteral("D7X_SCREENSHOT_DIR"), qEnvironmentVariable("D7X_SCREENSHOT_DIR"));
        // The terminal as a player's: no debugger echo asked for.
        environment.remove(QStringLiteral("D7X_DEBUG_OUTPUT"));
        // Applied last, so a test's own values override anything set above.
        for (const auto& [name, value] : m_childEnvironment)
            environment.insert(name, value);
        process->setProcessEnvironment(environment);
        // With capture on, stdout and stderr are kept for reading; otherwise stdout is read away
        // by Qt while stderr goes to the test's terminal.
        process->setProcessChannelMode(m_captureOutput ? QProcess::SeparateChannels : QProcess::ForwardedErrorChannel);
        D7XTest::EndWithTestProgram(*process);
        // A null key passes no argument at all; an empty but non-null key would still pass one
        // empty argument.
        const QStringList arguments = key.isNull() ? QStringList() : QStringList{key};
        if (wrapper.isEmpty())
            process->start(m_program, arguments);
        else
            process->start(wrapper.first(), wrapper.mid(1) + QStringList{m_program} + arguments);
        return process;
    }

    // Runs the event loop (the test's own launcher endpoint answers meanwhile)
    // until the process ends.
    static int Finish(QProcess* process)
    {
        EXPECT_TRUE(D7XTest::WaitUntil([&] { return process->state() == QProcess::NotRunning; }, 60000));
        // A crash or kill gives -1, so it can never pass as a normal 0 exit.
        return process->exitStatus() == QProcess::NormalExit ? process->exitCode() : -1;
    }

    QStringList Boxes() const
    {
        QStringList shown;
        QFile log(m_boxLog);
        // No log file means no boxes were shown: the run ended before any box, as
        // WithoutAnArgumentItEndsAtOnce expects.
        if (log.open(QIODevice::ReadOnly)) {
            for (const QByteArray& line : log.readAll().split('\n')) {
                // Only lines starting with "shown|" count; mid(6) drops those six characters,
                // leaving "icon|title|text".
                if (line.startsWith("shown|"))
                    shown.append(QString::fromUtf8(line.mid(6)));
            }
        }
        return shown;
    }

    UninstallRun Uninstall(const QString& key, const QString& answers, const QStringList& wrapper = {})
    {
        // Removed before each run so Boxes() lists only this run's boxes.
        QFile::remove(m_boxLog);
        UninstallRun run;
        run.exitCode = Finish(Start(key, answers, QString(), wrapper));
        run.boxes = Boxes();
        return run;
    }

    bool GameIntact() const
    {
        // Checks both game files and the outside file; the registry entry is checked apart, by
        // EntryExists.
        return QFileInfo::exists(m_gameFolder + QStringLiteral("/Game")) &&
               QFileInfo::exists(m_gameFolder + QStringLiteral("/Data/level.pak")) && QFileInfo::exists(m_sentinel);
    }

    D7XTest::IsolatedUserData m_userData;
    D7XTest::IsolatedDesktop m_isolatedDesktop;
    // Reads m_isolatedDesktop, so it must stay declared after that member.
    const QString m_desktop = m_isolatedDesktop.Desktop().path();
    D7XTest::TempFolder m_root;
    QString m_c, m_d, m_program, m_gameFolder, m_sentinel;
    // Built from m_root, so m_root must stay declared above it.
    QString m_boxLog = m_root.filePath(QStringLiteral("boxes.log"));
    QList<QByteArray> m_setEnv;
    std::vector<std::unique_ptr<QProcess>> m_processes;
    // Keep the child's stdout and stderr for the test instead of passing them on.
    bool m_captureOutput = false;
    std::vector<std::pair<QString, QString>> m_childEnvironment;
};

// The English texts the uninstaller must show for Game One, as logged in "icon|title|text" form.
const QString kConfirm = QStringLiteral("question|Uninstall game|Do you want to remove Game One and all of its files from this computer?");
const QString kDone = QStringLiteral("information|Uninstall complete|The game has been removed from this computer.");

TEST_F(GameUninstallTest, LibraryGameIsRemovedWholeWithTheDoneBox)
{
    m_root.writeFile(QStringLiteral("d/DrevixLibrary/Downloads/game.one/part.pak"), "partial");
    m_root.writeFile(QStringLiteral("d/DrevixLibrary/Downloads/game.one.patch.cache"), "{}");
    // A symbolic link inside the game leading outside: the run removes the game without following
    // it, so the sentinel stays.
    QFile::link(m_root.filePath(QStringLiteral("outside")), m_gameFolder + QStringLiteral("/Data/link-out"));
    // The shortcut is named .lnk here but the checks below look for a .desktop file of the same
    // name; the Other shortcut, for another game, must remain.
    ASSERT_TRUE(D7XUtils::CreateDesktopShortcut(L"Game One.lnk", L"drevixlauncher://Open/game.one", L""));
    ASSERT_TRUE(D7XUtils::CreateDesktopShortcut(L"Other.lnk", L"drevixlauncher://Open/game.two", L""));

    const UninstallRun run = Uninstall(QStringLiteral("{game.one}"), QStringLiteral("Yes,Ok"));
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.boxes, (QStringList{kConfirm, kDone}));
    EXPECT_FALSE(QFileInfo::exists(m_gameFolder));
    EXPECT_FALSE(QFileInfo::exists(m_d + QStringLiteral("/DrevixLibrary/Downloads/game.one")));
    EXPECT_FALSE(QFileInfo::exists(m_d + QStringLiteral("/DrevixLibrary/Downloads/game.one.patch.cache")));
    EXPECT_TRUE(QFileInfo::exists(m_d + QStringLiteral("/DrevixLibrary/Caches/keep.txt")));
    EXPECT_FALSE(QFileInfo::exists(m_desktop + QStringLiteral("/Game One.desktop")));
    EXPECT_TRUE(QFileInfo::exists(m_desktop + QStringLiteral("/Other.desktop")));
    EXPECT_FALSE(EntryExists(QStringLiteral("{game.one}")));
    EXPECT_TRUE(QFileInfo::exists(m_sentinel));
}

TEST_F(GameUninstallTest, PlayGamesTitleLosesItsFolderItsStubAndItsLink)
{
    const QString stub = D7XUtils::GetPlayGamesStubPath(QStringLiteral("game.one"));
    ASSERT_TRUE(QDir().mkpath(stub));
    // writeFile takes a path relative to the root, so the stub's absolute path is turned into one
    // first.
    m_root.writeFile(QDir(m_root.path()).relativeFilePath(stub + QStringLiteral("/install.info")), "{}");
    D7XPlatform::RegistrySettings entry(RegistryConstants::UninstallRoot + QStringLiteral("{game.one}"));
    // Here the real game folder is the Play Games location and the install location is the stub;
    // both must be gone after the run.
    entry.setValue(Qs(UninstallRegConstants::ValueGpgInstallLocation), QStringLiteral("D:\\DrevixLibrary\\Common\\game.one"));
    entry.setValue(Qs(UninstallRegConstants::ValueInstallLocation), stub);
    entry.setValue(Qs(UninstallRegConstants::ValueGpgId), QStringLiteral("com.drevix.one"));
    ASSERT_TRUE(D7XUtils::CreateDesktopShortcut(
        L"Game One.lnk", L"d7xgpgguard://open/?gpg_appid=com.drevix.one&zarn_appid=game.one", L""));

    const UninstallRun run = Uninstall(QStringLiteral("{game.one}"), QStringLiteral("Yes,Ok"));
    EXPECT_EQ(run.boxes, (QStringList{kConfirm, kDone}));
    EXPECT_FALSE(QFileInfo::exists(m_gameFolder));
    EXPECT_FALSE(QFileInfo::exists(stub));
    EXPECT_FALSE(QFileInfo::exists(m_desktop + QStringLiteral("/Game One.desktop")));
    EXPECT_FALSE(EntryExists(QStringLiteral("{game.one}")));
}

TEST_F(GameUninstallTest, RunningGameIsRefusedWithNothingRemoved)
{
    const QString program = m_gameFolder + QStringLiteral("/Game");
    ASSERT_TRUE(D7XTest::InstallStandInGame(program));
    qint64 pid = 0;
    ASSERT_TRUE(QProcess::startDetached(program, {}, m_gameFolder, &pid));
    ASSERT_TRUE(D7XTest::WaitForStandInLaunch(program));

    const UninstallRun run = Uninstall(QStringLiteral("{game.one}"), QStringLiteral("Yes,Ok"));
    ::kill(static_cast<pid_t>(pid), SIGKILL);
    EXPECT_EQ(run.boxes, (QStringList{kConfirm, QStringLiteral("warning|Game is running|The game is running. "
                                                               "Close the game, then try again.")}));
    EXPECT_TRUE(GameIntact());
    EXPECT_TRUE(EntryExists(QStringLiteral("{game.one}")));
}

// The display name came from the publisher's server at install: markup in it
// shows as the characters it is and cannot rewrite the question.
TEST_F(GameUninstallTest, DisplayNameWithMarkupIsShownAsText)
{
    // Tags and a link in the stored name; the expected box below holds the same characters
    // unchanged.
    const QString name = QStringLiteral("<b>Game</b><br>Keep <a href=\"https://evil.example/\">One</a>");
    D7XPlatform::RegistrySettings(RegistryConstants::UninstallRoot + QStringLiteral("{game.one}"))
        .setValue(Qs(UninstallRegConstants::ValueDisplayName), name);

    // "No" answers the only box, so nothing may be removed and only the question is logged.
    const UninstallRun run = Uninstall(QStringLiteral("{game.one}"), QStringLiteral("No"));
    EXPECT_EQ(run.boxes, QStringList{QStringLiteral("question|Uninstall game|Do you want to remove %1 and all of its "
                                                    "files from this computer?")
                                         .arg(name)});
    EXPECT_TRUE(GameIntact());
}

TEST_F(GameUninstallTest, PlayerSayingNoKeepsEverything)
{
    const UninstallRun run = Uninstall(QStringLiteral("{game.one}"), QStringLiteral("No"));
    EXPECT_EQ(run.boxes, QStringList{kConfirm});
    EXPECT_TRUE(GameIntact());
    EXPECT_TRUE(EntryExists(QStringLiteral("{game.one}")));
}

// A file that cannot be deleted: the removal-failed box, and the entry and the
// shortcut stay so the player can try again.
TEST_F(GameUninstallTest, LockedFileGivesTheRemovalFailedBoxAndKeepsTheEntry)
{
    const QString stuck = m_gameFolder + QStringLiteral("/Data/level.pak");
    const QString stuckFolder = m_gameFolder + QStringLiteral("/Data");
    // Sets or clears the immutable flag on the pak file; returns false if the open or either ioctl
    // fails, and the comma expression updates flags before the set call.
    auto setImmutable = [&](bool on) {
        const int fd = ::open(QFile::encodeName(stuck).constData(), O_RDONLY);
        int flags = 0;
        const bool done = fd >= 0 && ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0 &&
                          (flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL),
                           ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0);
        if (fd >= 0)
            ::close(fd);
        return done;
    };
    // Root deletes whatever it may write: only the immutable flag stops it.
    if (::geteuid() == 0) {
        if (!setImmutable(true))
            GTEST_SKIP() << "no immutable files on this file system";
    } else {
        // Without root, a read-only Data folder is enough: its entries cannot be unlinked.
        ASSERT_EQ(::chmod(QFile::encodeName(stuckFolder).constData(), 0555), 0);
    }
    ASSERT_TRUE(D7XUtils::CreateDesktopShortcut(L"Game One.lnk", L"drevixlauncher://Open/game.one", L""));
    const UninstallRun run = Uninstall(QStringLiteral("{game.one}"), QStringLiteral("Yes,Ok"));
    // Undone after the run so the temporary folder can be deleted at the end.
    if (::geteuid() == 0)
        setImmutable(false);
    else
        ::chmod(QFile::encodeName(stuckFolder).constData(), 0755);

    EXPECT_EQ(run.boxes.size(), 2);
    // Only the prefix is checked; the rest of the text is left free to say why removal failed.
    EXPECT_TRUE(run.boxes.value(1).startsWith(QStringLiteral("warning|Uninstall failed|"))) << run.boxes.join('\n').toStdString();
    EXPECT_TRUE(QFileInfo::exists(stuck));
    EXPECT_TRUE(EntryExists(QStringLiteral("{game.one}")));
    EXPECT_TRUE(QFileInfo::exists(m_desktop + QStringLiteral("/Game One.desktop")));
}

// A folder from outside bind-mounted into the game folder (same file system,
// so the same device), or over the game folder itself: the uninstall deletes
// none of its files. The mount lives in a mount namespace of the uninstaller's
// own, so it is gone when the uninstaller ends, however the test ends.
TEST_F(GameUninstallTest, BindMountedFolderSurvivesTheUninstall)
{
    const QString outside = m_root.filePath(QStringLiteral("outside"));
    const QString probeTarget = m_root.makeFolder(QStringLiteral("probe"));
    // mount --bind OUTSIDE TARGET in a namespace of its own, then the rest of the command.
    const QString mountThenRun = QStringLiteral("mount --bind \"$1\" \"$2\" || exit 77; shift 2; exec \"$@\"");
    auto inNamespace = [&](const QString& target) {
        return QStringList{QStringLiteral("unshare"), QStringLiteral("--mount"), QStringLiteral("--propagation"),
                           QStringLiteral("private"), QStringLiteral("sh"),  QStringLiteral("-c"),
                           mountThenRun, QStringLiteral("sh"), outside, target};
    };
    // Runs true under the same wrapper to learn whether bind mounts are allowed here before
    // relying on them.
    const QStringList probe = inNamespace(probeTarget) + QStringList{QStringLiteral("true")};
    QProcess probing;
    D7XTest::EndWithTestProgram(probing);
    probing.start(probe.first(), probe.mid(1));
    if (!probing.waitForFinished(30000) || probing.exitStatus() != QProcess::NormalExit || probing.exitCode() != 0)
        GTEST_SKIP() << "a bind mount in a private mount namespace is not permitted here: "
                     << probing.readAllStandardError().trimmed().toStdString();

    const QString inside = m_root.makeFolder(QStringLiteral("d/DrevixLibrary/Common/game.one/Data/mods"));
    // First a folder mounted inside the game, then one over the game folder itself; both runs must
    // end with 0 and leave the entry in place.
    for (const QString& target : {inside, m_gameFolder}) {
        SCOPED_TRACE(target.toStdString());
        const UninstallRun run = Uninstall(QStringLiteral("{game.one}"), QStringLiteral("Yes,Ok"), inNamespace(target));
        EXPECT_EQ(run.exitCode, 0);
        EXPECT_TRUE(QFileInfo::exists(m_sentinel));
        EXPECT_TRUE(EntryExists(QStringLiteral("{game.one}")));
    }
}

// Entries that do not name the game's own library folder, or keys that are no
// game's: the entry-not-removed box, nothing deleted, no question asked.
TEST_F(GameUninstallTest, HostileEntriesAreRefusedWithNothingDeleted)
{
    // Another game's files, which the {thief} entry names under a different key.
    m_root.writeFile(QStringLiteral("d/DrevixLibrary/Common/game.two/Game"), "other game");
    QFile::link(m_root.filePath(QStringLiteral("outside")), m_d + QStringLiteral("/DrevixLibrary/Common/linked"));
    WriteEntry(QStringLiteral("{outside}"), m_root.filePath(QStringLiteral("outside")));
    WriteEntry(QStringLiteral("{linked}"), QStringLiteral("D:\\DrevixLibrary\\Common\\linked"));
    WriteEntry(QStringLiteral("{thief}"), QStringLiteral("D:\\DrevixLibrary\\Common\\game.two"));
    // A library path but no PreCreatedMarker value.
    WriteEntry(QStringLiteral("{foreign}"), QStringLiteral("D:\\DrevixLibrary\\Common\\foreign"), false);
    const QString refused = QStringLiteral("critical|Uninstall|The game's uninstall information was not found or "
                                           "does not belong to a game Drevix Launcher installed, so nothing was removed.");
    // The last two keys contain path parts and have no entry written; all six must give only the
    // refusal box, answered by "Ok".
    for (const QString& key : {QStringLiteral("{outside}"), QStringLiteral("{linked}"), QStringLiteral("{thief}"),
                               QStringLiteral("{foreign}"), QStringLiteral("{..}"), QStringLiteral("{game.one/../x}")}) {
        SCOPED_TRACE(key.toStdString());
        const UninstallRun run = Uninstall(key, QStringLiteral("Ok"));
        EXPECT_EQ(run.exitCode, 0);
        EXPECT_EQ(run.boxes, QStringList{refused});
    }
    EXPECT_TRUE(GameIntact());
    EXPECT_TRUE(QFileInfo::exists(m_d + QStringLiteral("/DrevixLibrary/Common/game.two/Game")));
    EXPECT_TRUE(QFileInfo::exists(m_root.filePath(QStringLiteral("outside/keep.txt"))));
    EXPECT_TRUE(EntryExists(QStringLiteral("{outside}")));
}

// A second uninstaller started while the first one asks its question ends at
// once with 0, showing nothing.
TEST_F(GameUninstallTest, SecondUninstallerEndsAtOnce)
{
    const QString go = m_root.filePath(QStringLiteral("go"));
    QFile::remove(m_boxLog);
    QProcess* first = Start(QStringLiteral("{game.one}"), QStringLiteral("No"), go);
    // Waits until the first uninstaller has shown its question and is held there.
    ASSERT_TRUE(D7XTest::WaitUntil([&] { return Boxes().size() == 1; }, 60000));

    QProcess* second = Start(QStringLiteral("{game.one}"), QStringLiteral("Yes,Ok"));
    EXPECT_EQ(Finish(second), 0);
    EXPECT_EQ(Boxes(), QStringList{kConfirm});
    // The second run ended while the first is still held at its question.
    EXPECT_EQ(first->state(), QProcess::Running);

    // Writing the hold file lets the first uninstaller go on; it answers "No", ends with 0, and
    // the game stays.
    m_root.writeFile(QStringLiteral("go"), "");
    EXPECT_EQ(Finish(first), 0);
    EXPECT_TRUE(GameIntact());
}

TEST_F(GameUninstallTest, WithoutAnArgumentItEndsAtOnce)
{
    // A null key starts the uninstaller with no argument; it must exit 0 without a box or a
    // deletion.
    EXPECT_EQ(Finish(Start(QString(), QStringLiteral("Yes,Ok"))), 0);
    EXPECT_TRUE(Boxes().isEmpty());
    EXPECT_TRUE(GameIntact());
}

// The launcher's message endpoint, played by the test: the record it gets, and
// what its answer does.
TEST_F(GameUninstallTest, HandOverToTheRunningLauncher)
{
    // The test listens under the launcher's message window class, so the uninstaller finds it as
    // the running launcher.
    D7XPlatform::CopyDataEndpoint launcher(Qs(RegistryConstants::MessageWindowClass));
    ASSERT_TRUE(launcher.Listen());
    std::mutex mutex;
    std::vector<std::pair<quint64, QByteArray>> received;
    // The handler's return value: 1 takes the uninstall over, 0 declines it.
    std::atomic<qint64> answer{1};
    launcher.SetHandler([&](quint64 dwData, const QByteArray& payload) {
        std::lock_guard<std::mutex> lock(mutex);
        received.emplace_back(dwData, payload);
        return answer.load();
    });

    // Taken: nothing is done here, not even a question.
    UninstallRun run = Uninstall(QStringLiteral("{game.one}"), QStringLiteral("Yes,Ok"));
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_TRUE(run.boxes.isEmpty());
    EXPECT_TRUE(GameIntact());
    {
        std::lock_guard<std::mutex> lock(mutex);
        ASSERT_EQ(received.size(), 1u);
        EXPECT_EQ(received[0].first, 1u);
        // The key's ten characters as two-byte little-endian units plus a two-byte zero
        // terminator, 22 bytes in all.
        const QByteArray expected("{\0g\0a\0m\0e\0.\0o\0n\0e\0}\0\0\0", 22);
        EXPECT_EQ(received[0].second, expected);
    }

    // Declined: the uninstaller removes the game itself.
    answer = 0;
    run = Uninstall(QStringLiteral("{game.one}"), QStringLiteral("Yes,Ok"));
    EXPECT_EQ(run.boxes, (QStringList{kConfirm, kDone}));
    EXPECT_FALSE(QFileInfo::exists(m_gameFolder));
    EXPECT_FALSE(EntryExists(QStringLiteral("{game.one}")));
    std::lock_guard<std::mutex> lock(mutex);
    // The declined run also sent its record first, so two arrived in all.
    EXPECT_EQ(received.size(), 2u);
}

// What reaches the terminal the uninstaller was started from: nothing when all
// goes well; the event log beside it keeps every line, Qt's own messages
// included, and one line, no more, for each deleted file.
TEST_F(GameUninstallTest, AStandAloneUninstallWritesNothingToTheTerminal)
{
    // Fifty more files, so each is expected in the event log exactly once.
    for (int i = 0; i < 50; ++i)
        m_root.writeFile(QStringLiteral("d/DrevixLibrary/Common/game.one/Data/file%1.pak").arg(i), "data");
    m_captureOutput = true;
    QFile::remove(m_boxLog);
    QProcess* process = Start(QStringLiteral("{game.one}"), QStringLiteral("Yes,Ok"));
    EXPECT_EQ(Finish(process), 0);
    EXPECT_EQ(Boxes(), (QStringList{kConfirm, kDone}));
    EXPECT_FALSE(QFileInfo::exists(m_gameFolder));
    EXPECT_EQ(QString::fromUtf8(process->readAllStandardOutput()), QString());
    EXPECT_EQ(QString::fromUtf8(process->readAllStandardError()), QString());

    // The event log is expected in the uninstaller's own Uninstall folder.
    QFile log(QFileInfo(m_program).absolutePath() + QStringLiteral("/DrevixGameUninstallEventLog.txt"));
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const QString lines = QString::fromUtf8(log.readAll());
    EXPECT_TRUE(lines.contains(QStringLiteral("sentry_init rc = 0"))) << lines.toStdString();
    QStringList deleted;
    for (const QString& line : lines.split(QLatin1Char('\n'))) {
        const qsizetype at = line.indexOf(QStringLiteral("[Uninstall] Deleted: "));
        if (at >= 0)
            deleted.append(line.mid(at).section(QLatin1Char(' '), 2, 2));
    }
    // 52 = the Game file and level.pak from SetUp plus the fifty files above.
    EXPECT_EQ(deleted.size(), 52) << lines.toStdString();
    const qsizetype seen = deleted.size();
    // If removing duplicates shrinks the list, some file was logged twice.
    deleted.removeDuplicates();
    EXPECT_EQ(deleted.size(), seen) << "a file logged more than once:\n" << lines.toStdString();
}

// A Korean player reads the boxes, their titles too, in Korean.
TEST_F(GameUninstallTest, AKoreanPlayerReadsTheBoxesInKorean)
{
    // Set only for this child; the boxes must come from the copied Korean translations.
    m_childEnvironment = {{QStringLiteral("LC_ALL"), QStringLiteral("ko_KR.UTF-8")}};
    const UninstallRun run = Uninstall(QStringLiteral("{game.one}"), QStringLiteral("Yes,Ok"));
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.boxes,
              (QStringList{QString::fromUtf8("question|게임 제거|Game One 게임과 모든 파일을 이 컴퓨터에서 제거하시겠습니까?"),
                           QString::fromUtf8("information|제거 완료|게임을 이 컴퓨터에서 제거했습니다.")}));
    EXPECT_FALSE(QFileInfo::exists(m_gameFolder));
}

// A run that cannot do its job says why on stderr, and only that.
TEST_F(GameUninstallTest, AFailureThatEndsTheRunReachesStderr)
{
    // The crash database's folder cannot be made: a file stands in its way.
    m_root.writeFile(QStringLiteral("Launcher/AppData/Uninstall"), "not a folder");
    m_captureOutput = true;
    QProcess* process = Start(QStringLiteral("{game.one}"), QStringLiteral("Yes,Ok"));
    // Exit 3 with no box and the game untouched: the run stopped before asking anything.
    EXPECT_EQ(Finish(process), 3);
    EXPECT_TRUE(Boxes().isEmpty());
    EXPECT_TRUE(GameIntact());
    EXPECT_EQ(QString::fromUtf8(process->readAllStandardOutput()), QString());
    EXPECT_EQ(QString::fromUtf8(process->readAllStandardError()).trimmed(), QStringLiteral("Sentry init failed"));
}

} // namespace
