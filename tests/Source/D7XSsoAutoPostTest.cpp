// The single sign-on page: where it may post, what it holds, who may read it.
#include "Source/D7XSsoAutoPost.h"

#include "tests/support/IsolatedUserData.h"

#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

// Returns the permission bits of a path, masked with 07777 so setuid, setgid and sticky bits count
// too, or 0 when stat fails, so a missing file never matches an expected mode such as 0600.
unsigned Mode(const QString& path)
{
    struct stat info {};
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? (info.st_mode & 07777) : 0;
}

// TargetUrl lowercases the host and appends the prefix and "/api/auth/sso". Plain http, another
// host, the right host used as a prefix of a longer one, userinfo on either side of the host, a
// script scheme and an empty origin all give an empty URL.
TEST(SsoAutoPostTest, PostsOnlyToHttpsOnTheCommunityHost)
{
    struct Case
    {
        QString original, prefix, target; // empty target: refused
    };
    const Case cases[] = {
        {"https://community.drevix.localhost", "gameA", "https://community.drevix.localhost/gameA/api/auth/sso"},
        {"https://sandbox-community.drevix.localhost", "g", "https://sandbox-community.drevix.localhost/g/api/auth/sso"},
        {"https://COMMUNITY.drevix.localhost", "g", "https://community.drevix.localhost/g/api/auth/sso"},
        {"http://community.drevix.localhost", "g", ""},
        {"https://evil.example", "g", ""},
        {"https://community.drevix.localhost.evil.example", "g", ""},
        {"https://community.drevix.localhost@evil.example", "g", ""},
        {"https://user@community.drevix.localhost", "g", ""},
        {"javascript:alert(1)//", "g", ""},
        {"", "g", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.original.toStdString());
        EXPECT_EQ(D7XSsoAutoPost::TargetUrl(c.original, c.prefix).toString(), c.target);
    }
}

// Quotes, angle brackets and ampersands in every field must come out as entities, so no value can
// end its attribute or open a tag. An entity already in the input, as in "&amp;", is escaped again
// and not passed through.
TEST(SsoAutoPostTest, PageEscapesEveryValueAndIsPrivateToTheUser)
{
    D7XTest::IsolatedUserData user;
    const QUrl target = D7XSsoAutoPost::TargetUrl("https://community.drevix.localhost", "g");
    const QString html = D7XSsoAutoPost::BuildPage(target, "acc\"><script>alert(1)</script>", "ref&amp;<",
                                                   "https://x/?a=1&b=\"2\"");
    EXPECT_FALSE(html.contains("<script>"));
    EXPECT_TRUE(html.contains("name=\"player_token\" value=\"acc&quot;&gt;&lt;script&gt;alert(1)&lt;/script&gt;\""));
    EXPECT_TRUE(html.contains("name=\"refresh_token\" value=\"ref&amp;amp;&lt;\""));
    EXPECT_TRUE(html.contains("name=\"redirect_url\" value=\"https://x/?a=1&amp;b=&quot;2&quot;\""));
    EXPECT_TRUE(html.contains("<body onload=\"document.forms[0].submit()\">"));
    EXPECT_TRUE(html.contains("<form method=\"post\" action=\"https://community.drevix.localhost/g/api/auth/sso\" "
                              "enctype=\"application/x-www-form-urlencoded\">"));
    // The three fields must appear in this order in the form.
    EXPECT_LT(html.indexOf("player_token"), html.indexOf("refresh_token"));
    EXPECT_LT(html.indexOf("refresh_token"), html.indexOf("redirect_url"));

    // WritePage must place the page under this test's isolated DataHome, readable by its owner
    // only, in a folder with mode 0700, and hold exactly the HTML passed in.
    const QString path = D7XSsoAutoPost::WritePage(html);
    ASSERT_FALSE(path.isEmpty());
    EXPECT_TRUE(path.startsWith(user.DataHome()));
    EXPECT_EQ(Mode(path), 0600);
    EXPECT_EQ(Mode(QFileInfo(path).absolutePath()), 0700);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(file.readAll()), html);
}

} // namespace
