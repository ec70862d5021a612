#include "Source/D7XSecretMask.h"

#include <gtest/gtest.h>

namespace {

using D7XSecretMask::MaskSecrets;

TEST(SecretMaskTest, MasksEverySecretFormAndNothingElse)
{
    struct Case
    {
        const char* text;
        const char* expected;
    };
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
        // Authorization headers
        {"Authorization: Bearer eyJhbGciOi.x.y", "Authorization: Bearer ***"},
        {"authorization: bearer abc123, next", "authorization: bearer ***, next"},
        // JSON members
        {R"({"access_token":"A1","refresh_token" : "R\"1","expires_in":3600})",
         R"({"access_token":"***","refresh_token" : "***","expires_in":3600})"},
        {R"({"idToken": "I1", "name": "token"})", R"({"idToken": "***", "name": "token"})"},
        // Left alone
        {"app_id=game.one&launcher_player_id=7", "app_id=game.one&launcher_player_id=7"},
        {"tokens are masked, token alone is not", "tokens are masked, token alone is not"},
        {"-tokens 5 -password_hint x", "-tokens 5 -password_hint x"},
        {R"({"token_type":"Bearer"})", R"({"token_type":"Bearer"})"},
        {"", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(MaskSecrets(QString::fromUtf8(c.text)).toStdString(), c.expected);
    }
}

TEST(SecretMaskTest, ArgumentListMasksAWholeArgumentValue)
{
    const QStringList arguments = {QStringLiteral("zarnlauncher:?app_id=a&web_idp_token=T T"),
                                   QStringLiteral("--g_session_token=a b"), QStringLiteral("-fps"),
                                   QStringLiteral("60")};
    EXPECT_EQ(MaskSecrets(arguments).toStdString(),
              "zarnlauncher:?app_id=a&web_idp_token=*** --g_session_token=*** -fps 60");
}

TEST(SecretMaskTest, ArgumentListMasksTheArgumentAfterASecretSwitch)
{
    const QStringList arguments = {"-token", "T 0", "-auth_code=C0DE", "--password", "-token", "-fps", "60", "-token"};
    const QStringList expected = {"-token", "***", "-auth_code=***", "--password", "***", "-fps", "60", "-token"};
    EXPECT_EQ(D7XSecretMask::MaskSecretsEach(arguments), expected);
    EXPECT_EQ(MaskSecrets(arguments), expected.join(QLatin1Char(' ')));
}

} // namespace
