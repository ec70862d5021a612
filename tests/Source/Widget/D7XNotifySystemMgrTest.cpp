/*
 * Tests of the notification manager singleton, taken fresh in each SetUp, driven through
 * ShowNotify and read back through Popups(). Popups() is expected in arrival order, so index 0 is
 * the oldest standing popup. TearDown deletes whatever popups still stand and then the manager.
 * The tests check the cap of three popups, their stacking positions, plain-text labels, the timed
 * close, the click signal, and fetching the game image. The image tests add a loopback TLS server
 * with a slow route and a failing route, and make the process-wide image loader trust that
 * server's certificate authority.
 */
#include "Source/Widget/D7XNotifySystemMgr.h"

#include "Source/Widget/D7XNotifyPopupWg.h"
#include "Source/Widget/D7XUrlImageLoaderMgr.h"
#include "tests/Source/Widget/WidgetTestSupport.h"
#include "tests/support/LoopbackTlsServer.h"
#include "tests/support/TempFolder.h"

#include <QBuffer>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <chrono>
#include <utility>
#include <thread>

namespace {

// Ten minutes, so no popup closes on its own while a test runs; only the timing test passes a
// short duration.
constexpr int kLongMs = 600000;

// A 44 x 44 image of one colour, encoded as PNG in memory; the image tests read its centre pixel
// (22, 22) back from the popup's icon.
QByteArray PngBytes(const QColor& colour)
{
    QImage image(44, 44, QImage::Format_ARGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

class NotifyTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        D7XTest::UsePrivateProgramFolder();
        manager = D7XNotifySystemMgr::GetInstance();
    }
    // The popups are deleted first because the list of them comes from the manager.
    void TearDown() override
    {
        for (D7XNotifyPopupWg* popup : manager->Popups())
            delete popup;
        delete manager;
    }

    D7XNotifySystemMgr* manager = nullptr;
};

} // namespace

TEST_F(NotifyTest, FourNotificationsLeaveThreeStackedUpwards)
{
    for (int i = 1; i <= 4; ++i)
        manager->ShowNotify(i, QStringLiteral("app.%1").arg(i), QString(), QStringLiteral("Title %1").arg(i),
                            QStringLiteral("Message %1").arg(i), kLongMs);
    // Four shown against a cap of three, so the oldest (game 1) is dropped and games 2 to 4
    // remain.
    const QList<D7XNotifyPopupWg*> popups = manager->Popups();
    ASSERT_EQ(popups.size(), 3);
    EXPECT_EQ(popups[0]->GameIndex(), 2); // the first closed as the fourth arrived
    QTest::qWait(80); // the restack after the windows have their size
    // Work area 1920 x 1040: bottom-right corner (1919, 1039).
    EXPECT_EQ(popups[0]->pos(), QPoint(1584, 944));
    // Each popup stands 100 px above the one before it: its 80 px height plus a 20 px gap. The
    // bottom one sits 16 px in from the work area's edges: 1920 − 320 − 16 = 1584 and 1040 − 80 −
    // 16 = 944.
    EXPECT_EQ(popups[1]->pos(), QPoint(1584, 844));
    EXPECT_EQ(popups[2]->pos(), QPoint(1584, 744));
    EXPECT_EQ(popups[0]->size(), QSize(320, 80));
    D7XTest::SaveScreenshot(popups[2], QStringLiteral("notification"));
}

// Alarm texts come from the server: markup in them (a game's name) shows as
// the characters it is.
TEST_F(NotifyTest, MarkupInTheAlarmTextsShowsAsText)
{
    const QString title = QStringLiteral("<b>Game</b> One <img src=\"https://evil.example/x.png\">");
    const QString message = QStringLiteral("Update <a href=\"https://evil.example/\">now</a><br>done");
    manager->ShowNotify(1, QStringLiteral("app"), QString(), title, message, kLongMs);
    ASSERT_EQ(manager->Popups().size(), 1);
    const D7XNotifyPopupWg* popup = manager->Popups().at(0);
    // Each label is paired with the text it was given, so one loop checks both title and message.
    for (const auto& [label, text] : {std::pair{popup->TitleLabel(), title}, std::pair{popup->MessageLabel(), message}}) {
        EXPECT_EQ(label->textFormat(), Qt::PlainText) << text.toStdString();
        EXPECT_EQ(label->text(), text);
    }
}

