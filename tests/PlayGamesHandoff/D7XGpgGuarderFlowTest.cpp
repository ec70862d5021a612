#include "PlayGamesHandoff/Source/D7XGpgGuarder.h"

#include "PlayGamesHandoff/Source/D7XGpgEndpoints.h"
#include "PlayGamesHandoff/Source/GpgGuardConsole.h"
#include "Platform/RegistryStore.h"
#include "Platform/UrlSchemeRegistration.h"
#include "Source/D7XServerEndpoints.h"
#include "tests/PlayGamesHandoff/GpgHandoffTestKit.h"
#include "tests/support/StandInGame.h"
#include "tests/support/TempFolder.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QTest>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

using D7XL::D7XGpgGuarder;
using GpgHandoffTestKit::Sandbox;

const QString kPresenceKey = QStringLiteral("SOFTWARE\\Google\\Play Games Services");
// The launcher arguments expected whenever the game is handed back instead of going to Play Games.
const QStringList kHandBack{"--mode=gpg", "--cmd=Open", "--gameid=starfall", "--gpg_bypass"};

// The launcher id is fixed to starfall. extra is appended raw, so it must begin with "&".
QString Link(const QString& gpgAppId, const QString& extra = QString())
{
    return "d7xgpgguard://open/?gpg_appid=" + gpgAppId + "&zarn_appid=starfall" + extra;
}

// Each case: its own registry store, data folder and desktop. The launcher's
// registered command points at the stand-in game (it records what it was
// started with); the desktop's URL opener is a script recording its argument.
struct FlowHome
{
    // Faults and recorded requests are cleared and the seed is rewritten first, so nothing from
    // the previous case leaks into this one.
    FlowHome()
    {
        Sandbox().ClearFaults();
        Sandbox().ClearRequests();
        GpgHandoffTestKit::WriteSeed(GpgHandoffTestKit::DefaultSeed());
        qputenv("D7X_REGISTRY_DIR", home.filePath("registry").toUtf8());
        qputenv("XDG_DATA_HOME", home.filePath("data").toUtf8());
        // The script appends its first argument as one line to opened.txt, one line per URL
        // opened.
        const QString opener =
            home.writeFile("opener.sh", "#!/bin/sh\nprintf '%s\\n' \"$1\" >> \"" + opened.toUtf8() + "\"\n");
        // Owner-only read, write and execute, so the script can be run.
        QFile::setPermissions(opener, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        qputenv("D7X_URL_OPENER", opener.toUtf8());
        EXPECT_TRUE(D7XTest::InstallStandInGame(launcher));
        EXPECT_TRUE(registry.WriteString(HKEY_CLASSES_ROOT, D7XPlatform::UrlSchemeRegistration::CommandKeyPath("drevixlauncher"),
                                         "", D7XPlatform::UrlSchemeRegistration::CommandFor(launcher)));
    }

    ~FlowHome()
    {
        D7XTest::EndStandInGames(launcher);
        qunsetenv("D7X_URL_OPENER");
        qunsetenv("D7X_REGISTRY_DIR");
        qunsetenv("XDG_DATA_HOME");
        Sandbox().ClearFaults();
    }

    QStringList Opened() const
    {
        QFile file(opened);
        // No file means nothing was opened, which gives an empty list.
        if (!file.open(QIODevice::ReadOnly))
            return {};
        // SkipEmptyParts drops the empty piece after the final newline.
        return QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts);
    }

    void SetLauncherMode(const QString& mode)
    {
        // The cached product mode under HKEY_CURRENT_USER. The table shows it beating a link's
        // server_mode but losing to an explicit -s.
        registry.WriteString(HKEY_CURRENT_USER, "SOFTWARE\\Drevix\\D7XLauncher", "D7XLauncher.Cache.LauncherProductMode",
                             mode);
    }

    void InstallPlayGames() { registry.CreateKey(HKEY_LOCAL_MACHINE, kPresenceKey); }

