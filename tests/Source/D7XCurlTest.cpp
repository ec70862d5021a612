/*
 * Tests D7XCurl against a loopback TLS server. They check that verifying an existing file decides
 * whether to keep it, resume it or start over, and that a resume sends a Range header yet hashes
 * the whole file. They also cover error statuses and over-long answers, which must leave the file
 * intact, pooled objects that get their retries back, and a failed policy set-up that can be
 * retried. Each test gets a fresh temp folder and log; StartServer must come before Setup, because
 * it is what points the HTTP policy at the server's CA. Run drives one transfer to completion, and
 * NewTransfer adds progress bytes to m_reported.
 */
#include "Source/CurlHandlePool.h"
#include "Source/D7XCurl.h"
#include "Source/D7XFileLog.h"
#include "Source/D7XHttpPolicy.h"
#include "tests/Source/EngineTestBuild.h"
#include "tests/support/LoopbackTlsServer.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <xxhash.h>

using D7XL::D7XCurl;
using D7XL::FileHashXxh3;
using D7XL::TransferState;

namespace {

// Hashes with XXH3-64 and formats through FileHashXxh3::ToHex, giving the checksum string that
// Setup and VerifyFile compare with.
QString Hex(const QByteArray& bytes)
{
    return FileHashXxh3::ToHex(XXH3_64bits(bytes.constData(), static_cast<size_t>(bytes.size())));
}

class D7XCurlTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The log goes into the temp folder so tests can read log.txt and look for the messages
        // the code under test writes.
        D7XFileLog::GetInstance()->SetLogFilePath(m_folder.filePath("log.txt").toStdString());
        D7XHttpPolicy::GlobalInit();
    }

    // Serves `content` at /file (Range honoured by the server) and `status`
    // answers with an HTML error page at /status/<code>.
    void StartServer(const QByteArray& content)
    {
        // The handlers read m_content through this when each request arrives, so it must be set
        // before any request.
        m_content = content;
        m_server.server().Get("/file", [this](const httplib::Request&, httplib::Response& response) {
            response.set_content(m_content.toStdString(), "application/octet-stream");
        });
        // The file with bytes after its end, as a padded or broken answer has.
        m_server.server().Get("/padded", [this](const httplib::Request&, httplib::Response& response) {
            // For the 4000-byte file of the padded test this answers 9000 bytes, 5000 past the
            // declared size.
            response.set_content(m_content.toStdString() + std::string(5000, 'p'), "application/octet-stream");
        });
        m_server.server().Get(R"(/status/(\d+))", [](const httplib::Request& request, httplib::Response& response) {
            // matches[1] is the captured digits, so /status/503 answers with status 503.
            response.status = std::stoi(request.matches[1]);
            // Longer than any resumed part, so the server honours the range.
            response.set_content(std::string(20000, 'e'), "text/html");
        });
        ASSERT_TRUE(m_server.Start());
        D7XHttpPolicy::Options options;
        // Makes the policy trust the loopback server's certificate; without it every TLS handshake
        // to the server would fail.
        options.extraCaFile = m_server.caFile();
        ASSERT_TRUE(D7XHttpPolicy::Configure(options));
    }

    // Drives one transfer to its end in a multi handle of its own.
    D7XCurl::Result Run(D7XCurl& transfer)
    {
        // Uses a private multi handle so the transfer's result comes only from this loop. Once
        // CURLMSG_DONE arrives, the handle is removed before cleanup.
        CURLM* multi = curl_multi_init();
        EXPECT_TRUE(transfer.StartMulti(multi));
        D7XCurl::Result result;
        for (bool finished = false; !finished;) {
            int running = 0;
            curl_multi_perform(multi, &running);
            int queued = 0;
            while (CURLMsg* message = curl_multi_info_read(multi, &queued)) {
                if (message->msg == CURLMSG_DONE) {
                    // SetResultFrom turns curl's final code into the Result the tests check, such
                    // as the state and whether to reduce connections.
                    result = transfer.SetResultFrom(message->data.result);
                    curl_multi_remove_handle(multi, message->easy_handle);
                    finished = true;
                }
            }
            if (!finished)
                curl_multi_poll(multi, nullptr, 0, 200, nullptr);
        }
        curl_multi_cleanup(multi);
        return result;
    }

    std::shared_ptr<D7XCurl> NewTransfer()
    {
        // The first callable always returns false. The second adds reported bytes only while done
        // is false, so m_reported sums the bytes this transfer received.
        return D7XCurl::Create([] { return false; },
                               [this](CURL*, bool done, std::int64_t bytes) {
                                   if (!done)
                                       m_reported += bytes;
                               });
    }

    D7XTest::TempFolder m_folder;
    D7XTest::LoopbackTlsServer m_server;
    QByteArray m_content;
    std::int64_t m_reported = 0;
};

} // namespace

