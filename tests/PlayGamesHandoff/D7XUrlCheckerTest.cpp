/*
 * Checks the URL reachability probe against the sandbox, whose pages can be broken to any status.
 * The static check sends one HEAD request and counts statuses 200 to 399 as reachable. The checker
 * object tries a list of URLs in order and reports the first reachable one, or none, through a
 * callback that runs once. Sandbox faults and requests are cleared per case, and the connection
 * policy is put back after being changed.
 */
#include "PlayGamesHandoff/Source/D7XUrlChecker.h"

#include "PlayGamesHandoff/Source/D7XGpgEndpoints.h"
#include "Source/D7XHttpPolicy.h"
#include "tests/PlayGamesHandoff/GpgHandoffTestKit.h"

#include <QHostAddress>
#include <QJsonArray>
#include <QTcpServer>

#include <gtest/gtest.h>

namespace {

using GpgHandoffTestKit::Sandbox;

QString Page(const QString& path)
{
    // Every page is asked for over HTTPS on the store host, which the sandbox serves.
    return QStringLiteral("https://") + D7XGpgEndpoints::PlayStoreHost() + path;
}

TEST(GpgUrlChecker, StatusesFrom200To399AreReachable)
{
    Sandbox();
    const struct
    {
        // Without a fault the sandbox serves the page itself, which counts as reachable.
        int status; // -1: no fault
        bool reachable;
    } cases[] = {{-1, true}, {204, true}, {301, true}, {399, true}, {404, false}, {500, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.status);
        ASSERT_TRUE(Sandbox().ClearFaults());
        ASSERT_TRUE(Sandbox().ClearRequests());
        if (c.status >= 0) {
            ASSERT_TRUE(GpgHandoffTestKit::BreakPage("/googleplaygames", c.status));
        }
        EXPECT_EQ(D7XUrlChecker::IsReachable(Page("/googleplaygames?hl=KR")), c.reachable);
        const QJsonArray requests = Sandbox().Requests();
        // One request per check, with the HEAD method, so no page body is fetched.
        ASSERT_EQ(requests.size(), 1);
        EXPECT_EQ(requests[0].toObject()["method"].toString(), "HEAD");
    }
    Sandbox().ClearFaults();
    // An address that cannot be parsed is unreachable.
    EXPECT_FALSE(D7XUrlChecker::IsReachable("http://[not a url"));

    // A host nobody answers on: a port that was just closed.
    QTcpServer probe;
    ASSERT_TRUE(probe.listen(QHostAddress::LocalHost));
    const quint16 closedPort = probe.serverPort();
    probe.close();
    const D7XHttpPolicy::Options routed = D7XHttpPolicy::Current();
    D7XHttpPolicy::Options withClosed = routed;
    // The host is routed to that closed port, so the connection is refused.
    withClosed.connectTo << QStringLiteral("closed.drevix.localhost:443:127.0.0.1:%1").arg(closedPort);
    ASSERT_TRUE(D7XHttpPolicy::Configure(withClosed));
    const bool reachable = D7XUrlChecker::IsReachable("https://closed.drevix.localhost/googleplaygames");
    // The old routes are restored before the expectation, so a failure cannot leave the extra
    // route in place.
    ASSERT_TRUE(D7XHttpPolicy::Configure(routed));
    EXPECT_FALSE(reachable);
}

TEST(GpgUrlChecker, TheFirstReachablePageInListOrderIsReported)
{
    Sandbox();
    const QString details = Page("/store/apps/details?id=com.drevix.starfall&hl=US");
    const QString playGames = Page("/googleplaygames?hl=US");
    const struct
    {
        const char* name;
        QStringList broken;
        bool found;
        QString url;
    } cases[] = {
        {"both answer: the first", {}, true, details},
        {"first broken: the second", {"/store/apps/details"}, true, playGames},
        {"both broken: none", {"/store/apps/details", "/googleplaygames"}, false, QString()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(Sandbox().ClearFaults());
        for (const QString& path : c.broken)
            ASSERT_TRUE(GpgHandoffTestKit::BreakPage(path, path == "/googleplaygames" ? 503 : 404));
        int calls = 0;
        // found starts at the opposite of the expected value and url at "untouched", so passing
        // requires the callback to have set both.
        bool found = !c.found;
        QString url = QStringLiteral("untouched");
        // The first entry is not a URL and is passed over; the callback has run once by the time
        // the constructor returns.
        D7XUrlChecker checker({"not a url at all", details, playGames}, [&](bool f, const QString& u) {
            ++calls;
            found = f;
            url = u;
        });
        EXPECT_EQ(calls, 1);
        EXPECT_EQ(found, c.found);
        EXPECT_EQ(url, c.url);
    }
    Sandbox().ClearFaults();
}

} // namespace
