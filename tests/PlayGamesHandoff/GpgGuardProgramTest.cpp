/*
 * Runs the built GpgGuard program as a child process and checks its exit code, its standard output
 * and error, and what it starts or opens. Each run gets a fixed environment: offscreen Qt, an
 * en_US locale, and the console switch that decides whether anything is printed. The flow runs
 * against the sandbox, with a temporary registry, a stand-alone launcher program and a shell
 * script that records what the desktop was asked to open. One test gives the program a
 * pseudo-terminal as standard input to check that it waits for Enter.
 */
#include "Platform/RegistryStore.h"
#include "Platform/UrlSchemeRegistration.h"
#include "tests/PlayGamesHandoff/GpgHandoffTestKit.h"
#include "tests/support/ChildLifetime.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/StandInGame.h"
#include "tests/support/TempFolder.h"
#include "tests/support/TestPaths.h"

#include <QFile>

#include <QProcess>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

namespace {

QString GpgGuard()
{
    return D7XTest::ProgramPath(QStringLiteral("GpgGuard"));
}

QProcessEnvironment Environment(const QString& console)
{
    // The environment starts empty and only these entries are added; the flow test adds more where
    // it needs them.
    QProcessEnvironment environment;
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    environment.insert("LC_ALL", "en_US.UTF-8");
    environment.insert("D7XGPGGARD_SHOW_CONSOLE", console);
    return environment;
}

// Without usable arguments the program ends with 5 having done nothing; its
// lines reach the terminal only with the console switch exactly "1".
TEST(GpgGuardProgram, UnusableArgumentsEndWithFiveAndTheConsoleSaysWhy)
{
    const struct
    {
        const char* name;
        QStringList arguments;
        const char* console;
        const char* reason; // null: nothing on standard output
    } cases[] = {
        {"no arguments, console on", {}, "1", " > 명령줄 파싱 오류: --gpg_appid (또는 -g) 없음."},
        {"an unknown option", {"-g", "A", "-h", "B", "--verbose"}, "1", " > 명령줄 파싱 오류: Unknown option 'verbose'."},
        {"a link without a known key", {"d7xgpgguard://open/?foo=1"}, "1",
         " > 명령줄 파싱 오류: --gpg_appid (또는 -g) 없음."},
        {"console switch off", {}, "0", nullptr},
        {"console switch not exactly 1", {}, "true", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        D7XTest::ChildOptions options;
        options.arguments = c.arguments;
        options.extraEnvironment = Environment(c.console);
        const D7XTest::ChildResult result = D7XTest::RunChild(GpgGuard(), options);
        ASSERT_TRUE(result.started);
        ASSERT_FALSE(result.timedOut) << "the program waited without a terminal";
        EXPECT_FALSE(result.crashed);
        // Every case here, even the ones with nothing printed, ends with code 5.
        EXPECT_EQ(result.exitCode, 5);
        const QString out = QString::fromUtf8(result.standardOutput);
        if (!c.reason) {
            EXPECT_TRUE(out.isEmpty()) << out.toStdString();
            continue;
        }
        const QStringList lines = out.split('\n');
        // The language first, then every argument (the program first), then the flow.
        const qsizetype program = lines.indexOf(" > 명령줄 인자: " + GpgGuard());
        EXPECT_TRUE(lines.first().startsWith("Drevix GpgGuard OS Language: en_US")) << out.toStdString();
        ASSERT_GE(program, 0) << out.toStdString();
        // Each argument follows the program line in the order given; lines.value() gives an empty
        // string past the end, so a missing line fails the comparison instead of crashing.
        for (qsizetype i = 0; i < c.arguments.size(); ++i)
            EXPECT_EQ(lines.value(program + 1 + i), " > 명령줄 인자: " + c.arguments[i]);
        // The parsing error comes after the argument lines.
        EXPECT_GT(lines.indexOf(c.reason), program) << out.toStdString();
    }
}

// A translation file that cannot be loaded is named on the error stream: with
// English missing beneath the player's language, a key that language lacks
// would show as the key itself.
TEST(GpgGuardProgram, ATranslationThatCannotBeLoadedIsNamed)
{
    D7XTest::TempFolder folder;
    const QString program = folder.filePath("GpgGuard");
    // A copy in a folder of its own only sees the translations placed beside it: Korean is there,
    // English is not.
    ASSERT_TRUE(QFile::copy(GpgGuard(), program));
    QFile::setPermissions(program, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const QString translations = folder.makeFolder("Resource/Translations");
    ASSERT_TRUE(QFile::copy(D7XTest::ProgramDir() + "/Resource/Translations/app_ko_KR.qm",
                            translations + "/app_ko_KR.qm"));

    D7XTest::ChildOptions options;
    options.extraEnvironment = Environment("1");
    // The locale is switched to Korean after the shared environment has set en_US.
    options.extraEnvironment.insert("LC_ALL", "ko_KR.UTF-8");
    const D7XTest::ChildResult result = D7XTest::RunChild(program, options);
    ASSERT_TRUE(result.started);
    ASSERT_FALSE(result.timedOut);
    EXPECT_EQ(result.exitCode, 5);
    const QString out = QString::fromUtf8(result.standardOutput);
    // The Korean file loads; only the English fallback is missing.
    EXPECT_TRUE(out.contains(QString::fromUtf8("번역 파일 적용 완료."))) << out.toStdString();
    const QStringList errors = QString::fromUtf8(result.standardError).split('\n', Qt::SkipEmptyParts);
    const QString prefix = QString::fromUtf8("번역 파일을 불러올 수 없습니다: ");
    QStringList named;
    for (const QString& line : errors) {
        if (line.startsWith(prefix))
            named << line.mid(prefix.size());
    }
    // Exactly one error line names a file that could not load, and it is the English one.
    ASSERT_EQ(named.size(), 1) << result.standardError.toStdString();
    EXPECT_TRUE(named.first().endsWith("/Resource/Translations/app_en_US.qm")) << named.first().toStdString();
}

// On a terminal the console's last step waits for Enter, whatever the exit code.
TEST(GpgGuardProgram, ConsoleWaitsForEnterOnATerminal)
{
    // The master side of a new pseudo-terminal; grantpt and unlockpt must succeed before its slave
    // path from ptsname can be opened.
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(::grantpt(master), 0);
    ASSERT_EQ(::unlockpt(master), 0);
    const QByteArray terminal = ::ptsname(master);

    QProcess program;
    program.setProcessEnvironment([] {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(Environment("1"));
        return environment;
    }());
    // The step passed along opens the terminal's slave side and makes it standard input, so the
    // program sees a terminal; it is skipped if the open fails.
    D7XTest::EndWithTestProgram(program, SIGKILL, [terminal] {
        const int slave = ::open(terminal.constData(), O_RDWR);
        if (slave >= 0)
            ::dup2(slave, STDIN_FILENO);
    });
    program.start(GpgGuard(), {});
    ASSERT_TRUE(program.waitForStarted());
    // Up to 30 seconds for the prompt; peek reads without consuming, so the failure message can
    // show the same output.
    EXPECT_TRUE(QTest::qWaitFor([&] { return program.peek(1 << 16).contains("Press Enter"); }, 30000))
        << program.peek(1 << 16).toStdString();
    // Still running after the prompt shows the program is blocked on the terminal.
    EXPECT_EQ(program.state(), QProcess::Running) << "the program ended without waiting";

    // A newline written to the master reaches the program as Enter on its standard input.
    ASSERT_EQ(::write(master, "\n", 1), 1);
    EXPECT_TRUE(program.waitForFinished(30000));
    // With no arguments the code is still 5; waiting does not change it.
    EXPECT_EQ(program.exitCode(), 5);
    ::close(master);
}

// The real program, started as a shortcut or by hand, against the sandbox over
// verified HTTPS: the bypass policy hands the game back to the launcher the
// registry names; an installed Play Games gets the game's launch link.
TEST(GpgGuardProgram, StartedWithALinkOrOptionsItRunsTheFlowAgainstTheSandbox)
{
    D7XTest::SandboxProcess& sandbox = GpgHandoffTestKit::Sandbox();
    GpgHandoffTestKit::WriteSeed(GpgHandoffTestKit::DefaultSeed());
    const struct
    {
        const char* name;
        QStringList arguments;
        bool playGamesInstalled;
        QStringList launcherArguments; // empty: the launcher is not started
        QString opened;                // what the desktop was asked to open
        // Cases that leave this out run with the console on.
        const char* console = "1";
    } cases[] = {
        {"the shortcut's link, bypass policy on",
         {"d7xgpgguard://open/?gpg_appid=com.drevix.starfall.bypassed&zarn_appid=starfall"}, false,
         {"--mode=gpg", "--cmd=Open", "--gameid=starfall", "--gpg_bypass"}, {}},
        {"options, Play Games installed",
         {"-s", "SANDBOX", "-g", "com.drevix.starfall", "-h", "starfall"}, true, {},
         "googleplaygames://launch/?pid=2&id=com.drevix.starfall"},
        // Without the console switch the program says nothing at all, not even
        // its launcher-API requests and answers.
        {"the shortcut's link, console off",
         {"d7xgpgguard://open/?gpg_appid=com.drevix.starfall.bypassed&zarn_appid=starfall"}, false,
         {"--mode=gpg", "--cmd=Open", "--gameid=starfall", "--gpg_bypass"}, {}, "0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        sandbox.ClearRequests();
        D7XTest::TempFolder home;
        // Each case gets a new home folder, so the launcher, registry and opened-file record start
        // empty.
        const QString launcher = home.filePath("Drevix Launcher/D7XLauncher");
        ASSERT_TRUE(D7XTest::InstallStandInGame(launcher));
        D7XPlatform::RegistryStore registry(home.filePath("registry"));
        // The launcher's link scheme is registered with the command for this launcher, and the
        // program finds the launcher to start through that entry.
        ASSERT_TRUE(registry.WriteString(HKEY_CLASSES_ROOT,
                                         D7XPlatform::UrlSchemeRegistration::CommandKeyPath("drevixlauncher"), "",
                                         D7XPlatform::UrlSchemeRegistration::CommandFor(launcher)));
        if (c.playGamesInstalled) {
            // The presence of this key is what counts as Play Games being installed.
            ASSERT_TRUE(registry.CreateKey(HKEY_LOCAL_MACHINE, "SOFTWARE\\Google\\Play Games Services"));
        }
        const QString opened = home.filePath("opened.txt");
        // The script appends its first argument as one line to opened.txt, so every link the
        // program asks to open is recorded in order.
        const QString opener =
            home.writeFile("opener.sh", "#!/bin/sh\nprintf '%s\\n' \"$1\" >> \"" + opened.toUtf8() + "\"\n");
        QFile::setPermissions(opener, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

        D7XTest::ChildOptions options;
        options.arguments = c.arguments;
        options.extraEnvironment = Environment(c.console);
        // The program trusts the sandbox's CA and routes its hosts to the sandbox, as the
        // in-process tests do.
        options.extraEnvironment.insert("D7X_EXTRA_CA_FILE", sandbox.caFile());
        options.extraEnvironment.insert("D7X_CONNECT_TO", sandbox.connectTo().join(','));
        options.extraEnvironment.insert("D7X_REGISTRY_DIR", home.filePath("registry"));
        options.extraEnvironment.insert("XDG_DATA_HOME", home.filePath("data"));
        options.extraEnvironment.insert("D7X_URL_OPENER", opener);
        const D7XTest::ChildResult result = D7XTest::RunChild(GpgGuard(), options);
        ASSERT_FALSE(result.timedOut) << result.standardOutput.toStdString();
        EXPECT_EQ(result.exitCode, 0) << result.standardOutput.toStdString() << result.standardError.toStdString();
        // With the console off, both streams must be empty.
        if (QByteArray(c.console) != "1") {
            EXPECT_TRUE(result.standardOutput.isEmpty()) << result.standardOutput.toStdString();
            // Without the console the terminal hears nothing: no request lines,
            // nor Qt's own notes.
            EXPECT_TRUE(result.standardError.isEmpty()) << result.standardError.toStdString();
        }

        if (c.launcherArguments.isEmpty()) {
            // The launcher leaves a ".launch" file when started, so its absence shows it was not.
            EXPECT_FALSE(QFile::exists(launcher + ".launch")) << "the launcher was started";
        } else {
            const auto launch = D7XTest::WaitForStandInLaunch(launcher);
            ASSERT_TRUE(launch.has_value()) << "the launcher was not started";
            EXPECT_EQ(launch->arguments, c.launcherArguments);
        }
        QFile openedFile(opened);
        // A missing file reads as empty, which matches the cases that open nothing.
        const QString openedText = openedFile.open(QIODevice::ReadOnly) ? QString::fromUtf8(openedFile.readAll()) : "";
        EXPECT_EQ(openedText.trimmed(), c.opened);
        // Launched copies are ended before the next case reuses the names.
        D7XTest::EndStandInGames(launcher);

        // The bypass question went to the sandbox's launcher API (the presence
        // case asks it too: nothing forces the test off).
        bool askedBypass = false;
        // The bypass endpoint is looked for among all requests the sandbox recorded for this case.
        for (const QJsonValue& request : sandbox.Requests())
            askedBypass |= request.toObject()["path"].toString() == "/api/launcher/gpg-bypass";
        EXPECT_TRUE(askedBypass);
    }
}

} // namespace
