#include "Source/Widget/D7XUrlImageLoaderMgr.h"

#include "Source/D7XHttpPolicy.h"

#include "tests/support/EndlessAnswer.h"
#include "tests/support/FileSizeLimit.h"
#include "tests/support/LoopbackTlsServer.h"
#include "tests/support/TempFolder.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QTest>

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <chrono>
#include <thread>

namespace {

QByteArray PngBytes()
{
    QImage image(8, 8, QImage::Format_ARGB32);
    image.fill(Qt::green);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

int CountRequests(const D7XTest::LoopbackTlsServer& server, const std::string& path)
{
    int count = 0;
    for (const auto& request : server.requests())
        count += request.path == path ? 1 : 0;
    return count;
}

// What RequestImage answers for `url`; a non-null stand-in when it never answers.
QPixmap RequestedPixmap(D7XUrlImageLoaderMgr& loader, const QString& url)
{
    bool called = false;
    QPixmap result(1, 1);
    loader.RequestImage(url, [&](const QPixmap& pixmap) {
        called = true;
        result = pixmap;
    });
    EXPECT_TRUE(QTest::qWaitFor([&] { return called; }, 60000));
    return result;
}

class UrlImageLoaderTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        auto& s = server.server();
        s.Get("/game.png", [](const httplib::Request&, httplib::Response& res) {
            res.set_content(PngBytes().toStdString(), "image/png");
        });
        s.Get("/error.png", [](const httplib::Request&, httplib::Response& res) {
            res.status = 500;
            res.set_content("internal error", "text/plain");
        });
        s.Get("/page.png", [](const httplib::Request&, httplib::Response& res) {
            res.set_content("<html>maintenance</html>", "text/html");
        });
        s.Get("/to-http.png", [this](const httplib::Request&, httplib::Response& res) {
            res.set_redirect("http://localhost:" + std::to_string(server.port()) + "/game.png");
        });
        s.Get("/to-https.png", [](const httplib::Request&, httplib::Response& res) {
            res.set_redirect("/game.png");
        });
        s.Get("/stall.png", [this](const httplib::Request&, httplib::Response& res) {
            for (int i = 0; i < 40 && !stopStalling; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            res.set_content(PngBytes().toStdString(), "image/png");
        });
        // An image, then more for ever: a decoder would take the image.
        s.Get("/endless.png", [this](const httplib::Request&, httplib::Response& res) {
            endless.Provide(res, PngBytes().toStdString(), "image/png");
        });
        s.Get("/gzip.png", [](const httplib::Request&, httplib::Response& res) {
            D7XTest::GzipAnswer::Provide(res, PngBytes().toStdString());
        });
        // An image, then a byte now and then, never ending while anyone reads
        // (a bound all the same, so a client that never stops lets the test end).
        s.Get("/trickle.png", [this](const httplib::Request&, httplib::Response& res) {
            res.set_chunked_content_provider("image/png", [this, sent = false, rounds = 0](size_t, httplib::DataSink& sink) mutable {
                if (!sent) {
                    sent = true;
                    const std::string png = PngBytes().toStdString();
                    return sink.write(png.data(), png.size());
                }
                if (stopStalling || ++rounds > 1000) {
                    sink.done();
                    return true;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
                return sink.write(" ", 1);
            });
        });
        ASSERT_TRUE(server.Start());
        QSslConfiguration ssl = QSslConfiguration::defaultConfiguration();
        ssl.addCaCertificates(QSslCertificate::fromPath(server.caFile()));
        loader.SetSslConfiguration(ssl);
    }
    void TearDown() override { stopStalling = true; }

    QString Url(const char* path) const { return server.baseUrl() + QLatin1String(path); }

    std::atomic<bool> stopStalling{false};
    D7XTest::EndlessAnswer endless; // outlives the server that serves it
    D7XTest::LoopbackTlsServer server{D7XTest::ProcessTestCertificates()};
    D7XTest::TempFolder cache;
    D7XUrlImageLoaderMgr loader{cache.path()};
};

} // namespace

TEST(UrlImageLoaderCacheKey, Fnv1aOverUtf16)
{
    D7XTest::TempFolder cache;
    const D7XUrlImageLoaderMgr loader(cache.path());
    EXPECT_EQ(loader.GetImageCachePath(L"abc"), (cache.path() + QStringLiteral("/cec64e155111225d.image")).toStdWString());
    EXPECT_EQ(loader.GetImageCachePath(L"a"), (cache.path() + QStringLiteral("/89be207b544f1e4.image")).toStdWString());
    // Addresses are hashed unchanged: blanks and case count.
    EXPECT_NE(loader.ImageCachePath(QStringLiteral(" abc")), loader.ImageCachePath(QStringLiteral("abc")));
    // Characters beyond Latin-1 contribute both bytes of their code unit.
    EXPECT_NE(D7XUrlImageLoaderMgr::CacheKeyHash(QStringLiteral("\u0161")),
              D7XUrlImageLoaderMgr::CacheKeyHash(QStringLiteral("\u0061")));
}

TEST_F(UrlImageLoaderTest, CachedImageIsNotRequestedAgain)
{
    QString path;
    ASSERT_TRUE(loader.DownloadImageFile(Url("/game.png"), path));
    EXPECT_EQ(path, loader.ImageCachePath(Url("/game.png")));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), PngBytes()); // the body, unchanged

    QString again;
    ASSERT_TRUE(loader.DownloadImageFile(Url("/game.png"), again));
    EXPECT_EQ(again, path);
    EXPECT_EQ(CountRequests(server, "/game.png"), 1);
}

