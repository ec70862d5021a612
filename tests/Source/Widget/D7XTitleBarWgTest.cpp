/*
 * Tests the title bar: the environment label's text, colour and place for each mode, the sign-in
 * image for each provider and country, the maximise/normal toggle, the signals its buttons and
 * menu entries raise, the download badge across button states, font sizes, and how its menus look
 * and where they open. Modes come from D7XTitleBarServices::OverrideModes; they are set before a
 * bar is built and cleared in TearDown so no test inherits another's. Menus are examined while
 * open: a single-shot timer queued before exec fires inside exec's own event loop, records what is
 * needed and closes the menu, which lets exec return.
 */
#include "Source/Widget/D7XTitleBarWg.h"

#include "Source/Manager/D7XLauncherCacheMgr.h"

#include "Source/Widget/D7XIconTextButton.h"
#include "Source/Widget/D7XRepositionMenu.h"
#include "Source/Widget/D7XTitleBarServices.h"
#include "tests/Source/Widget/WidgetTestSupport.h"

#include <QAction>
#include <QEnterEvent>
#include <QFontMetrics>
#include <QHash>
#include <QImage>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

class TitleBarTest : public ::testing::Test
{
protected:
    void SetUp() override { D7XTest::UsePrivateProgramFolder(); }
    void TearDown() override { D7XTitleBarServices::OverrideModes({}); }
};

// The ellipse spans x 15 to 23 and y 1 to 9 on the 24-pixel icon, so (19, 5) is its centre, clear
// of the anti-aliased rim.
QColor DotColour(const QIcon& icon)
{
    // The dot's centre: ellipse (W - 9, 1, 8, 8) on a 24-pixel icon.
    return icon.pixmap(QSize(24, 24)).toImage().pixelColor(19, 5);
}

} // namespace

