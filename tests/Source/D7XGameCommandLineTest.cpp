// The argument list a game receives from the launcher page's play request.
#include "Source/D7XGameCommandLine.h"

#include <QUrlQuery>

#include <gtest/gtest.h>

namespace {

// Each case fixes the whole list in order: the launcher URL carrying three query values, then the
// session option, then the bypass flag only when bypass is true. The session option is always
// present, even when its value is empty ("--g_session_token=").
TEST(GameCommandLineTest, ArgumentsInOrderWithEveryQueryValueEncoded)
{
    struct Case
    {
        const char* name;
        QString appId, token, player, session;
        bool bypass;
        QStringList expected;
    };
    // The third case has values with '&', '=' and blanks: inside the query they become %26, %3D
    // and %20, while the session token is passed as it is, blanks included.
    const Case cases[] = {
        {"plain values", "X", "T", "P", "S", true,
         {"zarnlauncher:?app_id=X&web_idp_token=T&launcher_player_id=P", "--g_session_token=S", "--gpg_bypass"}},
        {"no launch request", "Game.A", "tok", "7203685477580912345", "", false,
         {"zarnlauncher:?app_id=Game.A&web_idp_token=tok&launcher_player_id=7203685477580912345",
          "--g_session_token="}},
        {"values that would add keys", "a&admin=1", "t=1&x", "p q", "s with blank", false,
         {"zarnlauncher:?app_id=a%26admin%3D1&web_idp_token=t%3D1%26x&launcher_player_id=p%20q",
          "--g_session_token=s with blank"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The whole QStringList is compared, so an extra, missing or reordered argument fails the
        // case.
        EXPECT_EQ(D7XGameCommandLine::BuildArguments(c.appId, c.token, c.player, c.session, c.bypass), c.expected);
    }

    // The game reads back exactly the three keys and values it was given.
    const QStringList arguments = D7XGameCommandLine::BuildArguments("a&admin=1", "t=1&x", "p q", "", false);
    // section('?', 1) keeps everything after the first '?'. Decoding it shows that the encoded '&'
    // and '=' stayed inside their values instead of splitting off a fourth key.
    const QUrlQuery query(arguments.first().section('?', 1));
    EXPECT_EQ(query.queryItems(QUrl::FullyDecoded).size(), 3);
    EXPECT_EQ(query.queryItemValue("app_id", QUrl::FullyDecoded), "a&admin=1");
    EXPECT_EQ(query.queryItemValue("web_idp_token", QUrl::FullyDecoded), "t=1&x");
    EXPECT_EQ(query.queryItemValue("launcher_player_id", QUrl::FullyDecoded), "p q");
}

TEST(GameCommandLineTest, LogLineMasksBothTokens)
{
    // ForLog puts the program path in quotes and then joins the arguments with spaces.
    const QString line = D7XGameCommandLine::ForLog(
        "/games/g/run", D7XGameCommandLine::BuildArguments("G", "secret-idp", "P", "secret-session", true));
    // Both token values are replaced with "***", while the app id, player id and bypass flag stay
    // readable.
    EXPECT_FALSE(line.contains("secret")) << line.toStdString();
    EXPECT_TRUE(line.startsWith("\"/games/g/run\" zarnlauncher:?app_id=G&web_idp_token=***")) << line.toStdString();
    EXPECT_TRUE(line.contains("launcher_player_id=P --g_session_token=*** --gpg_bypass")) << line.toStdString();
}

} // namespace
