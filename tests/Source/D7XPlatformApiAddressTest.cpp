/*
 * Checks how D7XPlatformApi builds request addresses from two mode names. One name sets zarnMode,
 * which covers the platform hosts, and the other sets launcherMode, which covers the launcher API
 * host. A mode adds a prefix such as "test-" or "sandbox-" to the configured host name. REAL uses
 * the bare name, and every launcher mode except REAL adds port 8081. Names are matched whole and
 * case-sensitively, and an unknown name falls back to SANDBOX for the platform group and to DEV
 * for the launcher. D7XServerEndpoints holds the host names. It takes only bare names, whether set
 * in code or read from the environment, and reports which variables it refused.
 */
#include "Source/D7XPlatformApi.h"

#include "Source/Constants/ApiConstants.h"
#include "Source/D7XServerEndpoints.h"

#include <gtest/gtest.h>

namespace {

const QString kProvision = QStringLiteral("provision.drevix.localhost");
// The launcher API host with no mode prefix, which is what REAL mode uses.
const QString kLauncherApi = QStringLiteral("launcher-api.drevix.localhost");

// One row gives a platform mode name and a launcher mode name, the modes they must parse to, and
// the two addresses expected for them.
struct ModeCase
{
    const char* zarnName;
    const char* launcherName;
    ServerMode zarn;
    ServerMode launcher;
    const char* platformUrl; // the provisioning host's metadata request
    const char* launcherUrl; // the latest-launcher request
};

TEST(PlatformApiAddressTest, ModeNamesSelectHostsAndPorts)
{
    // DEV maps differently per group: SANDBOX for the platform and DEV for the launcher. So the
    // first and third rows share a platform address but not a launcher one.
    const ModeCase cases[] = {
        {"DEV", "DEV", ServerMode::SANDBOX, ServerMode::DEV,
         "https://sandbox-provision.drevix.localhost/provision/metadata-init-interaction",
         "https://dev-launcher-api.drevix.localhost:8081/api/launcher/latest"},
        {"TEST", "TEST", ServerMode::TEST, ServerMode::TEST,
         "https://test-provision.drevix.localhost/provision/metadata-init-interaction",
         "https://test-launcher-api.drevix.localhost:8081/api/launcher/latest"},
        {"SANDBOX", "SANDBOX", ServerMode::SANDBOX, ServerMode::SANDBOX,
         "https://sandbox-provision.drevix.localhost/provision/metadata-init-interaction",
         "https://sandbox-launcher-api.drevix.localhost:8081/api/launcher/latest"},
        {"REAL", "REAL", ServerMode::REAL, ServerMode::REAL,
         "https://provision.drevix.localhost/provision/metadata-init-interaction",
         "https://launcher-api.drevix.localhost/api/launcher/latest"},
        // Whole, case-sensitive names: anything else falls back, differently per group.
        {"real", "real", ServerMode::SANDBOX, ServerMode::DEV,
         "https://sandbox-provision.drevix.localhost/provision/metadata-init-interaction",
         "https://dev-launcher-api.drevix.localhost:8081/api/launcher/latest"},
        {"", "", ServerMode::SANDBOX, ServerMode::DEV,
         "https://sandbox-provision.drevix.localhost/provision/metadata-init-interaction",
         "https://dev-launcher-api.drevix.localhost:8081/api/launcher/latest"},
        {"REAL ", "SANDBOXX", ServerMode::SANDBOX, ServerMode::DEV,
         "https://sandbox-provision.drevix.localhost/provision/metadata-init-interaction",
         "https://dev-launcher-api.drevix.localhost:8081/api/launcher/latest"},
    };
    for (const ModeCase& c : cases) {
        SCOPED_TRACE(std::string(c.zarnName) + " / " + c.launcherName);
        // The constructor parses both names. The tests then read the resulting modes directly from
        // the public fields.
        const D7XPlatformApi api(QString::fromLatin1(c.zarnName), QString::fromLatin1(c.launcherName));
        EXPECT_EQ(api.zarnMode, c.zarn);
        EXPECT_EQ(api.launcherMode, c.launcher);
        EXPECT_EQ(api.PlatformUrl(PlatformHost::PROVISION, ApiConstants::PathMetadataInitInteraction).toStdString(),
                  c.platformUrl);
        EXPECT_EQ(api.LauncherApiUrl(ApiConstants::PathLauncherLatest).toStdString(), c.launcherUrl);
    }
}

TEST(PlatformApiAddressTest, EveryPlatformHostUsesThePlatformMode)
{
    // The platform group is TEST and the launcher REAL, so each platform host below gets the
    // "test-" prefix.
    D7XPlatformApi api(QStringLiteral("TEST"), QStringLiteral("REAL"));
    EXPECT_EQ(api.PlatformUrl(PlatformHost::AUTH, ApiConstants::PathOAuthToken),
              QStringLiteral("https://test-auth.drevix.localhost/oauth/token"));
    EXPECT_EQ(api.PlatformUrl(PlatformHost::PROMOTION, ApiConstants::PathBanner),
              QStringLiteral("https://test-promotion.drevix.localhost/api/banner"));
    EXPECT_EQ(api.PlatformUrl(PlatformHost::COMMUNITY, ApiConstants::PathGetUrlList),
              QStringLiteral("https://test-community.drevix.localhost/api/common/getUrlList"));
    // The maintenance path ends where its query begins, so appending "game_index=42" produces
    // "?game_index=42".
    EXPECT_EQ(api.PlatformUrl(PlatformHost::PROVISION, ApiConstants::PathMaintenance + QStringLiteral("game_index=42")),
              QStringLiteral("https://test-provision.drevix.localhost/api/maintenance?game_index=42"));
    // The launcher API host follows the launcher mode wherever it is asked for.
    EXPECT_EQ(api.PlatformUrl(PlatformHost::LAUNCHER_API, ApiConstants::PathGameDownload),
              QStringLiteral("https://launcher-api.drevix.localhost/api/game/download"));
}

TEST(PlatformApiAddressTest, LauncherApiHostKeepsOneTextPerMode)
{
    D7XPlatformApi api;
    const QString& first = api.LauncherApiHost();
    EXPECT_EQ(first, kLauncherApi + QStringLiteral(":8081"));
    // Repeated calls return the same object for an unchanged mode.
    EXPECT_EQ(&api.LauncherApiHost(), &first); // a stable reference, not a new text per call
    api.launcherMode = ServerMode::REAL;
    // Switching to REAL drops both the prefix and the port.
    EXPECT_EQ(api.LauncherApiHost(), kLauncherApi);
}

TEST(PlatformApiAddressTest, ModeNamesAndPrefixesOutsideTheTableAreDev)
{
    // Values cast from numbers outside the named modes are reported as DEV, by both name and
    // prefix.
    EXPECT_EQ(ServerModeName(ServerMode::SANDBOX), QStringLiteral("SANDBOX"));
    EXPECT_EQ(ServerModeName(ServerMode::REAL), QStringLiteral("REAL"));
    EXPECT_EQ(ServerModeName(static_cast<ServerMode>(7)), QStringLiteral("DEV"));
    EXPECT_EQ(ServerModeName(static_cast<ServerMode>(-1)), QStringLiteral("DEV"));
    EXPECT_EQ(ServerModePrefix(static_cast<ServerMode>(4)), QStringLiteral("https://dev-"));
}

TEST(PlatformApiAddressTest, ConfiguredHostsMustBeBareNames)
{
    D7XServerEndpoints endpoints;
    EXPECT_TRUE(endpoints.SetHost(PlatformHost::PROVISION, QStringLiteral("provision.example.localhost")));
    // Refused forms: a scheme, a port, a path, user info, a space, an empty name, a leading hyphen
    // and an empty label.
    for (const char* bad : {"https://evil.localhost", "evil.localhost:443", "evil.localhost/path", "user@evil.localhost",
                            "evil .localhost", "", "-evil.localhost", "evil..localhost"}) {
        EXPECT_FALSE(endpoints.SetHost(PlatformHost::AUTH, QString::fromLatin1(bad))) << bad;
    }
    // After every refusal, AUTH still holds its default host.
    EXPECT_EQ(endpoints.Host(PlatformHost::AUTH), ApiConstants::HostNames.at(1));

    EXPECT_TRUE(endpoints.SetHost(PlatformHost::LAUNCHER_API, QStringLiteral("api.example.localhost")));
    // SetCurrent makes these endpoints the ones read by D7XPlatformApi objects built afterwards.
    D7XServerEndpoints::SetCurrent(endpoints);
    D7XPlatformApi api(QStringLiteral("REAL"), QStringLiteral("TEST"));
    EXPECT_EQ(api.PlatformUrl(PlatformHost::PROVISION, QStringLiteral("/x")),
              QStringLiteral("https://provision.example.localhost/x"));
    // TEST adds the "test-" prefix and port 8081 to the configured launcher API host.
    EXPECT_EQ(api.LauncherApiUrl(QStringLiteral("/y")), QStringLiteral("https://test-api.example.localhost:8081/y"));

    const QStringList names = endpoints.AllPrefixedHostNames();
    EXPECT_EQ(names.size(), 20);
    // The list holds prefixed forms of configured hosts as well as the bare forms that REAL uses.
    EXPECT_TRUE(names.contains(QStringLiteral("sandbox-api.example.localhost")));
    EXPECT_TRUE(names.contains(QStringLiteral("provision.example.localhost")));
}

TEST(PlatformApiAddressTest, EnvironmentOverridesHostsAndVector)
{
    qputenv("D7X_HOST_COMMUNITY", "board.example.localhost");
    // A text with a space is refused, so AUTH keeps its default and the variable name is reported.
    qputenv("D7X_HOST_AUTH", "not a host");
    qputenv("D7X_ENVELOPE_IV", "000102030405060708090a0b0c0d0e0f");
    qputenv("D7X_HOST_X_API", "x.example.localhost");
    // A port is not part of a bare host, so LINE keeps DefaultLineApiHost and the variable is
    // reported.
    qputenv("D7X_HOST_LINE_API", "line.example.localhost:443");
    QStringList problems;
    // FromEnvironment collects the names of refused variables in problems, in the order they
    // appear below, and keeps the default for each refused one.
    const D7XServerEndpoints endpoints = D7XServerEndpoints::FromEnvironment(&problems);
    EXPECT_EQ(endpoints.Host(PlatformHost::COMMUNITY), QStringLiteral("board.example.localhost"));
    EXPECT_EQ(endpoints.Host(PlatformHost::AUTH), ApiConstants::HostNames.at(1));
    EXPECT_EQ(endpoints.EnvelopeIv(), QByteArray::fromHex("000102030405060708090a0b0c0d0e0f"));
    EXPECT_EQ(endpoints.ProviderApiHost(D7XServerEndpoints::ProviderApi::X), QStringLiteral("x.example.localhost"));
    EXPECT_EQ(endpoints.ProviderApiHost(D7XServerEndpoints::ProviderApi::LINE), ApiConstants::DefaultLineApiHost);
    EXPECT_EQ(problems, (QStringList{QStringLiteral("D7X_HOST_AUTH"), QStringLiteral("D7X_HOST_LINE_API")}));
    qunsetenv("D7X_HOST_X_API");
    qunsetenv("D7X_HOST_LINE_API");

    // Two bytes of hex are refused where the earlier value gave sixteen, and DefaultEnvelopeIv is
    // kept.
    qputenv("D7X_ENVELOPE_IV", "0001");
    problems.clear();
    EXPECT_EQ(D7XServerEndpoints::FromEnvironment(&problems).EnvelopeIv(), D7XServerEndpoints::DefaultEnvelopeIv());
    EXPECT_TRUE(problems.contains(QStringLiteral("D7X_ENVELOPE_IV")));
    qunsetenv("D7X_HOST_COMMUNITY");
    qunsetenv("D7X_HOST_AUTH");
    qunsetenv("D7X_ENVELOPE_IV");
}

} // namespace
