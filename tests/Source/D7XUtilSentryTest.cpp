/*
 * Checks the crash-reporting wrapper over sentry-native: curl error naming, the event a failed
 * download produces, masking of a token in its URL, rate limiting of repeated reports, the player
 * attached after sign-in, the bounded wait of ReleaseSentry, and the start-up of each installed
 * program. Most tests start reporting into a fresh temporary database, capture an event, call
 * sentry_close, and read the envelopes left pending in that database. Tests that need a real send
 * run a local CrashReportReceiver, trust its CA through D7XHttpPolicy::Configure before starting,
 * and use its DSN. The start-up tests copy program binaries into a temporary launcher folder and
 * run them as child processes.
 */
#include "Source/D7XUtilSentry.h"

#include "Platform/CrashEnvelopeStore.h"
#include "Platform/CrashReport.h"
#include "Source/Constants/ProgramConstants.h"
#include "Source/D7XFileLog.h"
#include "Source/D7XHttpPolicy.h"
#include "Source/D7XReportRateLimiter.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/IsolatedUserData.h"
#include "tests/support/CrashReportReceiver.h"
#include "tests/support/TempFolder.h"
#include "tests/support/TestPaths.h"

#include <QDir>
#include <QFileInfo>
#include <QFile>
#include <QJsonArray>

#include <curl/curl.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <thread>

