#include "D7XUpdaterLauncherWin/Source/UpdaterLauncherApi.h"

#include "Source/D7XCappedBody.h"
#include "Source/D7XHttpPolicy.h"
#include "tests/support/EndlessAnswer.h"
#include "tests/support/LoopbackTlsServer.h"

#include <gtest/gtest.h>

namespace {

// The updater's launcher-API requests keep an answer in memory only up to the
// limit of an API answer: one that never ends fails the request.
TEST(UpdaterLauncherApi, AnEndlessAnswerFailsTheRequest)
{
    D7XTest::EndlessAnswer endless;
    D7XTest::LoopbackTlsServer server;
    server.server().Post("/api/launcher/latest", [&](const httplib::Request&, httplib::Response& response) {
        endless.Provide(response);
    });
    ASSERT_TRUE(server.Start());
    const D7XHttpPolicy::Options saved = D7XHttpPolicy::Current();
    D7XHttpPolicy::Options trusting = saved;
    trusting.extraCaFile = server.caFile();
    ASSERT_TRUE(D7XHttpPolicy::Configure(trusting));
    const LauncherApiResult result =
        LauncherApiRequest(1, server.baseUrl() + QStringLiteral("/api/launcher/latest"), {}, QStringLiteral("{}"));
    D7XHttpPolicy::Configure(saved);
    EXPECT_TRUE(result.body.isEmpty());
    EXPECT_TRUE(result.error.contains(QString::number(D7XCappedBody::kApiAnswerLimitBytes))) << result.error.toStdString();
    EXPECT_LT(endless.Sent(), D7XTest::EndlessAnswer::kBoundedBytes);
}

} // namespace
