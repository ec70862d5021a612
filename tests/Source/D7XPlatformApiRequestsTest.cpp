// Every request of the platform client against the real sandbox, over
// verified HTTPS: what goes out (the sandbox records it), and what the answers
// leave in the settings store.
#include "Source/D7XPlatformApi.h"

#include "Source/Constants/ApiConstants.h"
#include "Source/D7XHttpPolicy.h"
#include "Source/D7XServerEndpoints.h"
#include "Source/D7XUtilSentry.h"
#include "Source/D7XUtils.h"
#include "Source/Manager/D7XLauncherCacheMgr.h"
#include "tests/support/CrashReportReceiver.h"
#include "tests/support/HttpPolicyTrust.h"
#include "tests/support/IsolatedUserData.h"
#include "tests/support/SandboxProcess.h"
#include "tests/support/TempFolder.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QUrl>

#include <gtest/gtest.h>

namespace {

using D7XTest::IsolatedUserData;
using D7XTest::SandboxProcess;
using D7XTest::TempFolder;
using Store = D7XLauncherCacheMgr;

const QString kGooglePlayer = QStringLiteral("7203685477580912345"); // above 2^53
const QString kXPlayer = QStringLiteral("9007199254740993");         // 2^53 + 1, sent as text
const QString kRememberedAuthorization = QStringLiteral("Zarn sandbox-remembered-player-google");
const QString kSandboxClientId = QStringLiteral("drevix-launcher-sandbox-client");

class PlatformRequestsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Set in the process environment before any request is made and never unset in TearDown,
        // so it stays in force for every later test in the same process.
        qputenv("D7X_LOCAL_IPV4_PROBE", "none");
        // Anything the code resolves from the application folder now lands in the temporary
        // install folder; TearDown passes an empty string to undo this.
        D7XUtils::OverrideApplicationFolder(m_install.path());
        // The sandbox's own output is streamed into the failure message, so a failed start shows
        // the process log; a fatal assertion in SetUp skips the test body.
        ASSERT_TRUE(m_sandbox.Start()) << m_sandbox.output().toStdString();
        // Requests go over verified HTTPS, so the client has to trust the sandbox certificate
        // before the first call below.
        ASSERT_TRUE(D7XTest::TrustSandbox(m_sandbox));

        // Read-modify-write: starting from the stored information keeps every field not set here.
        auto info = store()->GetLauncherInformation();
        info.AppID = "com.drevix.launcher.windows.direct";
        info.AppVersion = "1.0.2.3";
        info.OSMode = "W";
        info.AuthType = "PC";
        info.DeviceKey = "device-key-1";
        info.GameLanguage = "ko";
        info.AnalyticsId = "analytics-1";
        // Cleared so each test starts as a new installation; the metadata and integration answers
        // must fill these in, as StartUpRegistersTheInstallationAndFetchesItsSettings checks.
        info.ClientID.clear();
        info.DeviceID.clear();
        info.CountryCode.clear();
        ASSERT_TRUE(store()->SetLauncherInformation(info));
    }
    void TearDown() override
    {
        // Destroys the store singleton so the next test's GetInstance builds a fresh one over its
        // own isolated user data.
        Store::DestroyInstance();
        D7XUtils::OverrideApplicationFolder(QString());
    }

    Store* store() const { return Store::GetInstance(); }
    // Same read-modify-write as SetUp, for a single test's change; a failed ASSERT here only
    // returns from this helper, so the calling test keeps running.
    void SetInfo(const std::function<void(nsTagD7XLauncherCacheMgr::stTag_LauncherInformation&)>& change) const
    {
        auto info = store()->GetLauncherInformation();
        change(info);
        ASSERT_TRUE(store()->SetLauncherInformation(info));
    }
    // The platform's settings as start-up fetches them.
    void StartUp() const
    {
        // Metadata must come first: its answer stores the ClientID and CountryCode, and the
        // integration request sends that country.
        m_api.RequestMetadataInitInteraction();
        m_api.RequestProvisionIntegration();
        // Without this ClientID the OAuth requests send nothing and fail, as
        // FailedPreconditionsSendNothing shows, so every sign-in test calls StartUp first.
        ASSERT_EQ(store()->GetLauncherInformation().ClientID, kSandboxClientId);
    }
    // Keeps the recorded requests whose path matches exactly, in the order the sandbox recorded
    // them.
    QJsonArray RequestsTo(const QString& path) const
    {
        QJsonArray matching;
        for (const QJsonValue& request : m_sandbox.Requests()) {
            if (request["path"].toString() == path)
                matching.append(request);
        }
        return matching;
    }
    // An empty object when nothing went to the path, so a missing request shows up as a failed
    // comparison and does not crash.
    QJsonObject LastTo(const QString& path) const
    {
        const QJsonArray requests = RequestsTo(path);
        return requests.isEmpty() ? QJsonObject() : requests.last().toObject();
    }
    // The parsed JSON body as the sandbox records it; requests whose body is checked as raw text
    // read the "body" field instead.
    static QJsonObject Body(const QJsonObject& request) { return request["envelope_body"].toObject(); }
    // Overwrites a seed file named after what it answers, so the sandbox's next answer changes;
    // the file is flushed and closed when the QFile goes out of scope at the end of the helper.
    void WriteSeed(const char* name, const QByteArray& json) const
    {
        QFile file(m_sandbox.seedFolder() + "/" + name + ".json");
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(json);
    }
    // Signs a player in through a provider, as the login flow does.
    void SignInWithProvider(const QString& idp, const QString& idpUser, const QString& idpToken, const QString& playerId) const
    {
        QString gotPlayer, code, authorization, verifier;
        ASSERT_TRUE(m_api.RequestAuthIdp(idp, idpUser, idpToken, QString(), gotPlayer, code, authorization, verifier));
        ASSERT_EQ(gotPlayer, playerId);
        ASSERT_TRUE(m_api.RequestOAuthToken(idp, idpUser, gotPlayer, code, authorization, verifier));
    }

    IsolatedUserData m_user;
    TempFolder m_install;
    SandboxProcess m_sandbox;
    // const, so every request method used here is callable on a const client.
    const D7XPlatformApi m_api; // platform SANDBOX, launcher DEV
};

