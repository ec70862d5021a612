/*
 * Tests FontHelper on a screen of 144 logical dots per inch. It turns pixel sizes into points from
 * the owner's screen, or from the primary screen when there is no owner window, and picks the
 * family from the stored language. The font it returns keeps kerning and antialiasing and asks for
 * no hinting. The title bar's button and menu fonts are checked at this resolution.
 */
#include "Source/Widget/D7XFontHelper.h"

#include "Source/Manager/D7XLauncherCacheMgr.h"

#include "Source/Widget/D7XIconTextButton.h"
#include "Source/Widget/D7XRepositionMenu.h"
#include "Source/Widget/D7XTitleBarWg.h"
#include "tests/Source/Widget/WidgetTestSupport.h"

#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

// This suite runs on a screen of 144 logical dots per inch.

TEST(FontHelper, PixelsBecomePointsAtTheScreensResolution)
{
    D7XTest::UsePrivateProgramFolder();
    QWidget window;
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    D7XUtils::FontHelper helper(&window);
    // Points are pixels × 72 / dpi, so 14 px at 144 dpi gives 7.0 pt and 26 px gives 13.0 pt;
    // weight 400 is QFont::Normal.
    helper.SetPixelSize(14, 400);
    EXPECT_DOUBLE_EQ(helper.Font().pointSizeF(), 7.0);
    EXPECT_EQ(helper.Font().weight(), QFont::Normal);

    // Without an owner, or before the owner has a window, the primary screen counts.
    D7XUtils::FontHelper ownerless(nullptr);
    ownerless.SetPixelSize(26, 700);
    EXPECT_DOUBLE_EQ(ownerless.Font().pointSizeF(), 13.0);
    QWidget unshown;
    D7XUtils::FontHelper early(&unshown);
    early.SetPixelSize(14, 400);
    EXPECT_DOUBLE_EQ(early.Font().pointSizeF(), 7.0);
}

TEST(FontHelper, FamilyFollowsTheLanguageSetting)
{
    D7XTest::UsePrivateProgramFolder();
    D7XLauncherCacheMgr* store = D7XLauncherCacheMgr::GetInstance();
    auto setup = store->GetGeneralSetup();
    const struct
    {
        const char* language;
        const char* family;
    } cases[] = {{"ja", "Noto Sans JP"}, {"zh-hans", "Noto Sans SC"}, {"ko", "Pretendard JP"}, {"xx", "Pretendard JP"}};
    // The setting is stored before each new helper is built, so the family is read from the store
    // when the helper is constructed; an unknown code such as "xx" gets the same family as "ko".
    for (const auto& c : cases) {
        setup.AppLanguage = QString::fromLatin1(c.language);
        ASSERT_TRUE(store->SetGeneralSetup(setup));
        EXPECT_EQ(D7XUtils::FontHelper(nullptr).Font().family(), QString::fromLatin1(c.family));
    }
}

TEST(FontHelper, LanguageFontKeepsKerningAndAntialiasing)
{
    D7XTest::UsePrivateProgramFolder();
    const QFont font = D7XUtils::FontHelper(nullptr).Font();
    EXPECT_TRUE(font.kerning());
    EXPECT_EQ(font.hintingPreference(), QFont::PreferNoHinting);
    EXPECT_TRUE(font.styleStrategy() & QFont::PreferAntialias);
}

TEST(FontHelper, TitleBarFontsAt144Dpi)
{
    D7XTest::UsePrivateProgramFolder();
    D7XTitleBarWg bar(nullptr);
    // Checks point size on the button's text font but pixel size on the menu font.
    EXPECT_EQ(bar.AccountButton()->TextFont().pointSize(), 6);
    EXPECT_EQ(bar.AccountMenu()->font().pixelSize(), 9);
}
