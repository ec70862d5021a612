/*
 * Checks the D7XCefPagePolicy rule for which URLs may send queries and get the identification
 * headers. Both depend on the URL's scheme, host and port matching an https launcher origin. One
 * extra rule about the full URL text withholds the headers only.
 */
#include "Source/CEF/D7XCefPagePolicy.h"

#include <gtest/gtest.h>

TEST(D7XCefPagePolicyTest, QueriesAndHeadersGoOnlyToTheLauncherOriginsOverHttps)
{
    D7XCefPagePolicy policy;
    // Only the origin of each URL counts, so the first URL's path is ignored. The http origin is
    // accepted as input but never trusted.
    policy.SetLauncherOrigins({QUrl("https://launcher.drevix.localhost/index.html"), QUrl("https://localhost:8443"),
                               QUrl("http://plain.drevix.localhost")});
    struct Case
    {
        const char* url;
        bool trusted;
    };
    // Host case is ignored and an explicit 443 equals no port. A different port, host, subdomain,
    // suffix or scheme, or an empty URL, is refused.
    const Case cases[] = {
        {"https://launcher.drevix.localhost/", true},
        {"https://LAUNCHER.drevix.localhost/games?x=1", true},
        {"https://launcher.drevix.localhost:443/", true},
        {"https://launcher.drevix.localhost:444/", false},
        {"http://launcher.drevix.localhost/", false},
        {"https://localhost:8443/page", true},
        {"https://localhost/", false},
        {"https://127.0.0.1:8443/", false},
        {"https://evil.localhost/", false},
        {"https://launcher.drevix.localhost.evil.example/", false},
        {"http://plain.drevix.localhost/", false}, // only https origins are taken
        {"zarn://login?uid=1", false},
        {"", false},
    };
    for (const Case& c : cases) {
        const QUrl url(QString::fromLatin1(c.url));
        EXPECT_EQ(policy.AcceptsQueryFrom(url), c.trusted) << c.url;
        EXPECT_EQ(policy.IdentifiesRequestTo(url, url.toString()), c.trusted) << c.url;
    }
}

TEST(D7XCefPagePolicyTest, GoogleAddressesNeverCarryTheHeaders)
{
    D7XCefPagePolicy policy;
    policy.SetLauncherOrigins({QUrl("https://launcher.drevix.localhost")});
    // The header rule also checks the whole URL text, so a font-host address anywhere in it
    // withholds the headers. The query rule looks only at the origin.
    const QString withGoogle = "https://launcher.drevix.localhost/redirect?to=https://fonts.gstatic.com/x";
    EXPECT_FALSE(policy.IdentifiesRequestTo(QUrl(withGoogle), withGoogle));
    EXPECT_TRUE(policy.AcceptsQueryFrom(QUrl(withGoogle)));
}

TEST(D7XCefPagePolicyTest, EmptyPolicyTrustsNothingAndKeyIsConfigurable)
{
    D7XCefPagePolicy policy;
    EXPECT_FALSE(policy.AcceptsQueryFrom(QUrl("https://localhost/")));
    // A new policy already has a non-empty key; setting a key replaces it.
    EXPECT_FALSE(policy.IdentificationKey().isEmpty());
    policy.SetIdentificationKey("deployment-key");
    EXPECT_EQ(policy.IdentificationKey(), "deployment-key");
}