TEST_F(D7XCurlTest, VerifyFileKeepsResumesOrStartsOver)
{
    const QByteArray whole = D7XTest::PatternBytes(1, 1000);
    const QString checksum = Hex(whole);
    struct Case
    {
        const char* name;
        QByteArray present; // empty name = no file
        bool exists;
        bool disableResume;
        bool alreadyDone;
        bool append;
        qint64 resumeFrom;
        const char* log;
    };
    QByteArray wrong = whole;
    // Flips one byte, so the size stays 1000 but the hash differs.
    wrong[500] = static_cast<char>(wrong[500] ^ 0x55);
    // Expected outcomes: absent gets neither flag, a whole file is done at 1000, a wrong hash or
    // wrong size starts over, and a 600-byte prefix appends from 600 unless resume is disabled.
    const Case cases[] = {
        {"absent", {}, false, false, false, false, 0, nullptr},
        {"whole", whole, true, false, true, false, 1000, "Already downloaded: "},
        // Right size, wrong bytes: only the checksum tells, and it starts over.
        {"right size wrong bytes", wrong, true, false, false, false, 0, "Wrong hash! New download."},
        {"larger", whole + "extra", true, false, false, false, 0, "Wrong file size! New download."},
        {"partial", whole.left(600), true, false, false, true, 600, "Continue download from 600 bytes. (Total: 1000 bytes)"},
        {"partial without resume", whole.left(600), true, true, false, false, 0, "Disabled continue download! New download."},
    };
    for (const Case& c : cases) {
        const QString path = m_folder.filePath(QStringLiteral("verify-%1.bin").arg(QString::fromLatin1(c.name)));
        // Only cases with exists set get a file; "absent" leaves the path empty.
        if (c.exists)
            m_folder.writeFile(QFileInfo(path).fileName(), c.present);
        // Each case gets a fresh hash state; when resuming, VerifyFile must already have fed the
        // kept bytes into it.
        FileHashXxh3::State* state = FileHashXxh3::NewState();
        const D7XCurl::VerifyResult result = D7XCurl::VerifyFile(path, 1000, checksum, state, c.disableResume);
        EXPECT_EQ(result.alreadyDone, c.alreadyDone) << c.name;
        EXPECT_EQ(result.resumeFrom, c.resumeFrom) << c.name;
        EXPECT_EQ(result.openMode.testFlag(QIODevice::Append), c.append) << c.name;
        // Truncate is expected exactly when a file exists but is neither kept whole nor appended
        // to, as in the wrong-hash, larger and no-resume cases.
        EXPECT_EQ(result.openMode.testFlag(QIODevice::Truncate), !c.append && !c.alreadyDone && c.exists) << c.name;
        if (c.append) { // the state already holds the kept bytes
            EXPECT_EQ(FileHashXxh3::Digest(state), XXH3_64bits(whole.constData(), 600)) << c.name;
        }
        FileHashXxh3::FreeState(state);
        if (c.log) {
            // log.txt grows across cases, so each check only asks that its own message appears
            // somewhere.
            EXPECT_TRUE(QString::fromUtf8(m_folder.readFile("log.txt")).contains(QString::fromUtf8(c.log))) << c.name;
        }
    }
}

