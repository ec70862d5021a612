#include "Source/Widget/D7XUtilsFonts.h"

#include "Source/D7XUtilsFolders.h"
#include "Source/D7XUtilsLocale.h"
#include "tests/support/TestPaths.h"

#include <QDir>
#include <QFont>
#include <QFontInfo>

#include <gtest/gtest.h>

namespace {

// The build copies the Debian Noto families into the install folder's Fonts/.
TEST(D7XUtilsFonts, EveryLanguageFamilyResolvesToABundledFont)
{
    const QString fonts = D7XTest::ProgramDir() + QStringLiteral("/Resource/Fonts");
    // An empty font folder skips the test rather than failing it, since the packages that supply
    // the fonts may be absent.
    if (QDir(fonts).isEmpty())
        GTEST_SKIP() << "no fonts were bundled (fonts-noto-cjk / fonts-noto-core missing)";
    // Registration must come first: QFontInfo reports the family Qt actually matched, so an
    // unregistered family would resolve to some other installed font.
    const QStringList added = D7XUtils::RegisterBundledFonts(fonts);
    EXPECT_TRUE(added.contains(QStringLiteral("Noto Sans CJK JP")));
    EXPECT_TRUE(added.contains(QStringLiteral("Noto Sans")));

    const struct
    {
        const char* code;
        const char* resolved;
    } cases[] = {
        {"ja", "Noto Sans CJK JP"}, {"zh-hans", "Noto Sans CJK SC"}, {"zh-hant", "Noto Sans CJK TC"},
        {"en", "Noto Sans"},        {"ko", "Noto Sans"},
    };
    for (const auto& entry : cases) {
        // The language code is attached to any failure below, so a wrong mapping names its
        // language.
        SCOPED_TRACE(entry.code);
        const QFont font(D7XUtils::FontFamilyForLanguage(QString::fromLatin1(entry.code)));
        EXPECT_EQ(QFontInfo(font).family(), QString::fromLatin1(entry.resolved));
    }
}

TEST(D7XUtilsFonts, OnlyTheTableFamiliesHaveStandIns)
{
    EXPECT_EQ(D7XUtils::FontSubstitutesFor(QStringLiteral("Noto Sans SC")), QStringList {QStringLiteral("Noto Sans CJK SC")});
    EXPECT_FALSE(D7XUtils::FontSubstitutesFor(QStringLiteral("Pretendard JP")).isEmpty());
    EXPECT_TRUE(D7XUtils::FontSubstitutesFor(QStringLiteral("Arial")).isEmpty());
}

} // namespace