namespace {

using D7XTest::CrashReportReceiver;
using D7XTest::TempFolder;
using Envelope = CrashReportReceiver::Envelope;

std::vector<Envelope> PendingEnvelopes(const QString& database)
{
    return CrashReportReceiver::PendingIn(database);
}

// The launcher's settings with the database in a test folder.
int StartLauncherReporting(const QString& database, const QString& dsn = {},
                           std::chrono::milliseconds shutdownTimeout = std::chrono::milliseconds(1500))
{
    // Starts from the launcher's own settings for the "REAL" environment and overrides only the
    // DSN, database and shutdown timeout. Tests that pass no DSN read their events back from the
    // database's pending envelopes.
    D7XUtilSentry::Settings settings = D7XUtilSentry::LauncherSettings("REAL");
    settings.dsn = dsn;
    settings.databasePath = database;
    settings.shutdownTimeout = shutdownTimeout;
    return D7XUtilSentry::Start(settings);
}

// Each call yields a new URL by counting up a static serial. The rate limiter keys on the error
// and the address, so one test's report is never suppressed because another test used the same
// address.
QString UniqueUrl(const char* name)
{
    static int serial = 0;
    return QStringLiteral("https://cdn.drevix.localhost/%1/%2").arg(QString::fromLatin1(name)).arg(++serial);
}

// Only a few curl codes have their own names. Any other code, including 0 and negative ones, comes
// out as CURLE_OTHER with the number in brackets.
TEST(D7XUtilSentry, CurlErrorNames)
{
    const std::vector<std::pair<int, QString>> cases = {
        {6, "CURLE_COULDNT_RESOLVE_HOST"}, {7, "CURLE_COULDNT_CONNECT"},   {18, "CURLE_PARTIAL_FILE"},
        {23, "CURLE_WRITE_ERROR"},         {28, "CURLE_OPERATION_TIMEDOUT"}, {56, "CURLE_RECV_ERROR"},
        {35, "CURLE_OTHER(35)"},           {22, "CURLE_OTHER(22)"},        {0, "CURLE_OTHER(0)"},
        {-1, "CURLE_OTHER(-1)"},
    };
    for (const auto& [code, name] : cases)
        EXPECT_EQ(D7XUtilSentry::CurlErrorName(code), name) << code;
}

// The exception value and the curl_error tag are both the name, ": " and curl's own message for
// the code. The download context keeps the name, message, HTTP status, URL and target path as
// separate fields. The status is stored as a JSON number, and as 0 when there was no response.
TEST(D7XUtilSentry, DownloadErrorEventCarriesTheCurlErrorAndTheTransfer)
{
    struct Case
    {
        int code;
        unsigned status;
        QString name;
    };
    const std::vector<Case> cases = {
        {35, 0, "CURLE_OTHER(35)"},
        {22, 404, "CURLE_OTHER(22)"},
        {28, 0, "CURLE_OPERATION_TIMEDOUT"},
        {56, 503, "CURLE_RECV_ERROR"},
    };
    for (const Case& c : cases) {
        // A fresh folder and a fresh start for each case, so each database holds exactly the one
        // envelope that case captured.
        TempFolder folder;
        ASSERT_EQ(StartLauncherReporting(folder.path()), 0);
        const QString url = UniqueUrl("event");
        // Non-ASCII characters in the path must reach full_path unchanged.
        const QString target = QStringLiteral("/games/그 게임/data.pak");
        D7XUtilSentry::CaptureDownloadError(c.code, c.status, url, target);
        // The reporter is closed before the database is read, so the captured envelope is there to
        // find.
        sentry_close();

        const auto envelopes = PendingEnvelopes(folder.path());
        ASSERT_EQ(envelopes.size(), 1u) << c.code;
        const QJsonObject event = envelopes[0].event;
        const QString curlText = QString::fromUtf8(curl_easy_strerror(static_cast<CURLcode>(c.code)));
        const QString text = c.name + ": " + curlText;
        EXPECT_EQ(event["level"].toString(), "error");
        EXPECT_EQ(event["release"].toString(), "DrevixLauncher@0.1.0.29");
        EXPECT_EQ(event["environment"].toString(), "REAL");
        const QJsonObject exception = event["exception"]["values"][0].toObject();
        EXPECT_EQ(exception["type"].toString(), "DownloadError");
        EXPECT_EQ(exception["value"].toString(), text);
        EXPECT_FALSE(exception["stacktrace"]["frames"].toArray().isEmpty());
        EXPECT_EQ(event["tags"]["error_category"].toString(), "download");
        EXPECT_EQ(event["tags"]["curl_error"].toString(), text);
        const QJsonObject download = event["contexts"]["download"].toObject();
        EXPECT_EQ(download["curl_error_name"].toString(), c.name);
        EXPECT_EQ(download["curl_error_message"].toString(), curlText);
        EXPECT_TRUE(download["http_status"].isDouble());
        EXPECT_EQ(download["http_status"].toInt(), static_cast<int>(c.status));
        EXPECT_EQ(download["url"].toString(), url);
        EXPECT_EQ(download["full_path"].toString(), target);
    }
}

// Only the access_token value is replaced by "***". Other query parameters, here n=1, are kept as
// they were.
TEST(D7XUtilSentry, DownloadErrorEventMasksATokenInTheAddress)
{
    TempFolder folder;
    ASSERT_EQ(StartLauncherReporting(folder.path()), 0);
    const QString url = UniqueUrl("masked") + QStringLiteral("?n=1&access_token=SECRET1");
    D7XUtilSentry::CaptureDownloadError(22, 403, url, "/tmp/a");
    sentry_close();
    const auto envelopes = PendingEnvelopes(folder.path());
    ASSERT_EQ(envelopes.size(), 1u);
    const QString stored = envelopes[0].event["contexts"]["download"]["url"].toString();
    EXPECT_TRUE(stored.endsWith(QStringLiteral("?n=1&access_token=***"))) << stored.toStdString();
}

// The window is 60000 ms, with at most three reports in it. "a" at 1000 repeats its key within the
// window. "d" at 4000 finds a, b and c already in it. At 60000 the "a" from 0 is exactly one
// window old and no longer counts, so "a" is admitted with b and c as the three. By 62500 "b" from
// 2000 has left as well, so only c and a are in the window and "e" fits.
TEST(D7XReportRateLimiter, OnePerKeyAWindowAndABoundInAll)
{
    D7XReportRateLimiter limiter(60000, 3);
    struct Step
    {
        const char* key;
        std::int64_t atMs;
        bool admitted;
    };
    const std::vector<Step> steps = {
        {"a", 0, true},       {"a", 1000, false},   // the same error and address again
        {"b", 2000, true},    {"c", 3000, true},
        {"d", 4000, false},   // three reports in the window already
        {"a", 60000, true},   // a minute after the first "a"
        {"a", 60500, false},
        {"e", 62500, true},   // "b" has left the window
    };
    for (const Step& step : steps)
        EXPECT_EQ(limiter.Admit(step.key, step.atMs), step.admitted) << step.key << " at " << step.atMs;
    // Each refused step is counted: "a" at 1000, "d" at 4000 and "a" at 60500.
    EXPECT_EQ(limiter.Suppressed(), 3u);
}

TEST(D7XUtilSentry, ARepeatedDownloadErrorIsReportedOnce)
{
    TempFolder folder;
    ASSERT_EQ(StartLauncherReporting(folder.path()), 0);
    // Only the difference in the suppressed count is checked, so counts left by earlier captures
    // do not matter.
    const auto suppressedBefore = D7XUtilSentry::SuppressedDownloadErrors();
    const QString url = UniqueUrl("repeat");
    for (int attempt = 0; attempt < 5; ++attempt)
        D7XUtilSentry::CaptureDownloadError(CURLE_COULDNT_CONNECT, 0, url, "/tmp/file");
    // Of the five identical captures the first is sent and four are suppressed. A different curl
    // code on the same URL is a different key, so it is reported: two envelopes in all, four
    // suppressed.
    D7XUtilSentry::CaptureDownloadError(CURLE_RECV_ERROR, 0, url, "/tmp/file"); // another error
    sentry_close();
    EXPECT_EQ(PendingEnvelopes(folder.path()).size(), 2u);
    EXPECT_EQ(D7XUtilSentry::SuppressedDownloadErrors() - suppressedBefore, 4u);
}

// After SetCrashReportUser, the player id becomes the event's only user field and the provider
// type becomes the idp_type tag. All three values, including the provider's own user id, go into
// the account context only.
TEST(D7XUtilSentry, AnEnvelopeAfterSignInCarriesThePlayer)
{
    CrashReportReceiver receiver;
    ASSERT_TRUE(receiver.Start());
    D7XHttpPolicy::Options trust;
    trust.extraCaFile = receiver.CaFile();
    // The receiver's certificate is made trusted before reporting starts, so the send to its DSN
    // can succeed.
    ASSERT_TRUE(D7XHttpPolicy::Configure(trust));
    TempFolder folder;
    ASSERT_EQ(StartLauncherReporting(folder.path(), receiver.Dsn()), 0);

    D7XUtilSentry::SetCrashReportUser("123456789012345678", "GOOGLE", "google-user-9");
    D7XUtilSentry::CaptureDownloadError(22, 404, UniqueUrl("signed-in"), "/tmp/a");
    ASSERT_TRUE(receiver.WaitForEnvelopes(1, 10000));
    // ReleaseSentry ends reporting here in place of sentry_close, once the receiver already holds
    // the envelope.
    D7XUtilSentry::ReleaseSentry();

    const QJsonObject event = receiver.Envelopes()[0].event;
    EXPECT_EQ(event["user"].toObject(), QJsonObject({{"id", "123456789012345678"}}));
    EXPECT_EQ(event["tags"]["idp_type"].toString(), "GOOGLE");
    EXPECT_EQ(event["tags"]["error_category"].toString(), "download");
    EXPECT_EQ(event["contexts"]["account"].toObject(),
              QJsonObject({{"PID", "123456789012345678"}, {"IDP_Type", "GOOGLE"}, {"IDP_USER_ID", "google-user-9"}}));
    EXPECT_EQ(event["contexts"]["download"]["http_status"].toInt(), 404);
}

// Points the file log at log.txt in the fixture's temporary folder, so ReleaseSentry's lines can
// be read back with Log(). TearDown restores the previous log path.
class ReleaseSentryTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_previousLog = D7XFileLog::GetInstance()->LogFilePath();
        D7XFileLog::GetInstance()->SetLogFilePath(m_folder.filePath("log.txt").toStdString());
    }
    void TearDown() override { D7XFileLog::GetInstance()->SetLogFilePath(m_previousLog); }
    QByteArray Log() const { return m_folder.readFile("log.txt"); }

    TempFolder m_folder;
    std::string m_previousLog;
};