    D7XTest::TempFolder home;
    // Declared after home, so home exists before its folder path is read here.
    D7XPlatform::RegistryStore registry{home.filePath("registry")};
    QString opened = home.filePath("opened.txt");
    QString launcher = home.filePath("Drevix Launcher/D7XLauncher");
};

// What the sandbox was asked on one kind of host ("path?query").
QStringList RequestedPaths(const QString& hostKind, const QString& method = QString())
{
    // An empty method matches requests of any method.
    QStringList paths;
    for (const QJsonValue& value : Sandbox().Requests()) {
        const QJsonObject request = value.toObject();
        if (request["host_kind"].toString() == hostKind && (method.isEmpty() || request["method"].toString() == method))
            paths << request["path"].toString();
    }
    return paths;
}

TEST(GpgGuarderFlow, DecisionFlowAgainstTheSandboxAsOneTable)
{
    Sandbox();
    const QString tag = D7XGpgGuarder::SystemLanguageTag();
    // pages[0] is the app's details page and pages[1] the general Play Games page, both with the
    // language tag.
    const QStringList pages = D7XGpgGuarder::PlayStoreFallbackUrls("com.drevix.starfall", tag);
    // Whatever translation another test of this program has installed.
    const QString install = Translate("D7XGpgGuard", "LAN_GPGGUARD_INSTALL_GPGLAUNCHER");
    const QString selfInstall = Translate("D7XGpgGuard", "LAN_GPGGUARD_SELF_INSTALL");
    const QString inactive = Translate("D7XGpgGuard", "LAN_GPGGUARD_INACTIVE_IAP");

    enum Installer { NotRun, Runs };
    const struct
    {
        const char* name;
        QStringList arguments; // after the program path
        std::function<void(FlowHome&)> arrange;
        QList<bool> answers;
        // An Alert is compared by message prefix and must have one button. Other entries must
        // match the text exactly and have two buttons, except the self-install popup.
        QStringList popups; // "title|text" for an Alert, otherwise the text
        int exitCode;
        QStringList launcherArguments; // empty: the launcher is not started
        QStringList opened;            // what the desktop was asked to open
        Installer installer;
        QString apiMode; // the launcher API mode the requests went to; empty: none
    } cases[] = {
        {"bypass policy true hands the game back", {Link("com.drevix.starfall.bypassed")}, {}, {}, {}, 0, kHandBack, {},
         NotRun, "DEV"},
        {"forced bypass asks nothing", {Link("com.drevix.starfall", "&force_gpg_bypass=1")}, {}, {}, {}, 0, kHandBack,
         {}, NotRun, ""},
        {"Play Games present: the launch link",
         {"-s", "TEST", "-g", "com.drevix.starfall", "-h", "starfall"},
         [](FlowHome& home) {
             // The mode is REAL here, yet the requests go to TEST because -s TEST is given on the
             // command line.
             home.SetLauncherMode("REAL");
             home.InstallPlayGames();
         },
         {}, {}, 0, {}, {"googleplaygames://launch/?pid=2&id=com.drevix.starfall"}, NotRun, "TEST"},
        {"the launcher's mode wins over the link's",
         {Link("com.drevix.starfall", "&server_mode=TEST")},
         [](FlowHome& home) {
             // SANDBOX wins over the link's server_mode=TEST, as apiMode shows.
             home.SetLauncherMode("SANDBOX");
             home.InstallPlayGames();
         },
         {}, {}, 0, {}, {"googleplaygames://launch/?pid=2&id=com.drevix.starfall"}, NotRun, "SANDBOX"},
        {"no Play Games, Yes: the installer runs and installs it", {Link("com.drevix.starfall")}, {}, {true},
         {install}, 0, {}, {}, Runs, "DEV"},
        {"forced install ignores Play Games",
         {Link("com.drevix.starfall", "&force_gpg_install=1&force_skip_gpgtest=1")},
         [](FlowHome& home) { home.InstallPlayGames(); }, {true}, {install},
         0, {}, {}, Runs, "DEV"},
        {"installer on a host not allowed: self-install and the Play Store",
         {Link("com.drevix.starfall")},
         [](FlowHome&) {
             QJsonObject seed = GpgHandoffTestKit::DefaultSeed();
             // The seed points the installer at a host not allowed, so nothing is downloaded and
             // the flow falls back to self-install.
             seed["installer_url"] = GpgHandoffTestKit::InstallerUrl(true);
             GpgHandoffTestKit::WriteSeed(seed);
         },
         {true, true}, {install, selfInstall}, 0, {}, {pages[0]}, NotRun, "DEV"},
        {"installer download fails, first page unreachable: the second opens",
         {Link("com.drevix.starfall")},
         [](FlowHome&) {
             // A 404 for the installer and for the details page, so only pages[1] is opened.
             Sandbox().SetFault({{"path", "/gpg/Install-GooglePlayGames"}, {"status", 404}});
             GpgHandoffTestKit::BreakPage("/store/apps/details", 404);
         },
         {true, true}, {install, selfInstall}, 0, {}, {pages[1]}, NotRun, "DEV"},
        {"installer download cut short: nothing of it stays, the first page opens",
         {Link("com.drevix.starfall")},
         [](FlowHome&) { Sandbox().SetFault({{"path", "/gpg/Install-GooglePlayGames"}, {"drop", true}}); },
         {true, true}, {install, selfInstall}, 0, {}, {pages[0]}, NotRun, "DEV"},
        {"no installer address, no page reachable: Url fallback failed",
         {Link("com.drevix.starfall")},
         [](FlowHome&) {
             QJsonObject seed = GpgHandoffTestKit::DefaultSeed();
             // No installer address and neither page reachable, which ends in the one-button Url
             // fallback failed! alert.
             seed["installer_url"] = "";
             GpgHandoffTestKit::WriteSeed(seed);
             GpgHandoffTestKit::BreakPage("/store/apps/details", 500);
             GpgHandoffTestKit::BreakPage("/googleplaygames", 503);
         },
         {true, true, true}, {install, selfInstall, "Alret|Url fallback failed!"}, 0, {}, {}, NotRun, "DEV"},
        {"No, then Yes: handed back", {Link("com.drevix.starfall")}, {}, {false, true}, {install, inactive}, 0,
         kHandBack, {}, NotRun, "DEV"},
        {"No, then No: exit 1", {Link("com.drevix.starfall")}, {}, {false, false}, {install, inactive}, 1, {}, {},
         NotRun, "DEV"},
        {"a transfer failure names the request",
         {Link("com.drevix.starfall")},
         [](FlowHome&) { Sandbox().SetFault({{"path", "/api/launcher/gpg-bypass"}, {"drop", true}}); },
         {true, false, false}, {"Alert|[gpg_bypass]\nRequest failed: curl error: ", install, inactive}, 1, {}, {},
         NotRun, "DEV"},
        {"no arguments: exit 5", {}, {}, {}, {}, 5, {}, {}, NotRun, ""},
        {"a refused launcher id starts nothing", {"d7xgpgguard://open/?gpg_appid=x&zarn_appid=../x&force_gpg_bypass=1"},
         {}, {}, {}, 0, {}, {}, NotRun, ""},
        {"a refused Play Games id opens nothing", {"d7xgpgguard://open/?gpg_appid=a%26b&zarn_appid=starfall&force_skip_gpgtest=1"},
         [](FlowHome& home) { home.InstallPlayGames(); }, {}, {}, 0, {}, {},
         NotRun, ""},
    };

    // What the hand-off starts gets none of its descriptors.
    const D7XTest::InheritableDescriptor handoffFile;
    // Each case builds and tears down its own FlowHome, so cases do not share registry, files or
    // faults.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FlowHome home;
        if (c.arrange)
            c.arrange(home);

        int exitCode = -1;
        const QStringList commandLine = QStringList{"/opt/Drevix/GpgGuard"} + c.arguments;
        // Process runs while the kit answers each popup in turn from c.answers and returns what
        // every popup showed.
        const auto popups = GpgHandoffTestKit::RunAnsweringPopups(
            [&] { exitCode = D7XGpgGuarder::Process(nullptr, commandLine); }, c.answers);
        EXPECT_EQ(exitCode, c.exitCode);

        ASSERT_EQ(popups.size(), c.popups.size());
        for (qsizetype i = 0; i < popups.size(); ++i) {
            const QStringList expected = c.popups[i].split('|');
            if (expected.size() == 2) {
                EXPECT_EQ(popups[i].title, expected[0]);
                EXPECT_TRUE(popups[i].message.startsWith(expected[1])) << popups[i].message.toStdString();
                EXPECT_FALSE(popups[i].twoButtons);
            } else {
                EXPECT_EQ(popups[i].message, expected[0]);
                // The self-install notice is the only text-only popup with one button.
                EXPECT_EQ(popups[i].twoButtons, expected[0] != selfInstall);
            }
        }

        if (c.launcherArguments.isEmpty()) {
            EXPECT_FALSE(QFileInfo::exists(home.launcher + ".launch"));
        } else {
            const auto launch = D7XTest::WaitForStandInLaunch(home.launcher);
            ASSERT_TRUE(launch.has_value());
            EXPECT_EQ(launch->arguments, c.launcherArguments);
            // The launcher is started in its own folder, and with only the standard streams
            // inherited.
            EXPECT_EQ(launch->workingDirectory, QFileInfo(home.launcher).absolutePath());
            EXPECT_TRUE(D7XTest::StandInInheritedOnlyStandardStreams(home.launcher));
        }

        if (!c.opened.isEmpty()) {
            // The opener runs outside Process, so the test waits up to 15 seconds for its lines.
            EXPECT_TRUE(QTest::qWaitFor([&] { return home.Opened().size() >= c.opened.size(); }, 15000));
        }
        EXPECT_EQ(home.Opened(), c.opened);

        const QString installer = home.home.filePath("data/PlayGamesHandoffTests/Install-GooglePlayGames");
        if (c.installer == Runs) {
            EXPECT_TRUE(QTest::qWaitFor([&] { return home.registry.KeyExists(HKEY_LOCAL_MACHINE, kPresenceKey) &&
                                                     home.registry.ValueNames(HKEY_LOCAL_MACHINE, kPresenceKey).contains("InstalledBy"); },
                                        15000))
                << "the stand-in installer wrote Play Games' key";
            struct stat folder {};
            ASSERT_EQ(::stat(QFile::encodeName(QFileInfo(installer).absolutePath()).constData(), &folder), 0);
            // Both the installer's folder and the file itself must be 0700, owner-only.
            EXPECT_EQ(folder.st_mode & 0777, 0700u);
            struct stat file {};
            ASSERT_EQ(::stat(QFile::encodeName(installer).constData(), &file), 0);
            EXPECT_EQ(file.st_mode & 0777, 0700u);
        } else {
            // A refused, failed or cut-short download must leave no file, partial or whole.
            EXPECT_FALSE(QFileInfo::exists(installer)) << "no installer, and no part of one, is left";
        }
        EXPECT_TRUE(RequestedPaths("gpg-mirror").isEmpty()) << "nothing is fetched from a host not allowed";

        QStringList apiModes;
        // Each launcher-API request records its mode. After removing duplicates there must be
        // exactly the expected mode, or none when apiMode is empty.
        for (const QJsonValue& value : Sandbox().Requests()) {
            if (value.toObject()["host_kind"].toString() == "launcher-api")
                apiModes << value.toObject()["mode"].toString();
        }
        apiModes.removeDuplicates();
        EXPECT_EQ(apiModes, c.apiMode.isEmpty() ? QStringList() : QStringList{c.apiMode});
        if (c.popups.contains(selfInstall)) {
            // One Play Store HEAD request when the first page opened. Otherwise two: the first
            // failed and the second opened or failed as well.
            EXPECT_EQ(RequestedPaths("play-store", "HEAD").size(), c.opened == QStringList{pages[0]} ? 1 : 2);
        }
    }
}

