// The identity-provider selector: rows built from the platform's list, the
// China and maintenance layouts, the translated texts and the help balloon.
#include "Source/Manager/D7XLauncherCacheMgr.h"
#include "Source/Widget/D7XBalloonTooltipWg.h"
#include "Source/Widget/D7XFontHelper.h"
#include "Source/Widget/D7XLogInSelectorWg.h"
#include "tests/Source/Widget/WidgetTestSupport.h"
#include "tests/support/TestPaths.h"

#include <QAbstractButton>
#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QFile>
#include <QHBoxLayout>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>
#include <QTranslator>

#include <gtest/gtest.h>

#include <memory>

namespace {

// Fixture shared by every selector test: it loads the English translations once, gives each test a
// way to set the country and the provider list in the store, and builds a shown selector from that
// list.
class LogInSelectorTest : public ::testing::Test
{
protected:
    // Runs once before the first test of the suite, so the program folder and the translator are
    // set up a single time for all tests.
    static void SetUpTestSuite()
    {
        D7XTest::UsePrivateProgramFolder();
        // English first, as the launcher loads it: no key may show raw.
        static QTranslator english;
        ASSERT_TRUE(english.load(D7XTest::ProgramDir() + QStringLiteral("/Resource/Translations/app_en_US.qm")));
        QApplication::installTranslator(&english);
    }
    // Destroys the store singleton after every test, so the next test's Store() call does not
    // reuse the same instance.
    void TearDown() override { D7XLauncherCacheMgr::DestroyInstance(); }

    static D7XLauncherCacheMgr* Store() { return D7XLauncherCacheMgr::GetInstance(); }
    // Reads the whole launcher record, changes only the country code and writes it back, so the
    // record's other fields keep their values.
    static void SetCountry(const QString& code)
    {
        auto info = Store()->GetLauncherInformation();
        info.CountryCode = code;
        Store()->SetLauncherInformation(info);
    }

    // The provider list is written to the store before the widget is made, since the tests never
    // pass it to the widget directly. The fixed 664 by 364 size gives the row widths used below.
    // The widget waits until the window is exposed, so isVisible and geometry give real values.
    // EXPECT is used rather than ASSERT because gtest's fatal assertions cannot be used in a
    // function that returns a value.
    std::unique_ptr<D7XLogInSelectorWg> Build(const IdpMap& providers)
    {
        Store()->SetIdentityProviders(providers);
        auto selector = std::make_unique<D7XLogInSelectorWg>();
        selector->resize(664, 364);
        selector->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(selector.get()));
        return selector;
    }

    // Collects the non-empty texts of visible labels first, then visible buttons. isVisible is
    // false when any ancestor is hidden, so controls inside a hidden panel are left out.
    static QStringList VisibleTexts(QWidget& root)
    {
        QStringList texts;
        for (QLabel* label : root.findChildren<QLabel*>())
            if (label->isVisible() && !label->text().isEmpty())
                texts << label->text();
        for (QAbstractButton* button : root.findChildren<QAbstractButton*>())
            if (button->isVisible() && !button->text().isEmpty())
                texts << button->text();
        return texts;
    }
};

TEST_F(LogInSelectorTest, ButtonsFollowTheListInTextOrderWithFallbackForUnknownIds)
{
    SetCountry(QStringLiteral("KR"));
    // The keys are index strings, so their text order is "10", "2", "7", "9", not numeric order.
    const auto selector = Build({{"9", "GOOGLE"}, {"10", "X"}, {"2", "APPLE"}, {"7", "ZARN"}});
    QStringList order;
    QStringList names;
    // Buttons in the group's order are the row's order: "10" sorts before "2" and "9".
    for (QAbstractButton* button : selector->ButtonGroup()->buttons())
        order << button->property("idpIdx").toString() + "=" + button->property("idpId").toString();
    EXPECT_EQ(order, QStringList({"10=X", "2=APPLE", "7=ZARN", "9=GOOGLE"}));

    // Names: translated for known ids, the raw id for the unknown "APPLE".
    for (QLabel* label : selector->findChildren<QLabel*>())
        if (label->width() == 80 && label->height() == 16)
            names << label->text();
    EXPECT_EQ(names, QStringList({"X", "APPLE", "Zarn", "Google"}));

    // Between buttons, and only between them, 13 px.
    const QList<QAbstractButton*> buttons = selector->ButtonGroup()->buttons();
    // QRect::right() is left + width − 1, so the gap is next.left − prev.right − 1. For example, a
    // previous right of 59 and a next left of 73 give 73 − 59 − 1 = 13.
    for (int i = 1; i < buttons.size(); ++i)
        EXPECT_EQ(buttons[i]->geometry().left() - buttons[i - 1]->geometry().right() - 1, 13);

    // Any text still starting with "LAN_" would be a translation key that was never translated.
    for (const QString& text : VisibleTexts(*selector))
        EXPECT_FALSE(text.startsWith(QStringLiteral("LAN_"))) << text.toStdString();
}

