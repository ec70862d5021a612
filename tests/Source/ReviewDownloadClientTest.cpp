/*
 * Tests ReviewDownloadClient and the review path helper of D7XAppDownloader. The tests cover how a
 * download token takes its app id and game index from a manifest URL, which answer bodies count as
 * error envelopes, how review paths are cut from a URL, and how DownloadManifestHook fails on an
 * answer with no end. The token is process-wide state that each test sets through
 * SetDownloadToken. The last test also changes the global HTTP policy, so it clears the token and
 * restores the saved policy before any assertion can return early.
 */
#include "Source/D7XAppDownloader.h"
#include "Source/D7XHttpPolicy.h"
#include "Source/ReviewDownloadClient.h"
#include "tests/support/EndlessAnswer.h"
#include "tests/support/HttpPolicyTrust.h"
#include "tests/support/LoopbackTlsServer.h"
#include "tests/support/TempFolder.h"

#include <QFileInfo>
#include <QUrl>

#include <gtest/gtest.h>

namespace {

TEST(ReviewDownloadClientTest, TokenContextTakesTheThirdLastPartAsAppId)
{
    ReviewDownloadClient::SetDownloadToken(QStringLiteral("t0k"), QStringLiteral("https://host/a/b/c/12/manifest.json"),
                                           QStringLiteral("ffff"), 12, 7);
    ReviewDownloadClient::DownloadToken token = ReviewDownloadClient::Token();
    EXPECT_EQ(token.appId, QStringLiteral("c"));
    EXPECT_EQ(token.accessToken, QStringLiteral("t0k"));
    EXPECT_TRUE(token.enabled);
    EXPECT_EQ(token.gameIndex, 7);

    // Three parts: no app id, still enabled.
    ReviewDownloadClient::SetDownloadToken(QStringLiteral("t0k"), QStringLiteral("https://host/x"), QString(), 0, 1);
    token = ReviewDownloadClient::Token();
    EXPECT_TRUE(token.appId.isEmpty());
    EXPECT_TRUE(token.enabled);

    // An empty token clears everything, the game index too.
    ReviewDownloadClient::SetDownloadToken(QString(), QStringLiteral("https://host/a/b/c/12/m.json"), QString(), 0, 9);
    token = ReviewDownloadClient::Token();
    EXPECT_FALSE(token.enabled);
    EXPECT_TRUE(token.appId.isEmpty());
    EXPECT_TRUE(token.accessToken.isEmpty());
    EXPECT_EQ(token.gameIndex, 0);
    // With the token cleared, the hook returns an empty optional rather than true or false.
    EXPECT_FALSE(ReviewDownloadClient::DownloadManifestHook(L"https://host/a/b/c/12/m.json", L"/tmp/x").has_value());
}

TEST(ReviewDownloadClientTest, AnswersThatAreErrorEnvelopesFail)
{
    struct Case
    {
        const char* body;
        bool ok;
    };
    // Only bodies that read as an error envelope fail: a result_code other than 0 or 200, such as
    // 500 or 401, or a result_msg with no code at all. Raw bytes, a manifest, and bodies with
    // codes 0 and 200 pass.
    const Case cases[] = {
        {"\x7f" "ELF binary bytes", true},
        {"{\"runFile\":\"bin/game\",\"structure\":{}}", true},       // a manifest
        {"{\"result_code\":0,\"result_msg\":\"SUCCESS\"}", true},     // written as the file
        {"{\"result_code\":200,\"result_msg\":\"success\"}", true},
        {"{\"result_code\":500,\"result_msg\":\"error\"}", false},
        {"{\"result_code\":401}", false},
        {"{\"result_msg\":\"INVALID_ACCESS_TOKEN\"}", false},
    };
    for (const Case& c : cases) {
        // Names the failing body in the test output.
        SCOPED_TRACE(c.body);
        EXPECT_EQ(ReviewDownloadClient::ParseAnswer(QByteArray(c.body)).ok, c.ok);
    }
}

TEST(ReviewDownloadClientTest, ReviewPathsStartAtTheGameId)
{
    // The path starts at the folder named by the key, and the space in the file name becomes %20.
    EXPECT_EQ(ReviewDownloadClient::MakeReviewPath(QStringLiteral("https://cdn/x/game/3/manifest file.json"),
                                                   QStringLiteral("game")),
              QStringLiteral("/game/3/manifest%20file.json"));
    // When the key is missing, the whole input gets a leading slash.
    EXPECT_EQ(ReviewDownloadClient::MakeReviewPath(QStringLiteral("no-key-here"), QStringLiteral("game")),
              QStringLiteral("/no-key-here"));
    // A file whose name holds the id is cut at the id's folder, not in its name.
    EXPECT_EQ(D7XL::D7XAppDownloader::ReviewFilePath(QStringLiteral("https://cdn/img/7/files/img.png"),
                                                     QStringLiteral("img")),
              QStringLiteral("/img/7/files/img.png"));
    // With the key nowhere in the URL, the whole URL is kept after a slash.
    EXPECT_EQ(D7XL::D7XAppDownloader::ReviewFilePath(QStringLiteral("https://cdn/x/files/a.bin"), QStringLiteral("zz")),
              QStringLiteral("/https://cdn/x/files/a.bin"));
}

// A review manifest comes from the launcher API with no size known ahead: an
// answer that never ends fails the hook at the manifest's limit and leaves no
// file where the manifest belongs.
TEST(ReviewDownloadClientTest, AnEndlessManifestAnswerFailsTheHook)
{
    D7XTest::EndlessAnswer endless;
    D7XTest::LoopbackTlsServer server;
    // Every download request under the API prefix gets the endless answer.
    server.server().Get(R"(/api/game/download/.*)", [&endless](const httplib::Request&, httplib::Response& response) {
        endless.Provide(response, {}, "application/octet-stream");
    });
    ASSERT_TRUE(server.Start());
    const QUrl launcherApi(D7XPlatformApi::GetInstance()->LauncherApiUrl(QStringLiteral("/")));
    const D7XHttpPolicy::Options saved = D7XHttpPolicy::Current();
    D7XHttpPolicy::GlobalInit();
    // The resolve entry maps the launcher API's host and port to the loopback server, with the
    // port 443 when the URL names none. The server's CA file is trusted as well, so the hook's
    // request reaches this server.
    ASSERT_TRUE(D7XHttpPolicy::Configure(D7XTest::TrustingOptions(
        server.caFile(), {QStringLiteral("%1:%2:127.0.0.1:%3").arg(launcherApi.host()).arg(launcherApi.port(443)).arg(server.port())})));

    const D7XTest::TempFolder folder;
    const QString target = folder.filePath(QStringLiteral("review.game.3.manifest"));
    ReviewDownloadClient::SetDownloadToken(QStringLiteral("t0k"), QStringLiteral("https://cdn/review.game/3/manifest.json"),
                                           QString(), 3, 1);
    const std::optional<bool> arrived = ReviewDownloadClient::DownloadManifestHook(
        L"https://cdn/review.game/3/manifest.json", target.toStdWString());
    // The token and the policy are restored before the first ASSERT, which would otherwise return
    // with the test's settings still in place.
    ReviewDownloadClient::SetDownloadToken(QString(), QString(), QString(), 0, 0);
    D7XHttpPolicy::Configure(saved);
    // Having a value means the hook handled the download. False means it failed, the target file
    // must not exist, and exactly one request shows the hook did not retry.
    ASSERT_TRUE(arrived.has_value());
    EXPECT_FALSE(*arrived);
    EXPECT_FALSE(QFileInfo::exists(target));
    EXPECT_EQ(server.requests().size(), 1u);
}

} // namespace
