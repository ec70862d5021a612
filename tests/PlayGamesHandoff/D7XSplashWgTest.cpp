/*
 * Shows the splash window and checks its shape, children, translucency, deletion on close and
 * single current instance. It also checks that popups opened from a worker sit on the splash, in
 * the installed locale's words. SetUp points the program folder at a private one, because the
 * splash loads its images from there. TearDown removes any translator a test installed, so a
 * locale does not leak into the next test. The last test checks, locale by locale, that each
 * hand-off key has a translated text and that missing translations fall back to English.
 */
#include "PlayGamesHandoff/Source/D7XCommonPopupWg.h"
#include "PlayGamesHandoff/Source/D7XSplashWg.h"
#include "PlayGamesHandoff/Source/GpgGuardConsole.h"
#include "tests/PlayGamesHandoff/PopupAnswerer.h"
#include "tests/Source/Widget/WidgetTestSupport.h"
#include "tests/support/WindowTitleCheck.h"

#include <QImage>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QTest>

#include <gtest/gtest.h>

#include <vector>


namespace {

using Answer = PopupAnswerer::Answer;

class D7XSplashWgTest : public ::testing::Test
{
protected:
    // The splash reads its images from Resource/ beside the program.
    void SetUp() override { D7XTest::UsePrivateProgramFolder(); }
    // Tests that install a locale in a loop remove it themselves; this removes whatever translator
    // is still installed at the end.
    void TearDown() override { RemoveTranslator(); }
};

TEST_F(D7XSplashWgTest, TakesTheBackgroundsShapeWithLogoAndBusyBar)
{
    QPointer<D7XSplashWg> splash = new D7XSplashWg();
    // Building a splash makes it the current one, which lets the flow's popups find their parent.
    EXPECT_EQ(D7XSplashWg::Current(), splash.data());
    splash->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(splash));

    const QImage background(D7XTest::PrivateProgramFolder() + "/Resource/Images/Img_bg.png");
    ASSERT_FALSE(background.isNull());
    EXPECT_EQ(splash->size(), background.size());
    // Equal minimum and maximum sizes fix the window at the background's size.
    EXPECT_EQ(splash->minimumSize(), splash->maximumSize());
    EXPECT_TRUE(splash->windowFlags().testFlag(Qt::FramelessWindowHint));
    EXPECT_TRUE(splash->testAttribute(Qt::WA_TranslucentBackground));
    EXPECT_TRUE(splash->testAttribute(Qt::WA_DeleteOnClose));

    auto* logo = splash->findChild<QLabel*>("ObjLabelImage");
    ASSERT_TRUE(logo);
    EXPECT_EQ(logo->height(), 282);
    const QSize logoSize = logo->pixmap().size();
    EXPECT_FALSE(logoSize.isEmpty()) << "the logo did not load";
    // The pixmap must fit within 95x282.
    EXPECT_TRUE(logoSize.width() <= 95 && logoSize.height() <= 282) << logoSize.width() << "x" << logoSize.height();
    // Touching one bound means it was scaled to fit with its aspect ratio kept, not shrunk below
    // the fit.
    EXPECT_TRUE(logoSize.width() == 95 || logoSize.height() == 282) << "scaled to fit, not shrunk further";

    auto* bar = splash->findChild<QProgressBar*>("ObjLabelProgress");
    ASSERT_TRUE(bar);
    EXPECT_EQ(bar->minimum(), 0);
    // A range of 0..0 makes a Qt progress bar show busy motion instead of a percentage.
    EXPECT_EQ(bar->maximum(), 0);
    EXPECT_FALSE(bar->isTextVisible());
    EXPECT_EQ(bar->height(), 6);

    // The window is the picture: a transparent corner stays transparent, the
    // middle shows the background.
    const QImage shot = splash->grab().toImage();
    // The corner keeps the background's own alpha, which only holds with the translucent
    // background attribute.
    EXPECT_EQ(qAlpha(shot.pixel(0, 0)), qAlpha(background.pixel(0, 0)));
    // A point 20 pixels above the bottom, in the middle, must be fully opaque.
    EXPECT_EQ(qAlpha(shot.pixel(shot.width() / 2, shot.height() - 20)), 255);
    D7XTest::SaveScreenshot(splash, "gpgguard-splash");

    splash->close();
    // Delete-on-close only posts a deferred delete; processing it here is what makes the QPointer
    // null.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(splash.isNull()) << "closing deletes the splash";
    // Deleting the splash clears the current splash.
    EXPECT_EQ(D7XSplashWg::Current(), nullptr);
}