// The id of a provider this launcher does not know comes from the server and
// shows as the characters it is.
TEST_F(LogInSelectorTest, AnUnknownIdWithMarkupShowsAsText)
{
    SetCountry(QStringLiteral("KR"));
    // The id holds bold and line-break tags. A label in rich-text mode would render them, so the
    // row would not show the characters as they are.
    const QString id = QStringLiteral("<b>NEW</b><br>IDP");
    const auto selector = Build({{"1", id}});
    QList<QLabel*> names;
    for (QLabel* label : selector->findChildren<QLabel*>())
        if (label->width() == 80 && label->height() == 16)
            names << label;
    ASSERT_EQ(names.size(), 1);
    EXPECT_EQ(names[0]->textFormat(), Qt::PlainText);
    EXPECT_EQ(names[0]->text(), id);
}

TEST_F(LogInSelectorTest, PressedButtonReportsItsIndexAndId)
{
    const auto selector = Build({{"1", "GOOGLE"}, {"4", "X"}});
    QSignalSpy spy(selector.get(), &D7XLogInSelectorWg::sig_ButtonClicked);
    // The buttons follow the key order, so index 1 is the "4" = X button. The signal carries the
    // index first and the id second.
    selector->ButtonGroup()->buttons().at(1)->click();
    ASSERT_EQ(spy.count(), 1);
    EXPECT_EQ(spy.at(0).at(0).toString(), QStringLiteral("4"));
    EXPECT_EQ(spy.at(0).at(1).toString(), QStringLiteral("X"));
}

TEST_F(LogInSelectorTest, ChinaLayoutShowsMembershipAndTheTermsReminderFollowsTheBox)
{
    SetCountry(QStringLiteral("CN"));
    const auto selector = Build({{"1", "ZARN"}});
    EXPECT_TRUE(VisibleTexts(*selector).contains(QStringLiteral("Membership")));

    auto* terms = selector->findChild<QCheckBox*>(QStringLiteral("checkTermsOfUse"));
    auto* reminder = selector->findChild<QLabel*>(QStringLiteral("labelTermsOfUseAgreement"));
    ASSERT_TRUE(terms && reminder);
    // While the terms box is unchecked, the reminder is drawn in red.
    EXPECT_TRUE(reminder->styleSheet().startsWith(QStringLiteral("color: red")));
    const QRect before = reminder->geometry();
    terms->setChecked(true);
    EXPECT_TRUE(reminder->styleSheet().startsWith(QStringLiteral("color: #00000000")));
    // Checking the box only makes the reminder's colour transparent and leaves the label shown, so
    // the geometry captured before the change must still match.
    EXPECT_EQ(reminder->geometry(), before); // transparent text keeps its place
    terms->setChecked(false);
    EXPECT_TRUE(reminder->styleSheet().startsWith(QStringLiteral("color: red")));
    for (const QString& text : VisibleTexts(*selector))
        EXPECT_FALSE(text.startsWith(QStringLiteral("LAN_"))) << text.toStdString();
}