TEST_F(UrlImageLoaderTest, ServerErrorGivesFalseAndANullPixmap)
{
    QString path = QStringLiteral("untouched");
    EXPECT_FALSE(loader.DownloadImageFile(Url("/error.png"), path));
    EXPECT_EQ(path, QStringLiteral("untouched"));
    EXPECT_FALSE(QFileInfo::exists(loader.ImageCachePath(Url("/error.png"))));

    bool called = false;
    QPixmap result(1, 1);
    loader.RequestImage(Url("/error.png"), [&](const QPixmap& pixmap) {
        called = true;
        result = pixmap;
    });
    QTRY_VERIFY(called);
    EXPECT_TRUE(result.isNull());
}

TEST_F(UrlImageLoaderTest, BodyThatIsNoImageIsNeverCached)
{
    QString path;
    EXPECT_FALSE(loader.DownloadImageFile(Url("/page.png"), path));
    EXPECT_FALSE(QFileInfo::exists(loader.ImageCachePath(Url("/page.png"))));
    EXPECT_FALSE(loader.DownloadImageFile(Url("/page.png"), path));
    EXPECT_EQ(CountRequests(server, "/page.png"), 2); // asked again, not served from a bad cache

    // A file an older version kept is replaced by a real download.
    cache.writeFile(QFileInfo(loader.ImageCachePath(Url("/game.png"))).fileName(), "<html>");
    ASSERT_TRUE(loader.DownloadImageFile(Url("/game.png"), path));
    EXPECT_EQ(CountRequests(server, "/game.png"), 1);
    EXPECT_FALSE(QImage(path).isNull());
}

TEST_F(UrlImageLoaderTest, StalledTransferTimesOut)
{
    loader.SetTransferTimeout(300);
    QString path;
    EXPECT_FALSE(loader.DownloadImageFile(Url("/stall.png"), path));
    EXPECT_FALSE(QFileInfo::exists(loader.ImageCachePath(Url("/stall.png"))));
}

// Whichever way an image is asked for, an answer that passes the limit of an
// API answer once decoded fails it, though it starts with a good image.
TEST_F(UrlImageLoaderTest, AnAnswerPastTheLimitFailsTheImage)
{
    for (const char* path : {"/endless.png", "/gzip.png"}) {
        SCOPED_TRACE(path);
        long long sentBefore = endless.Sent();
        QString file;
        EXPECT_FALSE(loader.DownloadImageFile(Url(path) + "?file", file));
        EXPECT_FALSE(QFileInfo::exists(loader.ImageCachePath(Url(path) + "?file")));
        EXPECT_LT(endless.Sent() - sentBefore, D7XTest::EndlessAnswer::kBoundedBytes);
        sentBefore = endless.Sent();
        EXPECT_TRUE(RequestedPixmap(loader, Url(path) + "?pixmap").isNull());
        EXPECT_LT(endless.Sent() - sentBefore, D7XTest::EndlessAnswer::kBoundedBytes);
    }
}

// Bytes that keep coming, too slowly to ever end, fail the image at its
// total time: the transfer time-out only sees a pause.
TEST_F(UrlImageLoaderTest, AnAnswerThatNeverEndsFailsAtTheTotalTime)
{
    loader.SetTotalTimeout(500);
    QString file;
    EXPECT_FALSE(loader.DownloadImageFile(Url("/trickle.png?file"), file));
    EXPECT_FALSE(QFileInfo::exists(loader.ImageCachePath(Url("/trickle.png?file"))));
    EXPECT_TRUE(RequestedPixmap(loader, Url("/trickle.png?pixmap")).isNull());
}

