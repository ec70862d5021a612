#include "Platform/CrashEnvelopeStore.h"
#include "Platform/CrashReport.h"
#include "Platform/CrashReportDsn.h"
#include "Source/D7XHttpPolicy.h"
#include "Source/D7XUtilSentry.h"
#include "tests/support/ChildLifetime.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/CrashReportReceiver.h"
#include "tests/support/TempFolder.h"
#include "tests/support/TestPaths.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QProcess>

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <csignal>
#include <thread>

namespace {

using D7XTest::CrashReportReceiver;
using D7XTest::TempFolder;
using Envelope = CrashReportReceiver::Envelope;

std::vector<Envelope> PendingEnvelopes(const QString& database)
{
    return CrashReportReceiver::PendingIn(database);
}

int Start(const QString& database, const QString& dsn = {},
          std::chrono::milliseconds shutdownTimeout = std::chrono::milliseconds(1500))
{
    D7XUtilSentry::Settings settings;
    settings.dsn = dsn;
    settings.release = "Test@1.2.3";
    settings.environment = "TEST";
    settings.handlerPath = "/nowhere/crashpad_handler";
    settings.databasePath = database;
    settings.shutdownTimeout = shutdownTimeout;
    return D7XUtilSentry::Start(settings);
}

void TrustOnly(const QString& caFile)
{
    D7XHttpPolicy::Options options;
    options.extraCaFile = caFile;
    ASSERT_TRUE(D7XHttpPolicy::Configure(options));
}

sentry_value_t SimpleEvent(const char* message)
{
    sentry_value_t event = sentry_value_new_event();
    sentry_event_add_exception(event, sentry_value_new_exception("TestError", message));
    return event;
}

template <typename Condition>
bool WaitUntil(Condition condition, int timeoutMs = 10000)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

TEST(CrashReportValue, JsonKeepsOrderEscapesTextAndSharesChildren)
{
    sentry_value_t object = sentry_value_new_object();
    sentry_value_t inner = sentry_value_new_object();
    sentry_value_set_by_key(object, "b", sentry_value_new_int32(-7));
    sentry_value_set_by_key(object, "a", sentry_value_new_string("quote\" back\\ line\n tab\t bell\x07 한글"));
    sentry_value_set_by_key(object, "inner", inner);
    // A child changed after it was attached shows in its parent: callers build
    // events in either order.
    sentry_value_set_by_key(inner, "late", sentry_value_new_bool(true));
    sentry_value_t list = sentry_value_new_list();
    sentry_value_append(list, sentry_value_new_null());
    sentry_value_append(list, sentry_value_new_double(1.5));
    sentry_value_append(list, sentry_value_new_double(NAN));
    sentry_value_set_by_key(object, "list", list);
    sentry_value_set_by_key(object, "b", sentry_value_new_int32(8)); // replaced in place

    EXPECT_EQ(sentry_value_to_json(object),
              "{\"b\":8,\"a\":\"quote\\\" back\\\\ line\\n tab\\t bell\\u0007 한글\",\"inner\":{\"late\":true},"
              "\"list\":[null,1.5,null]}");
    EXPECT_EQ(sentry_value_as_int32(sentry_value_get_by_key(object, "b")), 8);
    EXPECT_TRUE(sentry_value_is_null(sentry_value_get_by_key(object, "missing")));
    EXPECT_EQ(sentry_value_get_length(list), 3u);
    sentry_value_decref(object);

    sentry_value_t user = sentry_value_new_user("123", nullptr, nullptr, nullptr);
    EXPECT_EQ(sentry_value_to_json(user), "{\"id\":\"123\"}");
    sentry_value_decref(user);
}

TEST(CrashReportDsn, TakesHttpsProjectAddressesOnly)
{
    struct Case
    {
        std::string dsn;
        bool valid;
        std::string envelopeUrl;
    };
    const std::vector<Case> cases = {
        {"https://key@reports.example.localhost/42", true, "https://reports.example.localhost/api/42/envelope/"},
        {"https://key:secret@localhost:8443/sub/path/7", true, "https://localhost:8443/sub/path/api/7/envelope/"},
        {"https://key@localhost:8443/7/", true, "https://localhost:8443/api/7/envelope/"},
        {"http://key@localhost/42", false, ""},        // reports carry player ids: never in the clear
        {"https://localhost/42", false, ""},           // no key
        {"https://key@localhost/", false, ""},         // no project
        {"https://key@local host/42", false, ""},      // not a host name
        {"", false, ""},
    };
    for (const Case& c : cases) {
        const auto dsn = D7XPlatform::CrashReportDsn::Parse(c.dsn);
        EXPECT_EQ(dsn.valid, c.valid) << c.dsn;
        if (c.valid) {
            EXPECT_EQ(dsn.EnvelopeUrl(), c.envelopeUrl) << c.dsn;
            EXPECT_EQ(dsn.AuthHeader("client/1"), "Sentry sentry_version=7, sentry_key=key, sentry_client=client/1");
        }
    }
}

TEST(CrashReportLayer, EmptyDsnKeepsEachEventAsAnEnvelopeOnDisk)
{
    TempFolder folder;
    const QString database = folder.filePath("deep/.sentry-native");
    ASSERT_EQ(Start(database), 0);
    const sentry_uuid_t id = sentry_capture_event(SimpleEvent("first"));
    ASSERT_FALSE(sentry_uuid_is_nil(&id));
    EXPECT_EQ(sentry_close(), 0);

    const auto envelopes = PendingEnvelopes(database);
    ASSERT_EQ(envelopes.size(), 1u);
    const Envelope& envelope = envelopes[0];
    char idText[33];
    sentry_uuid_as_string(&id, idText);
    EXPECT_EQ(envelope.header.value("event_id").toString(), QString(idText));
    EXPECT_FALSE(envelope.header.contains("dsn"));
    EXPECT_EQ(envelope.itemHeader.value("type").toString(), "event");
    EXPECT_EQ(envelope.event.value("event_id").toString(), QString(idText));
    EXPECT_EQ(envelope.event.value("release").toString(), "Test@1.2.3");
    EXPECT_EQ(envelope.event.value("environment").toString(), "TEST");
    EXPECT_EQ(envelope.event.value("level").toString(), "error");
    EXPECT_EQ(envelope.event.value("platform").toString(), "native");
    EXPECT_EQ(envelope.event.value("exception")["values"][0]["value"].toString(), "first");
    EXPECT_FALSE(envelope.event.value("timestamp").toString().isEmpty());

    // Nothing is captured once reporting is closed.
    const sentry_uuid_t late = sentry_capture_event(SimpleEvent("late"));
    EXPECT_TRUE(sentry_uuid_is_nil(&late));
    EXPECT_EQ(PendingEnvelopes(database).size(), 1u);
}

TEST(CrashReportLayer, StartFailsOnlyWhenTheDatabaseFolderCannotBeMade)
{
    TempFolder folder;
    const QString blocker = folder.writeFile("file", "not a folder");
    EXPECT_NE(Start(blocker + "/.sentry-native"), 0);
    EXPECT_FALSE(D7XPlatform::CrashReportRunning());

    // A DSN that is unusable or unreachable only keeps the events local.
    for (const QString& dsn : {QString("http://key@localhost/1"), QString("garbage"),
                               QString("https://key@localhost:1/1")}) {
        EXPECT_EQ(Start(folder.filePath("db"), dsn), 0) << dsn.toStdString();
        EXPECT_TRUE(D7XPlatform::CrashReportRunning());
        EXPECT_EQ(sentry_close(), 0);
    }
}

TEST(CrashReportLayer, ScopeIsAttachedAndTheEventsOwnValuesWin)
{
    TempFolder folder;
    ASSERT_EQ(Start(folder.path()), 0);
    sentry_set_user(sentry_value_new_user("77", nullptr, nullptr, nullptr));
    sentry_set_tag("idp_type", "GOOGLE");
    sentry_set_tag("shared", "from scope");
    sentry_value_t account = sentry_value_new_object();
    sentry_value_set_by_key(account, "PID", sentry_value_new_string("77"));
    sentry_set_context("account", account);

    sentry_value_t event = SimpleEvent("scoped");
    sentry_value_t tags = sentry_value_new_object();
    sentry_value_set_by_key(tags, "shared", sentry_value_new_string("from event"));
    sentry_value_set_by_key(event, "tags", tags);
    sentry_capture_event(event);

    sentry_remove_user();
    sentry_remove_tag("idp_type");
    sentry_remove_context("account");
    sentry_capture_event(SimpleEvent("after sign-out"));
    sentry_close();

    const auto envelopes = PendingEnvelopes(folder.path());
    ASSERT_EQ(envelopes.size(), 2u);
    const Envelope* scoped = nullptr;
    const Envelope* plain = nullptr;
    for (const Envelope& e : envelopes)
        (e.event["exception"]["values"][0]["value"].toString() == "scoped" ? scoped : plain) = &e;
    ASSERT_TRUE(scoped && plain);
    EXPECT_EQ(scoped->event["user"]["id"].toString(), "77");
    EXPECT_EQ(scoped->event["tags"]["idp_type"].toString(), "GOOGLE");
    EXPECT_EQ(scoped->event["tags"]["shared"].toString(), "from event");
    EXPECT_EQ(scoped->event["contexts"]["account"]["PID"].toString(), "77");
    EXPECT_FALSE(scoped->event["contexts"]["os"]["name"].toString().isEmpty());
    EXPECT_FALSE(plain->event.contains("user"));
    EXPECT_FALSE(plain->event["tags"].toObject().contains("idp_type"));
    EXPECT_FALSE(plain->event["contexts"].toObject().contains("account"));
}

TEST(CrashReportLayer, DatabaseHoldsABoundedNumberOfEnvelopes)
{
    TempFolder folder;
    ASSERT_EQ(Start(folder.path()), 0);
    const auto before = D7XPlatform::CrashReportCountersNow();
    const std::size_t extra = 5;
    for (std::size_t i = 0; i < D7XPlatform::CrashEnvelopeStore::kMaxPendingEnvelopes + extra; ++i)
        sentry_capture_event(SimpleEvent("flood"));
    sentry_close();
    EXPECT_EQ(PendingEnvelopes(folder.path()).size(), D7XPlatform::CrashEnvelopeStore::kMaxPendingEnvelopes);
    EXPECT_EQ(D7XPlatform::CrashReportCountersNow().droppedEvents - before.droppedEvents, extra);
}

TEST(CrashReportSender, PostsToTheEnvelopeEndpointAndRemovesWhatWasTaken)
{
    CrashReportReceiver receiver;
    ASSERT_TRUE(receiver.Start());
    TrustOnly(receiver.CaFile());
    TempFolder folder;
    ASSERT_EQ(Start(folder.path(), receiver.Dsn()), 0);
    sentry_capture_event(SimpleEvent("over the wire"));
    ASSERT_TRUE(receiver.WaitForEnvelopes(1, 10000));
    EXPECT_TRUE(WaitUntil([&] { return PendingEnvelopes(folder.path()).empty(); }));
    sentry_close();

    const Envelope envelope = receiver.Envelopes().at(0);
    EXPECT_EQ(envelope.event["exception"]["values"][0]["value"].toString(), "over the wire");
    EXPECT_EQ(envelope.header.value("dsn").toString(), receiver.Dsn());
    EXPECT_TRUE(envelope.auth.contains("sentry_key=" + QString(CrashReportReceiver::kPublicKey))) << envelope.auth.toStdString();
}

TEST(CrashReportSender, FailedEnvelopesWaitForTheNextStartAndRefusedOnesAreDropped)
{
    CrashReportReceiver receiver;
    ASSERT_TRUE(receiver.Start());
    TrustOnly(receiver.CaFile());
    TempFolder folder;

    receiver.SetMode(CrashReportReceiver::Mode::Unavailable);
    ASSERT_EQ(Start(folder.path(), receiver.Dsn()), 0);
    sentry_capture_event(SimpleEvent("kept"));
    ASSERT_TRUE(receiver.WaitForRequests(1, 10000));
    // After a failure the sender leaves the service alone: the next event stays
    // on disk without a request of its own.
    sentry_capture_event(SimpleEvent("also kept"));
    sentry_close();
    EXPECT_EQ(receiver.RequestCount(), 1);
    EXPECT_EQ(PendingEnvelopes(folder.path()).size(), 2u);

    receiver.SetMode(CrashReportReceiver::Mode::Accept);
    ASSERT_EQ(Start(folder.path(), receiver.Dsn()), 0);
    EXPECT_TRUE(receiver.WaitForEnvelopes(2, 10000));
    EXPECT_TRUE(WaitUntil([&] { return PendingEnvelopes(folder.path()).empty(); }));
    sentry_close();

    receiver.SetMode(CrashReportReceiver::Mode::Refuse);
    const auto before = D7XPlatform::CrashReportCountersNow();
    ASSERT_EQ(Start(folder.path(), receiver.Dsn()), 0);
    sentry_capture_event(SimpleEvent("refused"));
    EXPECT_TRUE(WaitUntil([&] { return D7XPlatform::CrashReportCountersNow().rejected > before.rejected; }));
    sentry_close();
    EXPECT_TRUE(PendingEnvelopes(folder.path()).empty());
}

TEST(CrashReportSender, AServiceWithAnUntrustedCertificateGetsNothing)
{
    CrashReportReceiver receiver;
    ASSERT_TRUE(receiver.Start());
    TrustOnly(QString()); // the system store only: the test CA is unknown
    TempFolder folder;
    const auto before = D7XPlatform::CrashReportCountersNow();
    ASSERT_EQ(Start(folder.path(), receiver.Dsn()), 0);
    sentry_capture_event(SimpleEvent("secret"));
    EXPECT_TRUE(WaitUntil([&] { return D7XPlatform::CrashReportCountersNow().failedSends > before.failedSends; }));
    sentry_close();
    EXPECT_EQ(receiver.RequestCount(), 0);
    EXPECT_EQ(PendingEnvelopes(folder.path()).size(), 1u);
}

TEST(CrashReportSender, CloseGivesUpOnAServiceThatNeverAnswers)
{
    CrashReportReceiver receiver;
    ASSERT_TRUE(receiver.Start());
    TrustOnly(receiver.CaFile());
    receiver.SetMode(CrashReportReceiver::Mode::NeverAnswer);
    TempFolder folder;
    ASSERT_EQ(Start(folder.path(), receiver.Dsn(), std::chrono::milliseconds(300)), 0);
    sentry_capture_event(SimpleEvent("stuck"));
    ASSERT_TRUE(receiver.WaitForRequests(1, 10000));

    // The service holds the request until the test ends: a close that waited
    // for its answer would never return. Its send is given up and the
    // envelope kept for the next run.
    sentry_close();
    EXPECT_EQ(receiver.RequestCount(), 1);
    EXPECT_EQ(PendingEnvelopes(folder.path()).size(), 1u);
}

// A crash of one run is sent by the next: the record is written by the signal
// handler of a child process that dies of the signal.
TEST(CrashReportCrash, AChildKilledByASignalLeavesACrashThatTheNextStartSends)
{
    struct Case
    {
        const char* mode;
        int signal;
        const char* type;
    };
    const std::vector<Case> cases = {{"segv", SIGSEGV, "SIGSEGV"}, {"abort", SIGABRT, "SIGABRT"}};
    for (const Case& c : cases) {
        CrashReportReceiver receiver;
        ASSERT_TRUE(receiver.Start());
        TempFolder folder;
        const QString database = folder.filePath("db");
        const QString child = D7XTest::TestProgramDir() + "/CrashReportChild";

        D7XTest::ChildOptions crashing;
        crashing.arguments = {database, c.mode, "player-31"};
        crashing.extraEnvironment.insert("D7X_CRASH_REPORT_DSN", ""); // offline when it crashes
        const auto crashed = D7XTest::RunChild(child, crashing);
        ASSERT_TRUE(crashed.started) << c.mode;
        EXPECT_TRUE(crashed.crashed) << c.mode << " exit " << crashed.exitCode;
        EXPECT_EQ(QDir(database + "/crash").entryList({"*.crash"}, QDir::Files).size(), 1) << c.mode;

        D7XTest::ChildOptions sending;
        sending.arguments = {database, "send"};
        sending.extraEnvironment.insert("D7X_CRASH_REPORT_DSN", receiver.Dsn());
        sending.extraEnvironment.insert("D7X_EXTRA_CA_FILE", receiver.CaFile());
        const auto sent = D7XTest::RunChild(child, sending);
        EXPECT_EQ(sent.exitCode, 0) << sent.standardError.toStdString();

        ASSERT_EQ(receiver.Envelopes().size(), 1u) << c.mode << sent.standardError.toStdString();
        const QJsonObject event = receiver.Envelopes()[0].event;
        EXPECT_EQ(event["level"].toString(), "fatal");
        const QJsonObject exception = event["exception"]["values"][0].toObject();
        EXPECT_EQ(exception["type"].toString(), c.type);
        EXPECT_EQ(exception["mechanism"]["type"].toString(), "signalhandler");
        EXPECT_FALSE(exception["mechanism"]["handled"].toBool(true));
        EXPECT_EQ(exception["mechanism"]["meta"]["signal"]["number"].toInt(), c.signal);
        const QJsonArray frames = exception["stacktrace"]["frames"].toArray();
        EXPECT_GE(frames.size(), 2) << c.mode;
        // The module list lets the service place the raw addresses: the child's
        // own code is among the frames, inside the child's image.
        QJsonObject childImage;
        for (const QJsonValue& image : event["debug_meta"]["images"].toArray()) {
            if (image["code_file"].toString().endsWith("/CrashReportChild"))
                childImage = image.toObject();
        }
        ASSERT_FALSE(childImage.isEmpty()) << c.mode;
        EXPECT_EQ(childImage["type"].toString(), "elf");
        EXPECT_EQ(childImage["code_id"].toString().size(), 40) << c.mode; // the linker's SHA-1 build id
        EXPECT_EQ(childImage["debug_id"].toString().size(), 36) << c.mode;
        const qulonglong imageStart = childImage["image_addr"].toString().toULongLong(nullptr, 16);
        ASSERT_NE(imageStart, 0u) << childImage["image_addr"].toString().toStdString();
        const qulonglong imageEnd = imageStart + static_cast<qulonglong>(childImage["image_size"].toDouble());
        bool frameInChild = false;
        for (const QJsonValue& frame : frames) {
            const qulonglong address = frame["instruction_addr"].toString().toULongLong(nullptr, 16);
            EXPECT_NE(address, 0u);
            frameInChild = frameInChild || (address >= imageStart && address < imageEnd);
        }
        EXPECT_TRUE(frameInChild) << c.mode;
        // The scope of the run that crashed.
        EXPECT_EQ(event["user"]["id"].toString(), "player-31");
        EXPECT_EQ(event["tags"]["idp_type"].toString(), "GOOGLE");
        EXPECT_EQ(event["release"].toString().left(15), "DrevixLauncher@");
        EXPECT_TRUE(QDir(database + "/crash").entryList({"*.crash"}, QDir::Files).isEmpty());
        EXPECT_TRUE(PendingEnvelopes(database).empty());
    }
}

TEST(CrashReportCrash, TheRecordOfARunningProcessIsLeftAlone)
{
    TempFolder folder;
    const QString database = folder.filePath("db");
    QProcess holder;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("D7X_CRASH_REPORT_DSN", "");
    holder.setProcessEnvironment(environment);
    D7XTest::EndWithTestProgram(holder);
    holder.start(D7XTest::TestProgramDir() + "/CrashReportChild", {database, "hold"});
    ASSERT_TRUE(holder.waitForReadyRead(10000));

    ASSERT_EQ(Start(database), 0);
    EXPECT_EQ(sentry_close(), 0);
    EXPECT_TRUE(PendingEnvelopes(database).empty());
    EXPECT_EQ(QDir(database + "/crash").entryList({"*.crash"}, QDir::Files).size(), 1);

    holder.closeWriteChannel();
    ASSERT_TRUE(holder.waitForFinished(10000));
    EXPECT_EQ(holder.exitCode(), 0);
    EXPECT_TRUE(QDir(database + "/crash").entryList({"*.crash"}, QDir::Files).isEmpty());
}

} // namespace