// QJsonObject equality compares every key and value, so each golden body also fails on an extra or
// missing field.
TEST_F(PlatformRequestsTest, StartUpRegistersTheInstallationAndFetchesItsSettings)
{
    m_api.RequestMetadataInitInteraction();
    EXPECT_EQ(Body(LastTo(ApiConstants::PathMetadataInitInteraction)),
              QJsonObject({{"appid", "com.drevix.launcher.windows.direct"}, {"app_version", "1.0.2.3"},
                           {"sdk_version", "1.0.2.3"}, {"os", "W"}, {"game_language", "ko"}}));
    auto info = store()->GetLauncherInformation();
    EXPECT_EQ(info.ClientID, kSandboxClientId);
    EXPECT_EQ(info.GameIndex, "1");
    EXPECT_EQ(info.CountryCode, "KR");
    EXPECT_EQ(info.TimeZoneName, "Asia/Seoul");
    EXPECT_EQ(info.GmtOffset, "9");

    // A new installation sends no device id and is given one.
    m_api.RequestProvisionIntegration();
    const QJsonObject integration{{"appid", "com.drevix.launcher.windows.direct"}, {"app_version", "1.0.2.3"},
                                  {"sdk_version", "1.0.2.3"}, {"os", "W"}, {"country", "KR"}, {"game_language", "ko"}};
    EXPECT_EQ(Body(LastTo(ApiConstants::PathIntegration)), integration);
    // The sandbox's integration answer assigns this device id; the second call below proves the
    // stored id is then sent as "did".
    EXPECT_EQ(store()->GetLauncherInformation().DeviceID, "4100000000000000017");
    m_api.RequestProvisionIntegration();
    QJsonObject withDevice = integration;
    withDevice.insert("did", "4100000000000000017");
    EXPECT_EQ(Body(LastTo(ApiConstants::PathIntegration)), withDevice);

    m_api.RequestIdpList();
    EXPECT_EQ(Body(LastTo(ApiConstants::PathIdp)),
              QJsonObject({{"appid", "com.drevix.launcher.windows.direct"}, {"app_version", "1.0.2.3"},
                           {"sdk_version", "1.0.2.3"}, {"os", "W"}, {"country", "KR"}, {"game_language", "ko"},
                           {"did", "4100000000000000017"}}));
    // Seven providers under the default seed, keyed by a string index; index "4" names "X".
    EXPECT_EQ(store()->GetIdentityProviders().size(), 7);
    EXPECT_EQ(store()->GetIdentityProviders().value("4"), "X");

    // A refused answer leaves the settings as they were.
    WriteSeed("metadata", "[]");
    // An array is not a usable metadata answer; the unchanged ClientID shows the earlier settings
    // survive.
    m_api.RequestMetadataInitInteraction();
    EXPECT_EQ(store()->GetLauncherInformation().ClientID, kSandboxClientId);
}

TEST_F(PlatformRequestsTest, TermsRequestsSendTheDeviceIdAsTextAndOnceAsANumber)
{
    // The addset request names the player of the stored auto-login information, so the player is
    // set here first.
    auto current = store()->GetAutoLoginInformation();
    current.PlayerID = kGooglePlayer;
    ASSERT_TRUE(store()->SetAutoLoginInformation(current, false));
    SetInfo([](auto& info) { info.CountryCode = "KR"; });

    // No device id yet: the number 0.
    const QString agreement = QString::fromLatin1(QUrl::toPercentEncoding(
        QString::fromLatin1(QByteArray(R"({"type":"terms_of_service","version":"3"})").toBase64())));
    // The agreement parameter is the JSON base64-encoded and then percent-encoded; the golden
    // below takes only "type" from it and echoes the whole scheme back.
    const QString scheme = "zarn://agreement?result=agree&agreement=" + agreement;
    ASSERT_TRUE(m_api.RequestProvisionAddSetInfo(scheme));
    // With no device id stored, "did" is the number 0. The entry's app_version, country, language
    // and game_language come from the stored settings, not from the scheme; device and download
    // are empty objects.
    const QJsonObject golden{
        {"appid", "com.drevix.launcher.windows.direct"},
        {"player_id", kGooglePlayer},
        {"did", 0},
        {"zarn_country", "KR"},
        {"sdk_version", "1.0.2.3"},
        {"game_language", "ko"},
        {"language", "ko"},
        {"device", QJsonObject()},
        {"download", QJsonObject()},
        {"agreement", QJsonArray{QJsonObject{{"type", "terms_of_service"}, {"app_version", "1.0.2.3"}, {"country", "KR"},
                                             {"language", "ko"}, {"game_language", "ko"}, {"scheme", scheme}}}}};
    EXPECT_EQ(Body(LastTo(ApiConstants::PathAddsetInfo)), golden);

    SetInfo([](auto& info) { info.DeviceID = "12345"; });
    // With no agreement parameter the entry's type falls back to "unknown".
    ASSERT_TRUE(m_api.RequestProvisionAddSetInfo("zarn://agreement?result=agree"));
    const QJsonObject sent = Body(LastTo(ApiConstants::PathAddsetInfo));
    // isDouble is how QJsonValue reports any JSON number, so this checks the id went out as a
    // number and not as text; toInteger then reads 12345.
    EXPECT_TRUE(sent["did"].isDouble());
    EXPECT_EQ(sent["did"].toInteger(), 12345);
    EXPECT_EQ(sent["agreement"][0]["type"].toString(), "unknown");

    // Another player than the one who agreed above, who still has terms to see.
    ASSERT_TRUE(m_api.RequestAgreementDetermineBasePlayer(kXPlayer));
    // This request sends "did" as the text "12345" and adds analytics_id, unlike the addset body
    // above.
    EXPECT_EQ(Body(LastTo(ApiConstants::PathAgreementDetermineBasePlayer)),
              QJsonObject({{"appid", "com.drevix.launcher.windows.direct"}, {"player_id", kXPlayer}, {"did", "12345"},
                           {"zarn_country", "KR"}, {"sdk_version", "1.0.2.3"}, {"analytics_id", "analytics-1"},
                           {"game_language", "ko"}}));
    // The default seed answers two agreements, the first being tos-3 still to be shown.
    ASSERT_EQ(store()->GetAgreements().size(), 2);
    EXPECT_EQ(store()->GetAgreements()[0].terms_id, "tos-3");
    EXPECT_TRUE(store()->GetAgreements()[0].show);

    WriteSeed("agreements", "{}"); // the host then answers an error
    // A failed request returns false and leaves the two stored agreements in place.
    EXPECT_FALSE(m_api.RequestAgreementDetermineBasePlayer(kGooglePlayer));
    EXPECT_EQ(store()->GetAgreements().size(), 2);
}

