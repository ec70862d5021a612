/*
 * MaskSecrets takes a string or an argument list and replaces the values of secret parameters,
 * switches, credential headers and JSON members with "***", leaving everything around them as it
 * was. The table test fixes both what is masked and what must come back unchanged, so a pattern
 * change that hides too little or too much fails here. The list tests show that a value's end is
 * the end of its argument and that a secret switch takes the next argument as its value.
 * MaskSecretsEach gives the per-argument result that the list form of MaskSecrets joins with
 * blanks.
 */
#include "Source/D7XSecretMask.h"

#include <gtest/gtest.h>

namespace {

using D7XSecretMask::MaskSecrets;

// Names match without regard to letter case (Access_Token, Password) but only as whole names, so
// result_code, CountryCode, tokens and password_hint stay.
TEST(SecretMaskTest, MasksEverySecretFormAndNothingElse)
{
    struct Case
    {
        const char* text;
        const char* expected;
    };
    // A value ends at "&", a blank, a line end or, when encoded, at "%26". A quoted value is
    // masked with its quotes, and an unterminated quote masks to the end. Header values are masked
    // to the line end, but the "\r\n" and following headers are kept. Blanks around "=" are kept
    // as written. In JSON the whole string is masked, even with an escaped quote inside. In an
    // encoded address "%3D" counts as "=", so "T1%252B" up to "%26" becomes one masked value.
    const Case cases[] = {
        // URL queries and arguments
        {"zarnlauncher:?app_id=a&web_idp_token=T1&x=2", "zarnlauncher:?app_id=a&web_idp_token=***&x=2"},
        {"--g_session_token=S1 --fps 60", "--g_session_token=*** --fps 60"},
        {"--g_session_token=\"a b\" -x", "--g_session_token=*** -x"},
        {"--g_session_token='a b' -x", "--g_session_token=*** -x"},
        {"--g_session_token=\"unterminated value", "--g_session_token=***"},
        {"https://cdn.example/a?Access_Token=abc%20def&n=1", "https://cdn.example/a?Access_Token=***&n=1"},
        // Codes and passwords, and a switch whose value is the next word
        {"-auth_code=C0DE -x", "-auth_code=*** -x"},
        {"-password=hunter2", "-password=***"},
        {"https://idp.example/cb?auth_code=a1&state=s", "https://idp.example/cb?auth_code=***&state=s"},
        {"-token T0K3N -fps 60", "-token *** -fps 60"},
        {"game.exe --Password \"a b\" -x", "game.exe --Password *** -x"},
        {"-session_token 'q r'", "-session_token ***"},
        // Credential headers lose their whole value: any scheme word and all
        // that follows it, to the end of the line
        {"Authorization: Bearer eyJhbGciOi.x.y", "Authorization: ***"},
        {"authorization: bearer abc123, next", "authorization: ***"},
        {"Authorization: Zarn c2VjcmV0LWNyZWRlbnRpYWw=", "Authorization: ***"},
        {"Authorization: zarn  K1 K2\r\nHost: a", "Authorization: ***\r\nHost: a"},
        {"Proxy-Authorization: Negotiate YIIGhgYJKoZIhvcSAQICAQBuggZ1", "Proxy-Authorization: ***"},
        {"Authorization: Digest username=\"u\", realm=\"r\", response=\"6629fae4\"", "Authorization: ***"},
        {"Authorization:Basic dXNlcjpwYXNz\nAccept: */*", "Authorization:***\nAccept: */*"},
        {"Cookie: sid=S1; theme=dark\r\nAccept: */*", "Cookie: ***\r\nAccept: */*"},
        {"Set-Cookie: sid=S1; Path=/; HttpOnly", "Set-Cookie: ***"},
        {"X-Api-Key: K1\nX-Request-Id: 7", "X-Api-Key: ***\nX-Request-Id: 7"},
        {"x-api-key:K1 K2", "x-api-key:***"},
        {"Api-Key: K3", "Api-Key: ***"},
        // API keys and Telegram's signed result as parameters and JSON members
        {"https://api.example/v1/x?apikey=K4&lang=ko", "https://api.example/v1/x?apikey=***&lang=ko"},
        {"api_key=K5 next", "api_key=*** next"},
        {"http://127.0.0.1:5123/#tgAuthResult=eyJpZCI6MSwiaGFzaCI6IngifQ==&x=1",
         "http://127.0.0.1:5123/#tgAuthResult=***&x=1"},
        {R"({"tgAuthResult":"eyJpZCI6MX0=","apiKey":"K6","id":1})", R"({"tgAuthResult":"***","apiKey":"***","id":1})"},
        // JSON members
        {R"({"access_token":"A1","refresh_token" : "R\"1","expires_in":3600})",
         R"({"access_token":"***","refresh_token" : "***","expires_in":3600})"},
        {R"({"idToken": "I1", "name": "token"})", R"({"idToken": "***", "name": "token"})"},
        // Sign-in codes, verifiers, session keys and client secrets
        {"http://127.0.0.1:5123/?code=4/0AbC-d_e&state=s1", "http://127.0.0.1:5123/?code=***&state=s1"},
        {"grant_type=authorization_code&code=C1&code_verifier=V1&redirect_uri=x",
         "grant_type=authorization_code&code=***&code_verifier=***&redirect_uri=x"},
        {"idp_id=x&idp_code=C2", "idp_id=x&idp_code=***"},
        {"zarn://login?sessionkey=SK1&player=7", "zarn://login?sessionkey=***&player=7"},
        {"client_secret=S3&client_id=c secret=S4", "client_secret=***&client_id=c secret=***"},
        // Blanks around "="
        {"token = abc def", "token = *** def"},
        {"--password = hunter2 -x", "--password = *** -x"},
        {"code =C0DE state = s", "code =*** state = s"},
        // A percent-encoded address inside another
        {"https://r.example/?next=zarnlauncher%3A%3Fapp_id%3Da%26web_idp_token%3DT1%252B%26x%3D2",
         "https://r.example/?next=zarnlauncher%3A%3Fapp_id%3Da%26web_idp_token%3D***%26x%3D2"},
        {"u=%3Fcode%3DC3%26state%3Ds", "u=%3Fcode%3D***%26state%3Ds"},
        // Authorization headers with a scheme or without one, and as JSON members
        {"Authorization: Basic dXNlcjpwYXNz", "Authorization: ***"},
        {"Authorization: 4f2a9c-raw-code\r\nAccept: */*", "Authorization: ***\r\nAccept: */*"},
        {R"({"authorization":"A1","code":"C2","code_verifier":"V3","SessionKey":"K4","result_code":0})",
         R"({"authorization":"***","code":"***","code_verifier":"***","SessionKey":"***","result_code":0})"},
        {R"({"AuthServerAuthorizationCode": "A5", "authorization_code":"A6"})",
         R"({"AuthServerAuthorizationCode": "***", "authorization_code":"***"})"},
        // Left alone
        {"country_code=KR&zipcode=1&result_code=0&CountryCode=KR", "country_code=KR&zipcode=1&result_code=0&CountryCode=KR"},
        {"error code 5, codes=3", "error code 5, codes=3"},
        {"app_id=game.one&launcher_player_id=7", "app_id=game.one&launcher_player_id=7"},
        {"tokens are masked, token alone is not", "tokens are masked, token alone is not"},
        {"-tokens 5 -password_hint x", "-tokens 5 -password_hint x"},
        {R"({"token_type":"Bearer"})", R"({"token_type":"Bearer"})"},
        {"Authorization:\r\nAccept: */*", "Authorization:\r\nAccept: */*"},
        {"Cookies: 3, cookie jar: empty, keys=2", "Cookies: 3, cookie jar: empty, keys=2"},
        {"", ""},
    };
    // SCOPED_TRACE names the failing input.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // Comparing as std::string lets gtest print both texts readably on a mismatch.
        EXPECT_EQ(MaskSecrets(QString::fromUtf8(c.text)).toStdString(), c.expected);
    }
}