TEST_F(NotifyTest, ClosingOneRestacksTheRest)
{
    for (int i = 1; i <= 2; ++i)
        manager->ShowNotify(i, QStringLiteral("app"), QString(), QStringLiteral("T"), QStringLiteral("M"), kLongMs);
    // QPointer becomes null when its popup is deleted, which lets QTRY_VERIFY wait for the
    // deletion itself.
    QPointer<D7XNotifyPopupWg> first = manager->Popups().at(0);
    QPointer<D7XNotifyPopupWg> second = manager->Popups().at(1);
    QTest::mouseClick(first->CloseButton(), Qt::LeftButton);
    QTRY_VERIFY(first.isNull());
    // Once the first popup is gone, the second drops into the bottom slot the first held.
    QTRY_COMPARE(second->pos(), QPoint(1584, 944));
}

TEST_F(NotifyTest, PopupIsGoneAbout3300MsAfterShowing)
{
    QElapsedTimer clock;
    clock.start();
    // The test expects a 3000 ms duration to leave the popup standing for about 3300 ms in all.
    manager->ShowNotify(1, QStringLiteral("app"), QString(), QStringLiteral("T"), QStringLiteral("M"), 3000);
    QPointer<D7XNotifyPopupWg> popup = manager->Popups().at(0);
    QTest::qWait(1000);
    ASSERT_FALSE(popup.isNull());
    // One second in, the popup should sit at full opacity, between its fade-in and its fade-out.
    EXPECT_DOUBLE_EQ(popup->windowOpacity(), 1.0); // faded in, not yet fading out
    // Qt's coarse timers may fire up to 5 % early (3300 ms -> 3135 ms), never
    // earlier, so that is the lower bound that holds on any machine.
    QTRY_VERIFY_WITH_TIMEOUT(popup.isNull(), 6000);
    EXPECT_GE(clock.elapsed(), 3135);
    EXPECT_TRUE(manager->Popups().isEmpty());
}

TEST_F(NotifyTest, ClickReportsTheGameOnceButTheCloseButtonDoesNot)
{
    // The spy records each emission's arguments: the game index, then the app id.
    QSignalSpy clicked(manager, &D7XNotifySystemMgr::sig_ClickedNotifyPopup);
    manager->ShowNotify(7, QStringLiteral("app.seven"), QString(), QStringLiteral("T"), QStringLiteral("M"), kLongMs);
    manager->ShowNotify(8, QStringLiteral("app.eight"), QString(), QStringLiteral("T"), QStringLiteral("M"), kLongMs);
    QPointer<D7XNotifyPopupWg> seven = manager->Popups().at(0);
    QPointer<D7XNotifyPopupWg> eight = manager->Popups().at(1);

    QTest::mouseClick(seven->CloseButton(), Qt::LeftButton);
    QTRY_VERIFY(seven.isNull());
    EXPECT_EQ(clicked.size(), 0);

    // A click at (100, 40) lands inside the 320 x 80 body, away from the close button.
    QTest::mouseClick(eight, Qt::LeftButton, {}, QPoint(100, 40));
    QTRY_VERIFY(eight.isNull());
    ASSERT_EQ(clicked.size(), 1);
    EXPECT_EQ(clicked.at(0).at(0).toInt(), 8);
    EXPECT_EQ(clicked.at(0).at(1).toString(), QStringLiteral("app.eight"));
}

