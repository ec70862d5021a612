#include "Platform/UrlSchemeRegistration.h"

#include "Platform/DesktopEntry.h"
#include "Platform/RegistryStore.h"
#include "Platform/RegistrySettings.h"
#include "tests/support/DesktopFileCheck.h"
#include "tests/support/IsolatedUserData.h"
#include "tests/support/StandInGame.h"
#include "tests/support/TempFolder.h"

#include <QFile>
#include <QFileInfo>
#include <QThreadPool>

#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <thread>

namespace {

using namespace D7XPlatform;

UrlSchemeRegistration::Scheme LauncherScheme(const QString& program)
{
    return {QStringLiteral("drevixlauncher"), QStringLiteral("drevix-launcher"), QStringLiteral("Drevix Launcher"),
            program};
}

TEST(UrlSchemeRegistrationTest, FirstStartRegistersTheSchemeOnceAndAgainWhenTheProgramMoved)
{
    D7XTest::IsolatedUserData userData;
    const QString program = QStringLiteral("/opt/My Games/Drevix/D7XLauncher");
    bool changed = false;
    QString error;
    ASSERT_TRUE(UrlSchemeRegistration::Ensure(LauncherScheme(program), &changed, &error)) << error.toStdString();
    EXPECT_TRUE(changed);

    // The command the Play Games hand-off reads, as a native-format settings
    // object sees it, and the scheme's own key.
    const RegistrySettings command(QStringLiteral("HKEY_CLASSES_ROOT\\drevixlauncher\\Shell\\Open\\Command"));
    EXPECT_EQ(command.value("Default").toString(), "\"/opt/My Games/Drevix/D7XLauncher\" \"%1\"");
    RegistryStore store;
    EXPECT_EQ(store.ReadString(RegistryHive::ClassesRoot, "drevixlauncher", "URL Protocol"), QString(""));

    // The desktop entry: the program with the URL, for the scheme's MIME type.
    const QString path = userData.DataHome() + "/applications/drevix-launcher.desktop";
    const auto entry = ReadDesktopEntryFile(path);
    ASSERT_TRUE(entry.has_value());
    EXPECT_EQ(entry->exec, QStringList({program}));
    EXPECT_EQ(entry->execFieldCode, "%u");
    EXPECT_EQ(entry->mimeTypes, QStringList({"x-scheme-handler/drevixlauncher"}));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray content = file.readAll();
    EXPECT_TRUE(content.contains("Exec=\"/opt/My Games/Drevix/D7XLauncher\" %u\n")) << content.toStdString();
    EXPECT_TRUE(content.contains("MimeType=x-scheme-handler/drevixlauncher;\n"));
    EXPECT_TRUE(D7XTest::IsValidDesktopFile(path));

    // A second start with the same program changes nothing.
    ASSERT_TRUE(UrlSchemeRegistration::Ensure(LauncherScheme(program), &changed));
    EXPECT_FALSE(changed);

    // A moved launcher takes the scheme over.
    ASSERT_TRUE(UrlSchemeRegistration::Ensure(LauncherScheme("/home/p/Launcher/D7XLauncher"), &changed));
    EXPECT_TRUE(changed);
    EXPECT_EQ(command.value("Default").toString(), "\"/home/p/Launcher/D7XLauncher\" \"%1\"");
    EXPECT_EQ(ReadDesktopEntryFile(path)->exec, QStringList({"/home/p/Launcher/D7XLauncher"}));
}

TEST(UrlSchemeRegistrationTest, ASchemeThatIsNoKeyNameIsRefused)
{
    D7XTest::IsolatedUserData userData;
    for (const QString& scheme : {QString(), QStringLiteral("a\\b"), QStringLiteral("..")}) {
        auto bad = LauncherScheme("/opt/D7XLauncher");
        bad.scheme = scheme;
        EXPECT_FALSE(UrlSchemeRegistration::Ensure(bad)) << scheme.toStdString();
    }
    auto badId = LauncherScheme("/opt/D7XLauncher");
    badId.desktopFileId = "../escape";
    EXPECT_FALSE(UrlSchemeRegistration::Ensure(badId));
    EXPECT_FALSE(QFileInfo::exists(userData.DataHome() + "/applications"));
}

// Puts a folder first in PATH for as long as it lives.
class PathFirst
{
public:
    explicit PathFirst(const QString& folder) : m_path(qgetenv("PATH"))
    {
        qputenv("PATH", QFile::encodeName(folder) + ':' + m_path);
    }
    ~PathFirst() { qputenv("PATH", m_path); }
    PathFirst(const PathFirst&) = delete;
    PathFirst& operator=(const PathFirst&) = delete;

private:
    QByteArray m_path;
};

// The desktop's MIME-cache tool is started like every other child: it gets
// none of the launcher's descriptors, and the registration (on the GUI thread
// at start-up) does not wait for it. The stand-in runs until it is ended.
TEST(UrlSchemeRegistrationTest, TheMimeCacheToolHoldsNoLauncherDescriptorAndIsNotWaitedFor)
{
    D7XTest::IsolatedUserData userData;
    D7XTest::TempFolder tools;
    const QString tool = tools.filePath(QStringLiteral("update-desktop-database"));
    ASSERT_TRUE(D7XTest::InstallStandInGame(tool));
    const D7XTest::InheritableDescriptor launcherFile;
    ASSERT_GT(launcherFile.fd(), 2);

    std::atomic<bool> returned{false};
    std::thread registration;
    std::optional<D7XTest::StandInLaunch> launch;
    {
        const PathFirst path(tools.path());
        registration = std::thread([&] {
            EXPECT_TRUE(UrlSchemeRegistration::Ensure(LauncherScheme("/opt/D7XLauncher")));
            returned = true;
        });
        launch = D7XTest::WaitForStandInLaunch(tool);
    }
    const bool returnedWhileItRuns = D7XTest::WaitUntil([&] { return returned.load(); });
    const bool stillRunning = !D7XTest::ProcessesRunning(tool).isEmpty();
    const bool onlyStandardStreams = D7XTest::StandInInheritedOnlyStandardStreams(tool);
    D7XTest::EndStandInGames(tool);
    registration.join();

    ASSERT_TRUE(launch.has_value());
    EXPECT_EQ(launch->arguments, QStringList({"-q", userData.DataHome() + "/applications"}));
    EXPECT_TRUE(onlyStandardStreams);
    EXPECT_TRUE(returnedWhileItRuns && stillRunning) << "the registration waited for the tool";
    QThreadPool::globalInstance()->waitForDone();
}

} // namespace