TEST_F(UrlImageLoaderTest, FailedWriteIsReportedAndLeavesNoFile)
{
    // A folder standing where the cache file would go: no write can succeed,
    // whoever runs the test.
    const QString target = loader.ImageCachePath(Url("/game.png"));
    cache.makeFolder(QFileInfo(target).fileName() + QStringLiteral("/inside"));
    QString path;
    EXPECT_FALSE(loader.DownloadImageFile(Url("/game.png"), path));
    EXPECT_TRUE(path.isEmpty());
}

// A full disk (here a file-size limit below the image's size) fails only at
// the final flush of a small file: the write must still be reported and leave
// no cut image behind.
TEST_F(UrlImageLoaderTest, WriteThatCannotFlushIsReportedAndLeavesNoFile)
{
    QString path;
    // The network cache writes too; a write past the limit must fail, not end the test.
    std::signal(SIGXFSZ, SIG_IGN);
    {
        D7XTest::FileSizeLimit limit(16);
        EXPECT_FALSE(loader.DownloadImageFile(Url("/game.png"), path));
    }
    EXPECT_TRUE(path.isEmpty());
    EXPECT_FALSE(QFileInfo::exists(loader.ImageCachePath(Url("/game.png"))));
    EXPECT_TRUE(loader.DownloadImageFile(Url("/game.png"), path));
}

TEST_F(UrlImageLoaderTest, RequestImageDecodesAndBlankAddressesNeverGoOut)
{
    QPixmap result;
    bool called = false;
    loader.RequestImage(Url("/game.png"), [&](const QPixmap& pixmap) {
        called = true;
        result = pixmap;
    });
    QTRY_VERIFY(called);
    EXPECT_EQ(result.size(), QSize(8, 8));

    called = false;
    loader.RequestImage(QStringLiteral("   "), [&](const QPixmap& pixmap) {
        called = true;
        result = pixmap;
    });
    EXPECT_TRUE(called); // answered before returning
    EXPECT_TRUE(result.isNull());
    EXPECT_EQ(server.requests().size(), 1u);
}

TEST_F(UrlImageLoaderTest, ExtraCaOfTheHttpPolicyIsTrusted)
{
    const D7XHttpPolicy::Options saved = D7XHttpPolicy::Current();
    D7XHttpPolicy::Options options = saved;
    options.extraCaFile = server.caFile();
    ASSERT_TRUE(D7XHttpPolicy::Configure(options));
    D7XTest::TempFolder otherCache;
    D7XUrlImageLoaderMgr configured(otherCache.path());
    D7XHttpPolicy::Configure(saved);
    QString path;
    EXPECT_TRUE(configured.DownloadImageFile(Url("/game.png"), path));
}

TEST_F(UrlImageLoaderTest, UntrustedServerIsRefused)
{
    D7XTest::TempFolder otherCache;
    D7XUrlImageLoaderMgr untrusting(otherCache.path()); // the test CA is not added
    QString path;
    EXPECT_FALSE(untrusting.DownloadImageFile(Url("/game.png"), path));
    EXPECT_EQ(CountRequests(server, "/game.png"), 0);
}

// Only https addresses are fetched, and only https redirects followed: a page
// naming a local file, inline data or plain http gets neither a request nor an
// image, whichever way it asks.
TEST_F(UrlImageLoaderTest, OnlyHttpsAddressesAreFetched)
{
    const QString localImage = cache.writeFile(QStringLiteral("local.png"), PngBytes());
    const QString https = Url("/game.png");
    const QString upperCase = QStringLiteral("HTTPS") + https.mid(5);
    struct Case
    {
        QString url;
        bool fetched;
    };
    const Case cases[] = {
        {https, true},
        {upperCase, true},
        {Url("/to-https.png"), true},
        {QStringLiteral("file://") + localImage, false},
        {localImage, false},
        {QStringLiteral("data:image/png;base64,") + QString::fromLatin1(PngBytes().toBase64()), false},
        {QStringLiteral("http://localhost:%1/game.png").arg(server.port()), false},
        {QStringLiteral("qrc:/Resource/Images/logo.png"), false},
        {QStringLiteral("ftp://localhost/game.png"), false},
        {QStringLiteral("https:///game.png"), false},
        {Url("/to-http.png"), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url.left(80).toStdString());
        QString path;
        EXPECT_EQ(loader.DownloadImageFile(c.url, path), c.fetched);
        EXPECT_EQ(QFileInfo::exists(loader.ImageCachePath(c.url)), c.fetched);

        bool called = false;
        QPixmap result;
        loader.RequestImage(c.url, [&](const QPixmap& pixmap) {
            called = true;
            result = pixmap;
        });
        QTRY_VERIFY(called);
        EXPECT_EQ(result.isNull(), !c.fetched);
    }
}