TEST_F(TitleBarTest, EnvironmentLabelTextAndColourPerMode)
{
    // The text is the version, then the launcher mode with -GPG added when the flag is set, then
    // the platform mode in brackets; the colour depends on the launcher mode alone, which is why
    // TEST with REAL keeps the TEST colour.
    const struct
    {
        const char* launcher;
        const char* platform;
        bool gpg;
        const char* text;
        const char* colour;
    } cases[] = {
        {"DEV", "SANDBOX", false, "v0.1.0.29 - DEV(SANDBOX)", "#00FFFF"},
        {"TEST", "SANDBOX", false, "v0.1.0.29 - TEST(SANDBOX)", "#FF00FF"},
        {"SANDBOX", "SANDBOX", false, "v0.1.0.29 - SANDBOX(SANDBOX)", "#FFFF00"},
        {"TEST", "REAL", true, "v0.1.0.29 - TEST-GPG(REAL)", "#FF00FF"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(D7XTitleBarWg::EnvironmentLabelText(QString::fromLatin1(c.launcher),
                                                      QString::fromLatin1(c.platform), c.gpg),
                  QString::fromLatin1(c.text));
        EXPECT_EQ(D7XTitleBarWg::EnvironmentLabelStyle(QString::fromLatin1(c.launcher)),
                  QStringLiteral("color: %1; font-size: 15px; border:none; background:transparent;")
                      .arg(QLatin1String(c.colour)));
    }
}

TEST_F(TitleBarTest, LabelStandsAfterTheTitleOutsideRealMode)
{
    {
        // With both modes REAL, neither the label nor a button named EnvLabelButton exists, and
        // slot 1 after the title holds a spacer.
        D7XTitleBarServices::OverrideModes({QStringLiteral("REAL"), QStringLiteral("REAL")});
        // Each bar lives in its own block, so it is destroyed before the next modes are set.
        D7XTitleBarWg bar(nullptr);
        EXPECT_EQ(bar.EnvironmentLabel(), nullptr);
        EXPECT_EQ(bar.findChild<QPushButton*>(QStringLiteral("EnvLabelButton")), nullptr);
        EXPECT_NE(bar.Form().horizontalLayout->itemAt(1)->spacerItem(), nullptr);
    }
    {
        // With DEV and SANDBOX, the label takes slot 1, right after the title, in place of the
        // spacer.
        D7XTitleBarServices::OverrideModes({QStringLiteral("DEV"), QStringLiteral("SANDBOX")});
        D7XTitleBarWg bar(nullptr);
        ASSERT_NE(bar.EnvironmentLabel(), nullptr);
        EXPECT_EQ(bar.Form().horizontalLayout->itemAt(1)->widget(), bar.EnvironmentLabel());
        EXPECT_EQ(bar.EnvironmentLabel()->text(), QStringLiteral("v0.1.0.29 - DEV(SANDBOX)"));
    }
}

TEST_F(TitleBarTest, IdentityProviderImages)
{
    // Matching is case sensitive, so lower-case apple falls to the Zarn image, as does an empty
    // provider. TWITTER and X share an image, as do SIGNIN_APPLE and APPLE. Only ZARN depends on
    // the country, with CN taking the membership image.
    const struct
    {
        const char* idp;
        const char* country;
        const char* image;
    } cases[] = {
        {"GOOGLE", "KR", "Img_Idp_Google.svg"},     {"FACEBOOK", "KR", "Img_Idp_Facebook.svg"},
        {"TWITTER", "KR", "Img_Idp_X.svg"},         {"X", "KR", "Img_Idp_X.svg"},
        {"TELEGRAM", "KR", "Img_Idp_Telegram.svg"}, {"LINE", "KR", "Img_Idp_Line.svg"},
        {"SIGNIN_APPLE", "KR", "Img_Idp_Apple.svg"}, {"APPLE", "KR", "Img_Idp_Apple.svg"},
        {"apple", "KR", "Img_Idp_Zarn.svg"},        {"ZARN", "CN", "Img_Idp_MemberShip.svg"},
        {"ZARN", "KR", "Img_Idp_Zarn.svg"},         {"", "", "Img_Idp_Zarn.svg"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.idp);
        EXPECT_EQ(D7XTitleBarWg::IdpImageName(QString::fromLatin1(c.idp), QString::fromLatin1(c.country)),
                  QString::fromLatin1(c.image));
    }
}

TEST_F(TitleBarTest, MaxAndNormalButtonsFollowTheState)
{
    D7XTitleBarWg bar(nullptr);
    bar.SetMaxNormalVisible(true);
    bar.show();
    const auto& ui = bar.Form();
    EXPECT_TRUE(bar.IsNormalState());
    EXPECT_FALSE(bar.SetMaxNormalState(true)); // already normal: nothing changes
    EXPECT_TRUE(ui.ObjBtnMaximized->isVisible());
    EXPECT_FALSE(ui.ObjBtnNormalized->isVisible());

    QSignalSpy toggles(&bar, &D7XTitleBarWg::sig_OnToggleMaxNormal);
    // Maximising emits false, meaning the bar is no longer in the normal state, and swaps which of
    // the two buttons is visible.
    QTest::mouseClick(ui.ObjBtnMaximized, Qt::LeftButton);
    ASSERT_EQ(toggles.size(), 1);
    EXPECT_FALSE(toggles.takeFirst().at(0).toBool());
    EXPECT_FALSE(ui.ObjBtnMaximized->isVisible());
    EXPECT_TRUE(ui.ObjBtnNormalized->isVisible());
    QTest::mouseClick(ui.ObjBtnNormalized, Qt::LeftButton);
    ASSERT_EQ(toggles.size(), 1);
    EXPECT_TRUE(toggles.takeFirst().at(0).toBool());
    EXPECT_TRUE(ui.ObjBtnMaximized->isVisible());

    // The login window's bar: the flag changes, neither button shows.
    bar.SetMaxNormalVisible(false);
    // SetMaxNormalState reports whether the state changed: the bar is normal again after the
    // second click, so asking for false changes it and returns true, yet with visibility off
    // neither button appears.
    EXPECT_TRUE(bar.SetMaxNormalState(false));
    EXPECT_FALSE(ui.ObjBtnMaximized->isVisible());
    EXPECT_FALSE(ui.ObjBtnNormalized->isVisible());
}

TEST_F(TitleBarTest, ClicksBecomeSignals)
{
    D7XTitleBarWg bar(nullptr);
    bar.show();
    const auto& ui = bar.Form();
    QSignalSpy closed(&bar, &D7XTitleBarWg::sig_OnClosed);
    QSignalSpy minimized(&bar, &D7XTitleBarWg::sig_OnMinimized);
    QSignalSpy download(&bar, &D7XTitleBarWg::sig_Download);
    QSignalSpy statusClosed(&bar, &D7XTitleBarWg::sig_DownloadStatusClosed);
    QSignalSpy logout(&bar, &D7XTitleBarWg::sig_Logout);
    QTest::mouseClick(ui.ObjBtnClosed, Qt::LeftButton);
    QTest::mouseClick(ui.ObjBtnMinimized, Qt::LeftButton);
    QTest::mouseClick(ui.ObjBtnDownload, Qt::LeftButton);
    EXPECT_EQ(closed.size(), 1);
    EXPECT_EQ(minimized.size(), 1);
    EXPECT_EQ(download.size(), 1);

    // Opening the account menu, signalled by aboutToShow, emits sig_DownloadStatusClosed.
    emit bar.AccountMenu()->aboutToShow();
    EXPECT_EQ(statusClosed.size(), 1);
    const QList<QAction*> actions = bar.AccountMenu()->actions();
    // No translator is installed, so the action shows its untranslated key; trimming strips the
    // eight-space indent checked below.
    const auto logoutAction = std::find_if(actions.begin(), actions.end(), [](QAction* a) {
        return a->text().trimmed() == QStringLiteral("LAN_LAUNCHER_MAIN_0014");
    });
    ASSERT_NE(logoutAction, actions.end());
    EXPECT_TRUE((*logoutAction)->text().startsWith(QStringLiteral("        ")));
    (*logoutAction)->trigger();
    EXPECT_EQ(logout.size(), 1);

    // The TestForceFailDownload action stays in the menu but is never shown.
    const auto hidden = std::find_if(actions.begin(), actions.end(),
                                     [](QAction* a) { return a->text() == QStringLiteral("TestForceFailDownload"); });
    ASSERT_NE(hidden, actions.end());
    EXPECT_FALSE((*hidden)->isVisible());
}

TEST_F(TitleBarTest, BadgeSurvivesHoverPressAndRelease)
{
    D7XTitleBarWg bar(nullptr);
    bar.show();
    QPushButton* download = bar.Form().ObjBtnDownload;
    EXPECT_NE(DotColour(download->icon()), QColor(Qt::red));
    bar.SetDownloadBadge(true);
    EXPECT_EQ(DotColour(download->icon()), QColor(Qt::red));

    // Entering sets the button state to 1 and pressing sets it to 2; the icon is redrawn in each
    // state and after release, and it must keep the red dot every time.
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QCoreApplication::sendEvent(download, &enter);
    EXPECT_EQ(bar.DownloadButtonState(), 1);
    EXPECT_EQ(DotColour(download->icon()), QColor(Qt::red));
    QTest::mousePress(download, Qt::LeftButton);
    EXPECT_EQ(bar.DownloadButtonState(), 2);
    EXPECT_EQ(DotColour(download->icon()), QColor(Qt::red));
    QTest::mouseRelease(download, Qt::LeftButton);
    EXPECT_NE(bar.DownloadButtonState(), 2);
    EXPECT_EQ(DotColour(download->icon()), QColor(Qt::red));

    bar.SetDownloadBadge(false);
    EXPECT_NE(DotColour(download->icon()), QColor(Qt::red));
}

TEST_F(TitleBarTest, BadgeIconOfANullPixmapIsEmpty)
{
    // A null pixmap gives a null icon even with the badge on.
    EXPECT_TRUE(D7XTitleBarWg::MakeBadgeIcon(QPixmap(), true).isNull());
}

TEST_F(TitleBarTest, FontsAt96Dpi)
{
    D7XTitleBarWg bar(nullptr);
    EXPECT_EQ(bar.AccountButton()->TextFont().pointSize(), 9);
    EXPECT_EQ(bar.AccountMenu()->font().pixelSize(), 13);
    EXPECT_EQ(bar.SetupMenu()->font().pixelSize(), 13);
}

// Player ids run to 19 digits: the account button shows the whole id.
TEST_F(TitleBarTest, ANineteenDigitPlayerIdIsShownWhole)
{
    const QString id = QStringLiteral("7203685477580912345");
    // The id reaches the bar through the launcher cache's auto-login entry, so it is stored before
    // the bar is built, and UpdateIdpIcon is called afterwards.
    auto player = D7XLauncherCacheMgr::GetInstance()->GetAutoLoginInformation();
    player.PlayerID = id;
    player.IdpID = QStringLiteral("GOOGLE");
    D7XLauncherCacheMgr::GetInstance()->SetAutoLoginInformation(player, false);
    QWidget window;
    window.resize(1280, 60);
    D7XTitleBarWg bar(&window);
    bar.resize(1280, 60);
    bar.UpdateIdpIcon();
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    D7XIconTextButton* account = bar.AccountButton();
    EXPECT_EQ(account->ShownText(), id);
    // The text rectangle must be at least as wide as the full advance of all 19 digits, so nothing
    // is elided, and the button must be at least 118 pixels wide.
    EXPECT_GE(account->TextRect().width(), QFontMetrics(account->TextFont()).horizontalAdvance(id));
    EXPECT_GE(account->width(), 118);
    D7XTest::SaveScreenshot(&window, QStringLiteral("title-bar-long-player-id"));
}

// The menus are dark panels like the rest of the kit, and the item under the
// pointer keeps its (white) icon visible on its highlight.
TEST_F(TitleBarTest, MenusAreDarkAndTheirHoverIconsStayVisible)
{
    D7XTitleBarWg bar(nullptr);
    bar.show();
    for (D7XRepositionMenu* menu : {bar.AccountMenu(), bar.SetupMenu()}) {
        SCOPED_TRACE(menu->objectName().toStdString());
        QAction* first = menu->actions().first();
        QImage image;
        QRect item;
        // processEvents lets the highlight repaint before the action's rectangle and the grab are
        // taken, so the image shows the hovered look.
        QTimer::singleShot(100, menu, [&] {
            menu->setActiveAction(first);
            QCoreApplication::processEvents();
            item = menu->actionGeometry(first);
            image = menu->grab().toImage();
            D7XTest::SaveScreenshot(menu, menu->objectName() + QStringLiteral("-hover"));
            menu->close();
        });
        menu->exec(QPoint(10, 10));
        ASSERT_FALSE(image.isNull());
        ASSERT_TRUE(item.isValid());
        const qreal ratio = image.devicePixelRatio();
        // Coordinates are logical, and multiplying by the grab's device pixel ratio finds the
        // pixel: (10, 4) at ratio 2 reads (20, 8).
        const auto at = [&](int x, int y) { return image.pixelColor(int(x * ratio), int(y * ratio)); };

        // The colour an item's rectangle shows most: its background.
        const auto background = [&](const QRect& rect) {
            QHash<QRgb, int> counts;
            for (int x = rect.left(); x <= rect.right(); ++x)
                for (int y = rect.top(); y <= rect.bottom(); ++y)
                    ++counts[at(x, y).rgba()];
            // most starts at 0 and counts.value gives 0 for a missing key, so the first colour
            // with any count replaces it; on a tie, the colour met first in hash order wins.
            QRgb most = 0;
            for (auto it = counts.cbegin(); it != counts.cend(); ++it)
                if (it.value() > counts.value(most))
                    most = it.key();
            return QColor::fromRgba(most);
        };

        // The panel, behind an item that is not highlighted.
        const QColor panel = background(menu->actionGeometry(menu->actions().last()));
        // The panel must be fully opaque and dark, with lightness under 60 of 255.
        EXPECT_EQ(panel.alpha(), 255);
        EXPECT_LT(panel.lightness(), 60) << panel.name().toStdString();

        // The highlighted item: a dark highlight, and the icon at its left is
        // far lighter than it.
        const QColor highlight = background(item);
        EXPECT_LT(highlight.lightness(), 90) << highlight.name().toStdString();
        int brightest = 0;
        // The icon is searched for in the item's left 48 logical pixels, and its brightest pixel
        // must exceed the highlight's lightness by more than 120: a highlight of 50 needs a pixel
        // above 170.
        for (int x = item.left(); x < item.left() + 48; ++x)
            for (int y = item.top(); y <= item.bottom(); ++y)
                brightest = std::max(brightest, at(x, y).lightness());
        EXPECT_GT(brightest, highlight.lightness() + 120);
    }
}

TEST_F(TitleBarTest, ScreenshotsOfTheBarAndItsMenu)
{
    // DEV and SANDBOX make the environment label and its colour appear in the screenshot.
    D7XTitleBarServices::OverrideModes({QStringLiteral("DEV"), QStringLiteral("SANDBOX")});
    QWidget window;
    window.setStyleSheet(QStringLiteral("background: #121212;"));
    window.resize(1100, 60);
    D7XTitleBarWg bar(&window);
    bar.resize(1100, 60);
    bar.SetDownloadBadge(true);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    D7XTest::SaveScreenshot(&window, QStringLiteral("title-bar"));

    QPoint setupMenuPos;
    // Each menu's position is read inside its own exec, while it is still open, and compared only
    // after both have closed.
    QTimer::singleShot(100, bar.SetupMenu(), [&bar, &setupMenuPos]() {
        setupMenuPos = bar.SetupMenu()->pos();
        D7XTest::SaveScreenshot(bar.SetupMenu(), QStringLiteral("setup-menu"));
        bar.SetupMenu()->close();
    });
    bar.SetupMenu()->exec(QPoint(10, 10));
    QPoint accountMenuPos;
    QTimer::singleShot(100, bar.AccountMenu(), [&bar, &accountMenuPos]() {
        accountMenuPos = bar.AccountMenu()->pos();
        D7XTest::SaveScreenshot(bar.AccountMenu(), QStringLiteral("account-menu"));
        bar.AccountMenu()->close();
    });
    bar.AccountMenu()->exec(QPoint(10, 10));

    // Wherever they were asked to open, the menus stand under their buttons.
    QWidget* setup = bar.Form().ObjBtnSetup;
    // Both menus are asked to open at (10, 10), yet each must stand 27 pixels below its button's
    // bottom-left corner in global coordinates.
    EXPECT_EQ(setupMenuPos, setup->mapToGlobal(setup->rect().bottomLeft()) + QPoint(0, 27));
    QWidget* account = bar.AccountButton();
    EXPECT_EQ(accountMenuPos, account->mapToGlobal(account->rect().bottomLeft()) + QPoint(0, 27));
}