// The line ReleaseSentry must log when the close has not finished within its three-second wait.
const QByteArray kReleaseWarning = "[Shutdown] (경고) sentry_close()가 3초 안에 끝나지 않아 그냥 종료 진행";

// The receiver never answers and the reporter is allowed ten seconds to close, so ReleaseSentry's
// own three-second limit is what ends the wait. 2950 ms leaves a little slack below three seconds
// for timer rounding.
TEST_F(ReleaseSentryTest, GivesUpAfterThreeSecondsOnAServiceThatNeverAnswers)
{
    CrashReportReceiver receiver;
    ASSERT_TRUE(receiver.Start());
    receiver.SetMode(CrashReportReceiver::Mode::NeverAnswer);
    D7XHttpPolicy::Options trust;
    trust.extraCaFile = receiver.CaFile();
    ASSERT_TRUE(D7XHttpPolicy::Configure(trust));
    // A layer allowed to spend longer than the wait on its close.
    ASSERT_EQ(StartLauncherReporting(m_folder.filePath("db"), receiver.Dsn(), std::chrono::seconds(10)), 0);
    D7XUtilSentry::CaptureDownloadError(7, 0, UniqueUrl("hang"), "/tmp/a");
    // Waits until the send is actually in flight, so the close has a held request to wait on.
    ASSERT_TRUE(receiver.WaitForRequests(1, 10000));

    const auto start = std::chrono::steady_clock::now();
    D7XUtilSentry::ReleaseSentry();
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_GE(took, std::chrono::milliseconds(2950));
    // Given up, not waited out: the close is still held by the service.
    EXPECT_TRUE(D7XPlatform::CrashReportClosing());
    EXPECT_TRUE(Log().contains(kReleaseWarning)) << Log().toStdString();
    EXPECT_TRUE(Log().contains("D7XUtilSentry::ReleaseSentry"));

    // The abandoned close ends once the service lets go.
    receiver.ReleaseHeldRequests();
    // After the receiver lets go, CrashReportClosing is polled every 20 ms for up to 15 seconds
    // until the abandoned close has ended.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    while (D7XPlatform::CrashReportClosing() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(D7XPlatform::CrashReportClosing());
}