TEST(GpgGuarderPlayStore, LanguageTagAndPages)
{
    const struct
    {
        QString name;
        QString tag;
    } tags[] = {{"en-US", "US"}, {"ko-KR", "KR"}, {"zh-Hant-TW", "TW"}, {"en", "en"}, {"C", "C"}};
    // The tag is the part after the last hyphen; a name with no hyphen is returned unchanged.
    for (const auto& t : tags)
        EXPECT_EQ(D7XGpgGuarder::PlayStoreLanguageTag(t.name), t.tag) << t.name.toStdString();

    const QString host = "https://" + D7XGpgEndpoints::PlayStoreHost();
    EXPECT_EQ(D7XGpgGuarder::PlayStoreFallbackUrls("com.drevix.starfall", "KR"),
              QStringList({host + "/store/apps/details?id=com.drevix.starfall&hl=KR", host + "/googleplaygames?hl=KR"}));
    // An id cannot add a pair of its own to the address.
    EXPECT_EQ(D7XGpgGuarder::PlayStoreFallbackUrls("a&hl=xx", "KR").first(),
              host + "/store/apps/details?id=a%26hl%3Dxx&hl=KR");
}

// FindLauncherExecutable reads the default value of the scheme's command key. It takes the quoted
// first token, or else the first word, turns backslashes into slashes and uses the executable's
// folder as the working directory. A blank command gives nullopt.
TEST(GpgGuarderLauncher, RegisteredCommandGivesTheExecutableAndItsFolder)
{
    D7XTest::TempFolder home;
    qputenv("D7X_REGISTRY_DIR", home.filePath("registry").toUtf8());
    D7XPlatform::RegistryStore store(home.filePath("registry"));
    const QString key = D7XPlatform::UrlSchemeRegistration::CommandKeyPath("drevixlauncher");
    const struct
    {
        QString command;
        std::optional<QString> executable;
    } cases[] = {
        {R"("/opt/Drevix Launcher/D7XLauncher" "%1")", QString("/opt/Drevix Launcher/D7XLauncher")},
        {R"(/opt/drevix/D7XLauncher --flag "%1")", QString("/opt/drevix/D7XLauncher")},
        {R"("C:\Program Files\Drevix\D7XLauncher.exe" "%1")", QString("C:/Program Files/Drevix/D7XLauncher.exe")},
        {"", std::nullopt},
        {"   ", std::nullopt},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(store.WriteString(HKEY_CLASSES_ROOT, key, "", c.command));
        const auto found = D7XGpgGuarder::FindLauncherExecutable();
        ASSERT_EQ(found.has_value(), c.executable.has_value()) << c.command.toStdString();
        if (found) {
            EXPECT_EQ(found->executable, *c.executable);
            EXPECT_EQ(found->workingDirectory, QFileInfo(*c.executable).absolutePath());
        }
    }
    // With the key deleted nothing is found, so StartLauncher fails.
    ASSERT_TRUE(store.DeleteKey(HKEY_CLASSES_ROOT, key));
    EXPECT_FALSE(D7XGpgGuarder::FindLauncherExecutable().has_value());
    EXPECT_FALSE(D7XGpgGuarder::StartLauncher("starfall")) << "nothing registered";
    // Unset so later tests use the real registry location.
    qunsetenv("D7X_REGISTRY_DIR");
}

} // namespace