// Like the platform, the sandbox asks a player for a version of the terms
// once: it remembers the agreement per player, also across a restart, and
// asks again for a new version.
TEST_F(PlatformRequestsTest, TheSandboxRemembersWhichTermsAPlayerAgreedTo)
{
    // Asks for a player's agreements and returns the terms_id of each one still marked show; a
    // failed request records an expectation failure but still returns what the store holds.
    const auto shows = [&](const QString& player) {
        EXPECT_TRUE(m_api.RequestAgreementDetermineBasePlayer(player));
        QStringList shown;
        for (const auto& agreement : store()->GetAgreements()) {
            if (agreement.show)
                shown << agreement.terms_id;
        }
        return shown;
    };
    // Builds a consent link whose agreement parameter is the given JSON, base64-encoded and then
    // percent-encoded.
    const auto consent = [](const QByteArray& json) {
        return "d7x://activeuser?agreement=" +
               QString::fromLatin1(QUrl::toPercentEncoding(QString::fromLatin1(json.toBase64())));
    };
    auto current = store()->GetAutoLoginInformation();
    current.PlayerID = kGooglePlayer;
    ASSERT_TRUE(store()->SetAutoLoginInformation(current, false));
    // Before any consent, the default seed shows tos-3.
    EXPECT_EQ(shows(kGooglePlayer), QStringList{"tos-3"});

    // A consent that does not agree, or to another version, changes nothing.
    ASSERT_TRUE(m_api.RequestProvisionAddSetInfo(consent(R"({"type":"terms_of_service","version":"3","agree":false})")));
    ASSERT_TRUE(m_api.RequestProvisionAddSetInfo(consent(R"({"type":"terms_of_service","version":"2","agree":true})")));
    EXPECT_EQ(shows(kGooglePlayer), QStringList{"tos-3"});

    // Only a consent that agrees, names version 3 and carries terms_id tos-3 marks the terms as
    // agreed.
    ASSERT_TRUE(m_api.RequestProvisionAddSetInfo(
        consent(R"({"type":"terms_of_service","version":"3","terms_id":"tos-3","agree":true})")));
    EXPECT_EQ(shows(kGooglePlayer), QStringList());
    EXPECT_EQ(shows(kXPlayer), QStringList{"tos-3"}); // only the player who agreed

    // Restarting on the same state folder shows that the agreement was kept on disk and not only
    // in memory.
    const QString state = m_sandbox.stateFolder();
    m_sandbox.Stop();
    ASSERT_TRUE(m_sandbox.Start(state)) << m_sandbox.output().toStdString();
    ASSERT_TRUE(D7XTest::TrustSandbox(m_sandbox));
    EXPECT_EQ(shows(kGooglePlayer), QStringList());

    // Offering version 4 asks again, because the player agreed only to version 3.
    WriteSeed("agreements", R"([{"type":"terms_of_service","version":"4","url":"https://provision.drevix.localhost/terms/service/4","review_url":"","show":true,"view_mode":"full","terms_id":"tos-4"}])");
    EXPECT_EQ(shows(kGooglePlayer), QStringList{"tos-4"});

    // The test hook forgets every agreement.
    WriteSeed("agreements", R"([{"type":"terms_of_service","version":"3","url":"https://provision.drevix.localhost/terms/service/3","review_url":"","show":true,"view_mode":"full","terms_id":"tos-3"}])");
    // The seed goes back to version 3; without the hook's reset the earlier consent would still
    // hide tos-3.
    ASSERT_TRUE(m_sandbox.ForgetAgreements());
    EXPECT_EQ(shows(kGooglePlayer), QStringList{"tos-3"});
}

TEST_F(PlatformRequestsTest, ProviderSignInStoresTheTokensAndRenewsThem)
{
    StartUp();
    QString idpUser, idpToken;
    // Exchanges a provider code for the provider's user id and token; the sent body also carries
    // the device id that StartUp stored.
    ASSERT_TRUE(m_api.RequestIdpToken("GOOGLE", "google-code-1", "http://127.0.0.1:5555/", idpUser, idpToken));
    EXPECT_EQ(Body(LastTo(ApiConstants::PathAuthIdpToken)),
              QJsonObject({{"grant_type", "authorization_code"}, {"appid", "com.drevix.launcher.windows.direct"},
                           {"sdk_version", "1.0.2.3"}, {"game_language", "ko"}, {"did", "4100000000000000017"},
                           {"idp_id", "GOOGLE"}, {"idp_code", "google-code-1"}, {"redirect_uri", "http://127.0.0.1:5555/"}}));
    EXPECT_EQ(idpUser, "google-user-1");
    EXPECT_EQ(idpToken, "google-idp-token-1");
    // A code the sandbox does not know makes the call return false.
    EXPECT_FALSE(m_api.RequestIdpToken("GOOGLE", "wrong-code", "http://127.0.0.1:5555/", idpUser, idpToken));

    QString playerId, code, authorization, verifier;
    ASSERT_TRUE(m_api.RequestAuthIdp("GOOGLE", idpUser, idpToken, QString(), playerId, code, authorization, verifier));
    EXPECT_EQ(playerId, kGooglePlayer);
    EXPECT_FALSE(code.isEmpty());
    EXPECT_TRUE(authorization.startsWith("Zarn "));
    // The verifier is 64 characters, all from the URL-unreserved set.
    EXPECT_TRUE(QRegularExpression("^[A-Za-z0-9._~-]{64}$").match(verifier).hasMatch()) << verifier.toStdString();
    const QJsonObject authBody = Body(LastTo(ApiConstants::PathAuthIdp));
    // The challenge is SHA-256 of the verifier in unpadded base64url: 32 bytes give 43 characters
    // (32 × 4 / 3 = 42.67, rounded up, with no '=').
    EXPECT_EQ(authBody["code_challenge"].toString(), D7XUtils::Sha256Base64Url(verifier));
    EXPECT_EQ(authBody["code_challenge"].toString().size(), 43);
    EXPECT_EQ(authBody["code_challenge_method"].toString(), "S256");
    EXPECT_EQ(authBody["client_id"].toString(), kSandboxClientId);
    EXPECT_EQ(authBody["device_key"].toString(), "device-key-1");
    EXPECT_EQ(authBody["auth_type"].toString(), "PC");
    // An empty player argument sends no "player" key at all.
    EXPECT_FALSE(authBody.contains("player"));

    // A second exchange gets its own verifier; a player value is sent when given.
    QString verifier2, ignored;
    // Only the new verifier matters here; the other outputs all go into one throwaway string.
    ASSERT_TRUE(m_api.RequestAuthIdp("GOOGLE", idpUser, idpToken, "p", ignored, ignored, ignored, verifier2));
    EXPECT_NE(verifier2, verifier);
    EXPECT_EQ(Body(LastTo(ApiConstants::PathAuthIdp))["player"].toString(), "p");

    // The exchange body has exactly these six keys; provider name and user id are not sent.
    ASSERT_TRUE(m_api.RequestOAuthToken("GOOGLE", idpUser, playerId, code, authorization, verifier));
    EXPECT_EQ(Body(LastTo(ApiConstants::PathOAuthToken)),
              QJsonObject({{"appid", "com.drevix.launcher.windows.direct"}, {"did", "4100000000000000017"},
                           {"grant_type", "authorization_code"}, {"client_id", kSandboxClientId},
                           {"code_verifier", verifier}, {"idp_code", code}}));
    // Tokens are stored per player id; the fresh access token must not yet be expired.
    const auto entry = store()->GetJwtTokens().value(kGooglePlayer);
    EXPECT_FALSE(D7XPlatformApi::IsJwtExpired(entry.AccessToken));
    EXPECT_FALSE(entry.RefreshToken.isEmpty());
    EXPECT_EQ(entry.AuthServerAuthorizationCode, authorization);
    // A successful exchange also makes this player the auto-login player with the same access
    // token.
    const auto current = store()->GetAutoLoginInformation();
    EXPECT_EQ(current.PlayerID, kGooglePlayer);
    EXPECT_EQ(current.AccessToken, entry.AccessToken);
    // The code was used up: a replay is refused and the tokens stay.
    EXPECT_FALSE(m_api.RequestOAuthToken("GOOGLE", idpUser, playerId, code, authorization, verifier));
    EXPECT_EQ(store()->GetJwtTokens().value(kGooglePlayer).RefreshToken, entry.RefreshToken);

    // SetDevice carries the access token and the authorization value as headers, not in the body.
    ASSERT_TRUE(m_api.RequestSetDevice(kGooglePlayer, entry.AccessToken, authorization));
    const QJsonObject setDevice = LastTo(ApiConstants::PathAuthSetDevice);
    EXPECT_EQ(setDevice["headers"]["X-Access-Token"].toString(), entry.AccessToken);
    EXPECT_EQ(setDevice["headers"]["Authorization"].toString(), authorization);
    EXPECT_EQ(Body(setDevice), QJsonObject({{"appid", "com.drevix.launcher.windows.direct"}, {"did", "4100000000000000017"},
                                            {"player_id", kGooglePlayer}, {"device_key", "device-key-1"}, {"flag", "Y"}}));
    // An access token the sandbox never issued is refused.
    EXPECT_FALSE(m_api.RequestSetDevice(kGooglePlayer, "not-a-token", authorization));

    // The refresh grant sends only the refresh token beside the client fields; the answer replaces
    // both stored tokens.
    ASSERT_TRUE(m_api.RefreshOAuthToken("GOOGLE", idpUser, kGooglePlayer, entry.RefreshToken, authorization));
    EXPECT_EQ(Body(LastTo(ApiConstants::PathOAuthToken)),
              QJsonObject({{"appid", "com.drevix.launcher.windows.direct"}, {"did", "4100000000000000017"},
                           {"grant_type", "refresh_token"}, {"client_id", kSandboxClientId},
                           {"refresh_token", entry.RefreshToken}}));
    const auto renewed = store()->GetJwtTokens().value(kGooglePlayer);
    EXPECT_NE(renewed.AccessToken, entry.AccessToken);
    EXPECT_NE(renewed.RefreshToken, entry.RefreshToken);
    // The old refresh token was used up; refusing it keeps the renewed tokens.
    EXPECT_FALSE(m_api.RefreshOAuthToken("GOOGLE", idpUser, kGooglePlayer, entry.RefreshToken, authorization));
    EXPECT_EQ(store()->GetJwtTokens().value(kGooglePlayer).RefreshToken, renewed.RefreshToken);
}

TEST_F(PlatformRequestsTest, XAndLineStandInsExchangeCodesAndNameTheUser)
{
    // Posts a form straight to a provider host with a fresh default client, bypassing the
    // platform; the verifier is 70 'v' characters.
    const auto exchange = [](const QString& host, const QString& path, const QString& code) {
        const QString form = "code=" + code + "&grant_type=authorization_code&client_id=c&redirect_uri="
                             + QUrl::toPercentEncoding("http://127.0.0.1:5555/") + "&code_verifier=" + QString(70, 'v');
        const auto result = D7XPlatformApi().SendRequest(
            D7XPlatformApi::POST, "https://" + host + path,
            {{"Content-Type", "application/x-www-form-urlencoded"}}, form);
        // An unparsable answer gives an empty object, so the lookups below then read empty
        // strings.
        return QJsonDocument::fromJson(result.body).object();
    };
    const D7XServerEndpoints& endpoints = D7XServerEndpoints::Current();
    const QString xHost = endpoints.ProviderApiHost(D7XServerEndpoints::ProviderApi::X);
    const QString lineHost = endpoints.ProviderApiHost(D7XServerEndpoints::ProviderApi::LINE);
    EXPECT_EQ(exchange(xHost, ApiConstants::PathXOAuth2Token, "x-code-1")["access_token"].toString(), "x-access-1");
    EXPECT_EQ(exchange(xHost, ApiConstants::PathXOAuth2Token, "nope")["error"].toString(), "invalid_grant");
    EXPECT_EQ(exchange(lineHost, ApiConstants::PathLineOAuth2Token, "line-code-1")["access_token"].toString(), "line-access-1");

    QString userId;
    // A GET with the access token as a Bearer header; the user id comes back through the out
    // parameter.
    ASSERT_TRUE(D7XPlatformApi::RequestXUserId("x-access-1", userId));
    EXPECT_EQ(userId, "1460000000000000001");
    const QJsonObject profile = LastTo(ApiConstants::PathXUsersMe);
    EXPECT_EQ(profile["method"].toString(), "GET");
    EXPECT_EQ(profile["headers"]["Authorization"].toString(), "Bearer x-access-1");
    EXPECT_EQ(profile["headers"]["Content-Type"].toString(), "application/json");
    ASSERT_TRUE(D7XPlatformApi::RequestLineUserId("line-access-1", userId));
    EXPECT_EQ(userId, "U0123456789abcdef0123456789abcdef");
    // A token the sandbox does not know fails both lookups.
    EXPECT_FALSE(D7XPlatformApi::RequestXUserId("expired", userId));
    EXPECT_FALSE(D7XPlatformApi::RequestLineUserId("expired", userId));

    // Ids that are not texts name nobody.
    WriteSeed("idp-oauth", R"({"X":[{"access_token":"x-access-1","user":{"id":1460000000000000001}}],
                               "LINE":[{"access_token":"line-access-1","profile":{"userId":123}}]})");
    // Preset so the check below proves failed lookups leave the out parameter untouched; the seed
    // now returns numeric ids.
    userId = "kept";
    EXPECT_FALSE(D7XPlatformApi::RequestXUserId("x-access-1", userId));
    EXPECT_FALSE(D7XPlatformApi::RequestLineUserId("line-access-1", userId));
    EXPECT_EQ(userId, "kept");

    // The X user signs in to the platform; its 64-bit id arrives as text.
    StartUp();
    // The helper asserts the platform answers kXPlayer for this provider user.
    SignInWithProvider("X", "1460000000000000001", "x-access-1", kXPlayer);
    EXPECT_EQ(store()->GetAutoLoginInformation().PlayerID, kXPlayer);
}

TEST_F(PlatformRequestsTest, AutomaticSignInOfARememberedPlayer)
{
    StartUp();
    QString verifier, code, idp, idpUser;
    // For a remembered player the answer supplies the provider and its user id, together with a
    // fresh verifier and code for the token exchange.
    ASSERT_TRUE(m_api.RequestSignInPlayer(kGooglePlayer, kRememberedAuthorization, verifier, code, idp, idpUser));
    EXPECT_EQ(idp, "GOOGLE"); // the guest account is skipped
    EXPECT_EQ(idpUser, "google-user-1");
    const QJsonObject request = LastTo(ApiConstants::PathAuthSignInPlayer);
    EXPECT_EQ(request["headers"]["Authorization"].toString(), kRememberedAuthorization);
    const QJsonObject body = Body(request);
    // The body carries a fixed OS version and the model that the same WMI query reports on this
    // machine.
    EXPECT_EQ(body["os_version"].toString(), "10.0.19045.6093");
    EXPECT_EQ(body["device_model"].toString(), D7XUtils::QueryWmi("Win32_ComputerSystem", "Model"));
    EXPECT_EQ(body["code_challenge"].toString(), D7XUtils::Sha256Base64Url(verifier));
    EXPECT_EQ(body["player_id"].toString(), kGooglePlayer);
    EXPECT_EQ(body["zarn_country"].toString(), "KR");
    // keys() returns the keys sorted, so this checks the exact key set whatever order they were
    // inserted in.
    EXPECT_EQ(body.keys(), QStringList({"app_version", "appid", "client_id", "code_challenge", "code_challenge_method",
                                        "device_key", "device_model", "did", "game_language", "os", "os_version",
                                        "player_id", "sdk_version", "zarn_country"}));
    // The code from sign-in is exchanged with its verifier; the remembered authorization is what
    // ends up stored.
    ASSERT_TRUE(m_api.RequestOAuthToken(idp, idpUser, kGooglePlayer, code, kRememberedAuthorization, verifier));
    EXPECT_EQ(store()->GetAutoLoginInformation().AuthServerAuthorizationCode, kRememberedAuthorization);

    QString verifier2, ignored;
    ASSERT_TRUE(m_api.RequestSignInPlayer(kGooglePlayer, kRememberedAuthorization, verifier2, ignored, ignored, ignored));
    EXPECT_NE(verifier2, verifier);
    // Each sign-in makes a new verifier, so the sent challenge differs too.
    EXPECT_NE(Body(LastTo(ApiConstants::PathAuthSignInPlayer))["code_challenge"], body["code_challenge"]);

    // A wrong authorisation value still hands out a fresh verifier.
    QString verifier3;
    EXPECT_FALSE(m_api.RequestSignInPlayer(kGooglePlayer, "Zarn wrong", verifier3, ignored, ignored, ignored));
    // The verifier is generated before the request, so even a refused sign-in fills it.
    EXPECT_EQ(verifier3.size(), 64);
}

// The list request tells a platform that answered (an empty list means
// maintenance) from one that could not be reached.
TEST_F(PlatformRequestsTest, TheProviderListTellsNoAnswerFromAnEmptyAnswer)
{
    StartUp();
    using Result = D7XPlatformApi::IdpListResult;
    // Answered with a non-empty list under the default seed.
    EXPECT_EQ(m_api.RequestIdpList(), Result::Answered);
    EXPECT_FALSE(store()->GetIdentityProviders().isEmpty());

    WriteSeed("idp-list", "[]");
    // An empty list still counts as an answer and clears the stored providers.
    EXPECT_EQ(m_api.RequestIdpList(), Result::Answered);
    EXPECT_TRUE(store()->GetIdentityProviders().isEmpty());

    // The sandbox drops the connection for this path, which the client must report as Unreachable,
    // not as an empty answer.
    ASSERT_TRUE(m_sandbox.SetFault(QJsonObject{{"path", ApiConstants::PathIdp}, {"drop", true}}));
    EXPECT_EQ(m_api.RequestIdpList(), Result::Unreachable);
    m_sandbox.Stop();
    // With the sandbox stopped the result is Unreachable as well.
    EXPECT_EQ(m_api.RequestIdpList(), Result::Unreachable);
}

// A restarted sandbox behaves like a platform that stayed up: the values it
// issued before (authorisation, refresh token) still sign the player in.
TEST_F(PlatformRequestsTest, WhatTheSandboxIssuedOutlivesARestart)
{
    StartUp();
    SignInWithProvider("X", "1460000000000000001", "x-access-1", kXPlayer);
    const auto player = store()->GetAutoLoginInformation();
    ASSERT_EQ(player.PlayerID, kXPlayer);
    // The authorization value must be stored, since the later sign-in after a restart reuses it.
    ASSERT_FALSE(player.AuthServerAuthorizationCode.isEmpty());

    m_sandbox.Stop();
    QString verifier, code, idp, idpUser;
    bool unreachable = false;
    // The optional last argument reports why the call failed; with the sandbox down it is set.
    EXPECT_FALSE(m_api.RequestSignInPlayer(kXPlayer, player.AuthServerAuthorizationCode, verifier, code, idp, idpUser,
                                           &unreachable));
    EXPECT_TRUE(unreachable);

    const QString state = m_sandbox.stateFolder();
    ASSERT_TRUE(m_sandbox.Start(state)) << m_sandbox.output().toStdString();
    ASSERT_TRUE(D7XTest::TrustSandbox(m_sandbox));
    // What signs players in is for the sandbox's user only.
    const QFile::Permissions others = QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup | QFile::ReadOther |
                                      QFile::WriteOther | QFile::ExeOther;
    EXPECT_TRUE(QFile::exists(state + "/issued-tokens.json"));
    // None of the group or other permission bits may be set on the issued-token file.
    EXPECT_FALSE(QFile::permissions(state + "/issued-tokens.json") & others);

    // The refresh token of the first run is good once.
    EXPECT_TRUE(m_api.RefreshOAuthToken("X", "1460000000000000001", kXPlayer, player.RefreshToken,
                                        player.AuthServerAuthorizationCode));
    // A second refresh with the same token is refused.
    EXPECT_FALSE(m_api.RefreshOAuthToken("X", "1460000000000000001", kXPlayer, player.RefreshToken,
                                         player.AuthServerAuthorizationCode));
    // The automatic sign-in of the remembered player.
    ASSERT_TRUE(m_api.RequestSignInPlayer(kXPlayer, player.AuthServerAuthorizationCode, verifier, code, idp, idpUser,
                                          &unreachable));
    // After a successful call the flag reads false.
    EXPECT_FALSE(unreachable);
    EXPECT_TRUE(m_api.RequestOAuthToken(idp, idpUser, kXPlayer, code, player.AuthServerAuthorizationCode, verifier));
    // A value the sandbox never issued is still refused, and says so.
    EXPECT_FALSE(m_api.RequestSignInPlayer(kXPlayer, "Zarn never-issued", verifier, code, idp, idpUser, &unreachable));
    // A refusal from a running sandbox leaves the flag false, telling it apart from no answer.
    EXPECT_FALSE(unreachable);
}

TEST_F(PlatformRequestsTest, SignOutSendsFurtherPlayersWithTheirRefreshTokens)
{
    StartUp();
    SignInWithProvider("X", "1460000000000000001", "x-access-1", kXPlayer);
    QString verifier, code, idp, idpUser;
    ASSERT_TRUE(m_api.RequestSignInPlayer(kGooglePlayer, kRememberedAuthorization, verifier, code, idp, idpUser));
    ASSERT_TRUE(m_api.RequestOAuthToken(idp, idpUser, kGooglePlayer, code, kRememberedAuthorization, verifier));
    // Two players now hold tokens: kXPlayer from the provider sign-in, kGooglePlayer from the
    // remembered sign-in.
    const PlayerTokenMap tokens = store()->GetJwtTokens();
    ASSERT_EQ(tokens.size(), 2);

    // The first player signs the request with its access token and stored authorization; "5555"
    // has no tokens and is left out, while kXPlayer goes into "data" with its refresh token.
    ASSERT_TRUE(m_api.RequestSignOut({kGooglePlayer, "5555", kXPlayer}));
    const QJsonObject request = LastTo(ApiConstants::PathAuthSignOut);
    EXPECT_EQ(request["headers"]["X-Access-Token"].toString(), tokens[kGooglePlayer].AccessToken);
    EXPECT_EQ(request["headers"]["Authorization"].toString(), kRememberedAuthorization);
    EXPECT_EQ(Body(request), QJsonObject({{"appid", "com.drevix.launcher.windows.direct"}, {"did", "4100000000000000017"},
                                          {"player_id", kGooglePlayer},
                                          {"data", QJsonArray{QJsonObject{{"player_id", kXPlayer},
                                                                          {"token", tokens[kXPlayer].RefreshToken}}}}}));
    // Both are signed out on the platform: their tokens no longer work.
    EXPECT_FALSE(m_api.RequestSetDevice(kGooglePlayer, tokens[kGooglePlayer].AccessToken, kRememberedAuthorization));
    EXPECT_FALSE(m_api.RefreshOAuthToken("X", "1460000000000000001", kXPlayer, tokens[kXPlayer].RefreshToken,
                                         tokens[kXPlayer].AuthServerAuthorizationCode));

    // Alone, the first player sends no data key.
    ASSERT_TRUE(m_sandbox.ClearRequests());
    // The return value is not checked; only the body matters: "5555" is left out, so no "data" key
    // is sent.
    m_api.RequestSignOut({kXPlayer, "5555"});
    EXPECT_FALSE(Body(LastTo(ApiConstants::PathAuthSignOut)).contains("data"));
}

TEST_F(PlatformRequestsTest, FailedPreconditionsSendNothing)
{
    // Cleared so the check at the end of this block sees only what these calls sent.
    ASSERT_TRUE(m_sandbox.ClearRequests());
    // No OAuth client yet.
    EXPECT_FALSE(m_api.RequestOAuthToken("GOOGLE", "u", kGooglePlayer, "code", "auth", "verifier"));
    EXPECT_FALSE(m_api.RefreshOAuthToken("GOOGLE", "u", kGooglePlayer, "refresh", "auth"));
    // Nobody to sign out, an empty list, a first player without tokens.
    EXPECT_FALSE(m_api.RequestSignOut({kGooglePlayer}));
    // Stores tokens from a given answer without any request, so kGooglePlayer has tokens for the
    // next calls.
    EXPECT_TRUE(m_api.ParseOAuthToken(R"({"result_msg":"SUCCESS","data":{"access_token":"a","refresh_token":"r"}})",
                                      "GOOGLE", "u", kGooglePlayer, "auth"));
    EXPECT_FALSE(m_api.RequestSignOut({}));
    // The first player decides: "5555" has no tokens, so the call fails even though kGooglePlayer
    // has some.
    EXPECT_FALSE(m_api.RequestSignOut({"5555", kGooglePlayer}));
    // Outside the gamer-id countries, compared as stored.
    QString signature = "kept";
    // The country is compared exactly as stored: lowercase "us", "USA" and the empty code all
    // fail, and so does "KR".
    for (const char* country : {"KR", "us", "", "USA"}) {
        SetInfo([country](auto& info) { info.CountryCode = country; });
        EXPECT_FALSE(m_api.RequestIsGamerId("GOOGLE", "google-user-1", signature)) << country;
    }
    // Failed checks leave the out parameter unchanged.
    EXPECT_EQ(signature, "kept");
    // None of the calls above reached the sandbox; on failure the recorded requests are printed.
    EXPECT_TRUE(m_sandbox.Requests().isEmpty()) << QJsonDocument(m_sandbox.Requests()).toJson().toStdString();

    for (const char* country : {"GU", "US", "PR"}) {
        SetInfo([country](auto& info) { info.CountryCode = country; });
        ASSERT_TRUE(m_api.RequestIsGamerId("GOOGLE", "google-user-1", signature)) << country;
        // Each accepted country returns a 64-character signature and sends the stored country as
        // zarn_country.
        EXPECT_EQ(signature.size(), 64);
        EXPECT_EQ(Body(LastTo(ApiConstants::PathPlayerIsGamerId)),
                  QJsonObject({{"appid", "com.drevix.launcher.windows.direct"}, {"zarn_country", country},
                               {"idp_id", "GOOGLE"}, {"idp_user_id", "google-user-1"}}));
    }
}

TEST_F(PlatformRequestsTest, PlainRequestsAndTheirAnswers)
{
    SetInfo([](auto& info) {
        info.DeviceID = "4100000000000000017";
        info.CountryCode = "KR";
    });
    auto setup = store()->GetGeneralSetup();
    // The app language goes into the banner request as "language", apart from the game language.
    setup.AppLanguage = "ja";
    ASSERT_TRUE(store()->SetGeneralSetup(setup));

    QString maintenance;
    // A GET with game_index in the query string; the answer is returned as raw text.
    ASSERT_TRUE(m_api.RequestMaintenance(42, maintenance));
    const QJsonObject sent = LastTo("/api/maintenance");
    EXPECT_EQ(sent["method"].toString(), "GET");
    // The host is the provision host with a "sandbox-" prefix, matching the client's SANDBOX
    // environment.
    EXPECT_EQ(sent["host"].toString(), "sandbox-" + D7XServerEndpoints::Current().Host(PlatformHost::PROVISION));
    EXPECT_EQ(sent["query"].toString(), "game_index=42");
    // The ISCRYPT header is "0" and the GET carries an empty body.
    EXPECT_EQ(sent["headers"]["ISCRYPT"].toString(), "0");
    EXPECT_EQ(sent["body"].toString(), "");
    EXPECT_TRUE(QJsonDocument::fromJson(maintenance.toUtf8()).object().contains("result_msg"));

    QString banner;
    // An empty app id goes out as an empty "appid" inside "game".
    ASSERT_TRUE(m_api.RequestPromotionBanner("", banner));
    const QJsonObject bannerRequest = LastTo(ApiConstants::PathBanner);
    EXPECT_EQ(QJsonDocument::fromJson(bannerRequest["body"].toString().toUtf8()).object(),
              QJsonObject({{"user", QJsonObject{{"did", "4100000000000000017"}, {"world", ""}, {"language", "ja"},
                                                {"zarn_country", "KR"}, {"age_gate_u13", false}}},
                           {"game", QJsonObject{{"appid", ""}, {"app_version", "1.0.2.3"}}},
                           {"promotion", QJsonObject{{"type_camp", "all"}, {"type_banner", "great"}}}}));
    // The banner answer is returned as indented JSON text starting with GameAppID.
    EXPECT_TRUE(banner.startsWith("{\n    \"GameAppID\": \"\",\n    \"GreatType\": {")) << banner.toStdString();

    QString community, shop;
    ASSERT_TRUE(m_api.RequestCommunityUrlList(7, community, shop));
    EXPECT_EQ(community, "https://community.drevix.localhost/board");
    const QJsonObject urls = LastTo(ApiConstants::PathGetUrlList);
    // The Content-Type header is checked exactly as the client sends it.
    EXPECT_EQ(urls["headers"]["Content-Type"].toString(), "text/html;charset-utf-8");
    EXPECT_EQ(QJsonDocument::fromJson(urls["body"].toString().toUtf8()).object(), QJsonObject({{"game_index", 7}}));

    QString boards, sns;
    // Each argument lands under its own key in the body: game 7, board 2, "ko", page 1, 20 per
    // page, type "notice".
    ASSERT_TRUE(m_api.RequestCommunityBoardList(7, 2, "ko", 1, 20, "notice", boards));
    EXPECT_EQ(QJsonDocument::fromJson(LastTo(ApiConstants::PathGetBoardList)["body"].toString().toUtf8()).object(),
              QJsonObject({{"game_index", 7}, {"board_idx", 2}, {"lang", "ko"}, {"page", 1}, {"count", 20}, {"type", "notice"}}));
    EXPECT_TRUE(boards.startsWith("[{\"board_idx\":1,")) << boards.toStdString();
    ASSERT_TRUE(m_api.RequestCommunitySnsList(7, "ko", sns));
    EXPECT_EQ(QJsonDocument::fromJson(sns.toUtf8()).array().size(), 2);

    // The launcher API outside REAL listens on its own port.
    const D7XPlatformApi test(QStringLiteral("TEST"), QStringLiteral("TEST"));
    bool review = true;
    QString version, size, hash, uri, root;
    // The private IP argument is the only field of the body; the answer sets version and clears
    // the review flag.
    ASSERT_TRUE(test.RequestLatestLauncher("192.0.2.10", review, version, size, hash, uri, root));
    EXPECT_EQ(version, "0.1.0.29");
    EXPECT_FALSE(review);
    const QJsonObject latest = LastTo(ApiConstants::PathLauncherLatest);
    EXPECT_EQ(latest["host"].toString(), "test-" + D7XServerEndpoints::Current().Host(PlatformHost::LAUNCHER_API) + ":8081");
    EXPECT_EQ(QJsonDocument::fromJson(latest["body"].toString().toUtf8()).object(), QJsonObject({{"private_ip", "192.0.2.10"}}));

    // Anything but a JSON object is no maintenance state; the output stays.
    ASSERT_TRUE(m_sandbox.SetFault({{"path", "/api/maintenance"}, {"status", 200}, {"body", "[1,2]"}, {"times", 1}}));
    maintenance = "kept";
    EXPECT_FALSE(m_api.RequestMaintenance(42, maintenance));
    EXPECT_EQ(maintenance, "kept");
    // A dropped connection for the banner path makes that request fail.
    ASSERT_TRUE(m_sandbox.SetFault({{"path", "/api/banner"}, {"drop", true}, {"times", 1}}));
    EXPECT_FALSE(m_api.RequestPromotionBanner("app", banner));
}

TEST_F(PlatformRequestsTest, NextCrashReportAfterASignInNamesThePlayer)
{
    D7XTest::CrashReportReceiver receiver;
    ASSERT_TRUE(receiver.Start());
    // Trust both the sandbox and the crash-report service.
    const QString bundle = m_install.path() + "/trusted.pem";
    QFile out(bundle);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    for (const QString& file : {m_sandbox.caFile(), receiver.CaFile()}) {
        QFile in(file);
        ASSERT_TRUE(in.open(QIODevice::ReadOnly));
        out.write(in.readAll() + "\n");
    }
    out.close();
    // Replaces the trust that SetUp configured, now with the combined bundle and the sandbox's
    // connect target.
    ASSERT_TRUE(D7XHttpPolicy::Configure(D7XTest::TrustingOptions(bundle, m_sandbox.connectTo())));
    D7XUtilSentry::Settings settings = D7XUtilSentry::LauncherSettings("SANDBOX");
    settings.dsn = receiver.Dsn();
    settings.databasePath = m_install.path() + "/crash-db";
    // Start must return 0 here before any report can be captured.
    ASSERT_EQ(D7XUtilSentry::Start(settings), 0);

    StartUp();
    SignInWithProvider("X", "1460000000000000001", "x-access-1", kXPlayer);
    // Captured after the sign-in, so the event carries the signed-in player's details.
    D7XUtilSentry::CaptureDownloadError(28, 0, "https://cdn.drevix.localhost/after-sign-in", "/tmp/game.bin");
    // Waits up to 10000 ms for one envelope to arrive.
    ASSERT_TRUE(receiver.WaitForEnvelopes(1, 10000));
    // Released before the event is read from the receiver.
    D7XUtilSentry::ReleaseSentry();

    const QJsonObject event = receiver.Envelopes()[0].event;
    // The event names the player by id only, tags the provider, and puts player, provider and
    // provider user id in the account context.
    EXPECT_EQ(event["user"].toObject(), QJsonObject({{"id", kXPlayer}}));
    EXPECT_EQ(event["tags"]["idp_type"].toString(), "X");
    EXPECT_EQ(event["contexts"]["account"].toObject(),
              QJsonObject({{"PID", kXPlayer}, {"IDP_Type", "X"}, {"IDP_USER_ID", "1460000000000000001"}}));
}

} // namespace