// With no DSN there is no service for the close to wait on, so ReleaseSentry returns with
// reporting neither running nor closing, and without the warning line.
TEST_F(ReleaseSentryTest, ReturnsAsSoonAsTheCloseHasFinished)
{
    ASSERT_EQ(StartLauncherReporting(m_folder.filePath("db")), 0);
    D7XUtilSentry::ReleaseSentry();
    // Closed when it returned, and the 3 s wait was not used up: no warning.
    EXPECT_FALSE(D7XPlatform::CrashReportRunning());
    EXPECT_FALSE(D7XPlatform::CrashReportClosing());
    EXPECT_FALSE(Log().contains(kReleaseWarning));
}

// Each program is copied where it would be installed, inside a fresh launcher
// folder, and keeps its crash database in that folder's AppData.
struct ProgramCase
{
    QString program;
    QString installFolder; // relative to the launcher folder
    QStringList arguments;  // "%ROOT%" stands for the launcher folder
    QString database;       // relative to the launcher folder
    // Path of the program's event log, relative to the launcher folder. The start-up results and
    // the markers for ending the program are read from it.
    QString logFile;
    // The updater shows its release notes and waits for the player: it is
    // ended once its window has asked for them.
    bool waitsForPlayer = false;
};

// The launcher sits at the root; the updater and uninstaller sit in their own subfolders. Each
// case has its start arguments and its own database under AppData.
std::vector<ProgramCase> ProgramCases()
{
    return {
        {"D7XLauncher", "", {}, "AppData/.sentry-native", "DrevixLauncherEventLog.txt"},
        {"D7XUpdaterLauncherWin", "Updater", {"%ROOT%", "real"}, "AppData/Updater/.sentry-native",
         "Updater/DrevixUpdaterEventLog.txt", true},
        {"D7XGameUninstallWin", "Uninstall", {"{1000}"}, "AppData/Uninstall/.sentry-native",
         "Uninstall/DrevixGameUninstallEventLog.txt"},
    };
}