TEST_F(LogInSelectorTest, EmptyListShowsMaintenanceAndHidesTheControls)
{
    SetCountry(QStringLiteral("KR"));
    // With an empty list no buttons are built, and the maintenance message must be the only
    // visible text.
    const auto selector = Build({});
    EXPECT_TRUE(selector->ButtonGroup()->buttons().isEmpty());
    const QStringList texts = VisibleTexts(*selector);
    ASSERT_EQ(texts.size(), 1);
    EXPECT_TRUE(texts.first().contains(QStringLiteral("maintenance")));
    EXPECT_FALSE(selector->AutoLoginCheckBox()->isVisible());

    // The platform's list arrives: the rows are rebuilt; the language change
    // that follows brings the other controls back.
    Store()->SetIdentityProviders({{"1", "GOOGLE"}});
    D7XUtils::FontHelper font(selector.get());
    // A FontHelper tied to the selector is passed in to rebuild the rows. Only the retranslate
    // call that follows shows the auto-login box again.
    selector->RefreshIdpButtons(&font);
    selector->RunRetranslateList();
    EXPECT_EQ(selector->ButtonGroup()->buttons().size(), 1);
    EXPECT_TRUE(selector->AutoLoginCheckBox()->isVisible());
}

// An empty list is maintenance only when the platform answered; without an
// answer the page says the servers cannot be reached and offers a retry.
TEST_F(LogInSelectorTest, AnEmptyListWithoutAnAnswerOffersARetryInsteadOfMaintenance)
{
    SetCountry(QStringLiteral("KR"));
    Store()->SetIdentityProviders({});
    // The selector is made directly rather than through Build, so the unreachable flag can be set
    // before the rows are built and before the page is first shown.
    D7XLogInSelectorWg selector;
    selector.resize(664, 364);
    selector.SetPlatformUnreachable(true);
    D7XUtils::FontHelper font(&selector);
    selector.RefreshIdpButtons(&font);
    selector.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&selector));

    const QStringList texts = VisibleTexts(selector);
    EXPECT_FALSE(texts.join('\n').contains(QStringLiteral("maintenance"))) << texts.join('\n').toStdString();
    EXPECT_TRUE(texts.contains(QStringLiteral(
        "The Drevix servers cannot be reached. Check your internet connection, then try again.")));
    auto* retry = selector.findChild<QPushButton*>(QStringLiteral("buttonIdpRetry"));
    ASSERT_NE(retry, nullptr);
    EXPECT_TRUE(retry->isVisible());
    EXPECT_EQ(retry->text(), QStringLiteral("Try again"));
    D7XTest::SaveScreenshot(&selector, QStringLiteral("login-selector-offline"));
    QSignalSpy retries(&selector, &D7XLogInSelectorWg::sig_RetryIdpList);
    retry->click();
    EXPECT_EQ(retries.count(), 1);

    // The platform answers with an empty list: that is maintenance.
    selector.SetPlatformUnreachable(false);
    selector.RefreshIdpButtons(&font);
    QCoreApplication::processEvents(); // widgets added to a shown page show a pass later
    // Once the platform has answered, the retry button is removed from the page, not just hidden,
    // so findChild returns null.
    EXPECT_EQ(selector.findChild<QPushButton*>(QStringLiteral("buttonIdpRetry")), nullptr);
    EXPECT_EQ(VisibleTexts(selector), QStringList{QStringLiteral("Sign-in is under maintenance. Please try again later.")});
}

// The sandbox plays the platform: every provider of its list is one the page
// knows, with its icon and its name, never a raw id.
TEST_F(LogInSelectorTest, TheSandboxListShowsEveryProviderByName)
{
    SetCountry(QStringLiteral("KR"));
    // Reads the sandbox seed list, a JSON array whose entries carry string fields idp_index and
    // idp_id, and turns it into the map given to Build.
    QFile seed(D7XTest::SourceDir() + QStringLiteral("/Sandbox/seed/idp-list.json"));
    ASSERT_TRUE(seed.open(QIODevice::ReadOnly));
    IdpMap providers;
    for (const QJsonValue& entry : QJsonDocument::fromJson(seed.readAll()).array())
        providers.insert(entry["idp_index"].toString(), entry["idp_id"].toString());
    ASSERT_FALSE(providers.isEmpty());
    const auto selector = Build(providers);
    QStringList expected;
    // Iterating the map yields the ids in key order, which is the row order, so the expected names
    // line up with the labels.
    for (const QString& id : providers) {
        EXPECT_TRUE(D7XLogInSelectorWg::IdpIconMap().contains(id)) << id.toStdString();
        expected << D7XLogInSelectorWg::IdpDisplayName(id);
    }
    QStringList names;
    for (QLabel* label : selector->findChildren<QLabel*>())
        if (label->width() == 80 && label->height() == 16)
            names << label->text();
    EXPECT_EQ(names, expected);
    EXPECT_TRUE(names.contains(QStringLiteral("Apple")));
}

