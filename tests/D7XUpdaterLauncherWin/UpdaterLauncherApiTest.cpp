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
    D7XTest::EndlessAnswerServer endless("/api/launcher/latest");
    ASSERT_TRUE(endless.IsReady());
    const LauncherApiResult result =
        LauncherApiRequest(1, endless.Url(QStringLiteral("/api/launcher/latest")), {}, QStringLiteral("{}"));
    EXPECT_TRUE(result.body.isEmpty());
    EXPECT_TRUE(result.error.contains(QString::number(D7XCappedBody::kApiAnswerLimitBytes))) << result.error.toStdString();
    EXPECT_LT(endless.Sent(), D7XTest::EndlessAnswer::kBoundedBytes);
}

} // namespace
