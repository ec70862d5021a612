// The window-free rules of a sign-in: provider names, state and verifier,
// authorize addresses, the redirect result and the platform pages' forms.
#include "Source/D7XServerEndpoints.h"
#include "Source/D7XSignInEndpoints.h"
#include "Source/D7XSignInRequests.h"
#include "Source/D7XUtilsCrypto.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QUrl>
#include <QUrlQuery>

#include <gtest/gtest.h>

namespace {

using namespace D7XSignIn;

// Builds a minimal POST head whose Content-Length is the body's byte count, followed by the body.
QString Request(const QByteArray& body)
{
    return QStringLiteral("POST / HTTP/1.1\r\nContent-Length: %1\r\n\r\n").arg(body.size()) + QString::fromUtf8(body);
}

TEST(SignInRequests, ProviderIdsAreReadTrimmedUpperCasedWithTheirOtherNames)
{
    // Ids are trimmed and upper-cased, TWITTER and APPLE map to their other names, and GUEST or an
    // empty id give an empty string.
    const std::pair<const char*, const char*> cases[] = {
        {"GOOGLE", "GOOGLE"}, {" google ", "GOOGLE"}, {"TWITTER", "X"},           {"x", "X"},
        {"APPLE", "SIGNIN_APPLE"}, {"SIGNIN_APPLE", "SIGNIN_APPLE"}, {"Zarn", "ZARN"}, {"GUEST", ""}, {"", ""}};
    for (const auto& [id, expected] : cases)
        EXPECT_EQ(CanonicalProvider(QString::fromUtf8(id)), QString::fromUtf8(expected)) << id;
    // Of the providers checked here, only X and LINE use PKCE.
    EXPECT_TRUE(UsesPkce(QStringLiteral("X")));
    EXPECT_TRUE(UsesPkce(QStringLiteral("LINE")));
    EXPECT_FALSE(UsesPkce(QStringLiteral("GOOGLE")));
    EXPECT_FALSE(IsOutsideProvider(QStringLiteral("ZARN")));
}

TEST(SignInRequests, StateCarriesThePortAndTheVerifierIsASecretOfItsOwn)
{
    const QString state = MakeOAuthState(54321);
    static const QRegularExpression form(QStringLiteral("^[A-Za-z0-9._~-]{64}~54321$"));
    EXPECT_TRUE(form.match(state).hasMatch()) << state.toStdString();
    // 64 characters, "~" and the five-digit port make 70.
    EXPECT_EQ(state.size(), 70);

    const QString verifier = MakeCodeVerifier();
    static const QRegularExpression unreserved(QStringLiteral("^[A-Za-z0-9._~-]{43,128}$"));
    EXPECT_TRUE(unreserved.match(verifier).hasMatch());
    // The verifier is made separately and does not share the state's text, and two calls give
    // different verifiers.
    EXPECT_FALSE(state.contains(verifier.left(20)));
    EXPECT_NE(MakeCodeVerifier(), verifier);
}

TEST(SignInRequests, AuthorizeAddressesCarryTheAttemptsValues)
{
    // Hosts and client ids are read from the current endpoints rather than written into the test.
    const D7XSignInEndpoints& endpoints = D7XSignInEndpoints::Current();
    const QString base = QStringLiteral("https://dev-launcher.drevix.localhost");
    const QString state = QStringLiteral("abc~1234");
    const QString challenge = D7XUtils::MakeCodeChallenge(QStringLiteral("verifier"));
    struct Case
    {
        const char* provider;
        D7XSignInEndpoints::Provider endpoint;
        const char* path;
        const char* redirectKey;
        const char* redirect;
        bool pkce;
    };
    using P = D7XSignInEndpoints::Provider;
    // Each row gives the authorize path, the redirect parameter name, its target under base, and
    // whether PKCE is used.
    const Case cases[] = {
        {"GOOGLE", P::Google, "/o/oauth2/v2/auth", "redirect_uri", "/redirect", false},
        {"FACEBOOK", P::Facebook, "/v12.0/dialog/oauth", "redirect_uri", "/redirect", false},
        {"X", P::X, "/i/oauth2/authorize", "redirect_uri", "/redirect", true},
        {"LINE", P::Line, "/oauth2/v2.1/authorize", "redirect_uri", "/redirect", true},
        {"SIGNIN_APPLE", P::Apple, "/auth/authorize", "redirect_uri", "/api/redirect/apple", false},
        {"TELEGRAM", P::Telegram, "/auth", "return_to", "/redirect/telegram?state=abc~1234", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.provider);
        const QUrl url(AuthorizeUrl(QString::fromUtf8(c.provider), state, challenge, base), QUrl::TolerantMode);
        ASSERT_TRUE(url.isValid());
        EXPECT_EQ(url.scheme(), QStringLiteral("https"));
        EXPECT_EQ(url.host(), endpoints.AuthorizeHost(c.endpoint));
        EXPECT_EQ(url.path(), QString::fromUtf8(c.path));
        const QUrlQuery query(url);
        // The value is fully decoded so it compares as plain text, for example base + "/redirect".
        EXPECT_EQ(query.queryItemValue(QString::fromUtf8(c.redirectKey), QUrl::FullyDecoded), base + QString::fromUtf8(c.redirect));
        // Telegram takes bot_id instead of client_id and has no state item of its own. Its state
        // travels inside return_to, as the table row shows.
        const QString clientKey = c.endpoint == P::Telegram ? QStringLiteral("bot_id") : QStringLiteral("client_id");
        EXPECT_EQ(query.queryItemValue(clientKey), endpoints.ClientId(c.endpoint));
        if (c.endpoint != P::Telegram) {
            EXPECT_EQ(query.queryItemValue(QStringLiteral("state")), state);
        }
        // Without PKCE the code_challenge item is absent and queryItemValue gives an empty string.
        EXPECT_EQ(query.queryItemValue(QStringLiteral("code_challenge")), c.pkce ? challenge : QString());
        EXPECT_EQ(query.hasQueryItem(QStringLiteral("code_challenge_method")), c.pkce);
    }
    // A provider with no authorize address gives an empty URL.
    EXPECT_TRUE(AuthorizeUrl(QStringLiteral("ZARN"), state, challenge, base).isEmpty());
}

TEST(SignInRequests, RedirectResultIsBase64MembersAfterTheHead)
{
    // The body is base64 of JSON members without braces, read after the blank line that ends the
    // head.
    const RedirectResult ok =
        ParseRedirectResult(Request(QByteArray(R"("code":"c-1","state":"s~9","tgAuthResult":"t")").toBase64()));
    EXPECT_TRUE(ok.valid);
    EXPECT_EQ(ok.code, QStringLiteral("c-1"));
    EXPECT_EQ(ok.state, QStringLiteral("s~9"));
    EXPECT_EQ(ok.tgAuthResult, QStringLiteral("t"));

    EXPECT_FALSE(ParseRedirectResult(Request(QByteArray("not json").toBase64())).valid);
    // No body: "{}" is an object without members.
    EXPECT_TRUE(ParseRedirectResult(QStringLiteral("POST / HTTP/1.1\r\n\r\n")).state.isEmpty());
    const RedirectResult missing = ParseRedirectResult(Request(QByteArray(R"("code":"c")").toBase64()));
    // A missing member leaves its field empty while the result stays valid, so callers must check
    // state themselves.
    EXPECT_TRUE(missing.valid);
    EXPECT_TRUE(missing.state.isEmpty());
}

TEST(SignInRequests, TelegramUserIdIsTheNumericIdAsA64BitDecimal)
{
    // 9007199254740993 is 2^53+1, which a double cannot hold exactly, so the id must be read as an
    // integer to come back unchanged. A string id, a missing id or a non-object gives an empty
    // string.
    const std::pair<QByteArray, QString> cases[] = {
        {R"({"id":123456789.0})", QStringLiteral("123456789")},
        {R"({"id":9007199254740993})", QStringLiteral("9007199254740993")},
        {R"({"id":"123"})", QString()},
        {R"({"first_name":"a"})", QString()},
        {"[1]", QString()},
    };
    for (const auto& [json, expected] : cases)
        EXPECT_EQ(TelegramUserId(QString::fromLatin1(json.toBase64())), expected) << json.constData();
}

TEST(SignInRequests, PlatformPagesFollowThePlatformMode)
{
    const QString auth = D7XServerEndpoints::Current().Host(PlatformHost::AUTH);
    const std::pair<const char*, const char*> gamerId[] = {
        {"REAL", "https://sandbox-"}, {"SANDBOX", "https://sandbox-"}, {"TEST", "https://test-"}, {"DEV", "https://test-"}};
    for (const auto& [mode, prefix] : gamerId)
        EXPECT_EQ(GamerIdPageUrl(QString::fromUtf8(mode)), QString::fromUtf8(prefix) + auth + "/view/gamerid") << mode;

    const QString member = D7XSignInEndpoints::Current().MemberWebHost();
    EXPECT_EQ(MemberLoginUrl(QStringLiteral("DEV")), "https://test-" + member + "/main/login");
    EXPECT_EQ(MemberLoginUrl(QStringLiteral("REAL")), "https://" + member + "/main/login");

    nsTagD7XLauncherCacheMgr::stTag_LauncherInformation info;
    info.AppID = QStringLiteral("app");
    info.CountryCode = QStringLiteral("KR");
    const QJsonObject body = QJsonDocument::fromJson(MemberLoginBody(info, QStringLiteral("ko_KR"))).object();
    EXPECT_EQ(body.size(), 16);
    // The language is the part of the locale before "_": "ko_KR" gives "ko".
    EXPECT_EQ(body.value(QStringLiteral("language")).toString(), QStringLiteral("ko"));
    EXPECT_EQ(body.value(QStringLiteral("member")).toString(), QStringLiteral("init"));
    const QJsonObject gamer = QJsonDocument::fromJson(GamerIdBody(info, QStringLiteral("sig"))).object();
    EXPECT_EQ(gamer.size(), 9);
    EXPECT_EQ(gamer.value(QStringLiteral("signature")).toString(), QStringLiteral("sig"));
}

TEST(SignInRequests, AgreementValueMustBeBase64OfAnObject)
{
    QString warning;
    // The agreement value is percent-encoded base64 of a JSON object, so DecodeAgreement must undo
    // both layers.
    const QString object = QString::fromLatin1(QUrl::toPercentEncoding(QByteArray(R"({"type":"tos"})").toBase64()));
    EXPECT_TRUE(DecodeAgreement(object, &warning));
    EXPECT_TRUE(warning.isEmpty());
    EXPECT_FALSE(DecodeAgreement(QString(), &warning));
    // Each failure writes its own warning, and the texts are compared exactly.
    EXPECT_EQ(warning, QStringLiteral("[CEF] agreement 파라미터 없음"));
    EXPECT_FALSE(DecodeAgreement(QString::fromLatin1(QByteArray("{oops").toBase64()), &warning));
    EXPECT_TRUE(warning.startsWith(QStringLiteral("[CEF] JSON 파싱 실패:")));
    EXPECT_FALSE(DecodeAgreement(QString::fromLatin1(QByteArray("[1]").toBase64()), &warning));
    EXPECT_EQ(warning, QStringLiteral("[CEF] JSON이 객체 형태가 아님"));
}

} // namespace