// Copies the program into its install folder once per root and makes the copy executable by its
// owner. It then runs the copy offscreen, with the crash report DSN variable set empty and with
// fresh user data and runtime folders.
D7XTest::ChildResult RunInstalled(const TempFolder& root, const ProgramCase& c)
{
    const QString folder = c.installFolder.isEmpty() ? root.path() : root.makeFolder(c.installFolder);
    const QString copy = folder + "/" + c.program;
    if (!QFile::exists(copy)) {
        QFile::copy(D7XTest::ProgramPath(c.program), copy);
        QFile::setPermissions(copy, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    D7XTest::ChildOptions options;
    for (const QString& argument : c.arguments)
        options.arguments << QString(argument).replace("%ROOT%", root.path());
    options.extraEnvironment.insert("QT_QPA_PLATFORM", "offscreen");
    options.extraEnvironment.insert("D7X_CRASH_REPORT_DSN", "");
    D7XTest::IsolatedUserData userData; // the launcher registers its URL scheme
    // A runtime folder of its own, so no other launcher of the suite counts as
    // already running; the launcher is ended once its event loop runs.
    const QString runtime = root.makeFolder("runtime");
    QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    options.extraEnvironment.insert("XDG_RUNTIME_DIR", runtime);
    // Chromium's sandbox cannot run as root (CI); the engine tests do the same.
    if (::geteuid() == 0)
        options.extraEnvironment.insert("QTWEBENGINE_DISABLE_SANDBOX", "1");
    // A program that keeps running is ended from outside once its event log shows a marker: the
    // launcher's ready line, or the end of the updater's constructor single shot. The uninstaller
    // runs to its own exit. The lambdas capture root and c by reference; both outlive the RunChild
    // call.
    if (c.program == "D7XLauncher")
        options.terminateWhen = [&] { return root.readFile(c.logFile).contains("[Startup] ready"); };
    if (c.waitsForPlayer)
        options.terminateWhen = [&] { return root.readFile(c.logFile).contains("Constructor Single Shot End"); };
    return D7XTest::RunChild(copy, options);
}

// Each program, started in a fresh root, must create the pending folder of its own database. A
// program that exits by itself must leave the crash folder empty. A program ended from outside may
// leave only empty records there.
TEST(CrashReportStartUp, EachProgramStartsReportingIntoItsOwnDatabase)
{
    for (const ProgramCase& c : ProgramCases()) {
        TempFolder root;
        const auto result = RunInstalled(root, c);
        ASSERT_TRUE(result.started) << c.program.toStdString();
        // The updater is ended from outside, so its exit code says nothing; only that it did not
        // time out is checked.
        if (c.waitsForPlayer)
            EXPECT_FALSE(result.timedOut) << c.program.toStdString() << result.standardError.toStdString();
        else
            EXPECT_EQ(result.exitCode, 0) << c.program.toStdString() << result.standardError.toStdString();
        EXPECT_TRUE(QDir(root.filePath(c.database + "/pending")).exists()) << c.program.toStdString();
        // A clean exit leaves no crash record behind; a program ended from
        // outside leaves only its empty, pre-opened one (cleared at its next start).
        const QDir crashFolder(root.filePath(c.database + "/crash"));
        if (c.waitsForPlayer) {
            for (const QFileInfo& record : crashFolder.entryInfoList(QDir::Files))
                EXPECT_EQ(record.size(), 0) << c.program.toStdString();
        } else {
            EXPECT_TRUE(crashFolder.isEmpty()) << c.program.toStdString();
        }
        // The launcher is ended as soon as it is ready, so this event log check is made only for
        // the other two programs.
        if (c.program != "D7XLauncher") {
            // The start's result is the event log's, not the terminal's.
            EXPECT_TRUE(root.readFile(c.logFile).contains("sentry_init rc = 0")) << c.program.toStdString();
            EXPECT_FALSE(result.standardError.contains("sentry_init")) << result.standardError.toStdString();
        }
    }
}

// A file named AppData blocks every database folder. Each program must then exit with
// ExitCodeCrashReportFailed, not crash, and write the failure to its event log.
TEST(CrashReportStartUp, AProgramWhoseDatabaseCannotBeMadeEndsWithAnErrorAndALogLine)
{
    for (const ProgramCase& c : ProgramCases()) {
        TempFolder root;
        // AppData is a file, so no folder can be made inside it.
        root.writeFile("AppData", "in the way");
        const auto result = RunInstalled(root, c);
        ASSERT_TRUE(result.started) << c.program.toStdString();
        EXPECT_FALSE(result.crashed) << c.program.toStdString();
        EXPECT_EQ(result.exitCode, ProgramConstants::ExitCodeCrashReportFailed) << c.program.toStdString();
        const QByteArray log = root.readFile(c.logFile);
        // The first letter is left out of the search, so both "Crash" and "crash" at the start
        // match.
        EXPECT_TRUE(log.contains("rash reporting failed to start")) << c.program.toStdString() << log.toStdString();
    }
}

} // namespace
