/*
 * Checks the launcher-API client against a sandbox server over verified TLS and against local
 * servers that misbehave on purpose. Each test picks a server mode first, since the mode decides
 * the host every URL is built on. Sandbox faults and recorded requests are shared state across
 * cases and tests, so each case clears them before use and each test clears its faults when done.
 * The TLS policy is process-wide: tests that change it save it and put it back, most of them
 * before asserting anything.
 */
#include "PlayGamesHandoff/Source/D7XLauncherServer.h"

#include "Source/D7XCappedBody.h"
#include "Source/D7XHttpPolicy.h"
#include "Source/D7XServerEndpoints.h"
#include "tests/PlayGamesHandoff/GpgHandoffTestKit.h"
#include "tests/support/EndlessAnswer.h"
#include "tests/support/HttpPolicyTrust.h"
#include "tests/support/LoopbackTlsServer.h"
#include "tests/support/TempFolder.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

namespace {

namespace Server = D7XL::D7XLauncherServer;
using GpgHandoffTestKit::RunAnsweringPopups;
using GpgHandoffTestKit::Sandbox;

TEST(GpgLauncherServer, ModeNamesAndNumbersGiveTheLauncherApiBaseUrl)
{
    // Every expected URL is built from this host, so only the prefix and the port depend on the
    // mode.
    const QString host = D7XServerEndpoints::Current().Host(PlatformHost::LAUNCHER_API);
    const struct
    {
        QString name;
        QString url;
    } byName[] = {
        {"TEST", "https://test-" + host + ":8081"},
        {"sandbox", "https://sandbox-" + host + ":8081"},
        {"Real", "https://" + host},
        {"DEV", "https://dev-" + host + ":8081"},
        {"", "https://dev-" + host + ":8081"},
        {"build_server_mode", "https://dev-" + host + ":8081"},
    };
    // The name's case does not matter. An empty or unknown name falls back to DEV, whose URL
    // carries the ":8081" port, like TEST and SANDBOX; only Real has none.
    for (const auto& c : byName) {
        Server::SetServerMode(c.name);
        EXPECT_EQ(Server::CurrentServerUrl(), c.url) << c.name.toStdString();
    }
    const struct
    {
        int mode;
        QString name;
    } byNumber[] = {{3, "REAL"}, {2, "SANDBOX"}, {1, "TEST"}, {0, "DEV"}, {7, "DEV"}, {-1, "DEV"}};
    for (const auto& c : byNumber) {
        Server::SetServerMode(c.mode);
        EXPECT_EQ(Server::CurrentServerModeName(), c.name) << c.mode;
    }
    EXPECT_EQ(Server::MakeApiUrl(Server::kPathGpgBypass), "https://dev-" + host + ":8081/api/launcher/gpg-bypass");
}

// The answers the flow reads, from the sandbox over verified TLS; envelopes
// the sandbox does not give by itself are played by a fault switch's body.
TEST(GpgLauncherServer, AnswersOfBothRequestsAsOneTable)
{
    Sandbox();
    GpgHandoffTestKit::WriteSeed(GpgHandoffTestKit::DefaultSeed());
    Server::SetServerMode(QStringLiteral("SANDBOX"));
    const QString quoted = QStringLiteral("com.drevix.\"quoted\"");

    enum class Ask { Bypass, Installer };
    const struct
    {
        const char* name;
        Ask ask;
        QString appId;
        // A non-empty fault has the asked path added before it is installed, so it only replaces
        // that one endpoint's answer.
        QJsonObject fault; // on the asked path; empty: the sandbox's own answer
        // A nullopt value means the request gave no result: an error envelope, a body that is not
        // JSON, or no data.
        std::optional<QString> value; // "true"/"false" for the bypass
        QString popup;                // the Alert popup's text; empty: none
    } cases[] = {
        {"bypass policy true", Ask::Bypass, "com.drevix.starfall.bypassed", {}, QString("true"), {}},
        {"bypass policy false", Ask::Bypass, "com.drevix.starfall", {}, QString("false"), {}},
        {"an app id with quotes stays one JSON string", Ask::Bypass, quoted, {}, QString("false"), {}},
        {"lower-case success is accepted", Ask::Bypass, "x",
         {{"status", 200}, {"body", R"({"result_code":0,"result_msg":"success","data":{"gpg_bypass_enabled":true}})"}},
         QString("true"), {}},
        {"a non-bool policy counts as false", Ask::Bypass, "x",
         {{"status", 200}, {"body", R"({"result_msg":"SUCCESS","data":{"gpg_bypass_enabled":"yes"}})"}},
         QString("false"), {}},
        {"error envelope", Ask::Bypass, "x",
         {{"status", 200}, {"body", R"({"result_code":503,"result_msg":"GPG_POLICY_UNAVAILABLE"})"}}, std::nullopt,
         "[gpg_bypass]\nGPG_POLICY_UNAVAILABLE (503)"},
        {"broken JSON", Ask::Installer, "x", {{"status", 200}, {"body", "<html>gateway</html>"}}, std::nullopt,
         "[gpg_installer_latest]\nJson parsing error."},
        {"no data: the missing key is only logged", Ask::Installer, "x",
         {{"status", 200}, {"body", R"({"result_code":0,"result_msg":"SUCCESS"})"}}, std::nullopt, {}},
        {"installer address", Ask::Installer, "com.drevix.starfall", {}, GpgHandoffTestKit::InstallerUrl(), {}},
        {"a query in the address is percent-encoded", Ask::Installer, "x",
         {{"status", 200},
          {"body", R"({"result_msg":"SUCCESS","data":{"cdn_url":"https://gpg-download.drevix.localhost/i?v=2&os=win 10"}})"}},
         QString("https://gpg-download.drevix.localhost/i%3Fv%3D2%26os%3Dwin%2010"), {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Both request kinds share one table; the path decides which endpoint the fault is put on
        // and which path the recorded request must show.
        const QString path = c.ask == Ask::Bypass ? Server::kPathGpgBypass : Server::kPathGpgInstallerLatest;
        // Clearing first lets each case see only its own request and faults; an ASSERT here ends
        // the whole test, not just the case.
        ASSERT_TRUE(Sandbox().ClearFaults());
        ASSERT_TRUE(Sandbox().ClearRequests());
        if (!c.fault.isEmpty()) {
            QJsonObject fault = c.fault;
            fault.insert("path", path);
            ASSERT_TRUE(Sandbox().SetFault(fault));
        }
        std::optional<QString> value;
        // When a popup is expected, it is answered once with true; an empty answer list goes with
        // cases that must show no popup.
        const auto popups = RunAnsweringPopups(
            [&] {
                if (c.ask == Ask::Bypass) {
                    // The optional bool becomes "true" or "false", so both request kinds compare
                    // against one optional string column; an empty optional leaves value as
                    // nullopt.
                    if (const auto enabled = Server::RequstGPGBypass(c.appId))
                        value = *enabled ? QStringLiteral("true") : QStringLiteral("false");
                } else {
                    value = Server::RequestGPGInstallerLatest(c.appId);
                }
            },
            c.popup.isEmpty() ? QList<bool>{} : QList<bool>{true});
        EXPECT_EQ(value, c.value);
        if (c.popup.isEmpty()) {
            EXPECT_TRUE(popups.isEmpty());
        } else if (popups.size() == 1) {
            EXPECT_EQ(popups[0].message, c.popup);
            EXPECT_EQ(popups[0].title, "Alert");
            EXPECT_FALSE(popups[0].twoButtons);
        }
        // What was sent: one JSON POST to the sandbox mode's launcher API host.
        const QJsonArray requests = Sandbox().Requests();
        // Exactly one POST per call: the client neither retries nor sends a second request, even
        // when the answer is an error.
        ASSERT_EQ(requests.size(), 1);
        const QJsonObject request = requests[0].toObject();
        EXPECT_EQ(request["method"].toString(), "POST");
        EXPECT_EQ(request["path"].toString(), path);
        EXPECT_EQ(request["mode"].toString(), "SANDBOX");
        EXPECT_EQ(request["headers"].toObject()["Content-Type"].toString(), "application/json");
        const QJsonDocument body = QJsonDocument::fromJson(request["body"].toString().toUtf8());
        // The body is parsed and compared as an object, so the quoted app id passes only if it was
        // escaped into a single JSON string.
        EXPECT_EQ(body.object(), QJsonObject({{"gpg_app_id", c.appId}})) << request["body"].toString().toStdString();
    }
    // Faults are cleared so the tests that follow get the sandbox's own answers.
    Sandbox().ClearFaults();
}

TEST(GpgLauncherServer, ATransferFailureIsReportedAsOneNamingTheRequest)
{
    Sandbox();
    Server::SetServerMode(QStringLiteral("TEST"));
    // "drop" ends the connection with no answer, which makes the transfer itself fail.
    ASSERT_TRUE(Sandbox().SetFault({{"path", Server::kPathGpgInstallerLatest}, {"drop", true}}));
    // Starting from a value makes has_value() false a proof that the call really returned nullopt.
    std::optional<QString> url = QStringLiteral("untouched");
    const auto popups = RunAnsweringPopups([&] { url = Server::RequestGPGInstallerLatest("com.drevix.starfall"); },
                                           {true});
    // Faults are cleared before any assertion, so a failing check cannot leave the fault for later
    // tests.
    Sandbox().ClearFaults();
    EXPECT_FALSE(url.has_value());
    ASSERT_EQ(popups.size(), 1);
    EXPECT_EQ(popups[0].title, "Alert");
    // The popup names the request in brackets and carries the transfer error text; the check after
    // it shows it is not reported as a parse failure.
    EXPECT_TRUE(popups[0].message.startsWith("[gpg_installer_latest]\nRequest failed: curl error: "))
        << popups[0].message.toStdString();
    EXPECT_FALSE(popups[0].message.contains("Json parsing error"));

    // A peer the policy does not trust is a transfer failure too, never an answer.
    const D7XHttpPolicy::Options trusted = D7XHttpPolicy::Current();
    D7XHttpPolicy::Options untrusted = trusted;
    // Without the extra CA file the sandbox's certificate cannot be verified.
    untrusted.extraCaFile.clear();
    ASSERT_TRUE(D7XHttpPolicy::Configure(untrusted));
    const Server::HttpPostResult refused =
        Server::HttpPost(Server::MakeApiUrl(Server::kPathGpgBypass), Server::Utils::JsonHeaders(), "{}");
    // The trusted policy is put back before the results are checked, so a failed expectation
    // cannot leave the policy untrusted.
    ASSERT_TRUE(D7XHttpPolicy::Configure(trusted));
    EXPECT_TRUE(refused.failed);
    EXPECT_TRUE(refused.body.startsWith("curl error: ")) << refused.body.toStdString();
    // No HTTP answer arrived, so the reported status code is 0.
    EXPECT_TRUE(refused.body.contains(", http_code: 0")) << refused.body.toStdString();
}

// An answer that never ends is a failed request, not a body that grows until
// the program's memory is gone.
TEST(GpgLauncherServer, AnEndlessAnswerFailsTheRequest)
{
    D7XTest::EndlessAnswerServer endless("/api/gpg/bypass");
    ASSERT_TRUE(endless.IsReady());
    const Server::HttpPostResult result =
        Server::HttpPost(endless.Url(QStringLiteral("/api/gpg/bypass")), Server::Utils::JsonHeaders(), "{}");
    EXPECT_TRUE(result.failed);
    EXPECT_TRUE(result.body.contains("larger than")) << result.body.left(200).toStdString();
    // The server counts what it managed to send; staying under its bound shows the client stopped
    // reading early rather than draining the stream.
    EXPECT_LT(endless.Sent(), D7XTest::EndlessAnswer::kBoundedBytes);
}

TEST(GpgLauncherServer, DownloadToFileNeedsA2xxAnswerAndLeavesNothingWhenItFails)
{
    Sandbox();
    D7XTest::TempFolder folder;
    const QString target = folder.filePath("Install-GooglePlayGames");
    QString error;
    QString finalUrl;
    // finalUrl reports the address the download ended at; with no redirect it equals the requested
    // one.
    ASSERT_TRUE(Server::HttpDownloadToFile(GpgHandoffTestKit::InstallerUrl(), target, &error, &finalUrl))
        << error.toStdString();
    EXPECT_EQ(finalUrl, GpgHandoffTestKit::InstallerUrl());
    QFile installer(target);
    ASSERT_TRUE(installer.open(QIODevice::ReadOnly));
    EXPECT_TRUE(installer.read(4) == QByteArray("\x7f" "ELF")) << "the stand-in installer program";
    // Group and other read/write bits are all clear, so only the owner can read or change the
    // written file.
    EXPECT_EQ(installer.permissions() & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup | QFile::WriteOther), 0);
    installer.close();

    // A failed transfer takes away what it wrote: an error page, or the part
    // of the installer that came before the connection broke.
    const struct
    {
        const char* name;
        QJsonObject fault;
        QString error;
    } failures[] = {
        {"an error page", {{"status", 404}, {"body", "gone"}}, QStringLiteral("HTTP 상태 코드 404")},
        {"cut short", {{"drop", true}, {"body", QString(64 * 1024, 'x')}}, QString()},
    };
    for (const auto& failure : failures) {
        SCOPED_TRACE(failure.name);
        // A good download first puts a file at the target, so the later existence check proves
        // that the failure removed the file.
        ASSERT_TRUE(Server::HttpDownloadToFile(GpgHandoffTestKit::InstallerUrl(), target, &error)) << error.toStdString();
        QJsonObject fault = failure.fault;
        // The fault is set only after that download, so the download before it gets the real
        // installer.
        fault["path"] = "/gpg/Install-GooglePlayGames";
        ASSERT_TRUE(Sandbox().SetFault(fault));
        error.clear();
        EXPECT_FALSE(Server::HttpDownloadToFile(GpgHandoffTestKit::InstallerUrl(), target, &error));
        Sandbox().ClearFaults();
        // The cut-short case has no fixed error text; only its presence is checked.
        if (!failure.error.isEmpty()) {
            EXPECT_EQ(error, failure.error);
        }
        EXPECT_FALSE(error.isEmpty());
        EXPECT_FALSE(QFileInfo::exists(target)) << "a failed download leaves no file";
    }

    // The parent folder does not exist, so the file cannot be opened and the error names the full
    // path.
    EXPECT_FALSE(Server::HttpDownloadToFile(GpgHandoffTestKit::InstallerUrl(), folder.filePath("no/folder/file"), &error));
    EXPECT_TRUE(error.startsWith(QStringLiteral("파일을 열 수 없습니다: ") + folder.filePath("no/folder/file")))
        << error.toStdString();
}

// What the installer download writes is bounded: an answer that declares
// more than the limit is refused before its first byte, and one that brings
// more (counted after decoding) ends as it passes the limit. Either way the
// file it was writing goes.
TEST(GpgLauncherServer, DownloadToFileStopsAtItsLimit)
{
    // 4 * 1024 * 1024 = 4194304 bytes; /declared sends 4194305, one byte past the limit.
    constexpr qint64 kLimit = 4 * 1024 * 1024;
    D7XTest::EndlessAnswer endless;
    D7XTest::LoopbackTlsServer server;
    server.server().Get("/declared", [](const httplib::Request&, httplib::Response& response) {
        response.set_content(std::string(kLimit + 1, 'x'), "application/octet-stream");
    });
    server.server().Get("/endless", [&endless](const httplib::Request&, httplib::Response& response) {
        endless.Provide(response, {}, "application/octet-stream");
    });
    server.server().Get("/gzip", [](const httplib::Request&, httplib::Response& response) {
        D7XTest::GzipAnswer::Provide(response);
    });
    ASSERT_TRUE(server.Start());
    const D7XHttpPolicy::Options saved = D7XHttpPolicy::Current();
    // The policy is initialised, then told to trust only the loopback server's CA, for the
    // download calls that follow.
    D7XHttpPolicy::GlobalInit();
    ASSERT_TRUE(D7XHttpPolicy::Configure(D7XTest::TrustingOptions(server.caFile())));

    D7XTest::TempFolder folder;
    for (const char* path : {"/declared", "/endless", "/gzip"}) {
        SCOPED_TRACE(path);
        const QString target = folder.filePath(QString::fromLatin1(path).mid(1));
        QString error;
        // The limit is passed explicitly, so all three paths are judged against kLimit.
        EXPECT_FALSE(Server::HttpDownloadToFile(server.baseUrl() + path, target, &error, nullptr, kLimit));
        // All three ways of passing the limit end with the same text the capped body gives.
        EXPECT_EQ(error, D7XCappedBody(kLimit).ExceededText());
        EXPECT_FALSE(QFileInfo::exists(target)) << "the refused download leaves no file";
    }
    EXPECT_LT(endless.Sent(), D7XTest::EndlessAnswer::kBoundedBytes);
    // The saved policy is put back for later tests, unchecked.
    D7XHttpPolicy::Configure(saved);
}

} // namespace