TEST_F(D7XCurlTest, ResumesFromThePartialFileAndHashesTheWhole)
{
    const QByteArray whole = D7XTest::PatternBytes(2, 100000);
    StartServer(whole);
    // Leaves 60000 of the 100000 bytes on disk, so Setup should resume from there.
    const QString path = m_folder.writeFile(QStringLiteral("game/part.bin"), whole.left(60000));

    auto transfer = NewTransfer();
    ASSERT_TRUE(transfer->Setup(m_server.baseUrl() + "/file", path, whole.size(), Hex(whole), false));
    EXPECT_EQ(transfer->ResumeOffset(), 60000);
    const D7XCurl::Result result = Run(*transfer);
    EXPECT_EQ(result.state, TransferState::Done);
    EXPECT_TRUE(transfer->IsChecksumMatched());
    EXPECT_EQ(m_folder.readFile(QStringLiteral("game/part.bin")), whole);
    // 100000 total minus 60000 already present gives 40000 new bytes.
    EXPECT_EQ(m_reported, 40000); // progress counts the bytes this transfer added
    // The server records a request after it has answered it.
    for (int waited = 0; waited < 2000 && m_server.requests().empty(); waited += 10)
        QThread::msleep(10);
    ASSERT_EQ(m_server.requests().size(), 1u);
    // The resume asked only for the bytes after the 60000 on disk.
    EXPECT_EQ(m_server.requests()[0].headers.find("Range")->second, "bytes=60000-");

    // Whole now: nothing to fetch.
    EXPECT_FALSE(transfer->Setup(m_server.baseUrl() + "/file", path, whole.size(), Hex(whole), false));
    EXPECT_TRUE(transfer->FoundWhole());
}

TEST_F(D7XCurlTest, ErrorAnswersFailWithoutTouchingTheFile)
{
    const QByteArray whole = D7XTest::PatternBytes(3, 5000);
    StartServer(whole);
    struct Case
    {
        int status;
        bool reduce;
    };
    // Only 503, 429 and 401 are expected to ask for fewer connections; 404 and 500 fail without
    // that.
    for (const Case c : {Case{503, true}, Case{429, true}, Case{401, true}, Case{404, false}, Case{500, false}}) {
        const QString name = QStringLiteral("s%1.bin").arg(c.status);
        // A 1000-byte prefix makes each request a resume, so the test shows the error body is not
        // appended to kept bytes.
        const QString path = m_folder.writeFile(name, whole.left(1000));
        auto transfer = NewTransfer();
        ASSERT_TRUE(transfer->Setup(m_server.baseUrl() + QStringLiteral("/status/%1").arg(c.status), path,
                                    whole.size(), Hex(whole), false));
        const D7XCurl::Result result = Run(*transfer);
        EXPECT_EQ(result.state, TransferState::Failed) << c.status;
        EXPECT_EQ(result.reduceConnections, c.reduce) << c.status;
        EXPECT_EQ(transfer->HttpStatus(), c.status);
        // The error page never lands in the file: the resumed bytes stay as they were.
        EXPECT_EQ(m_folder.readFile(name), whole.left(1000)) << c.status;
    }
}

TEST_F(D7XCurlTest, PooledObjectGetsFreshRetriesForItsNextFile)
{
    // Empties the pool first so the Size checks below count only this test's object.
    D7XL::CurlHandlePool::Clear();
    auto transfer = D7XL::CurlHandlePool::Acquire([] { return false; }, {});
    const QString path = m_folder.filePath(QStringLiteral("pool.bin"));
    // This transfer is never run; Setup alone gives it its retries.
    ASSERT_TRUE(transfer->Setup(QStringLiteral("https://localhost:1/x"), path, 10, QStringLiteral("0"), false));
    EXPECT_TRUE(transfer->TakeRetry());
    EXPECT_TRUE(transfer->TakeRetry());
    // After Setup there were two retries to take; the third request is refused.
    EXPECT_FALSE(transfer->TakeRetry());
    D7XCurl* raw = transfer.get();
    EXPECT_TRUE(D7XL::CurlHandlePool::Release(transfer));
    EXPECT_EQ(D7XL::CurlHandlePool::Size(), 1u);

    auto again = D7XL::CurlHandlePool::Acquire([] { return false; }, {});
    // Acquire hands back the released object rather than a new one.
    EXPECT_EQ(again.get(), raw);
    ASSERT_TRUE(again->Setup(QStringLiteral("https://localhost:1/y"), m_folder.filePath(QStringLiteral("pool2.bin")), 10,
                             QStringLiteral("0"), false));
    // The second Setup restores the full retry count even though the earlier file used all of its
    // retries.
    EXPECT_EQ(again->RetriesLeft(), D7XCurl::kRetriesPerFile);
    D7XL::CurlHandlePool::Release(again, true);
    D7XL::CurlHandlePool::Clear();
    EXPECT_EQ(D7XL::CurlHandlePool::Size(), 0u);
}