// Why the launcher did not sign the player in by itself: shown above the
// auto-login box, gone once the player picks a provider.
TEST_F(LogInSelectorTest, AFailedAutomaticSignInIsExplainedUntilAProviderIsChosen)
{
    const auto selector = Build({{"1", "GOOGLE"}});
    QLabel* notice = selector->NoticeLabel();
    ASSERT_NE(notice, nullptr);
    EXPECT_FALSE(notice->isVisible());
    // The auto-login box's geometry is recorded before any notice is shown, to check later that
    // showing a notice does not move it.
    const QRect autoLoginBefore = selector->AutoLoginCheckBox()->geometry();

    selector->SetNotice(D7XLogInSelectorWg::Notice::AutoSignInRefused);
    EXPECT_TRUE(notice->isVisible());
    EXPECT_EQ(notice->text(), QStringLiteral("Your saved sign-in is no longer valid. Please sign in again."));
    selector->SetNotice(D7XLogInSelectorWg::Notice::AutoSignInUnreachable);
    EXPECT_TRUE(notice->text().contains(QStringLiteral("cannot be reached"))) << notice->text().toStdString();
    EXPECT_EQ(selector->AutoLoginCheckBox()->geometry(), autoLoginBefore); // nothing moves
    D7XTest::SaveScreenshot(selector.get(), QStringLiteral("login-selector-notice"));

    // Choosing a provider must both hide the label and reset the stored notice to None.
    selector->ButtonGroup()->buttons().first()->click();
    EXPECT_FALSE(notice->isVisible());
    EXPECT_EQ(selector->CurrentNotice(), D7XLogInSelectorWg::Notice::None);
}

TEST_F(LogInSelectorTest, AutoLoginBoxChangesTheCurrentPlayerInMemory)
{
    const auto selector = Build({{"1", "GOOGLE"}});
    // Toggling the box updates the store's auto-login flag at once, with no sign-in or other step
    // in between.
    selector->AutoLoginCheckBox()->setChecked(true);
    EXPECT_TRUE(Store()->GetAutoLoginInformation().AutoLogin);
    selector->AutoLoginCheckBox()->setChecked(false);
    EXPECT_FALSE(Store()->GetAutoLoginInformation().AutoLogin);
}

TEST_F(LogInSelectorTest, HelpBalloonStaysInsideTheScreenNearItsRightEdge)
{
    const auto selector = Build({{"1", "GOOGLE"}});
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    // Places the widget so that it reaches 200 px past the right edge of the screen's available
    // area, forcing the balloon to be kept on screen.
    selector->move(area.right() - selector->width() + 200, area.top() + 300);
    QPushButton* help = nullptr;
    // The help button is the push button carrying a "Tooltip" dynamic property. If several carry
    // it, the last one found is used.
    for (QPushButton* button : selector->findChildren<QPushButton*>())
        if (button->property("Tooltip").isValid())
            help = button;
    ASSERT_NE(help, nullptr);
    // A synthetic Enter event is sent straight to the button, so the test does not depend on
    // moving the real cursor.
    QEvent enter(QEvent::Enter);
    QApplication::sendEvent(help, &enter);
    auto* balloon = selector->findChild<D7XBalloonTooltipWg*>();
    ASSERT_NE(balloon, nullptr);
    EXPECT_TRUE(balloon->isVisible());
    EXPECT_EQ(balloon->width(), 280);
    // The balloon's right edge must stay at least 8 px inside the available area, even though the
    // widget itself extends past it.
    EXPECT_LE(balloon->geometry().right(), area.right() - 8);
    EXPECT_FALSE(balloon->Text().startsWith(QStringLiteral("LAN_")));
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(help, &leave);
    EXPECT_FALSE(balloon->isVisible());
}

} // namespace