class NotifyImageTest : public NotifyTest
{
protected:
    void SetUp() override
    {
        NotifyTest::SetUp();
        // The 400 ms delay keeps the fetch running while timers and other events fire in the
        // meantime.
        server.server().Get("/slow.png", [](const httplib::Request&, httplib::Response& res) {
            std::this_thread::sleep_for(std::chrono::milliseconds(400));
            const QByteArray png = PngBytes(Qt::red);
            res.set_content(png.toStdString(), "image/png");
        });
        server.server().Get("/broken.png", [](const httplib::Request&, httplib::Response& res) {
            // A 500 status makes the download fail, so the popup should keep its default image.
            res.status = 500;
            res.set_content("oops", "text/plain");
        });
        // The process-wide loader outlives the server: no connection may stay open.
        server.server().set_keep_alive_max_count(1);
        ASSERT_TRUE(server.Start());
        // The test server's CA is added to the default configuration, so the loader accepts the
        // loopback certificate.
        QSslConfiguration ssl = QSslConfiguration::defaultConfiguration();
        ssl.addCaCertificates(QSslCertificate::fromPath(server.caFile()));
        D7XUrlImageLoaderMgr::GetInstance()->SetSslConfiguration(ssl);
    }

    D7XTest::LoopbackTlsServer server{D7XTest::ProcessTestCertificates()};
};

TEST_F(NotifyImageTest, DownloadedImageReplacesTheDefault)
{
    // A fresh address per run: the process-wide loader's cache folder outlives a test.
    const QString url = server.baseUrl() + QStringLiteral("/slow.png?run=%1").arg(QDateTime::currentMSecsSinceEpoch());
    manager->ShowNotify(1, QStringLiteral("app"), url, QStringLiteral("Game ready"), QStringLiteral("Play now"),
                        kLongMs);
    ASSERT_EQ(manager->Popups().size(), 1);
    EXPECT_TRUE(manager->Popups().at(0)->HasGameImage());
    // The centre pixel of the red test image shows the downloaded picture has replaced the
    // default.
    EXPECT_EQ(manager->Popups().at(0)->IconLabel()->pixmap().toImage().pixelColor(22, 22), QColor(Qt::red));
}

TEST_F(NotifyImageTest, FailedDownloadKeepsTheDefaultImageAndNeverReadsALocalFile)
{
    // An address that also names a readable image on this machine.
    D7XTest::TempFolder folder;
    // The path of a readable local file is passed where a URL belongs; the popup must still show
    // no game image.
    const QString localImage = folder.writeFile(QStringLiteral("picture.png"), PngBytes(Qt::blue));
    manager->ShowNotify(1, QStringLiteral("app"), localImage, QStringLiteral("T"), QStringLiteral("M"), kLongMs);
    manager->ShowNotify(2, QStringLiteral("app"), server.baseUrl() + QStringLiteral("/broken.png"),
                        QStringLiteral("T"), QStringLiteral("M"), kLongMs);
    ASSERT_EQ(manager->Popups().size(), 2);
    for (D7XNotifyPopupWg* popup : manager->Popups())
        EXPECT_FALSE(popup->HasGameImage());
}

TEST_F(NotifyImageTest, NotificationsShownDuringTheImageFetchNeverExceedThree)
{
    int mostStanding = 0;
    QTimer watcher;
    QObject::connect(&watcher, &QTimer::timeout, [&]() { mostStanding = std::max<int>(mostStanding, manager->Popups().size()); });
    watcher.start(5);
    for (int i = 1; i <= 3; ++i) {
        // These fire at 20, 40 and 60 ms, inside the 400 ms the image fetch takes below.
        QTimer::singleShot(20 * i, manager, [this, i]() {
            manager->ShowNotify(10 + i, QStringLiteral("app"), QString(), QStringLiteral("T"), QStringLiteral("M"),
                                kLongMs);
        });
    }
    // The test expects this call to return only after the fetch, with the three timed
    // notifications already shown; game 1 then arrives last, and the cap drops the oldest.
    manager->ShowNotify(1, QStringLiteral("app"),
                        server.baseUrl() + QStringLiteral("/slow.png?reentrant=%1").arg(QDateTime::currentMSecsSinceEpoch()),
                        QStringLiteral("T"), QStringLiteral("M"), kLongMs);
    // One last sample after the call returns, since the watcher may not have run after the final
    // change.
    mostStanding = std::max<int>(mostStanding, manager->Popups().size());
    EXPECT_EQ(manager->Popups().size(), 3);
    EXPECT_LE(mostStanding, 3);
    EXPECT_EQ(manager->Popups().last()->GameIndex(), 1);
}