// A handle the HTTP policy could not set up (its extra CA file is gone) is never
// used: the set-up fails with the reason in the log and the partial file stays
// as it was, ready for a later resume.
TEST_F(D7XCurlTest, FailedPolicySetUpFailsTheTransferAndLeavesTheFile)
{
    const QByteArray whole = D7XTest::PatternBytes(4, 3000);
    StartServer(whole);
    // Keeps the working options so they can be restored after the environment is broken.
    const D7XHttpPolicy::Options working = D7XHttpPolicy::Current();
    const QString missingCa = m_folder.filePath(QStringLiteral("gone-ca.pem"));
    // isNull tells an unset variable from an empty one, so the exact earlier state can be restored
    // below.
    const QByteArray before = qgetenv("D7X_EXTRA_CA_FILE");
    qputenv("D7X_EXTRA_CA_FILE", missingCa.toUtf8());
    // Configuring from the environment fails because the named CA file does not exist.
    ASSERT_FALSE(D7XHttpPolicy::ConfigureFromEnvironment());

    const QString path = m_folder.writeFile(QStringLiteral("partial.bin"), whole.left(700));
    auto transfer = NewTransfer();
    const bool setUp = transfer->Setup(m_server.baseUrl() + QStringLiteral("/file"), path, whole.size(), Hex(whole),
                                       false);
    // The environment and policy are restored before the checks, so a failing ASSERT below cannot
    // leave the broken CA setting for later tests.
    if (before.isNull())
        qunsetenv("D7X_EXTRA_CA_FILE");
    else
        qputenv("D7X_EXTRA_CA_FILE", before);
    ASSERT_TRUE(D7XHttpPolicy::Configure(working));

    EXPECT_FALSE(setUp);
    EXPECT_FALSE(transfer->FoundWhole());
    EXPECT_EQ(m_folder.readFile(QStringLiteral("partial.bin")), whole.left(700));
    const QString log = QString::fromUtf8(m_folder.readFile(QStringLiteral("log.txt")));
    EXPECT_TRUE(log.contains(QStringLiteral("Failed to set up the transfer of ") + path)) << log.toStdString();
    EXPECT_TRUE(log.contains(missingCa)) << log.toStdString();

    // With the policy usable again the same object fetches the rest.
    ASSERT_TRUE(transfer->RunSetupStep());
    EXPECT_EQ(Run(*transfer).state, TransferState::Done);
    EXPECT_TRUE(transfer->IsChecksumMatched());
}

// An answer longer than the file is a failed attempt, whether it starts at byte 0
// or continues a partial file: nothing beyond the declared size reaches the disk.
TEST_F(D7XCurlTest, AnswerLongerThanTheFileFailsAndWritesNothingBeyondIt)
{
    const QByteArray whole = D7XTest::PatternBytes(5, 4000);
    StartServer(whole);
    struct Case
    {
        const char* name;
        QByteArray present;
    };
    for (const Case& c : {Case{"from byte 0", {}}, Case{"resumed", whole.left(1500)}}) {
        // The name comes from the prefix size, giving padded-0.bin and padded-1500.bin.
        const QString path = m_folder.filePath(QStringLiteral("padded-%1.bin").arg(c.present.size()));
        if (!c.present.isEmpty())
            m_folder.writeFile(QFileInfo(path).fileName(), c.present);
        auto transfer = NewTransfer();
        ASSERT_TRUE(transfer->Setup(m_server.baseUrl() + QStringLiteral("/padded"), path, whole.size(), Hex(whole),
                                    false))
            << c.name;
        const D7XCurl::Result result = Run(*transfer);
        EXPECT_EQ(result.state, TransferState::Failed) << c.name;
        EXPECT_TRUE(transfer->AnswerTooLong()) << c.name;
        EXPECT_FALSE(transfer->DiskFull()) << c.name;
        // Neither case may leave more than the declared 4000 bytes.
        EXPECT_LE(QFileInfo(path).size(), whole.size()) << c.name;
        // What stays is the file's own bytes, so a later attempt can resume.
        QFile kept(path);
        ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
        // Whatever remains is a prefix of the real file, so a later attempt can resume from it.
        EXPECT_TRUE(whole.startsWith(kept.readAll())) << c.name;
    }
    const QString log = QString::fromUtf8(m_folder.readFile(QStringLiteral("log.txt")));
    // The log message names the declared size, here 4000.
    EXPECT_TRUE(log.contains(QStringLiteral("longer than the file's 4000 bytes"))) << log.toStdString();
}