TEST(SecretMaskTest, ArgumentListMasksAWholeArgumentValue)
{
    // Values with blanks inside, "T T" and "a b", are masked whole because each argument's end
    // bounds its value. In one string the blank would end the value.
    const QStringList arguments = {QStringLiteral("zarnlauncher:?app_id=a&web_idp_token=T T"),
                                   QStringLiteral("--g_session_token=a b"), QStringLiteral("-fps"),
                                   QStringLiteral("60")};
    EXPECT_EQ(MaskSecrets(arguments).toStdString(),
              "zarnlauncher:?app_id=a&web_idp_token=*** --g_session_token=*** -fps 60");
}

TEST(SecretMaskTest, ArgumentListMasksTheArgumentAfterASecretSwitch)
{
    // "--password" masks the following "-token" as its value. That consumed "-token" then masks
    // nothing, so "-fps" and "60" stay, and a final "-token" with no next argument is left as is.
    const QStringList arguments = {"-token", "T 0", "-auth_code=C0DE", "--password", "-token", "-fps", "60", "-token"};
    const QStringList expected = {"-token", "***", "-auth_code=***", "--password", "***", "-fps", "60", "-token"};
    EXPECT_EQ(D7XSecretMask::MaskSecretsEach(arguments), expected);
    // The list form of MaskSecrets equals the per-argument result joined by single blanks.
    EXPECT_EQ(MaskSecrets(arguments), expected.join(QLatin1Char(' ')));
}

} // namespace