// While the splash is up, the flow's popups sit on it; with the English
// translation they speak English.
TEST_F(D7XSplashWgTest, PopupsOfTheFlowSitOnTheSplashInTheLocalesWords)
{
    InstallTranslator(QStringLiteral("en_US"));
    QPointer<D7XSplashWg> splash = new D7XSplashWg();
    splash->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(splash));

    // The answers are used in order: OK for the first popup, Cancel for the second.
    PopupAnswerer player({Answer::Ok, Answer::Cancel});
    player.SetScreenshotNames({"gpgguard-popup-one-button", "gpgguard-popup-yes-no"});
    // The answer comes back as the call's result: OK gives true and Cancel gives false, which the
    // next check expects.
    EXPECT_TRUE(OpenPopupFromWorker(D7XCommonPopupOneButton, Translate("D7XGpgGuard", "LAN_GPGGUARD_SELF_INSTALL")));
    EXPECT_FALSE(
        OpenPopupFromWorker(D7XCommonPopupTwoButtons, Translate("D7XGpgGuard", "LAN_GPGGUARD_INSTALL_GPGLAUNCHER")));
    ASSERT_EQ(player.Popups().size(), 2);
    for (const PopupAnswerer::Seen& seen : player.Popups()) {
        EXPECT_EQ(seen.parent, splash.data());
        EXPECT_EQ(seen.title, "Drevix Launcher");
        // A text that still starts with "LAN_" would mean the key was shown untranslated.
        EXPECT_FALSE(seen.message.startsWith("LAN_")) << seen.message.toStdString();
    }
    EXPECT_EQ(player.Popups()[0].okText, "OK");
    EXPECT_EQ(player.Popups()[1].okText, "Yes");
    EXPECT_EQ(player.Popups()[1].cancelText, "No");
    splash->close();
}

// The window list names the splash and its popups by the program's name in the
// player's language, never by the form's title key.
TEST_F(D7XSplashWgTest, TheSplashAndItsPopupsAreTitledWithTheProgramsName)
{
    const std::vector<std::pair<QString, QString>> cases = {{"en_US", "Drevix Launcher"},
                                                             {"ko_KR", QString::fromUtf8("드레빅스 런처")}};
    for (const auto& [locale, title] : cases) {
        SCOPED_TRACE(locale.toStdString());
        InstallTranslator(locale);
        QPointer<D7XSplashWg> splash = new D7XSplashWg();
        splash->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(splash));
        EXPECT_EQ(splash->windowTitle().toStdString(), title.toStdString());

        // Every window on screen, not only the splash, must carry the player's title.
        for (const QWidget* window : D7XTest::ShownTopLevelWindows())
            EXPECT_TRUE(D7XTest::HasPlayerTitle(*window));

        PopupAnswerer player({Answer::Ok});
        EXPECT_TRUE(OpenPopupFromWorker(D7XCommonPopupOneButton, Translate("D7XGpgGuard", "LAN_GPGGUARD_SELF_INSTALL")));
        ASSERT_EQ(player.Popups().size(), 1);
        EXPECT_EQ(player.Popups()[0].title.toStdString(), title.toStdString());
        splash->close();
        // The splash is deleted and the translator removed before the next locale, so each locale
        // starts with no splash and no translation.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        RemoveTranslator();
    }
}

// Every key the hand-off shows has a text in English and Korean; Korean falls
// back to English where it has none of its own (a provider's name).
TEST_F(D7XSplashWgTest, EveryKeyHasItsTextInEachLocale)
{
    const char* const keys[] = {"LAN_GPGGUARD_INSTALL_GPGLAUNCHER", "LAN_GPGGUARD_SELF_INSTALL",
                                "LAN_GPGGUARD_INACTIVE_IAP",        "LAN_GPGGUARD_BUTTON_OK",
                                "LAN_GPGGUARD_BUTTON_CANCEL",       "LAN_GPGGUARD_BUTTON_YES",
                                "LAN_GPGGUARD_BUTTON_NO"};
    InstallTranslator(QStringLiteral("en_US"));
    QStringList english;
    for (const char* key : keys) {
        english << Translate("D7XGpgGuard", key);
        // An untranslated key comes back as the key itself, so differing from it means a text was
        // found.
        EXPECT_NE(english.last(), key);
    }
    EXPECT_EQ(Translate("D7XSystemTrayWg", "LAN_LAUNCHER_MAIN_0001"), "Drevix Launcher");
    RemoveTranslator();

    InstallTranslator(QStringLiteral("ko_KR"));
    EXPECT_EQ(Translate("D7XGpgGuard", "LAN_GPGGUARD_INSTALL_GPGLAUNCHER"),
              QString::fromUtf8("게임을 실행하려면 Google Play Games PC가 필요합니다. 지금 설치하시겠습니까?"));
    for (int i = 0; i < int(std::size(keys)); ++i)
        EXPECT_NE(Translate("D7XGpgGuard", keys[i]), english[i]) << keys[i] << " has no Korean text";
    // A key Korean leaves to English (a provider's name) shows the English text.
    EXPECT_EQ(Translate("D7XLogInSelectorWg", "LAN_LAUNCHER_IDP_005"), "Apple");
    RemoveTranslator();

    // A locale without a file of its own shows English.
    InstallTranslator(QStringLiteral("ja_JP"));
    EXPECT_EQ(Translate("D7XGpgGuard", "LAN_GPGGUARD_BUTTON_YES"), "Yes");
}

} // namespace
