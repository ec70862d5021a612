/*
 * Checks that FileForLocale picks a translation file only for listed, case-exact locale names (two
 * Arabic regions share one file) and gives the English file for anything else, the empty name
 * included.
 */
#include "Source/LocaleTranslationTable.h"

#include <gtest/gtest.h>

namespace {

TEST(LocaleTranslationTable, ExactNamesPickTheirFileAndEverythingElseIsEnglish)
{
    const std::pair<const char*, const char*> cases[] = {
        {"ko_KR", "app_ko_KR.qm"}, {"zh_TW", "app_zh_TW.qm"}, {"ar_EG", "app_ar_AE.qm"},
        {"ar_DZ", "app_ar_AE.qm"}, {"en_GB", "app_en_US.qm"},  {"ko_kr", "app_en_US.qm"},
        {"ar_JO", "app_en_US.qm"}, {"", "app_en_US.qm"},       {"pt_BR", "app_en_US.qm"},
    };
    for (const auto& [locale, file] : cases)
        EXPECT_EQ(LocaleTranslationTable::FileForLocale(QString::fromLatin1(locale)), QString::fromLatin1(file)) << locale;
}

} // namespace
