// The answer parsers of the platform client, and what they leave in the
// settings store. No network: answers are written out here.
#include "Source/D7XPlatformApi.h"

#include "Source/D7XUtils.h"
#include "Source/Manager/D7XLauncherCacheMgr.h"
#include "tests/support/IsolatedUserData.h"
#include "tests/support/TempFolder.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <functional>

namespace {

using D7XTest::IsolatedUserData;
using D7XTest::TempFolder;
using Store = D7XLauncherCacheMgr;

QString Json(const QJsonObject& object)
{
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

// Only an undefined value leaves data out. QJsonValue() is null, so it is still written as "data":
// null.
QString Platform(const QJsonValue& data, const QString& message = QStringLiteral("SUCCESS"), int code = 0)
{
    QJsonObject root{{QStringLiteral("result_code"), code}, {QStringLiteral("result_msg"), message}};
    if (!data.isUndefined())
        root.insert(QStringLiteral("data"), data);
    return Json(root);
}

// Builds the community envelope: a result object holding code and msg, with the payload under
// recv. The defaults are 100 and "success".
QString Community(const QJsonValue& recv, const QString& message = QStringLiteral("success"), int code = 100)
{
    return Json({{QStringLiteral("result"), QJsonObject{{QStringLiteral("code"), code}, {QStringLiteral("msg"), message}}},
                 {QStringLiteral("recv"), recv}});
}

// Base64url with no trailing '=', the form a JWT segment takes.
QString Base64UrlJson(const QByteArray& json)
{
    return QString::fromLatin1(json.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

// Builds a header.payload.signature token. Only the payload varies between the tests, and the
// other two segments are fixed texts.
QString Jwt(const QByteArray& payload)
{
    return Base64UrlJson(R"({"alg":"none"})") + "." + Base64UrlJson(payload) + ".c2ln";
}

// Each case has its own install folder, data-protection key and registry.
class PlatformAnswersTest : public ::testing::Test
{
protected:
    // The install folder is redirected so the store's files land in this case's temporary folder.
    void SetUp() override
    {
        qputenv("D7X_LOCAL_IPV4_PROBE", "none");
        D7XUtils::OverrideApplicationFolder(m_install.path());
    }
    void TearDown() override
    {
        // Destroying the singleton makes the next GetInstance build a new store from disk. Tests
        // also call it mid-case to prove that a parser's changes were saved.
        Store::DestroyInstance();
        D7XUtils::OverrideApplicationFolder(QString());
    }
    Store* store() const { return Store::GetInstance(); }

    IsolatedUserData m_user;
    TempFolder m_install;
    // Default-constructed. The parsers under test are called on it as a const object.
    const D7XPlatformApi m_api;
};

TEST_F(PlatformAnswersTest, EveryPlatformParserRefusesAWrongEnvelope)
{
    QString a, b, c, d, e;
    bool flag = false;
    // Every platform parser is wrapped to take only the answer text. Their out-parameters are
    // shared scratch values that are never checked.
    const std::vector<std::pair<const char*, std::function<bool(const QString&)>>> parsers = {
        {"metadata", [&](const QString& x) { return m_api.ParseMetadataInitInteraction(x); }},
        {"integration", [&](const QString& x) { return m_api.ParseProvisionIntegration(x); }},
        {"addset", [&](const QString& x) { return m_api.ParseProvisionAddSetInfo(x); }},
        {"agreement", [&](const QString& x) { return m_api.ParseAgreementDetermineBasePlayer(x); }},
        {"idp", [&](const QString& x) { return m_api.ParseIdpList(x); }},
        {"idp-token", [&](const QString& x) { return m_api.ParseIdpToken(x, a, b); }},
        {"auth-idp", [&](const QString& x) { return m_api.ParseAuthIdp(x, a, b); }},
        {"signin", [&](const QString& x) { return m_api.ParseSignInPlayer(x, a, b, c); }},
        {"gamer-id", [&](const QString& x) { return m_api.ParseIsGamerId(x, a); }},
        {"result-only", [&](const QString& x) { return m_api.ParseResultOnly(x); }},
        {"oauth", [&](const QString& x) { return m_api.ParseOAuthToken(x, "GOOGLE", "u", "1", "auth"); }},
        {"latest", [&](const QString& x) { return m_api.ParseLatestLauncherResponse(x, flag, a, b, c, d, e); }},
    };
    // Refused answers: empty text, a JSON array, broken JSON, "Success" in the wrong case, and
    // "FAIL".
    const QStringList refused = {
        QString(),
        QStringLiteral("[]"),
        QStringLiteral("{broken"),
        Platform(QJsonObject{}, QStringLiteral("Success")),
        Platform(QJsonObject{}, QStringLiteral("FAIL")),
    };
    for (const auto& [name, parse] : parsers) {
        for (const QString& answer : refused)
            EXPECT_FALSE(parse(answer)) << name << " " << answer.toStdString();
    }
    // The code tests differ: 0 for the gamer-id and result-only parsers, 200 for the launcher API.
    EXPECT_TRUE(m_api.ParseResultOnly(Json({{"result_msg", "SUCCESS"}})));
    EXPECT_FALSE(m_api.ParseResultOnly(Platform(QJsonValue(), "SUCCESS", 1)));
    EXPECT_FALSE(m_api.ParseIsGamerId(Platform(QJsonObject{}, "SUCCESS", 7), a));
    EXPECT_FALSE(m_api.ParseLatestLauncherResponse(Platform(QJsonObject{}, "SUCCESS", 0), flag, a, b, c, d, e));
    // The latest-launcher parser needs result_code 200, so 0 fails it even with "SUCCESS".
    EXPECT_TRUE(m_api.ParseLatestLauncherResponse(Platform(QJsonObject{}, "SUCCESS", 200), flag, a, b, c, d, e));
}

TEST_F(PlatformAnswersTest, MetadataStoresFirstClientAndLocationAsTheAnswerHasThem)
{
    auto info = store()->GetLauncherInformation();
    info.IP = "10.9.8.7";
    info.CountryCode = "JP";
    info.ClientID = "old-client";
    info.GameIndex = "old-index";
    // Seeds an old client and location, so the test can tell which fields the parser overwrites.
    ASSERT_TRUE(store()->SetLauncherInformation(info));

    // No timezone: the stored location stays; the first object wins even without client_id.
    const QJsonArray clients{QJsonValue(7), QJsonObject{{"game_index", 11}}, QJsonObject{{"client_id", "later"}}};
    // The 7 is skipped as not an object. The first object sets both ClientID and GameIndex to
    // empty instead of keeping the old values. IP and CountryCode stay because no timezone came.
    ASSERT_TRUE(m_api.ParseMetadataInitInteraction(Platform(QJsonObject{{"oauth_clients_info", clients}})));
    info = store()->GetLauncherInformation();
    EXPECT_EQ(info.ClientID, "");
    EXPECT_EQ(info.GameIndex, ""); // a number where a text belongs
    EXPECT_EQ(info.IP, "10.9.8.7");
    EXPECT_EQ(info.CountryCode, "JP");

    const QJsonObject zone{{"ip", "203.0.113.5"}, {"zone_name", "America/New_York"}, {"country_name", "United States"},
                           {"country_code", "US"}, {"gmt_offset", 5.5}, {"dst", "1"}};
    ASSERT_TRUE(m_api.ParseMetadataInitInteraction(Platform(QJsonObject{
        {"timezone", zone}, {"oauth_clients_info", QJsonArray{QJsonObject{{"client_id", "c-1"}, {"game_index", "42"}}}}})));
    // What the parser saved is on disk: a new store reads it back.
    Store::DestroyInstance();
    info = store()->GetLauncherInformation();
    EXPECT_EQ(info.ClientID, "c-1");
    EXPECT_EQ(info.GameIndex, "42");
    EXPECT_EQ(info.IP, "203.0.113.5");
    EXPECT_EQ(info.TimeZoneName, "America/New_York");
    EXPECT_EQ(info.CountryName, "United States");
    EXPECT_EQ(info.CountryCode, "US");
    EXPECT_EQ(info.GmtOffset, "0"); // not a whole number
    EXPECT_EQ(info.Dst, "0");       // a text, not a number

    // An integer offset and a numeric dst are stored as their text. With no oauth_clients_info,
    // ClientID keeps "c-1".
    ASSERT_TRUE(m_api.ParseMetadataInitInteraction(Platform(QJsonObject{{"timezone", QJsonObject{{"gmt_offset", -5}, {"dst", 1}}}})));
    EXPECT_EQ(store()->GetLauncherInformation().GmtOffset, "-5");
    EXPECT_EQ(store()->GetLauncherInformation().Dst, "1");
    EXPECT_EQ(store()->GetLauncherInformation().ClientID, "c-1");
}

TEST_F(PlatformAnswersTest, IntegrationStoresTheDeviceIdWhenSent)
{
    auto info = store()->GetLauncherInformation();
    info.DeviceID = "12345";
    ASSERT_TRUE(store()->SetLauncherInformation(info));
    // An answer with no did leaves the stored device ID as it was.
    EXPECT_TRUE(m_api.ParseProvisionIntegration(Platform(QJsonObject{})));
    EXPECT_EQ(store()->GetLauncherInformation().DeviceID, "12345");
    EXPECT_TRUE(m_api.ParseProvisionIntegration(Platform(QJsonObject{{"did", "4100000000000000017"}})));
    Store::DestroyInstance();
    EXPECT_EQ(store()->GetLauncherInformation().DeviceID, "4100000000000000017");
    // data as an array, not an object, is refused.
    EXPECT_FALSE(m_api.ParseProvisionIntegration(Platform(QJsonArray{})));
}

TEST_F(PlatformAnswersTest, AgreementsReplaceTheListOnlyWhenTheAnswerHasOne)
{
    const QJsonArray list{QJsonObject{{"type", "tos"}, {"version", "3"}, {"url", "u"}, {"review_url", "r"},
                                      {"show", true}, {"view_mode", "full"}, {"terms_id", "t-3"}},
                          QJsonValue("skipped"), QJsonObject{{"type", "privacy"}, {"show", "yes"}}};
    // The string entry is skipped as not an object, which leaves two agreements.
    ASSERT_TRUE(m_api.ParseAgreementDetermineBasePlayer(Platform(QJsonObject{{"agreement", list}})));
    ASSERT_EQ(store()->GetAgreements().size(), 2);
    const nsTagD7XLauncherCacheMgr::stTag_Agreement first{"tos", "3", "u", "r", true, "full", "t-3"};
    EXPECT_EQ(store()->GetAgreements()[0], first);
    EXPECT_EQ(store()->GetAgreements()[1].type, "privacy");
    // show must be a JSON bool. The text "yes" reads as false.
    EXPECT_FALSE(store()->GetAgreements()[1].show);

    EXPECT_FALSE(m_api.ParseAgreementDetermineBasePlayer(Platform(QJsonObject{})));
    EXPECT_FALSE(m_api.ParseAgreementDetermineBasePlayer(Platform(QJsonObject{{"agreement", QJsonObject{}}})));
    // A missing agreement or an object in its place is refused, and the stored list is kept.
    EXPECT_EQ(store()->GetAgreements().size(), 2);
    // An empty array is a valid answer and clears the list.
    EXPECT_TRUE(m_api.ParseAgreementDetermineBasePlayer(Platform(QJsonObject{{"agreement", QJsonArray{}}})));
    EXPECT_TRUE(store()->GetAgreements().isEmpty());
}

TEST_F(PlatformAnswersTest, AgreementTypeComesFromTheSchemeAddress)
{
    // Standard Base64 then percent-encoding, so '+' and '/' reach the parser unchanged inside the
    // query.
    const auto encoded = [](const QByteArray& json) {
        return QString::fromLatin1(QUrl::toPercentEncoding(QString::fromLatin1(json.toBase64())));
    };
    // "?>?" encodes to Base64 with "+" and "/": they must survive the address.
    const QByteArray trickyJson = R"({"type":"marketing","note":">>>???"})";
    ASSERT_TRUE(trickyJson.toBase64().contains('/') && trickyJson.toBase64().contains('+'));
    const QString tricky = encoded(trickyJson);
    // No agreement parameter, an empty one, a non-object, bad Base64 or text that is not an
    // address gives "unknown". A readable object without a text type gives an empty type.
    const std::vector<std::pair<QString, QString>> cases = {
        {"zarn://agreement?result=ok", "unknown"},
        {"zarn://agreement?agreement=", "unknown"},
        {"zarn://agreement?agreement=" + encoded(R"({"type":"terms_of_service"})"), "terms_of_service"},
        {"zarn://agreement?agreement=" + tricky + "&x=1", "marketing"},
        {"zarn://agreement?agreement=" + encoded(R"({"version":"3"})"), ""},
        {"zarn://agreement?agreement=" + encoded(R"({"type":7})"), ""},
        {"zarn://agreement?agreement=" + encoded(R"(["type"])"), "unknown"},
        {"zarn://agreement?agreement=%%%not-base64", "unknown"},
        {"not an address at all", "unknown"},
    };
    for (const auto& [scheme, type] : cases)
        EXPECT_EQ(D7XPlatformApi::AgreementTypeFromScheme(scheme), type) << scheme.toStdString();
}

TEST_F(PlatformAnswersTest, IdentityProviderMapKeepsCompletePairs)
{
    store()->SetIdentityProviders({{"9", "OLD"}});
    // data as an object, not a list, is refused, and the saved map is kept.
    EXPECT_FALSE(m_api.ParseIdpList(Platform(QJsonObject{})));
    EXPECT_EQ(store()->GetIdentityProviders(), (IdpMap{{"9", "OLD"}}));

    // An empty or numeric idp_index drops its entry. The two entries with index "1" collide, and
    // the later APPLE replaces GOOGLE.
    const QJsonArray list{QJsonObject{{"idp_index", "1"}, {"idp_id", "GOOGLE"}}, QJsonObject{{"idp_index", ""}, {"idp_id", "X"}},
                          QJsonObject{{"idp_index", 2}, {"idp_id", "LINE"}}, QJsonObject{{"idp_index", "1"}, {"idp_id", "APPLE"}}};
    ASSERT_TRUE(m_api.ParseIdpList(Platform(list)));
    EXPECT_EQ(store()->GetIdentityProviders(), (IdpMap{{"1", "APPLE"}}));
    // An empty list is accepted and clears the map.
    ASSERT_TRUE(m_api.ParseIdpList(Platform(QJsonArray{})));
    EXPECT_TRUE(store()->GetIdentityProviders().isEmpty());
}

TEST_F(PlatformAnswersTest, AuthIdpReadsSixtyFourBitPlayerIdsExactlyAndRefusesAnswersWithout)
{
    // Builds a success answer. The player_id is left out only when the value passed is undefined.
    const auto answer = [](const QJsonValue& playerId) {
        QJsonObject data;
        if (!playerId.isUndefined())
            data.insert("player_id", playerId);
        return Json({{"result_code", 0}, {"result_msg", "SUCCESS"}, {"authorization_code", "code-1"}, {"data", data}});
    };
    struct Case
    {
        QString text;
        bool accepted;
        QString playerId;
    };
    // Digit texts and JSON integers up to the 64-bit maximum are read exactly. The first two rows
    // have no result_code and are still accepted. An empty text, non-digits, a fraction, null, a
    // missing id or anything above the maximum is refused, and the player ID is left at "stale".
    const std::vector<Case> cases = {
        // 2^63 - 1 and a 19-digit id above 2^53, where a double would round.
        {R"({"result_msg":"SUCCESS","authorization_code":"c","data":{"player_id":9223372036854775807}})", true, "9223372036854775807"},
        {R"({"result_msg":"SUCCESS","authorization_code":"c","data":{"player_id":7203685477580912345}})", true, "7203685477580912345"},
        {answer(QStringLiteral("7203685477580912345")), true, "7203685477580912345"},
        {answer(qint64(123456789012345678)), true, "123456789012345678"},
        {answer(QJsonValue::Undefined), false, "stale"},
        {answer(QStringLiteral("")), false, "stale"},
        {answer(QStringLiteral("12ab")), false, "stale"},
        {answer(1.5), false, "stale"},
        {answer(QJsonValue::Null), false, "stale"},
        {R"({"result_msg":"SUCCESS","data":{"player_id":92233720368547758070}})", false, "stale"},
        {answer(QStringLiteral("92233720368547758070")), false, "stale"},
    };
    for (const Case& c : cases) {
        QString playerId = "stale";
        QString code;
        EXPECT_EQ(m_api.ParseAuthIdp(c.text, playerId, code), c.accepted) << c.text.toStdString();
        EXPECT_EQ(playerId, c.playerId) << c.text.toStdString();
    }
    // The code is taken before the envelope is judged.
    QString playerId, code;
    // A "FAIL" answer is refused, but the authorization code has already been written out.
    EXPECT_FALSE(m_api.ParseAuthIdp(Json({{"result_msg", "FAIL"}, {"authorization_code", "early"}}), playerId, code));
    EXPECT_EQ(code, "early");
}

TEST_F(PlatformAnswersTest, SignInPlayerSkipsTheGuestAccount)
{
    const auto answer = [](const QJsonArray& data) {
        return Json({{"result_msg", "SUCCESS"}, {"authorization_code", "code-7"}, {"data", data}});
    };
    QString idp, user, code;
    // The guest entry and the non-object 3 are skipped, and the first remaining entry is taken, so
    // the X entry after it is ignored.
    ASSERT_TRUE(m_api.ParseSignInPlayer(answer({QJsonObject{{"idp_id", "guest"}, {"idp_user_id", "g"}}, QJsonValue(3),
                                                QJsonObject{{"idp_id", "GOOGLE"}, {"idp_user_id", "google-9"}},
                                                QJsonObject{{"idp_id", "X"}, {"idp_user_id", "x-9"}}}),
                                        idp, user, code));
    EXPECT_EQ(idp, "GOOGLE");
    EXPECT_EQ(user, "google-9");
    EXPECT_EQ(code, "code-7");
    // "Guest" and "GUEST" are skipped as well. With nothing else in the list, the answer is
    // refused.
    EXPECT_FALSE(m_api.ParseSignInPlayer(answer({QJsonObject{{"idp_id", "Guest"}}, QJsonObject{{"idp_id", "GUEST"}}}), idp, user, code));
    // data as an object, not a list, is refused.
    EXPECT_FALSE(m_api.ParseSignInPlayer(Json({{"result_msg", "SUCCESS"}, {"data", QJsonObject{}}}), idp, user, code));
}

TEST_F(PlatformAnswersTest, TokenAnswerFilesTheTokensUnderThePlayerAndKeepsSavedFlags)
{
    // A saved player with a provider token of its own.
    PlayerTokenMap map;
    nsTagD7XLauncherCacheMgr::stTag_PlayerToken saved;
    saved.IdpId = "FACEBOOK";
    saved.ExclusiveAccessToken = "facebook-own-token";
    saved.AccessToken = "old-access";
    saved.RefreshToken = "old-refresh";
    saved.UtcMS = "1700000000000";
    saved.isInitialized = true;
    saved.isSaved = true;
    map.insert("1000000000000000001", saved);
    // Seeds a saved player with both flags set, a fixed time and a provider token of its own, and
    // turns auto-login on.
    ASSERT_TRUE(store()->SetJwtTokens(map));
    auto current = store()->GetAutoLoginInformation();
    current.AutoLogin = true;
    ASSERT_TRUE(store()->SetAutoLoginInformation(current, true));

    const auto tokens = [](const QJsonObject& data) { return Platform(data); };
    const qint64 before = QDateTime::currentMSecsSinceEpoch();
    // For a known player, the tokens, idp user and authorization code are replaced. The provider
    // token, the stored time and both flags are kept.
    ASSERT_TRUE(m_api.ParseOAuthToken(tokens({{"access_token", "new-access"}, {"refresh_token", "new-refresh"}}),
                                      "FACEBOOK", "fb-user", "1000000000000000001", "auth-1"));
    auto entry = store()->GetJwtTokens().value("1000000000000000001");
    EXPECT_EQ(entry.AccessToken, "new-access");
    EXPECT_EQ(entry.RefreshToken, "new-refresh");
    EXPECT_EQ(entry.IdpUserID, "fb-user");
    EXPECT_EQ(entry.AuthServerAuthorizationCode, "auth-1");
    EXPECT_EQ(entry.ExclusiveAccessToken, "facebook-own-token");
    EXPECT_EQ(entry.UtcMS, "1700000000000");
    EXPECT_TRUE(entry.isInitialized);
    EXPECT_TRUE(entry.isSaved);

    // A player never seen: "0" and both flags false; the current player's time is now.
    ASSERT_TRUE(m_api.ParseOAuthToken(tokens({{"access_token", "a2"}, {"refresh_token", "r2"}}), "GOOGLE", "g-user",
                                      "7203685477580912345", "auth-2"));
    entry = store()->GetJwtTokens().value("7203685477580912345");
    // A new player's entry gets time "0" and both flags false. The current sign-in switches to
    // this player with the current time, and AutoLogin stays on.
    EXPECT_EQ(entry.UtcMS, "0");
    EXPECT_FALSE(entry.isInitialized);
    EXPECT_FALSE(entry.isSaved);
    EXPECT_EQ(store()->GetJwtTokens().size(), 2);
    current = store()->GetAutoLoginInformation();
    EXPECT_EQ(current.PlayerID, "7203685477580912345");
    EXPECT_EQ(current.IdpID, "GOOGLE");
    EXPECT_EQ(current.IdpUserID, "g-user");
    EXPECT_EQ(current.AccessToken, "a2");
    EXPECT_EQ(current.RefreshToken, "r2");
    EXPECT_EQ(current.AuthServerAuthorizationCode, "auth-2");
    EXPECT_TRUE(current.AutoLogin);
    EXPECT_GE(current.UtcMS.toLongLong(), before);
    EXPECT_LE(current.UtcMS.toLongLong(), QDateTime::currentMSecsSinceEpoch());

    // Saved for the next start: the current player and the entries (without platform tokens).
    Store::DestroyInstance();
    EXPECT_EQ(store()->GetAutoLoginInformation().PlayerID, "7203685477580912345");
    // The saved flag of the older entry survives the reload.
    EXPECT_EQ(store()->GetJwtTokens().value("1000000000000000001").isSaved, true);
}

TEST_F(PlatformAnswersTest, TokenAnswerWithoutBothTokensChangesNothing)
{
    // Seeds one complete token pair for player 42, so an unchanged store can be recognised.
    ASSERT_TRUE(m_api.ParseOAuthToken(Platform(QJsonObject{{"access_token", "a1"}, {"refresh_token", "r1"}}), "GOOGLE",
                                      "g", "42", "auth"));
    const PlayerTokenMap before = store()->GetJwtTokens();
    const auto currentBefore = store()->GetAutoLoginInformation();
    // A missing, empty or non-text token refuses the whole answer, and neither the entries nor the
    // current sign-in change.
    for (const QJsonObject& data : {QJsonObject{{"access_token", "a2"}}, QJsonObject{{"refresh_token", "r2"}},
                                    QJsonObject{{"access_token", ""}, {"refresh_token", "r2"}},
                                    QJsonObject{{"access_token", 5}, {"refresh_token", "r2"}}, QJsonObject{}}) {
        EXPECT_FALSE(m_api.ParseOAuthToken(Platform(data), "GOOGLE", "g", "42", "auth")) << Json(data).toStdString();
        EXPECT_EQ(store()->GetJwtTokens(), before);
        EXPECT_EQ(store()->GetAutoLoginInformation(), currentBefore);
    }
    EXPECT_EQ(store()->GetJwtTokens().value("42").RefreshToken, "r1");
}

TEST_F(PlatformAnswersTest, CommunityAndLauncherAnswers)
{
    QString community, shop;
    // An empty recv is refused. The message must be "success" in lower case and the code must be
    // 100.
    EXPECT_FALSE(m_api.ParseCommunityUrlList(Community(QJsonObject{}), community, shop));
    EXPECT_FALSE(m_api.ParseCommunityUrlList(Community(QJsonObject{{"shop_url", "s"}}, "SUCCESS"), community, shop));
    EXPECT_FALSE(m_api.ParseCommunityUrlList(Community(QJsonObject{{"shop_url", "s"}}, "success", 200), community, shop));
    // A recv holding only shop_url is accepted, and the community URL comes back empty.
    ASSERT_TRUE(m_api.ParseCommunityUrlList(Community(QJsonObject{{"shop_url", "https://shop"}}), community, shop));
    EXPECT_EQ(community, "");
    EXPECT_EQ(shop, "https://shop");

    QString list;
    EXPECT_FALSE(m_api.ParseCommunityList(Community(QJsonObject{}), list));
    EXPECT_FALSE(m_api.ParseCommunityList(QString(), list));
    // An empty recv list is accepted and written back as "[]".
    ASSERT_TRUE(m_api.ParseCommunityList(Community(QJsonArray{}), list));
    EXPECT_EQ(list, "[]");
    ASSERT_TRUE(m_api.ParseCommunityList(
        "{\"result\": {\"code\": 100, \"msg\": \"success\"},\n \"recv\": [ {\"title\": \"공지 1\", \"idx\": 2} ]}", list));
    // The list is re-serialized compactly, with keys in sorted order and non-ASCII text kept as
    // is.
    EXPECT_EQ(list, "[{\"idx\":2,\"title\":\"공지 1\"}]");

    bool review = true;
    QString version, size, hash, uri, root;
    ASSERT_TRUE(m_api.ParseLatestLauncherResponse(
        Platform(QJsonObject{{"version", "1.2.3.4"}, {"total_size", 1024}, {"manifest_hash", "abc"},
                             {"manifest_uri", "m.json"}, {"cdn_url_root", "https://cdn/"}},
                 "SUCCESS", 200),
        review, version, size, hash, uri, root));
    // review was true before the call. A missing is_in_review_ip sets it to false.
    EXPECT_FALSE(review);
    EXPECT_EQ(version, "1.2.3.4");
    // A numeric total_size comes back empty.
    EXPECT_EQ(size, ""); // a number where a text belongs
    EXPECT_EQ(hash, "abc");
    EXPECT_EQ(uri, "m.json");
    EXPECT_EQ(root, "https://cdn/");
    ASSERT_TRUE(m_api.ParseLatestLauncherResponse(Platform(QJsonObject{{"is_in_review_ip", true}}, "SUCCESS", 200), review,
                                                  version, size, hash, uri, root));
    EXPECT_TRUE(review);
}

TEST(PlatformProviderProfiles, UserIdOnlyFromANonEmptyText)
{
    struct Case
    {
        const char* answer;
        bool x;
        bool line;
        QString id;
    };
    // The X id is read from data.id and the LINE id from userId, and only a non-empty text is
    // accepted. Numbers, null, arrays, error bodies and plain text are refused, and the
    // out-parameter keeps "kept".
    const std::vector<Case> cases = {
        {R"({"data":{"id":"1460000000000000001","name":"n"}})", true, false, "1460000000000000001"},
        {R"({"userId":"U0123","displayName":"d"})", false, true, "U0123"},
        {R"({"data":{"id":1460000000000000001}})", false, false, "kept"},
        {R"({"userId":123})", false, false, "kept"},
        {R"({"data":{"id":""},"userId":""})", false, false, "kept"},
        {R"({"data":[{"id":"1"}]})", false, false, "kept"},
        {R"({"data":{"id":null},"userId":null})", false, false, "kept"},
        {R"({"title":"Unauthorized","status":401})", false, false, "kept"},
        {"curl error: Couldn't connect to server", false, false, "kept"},
        {"", false, false, "kept"},
    };
    for (const Case& c : cases) {
        QString x = "kept";
        QString line = "kept";
        EXPECT_EQ(D7XPlatformApi::ParseXUserId(QString::fromUtf8(c.answer), x), c.x) << c.answer;
        EXPECT_EQ(D7XPlatformApi::ParseLineUserId(QString::fromUtf8(c.answer), line), c.line) << c.answer;
        // Checks the value from the parser that should accept. When neither accepts, x must still
        // read "kept".
        EXPECT_EQ(c.x ? x : c.line ? line : x, c.id) << c.answer;
    }
}

TEST(PlatformJwtExpiry, ExpiredWhenUnreadableOrPastAndNeverWithoutAnExpiry)
{
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    // The value is inserted raw, so a case can make exp a number, a quoted text, null or a
    // fraction.
    const auto exp = [](const QByteArray& value) { return Jwt("{\"exp\":" + value + "}"); };
    // An exp equal to now already counts as expired. A numeric text is read as a number. A text
    // that is not a number, or null, counts as expired. A token with a fourth segment, or a
    // payload that is not valid Base64, counts as expired.
    const std::vector<std::pair<QString, bool>> cases = {
        {exp(QByteArray::number(now + 3600)), false},
        {exp(QByteArray::number(now - 1)), true},
        {exp(QByteArray::number(now)), true},
        {exp("\"" + QByteArray::number(now + 3600) + "\""), false},
        {exp("\"soon\""), true},
        {exp("null"), true},
        {exp(QByteArray::number(now + 3600) + ".75"), false},
        // A readable token without an expiry does not expire.
        {Jwt(R"({"sub":"1"})"), false},
        {Jwt("{}"), false},
        // Malformed tokens count as expired.
        {Jwt("not json"), true},
        {Jwt("[1,2]"), true},
        {QStringLiteral("a.b"), true},
        {Jwt("{\"exp\":" + QByteArray::number(now + 3600) + "}") + ".extra", true},
        {QStringLiteral("..."), true},
        {QString(), true},
        {QStringLiteral("eyJhbGciOiJub25lIn0.@@@.sig"), true},
    };
    for (const auto& [token, expired] : cases)
        EXPECT_EQ(D7XPlatformApi::IsJwtExpired(token), expired) << token.toStdString();

    // base64url's "-" and "_" decode: shift the payload until it holds both.
    bool sawBoth = false;
    // Each leading 'a' shifts the later bytes by one place in Base64's three-byte groups, so at
    // most three shifts cover every alignment of the "-" and "_" characters.
    for (int shift = 0; shift < 3 && !sawBoth; ++shift) {
        const QByteArray payload =
            "{\"exp\":" + QByteArray::number(now + 3600) + ",\"n\":\"" + QByteArray(shift, 'a') + ">>>???~~~\"}";
        const QString token = Jwt(payload);
        const QString middle = token.section('.', 1, 1);
        if (middle.contains('-') && middle.contains('_')) {
            sawBoth = true;
            EXPECT_FALSE(D7XPlatformApi::IsJwtExpired(token)) << token.toStdString();
        }
    }
    // Guards that the loop actually tested a payload holding both characters.
    EXPECT_TRUE(sawBoth);
}

TEST_F(PlatformAnswersTest, ProcessWideClientTakesItsModesFromTheSettings)
{
    auto info = store()->GetLauncherInformation();
    info.ZarnProductMode = "REAL";
    info.LauncherProductMode = "TEST";
    ASSERT_TRUE(store()->SetLauncherInformation(info));
    // FromSettings reads both mode names from the store's launcher information.
    const D7XPlatformApi api = D7XPlatformApi::FromSettings();
    EXPECT_EQ(api.zarnMode, ServerMode::REAL);
    EXPECT_EQ(api.launcherMode, ServerMode::TEST);

    info.ZarnProductMode = "DEV";
    info.LauncherProductMode = "real";
    ASSERT_TRUE(store()->SetLauncherInformation(info));
    // DEV for the platform group falls to SANDBOX, and the lowercase "real" for the launcher falls
    // to DEV.
    EXPECT_EQ(D7XPlatformApi::FromSettings().zarnMode, ServerMode::SANDBOX);
    EXPECT_EQ(D7XPlatformApi::FromSettings().launcherMode, ServerMode::DEV);
}

} // namespace
