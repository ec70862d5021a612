/*
 * Checks how locales and language codes become a UI language, a translation file and a font. The
 * system language is asked of the separate helper program, which is run with LC_ALL, LANG and
 * LANGUAGE set for each case and prints its answer on standard output. The two table lookups are
 * pure functions and are tested in-process by exact string comparison.
 */
#include "Source/D7XUtilsLocale.h"

#include "tests/support/ChildProcess.h"
#include "tests/support/TestPaths.h"

#include <gtest/gtest.h>

namespace {

// The system locale is read once per process, so each locale gets a process.
TEST(D7XUtilsLocale, SystemUiLanguageFollowsTheLocaleOfTheProcess)
{
    // Languages without a translation, such as Dutch, and the plain C locale give "en". Chinese is
    // split by region: TW, HK and MO give "zh-hant", while CN and SG give "zh-hans". Brazilian
    // Portuguese still gives "pt".
    const struct
    {
        const char* locale;
        const char* language;
    } cases[] = {
        {"ko_KR.UTF-8", "ko"}, {"ja_JP.UTF-8", "ja"},   {"de_DE.UTF-8", "de"},   {"ar_AE.UTF-8", "ar"},
        {"pt_BR.UTF-8", "pt"}, {"nl_NL.UTF-8", "en"},   {"C", "en"},             {"zh_TW.UTF-8", "zh-hant"},
        {"zh_HK.UTF-8", "zh-hant"}, {"zh_MO.UTF-8", "zh-hant"}, {"zh_CN.UTF-8", "zh-hans"},
        {"zh_SG.UTF-8", "zh-hans"},
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.locale);
        D7XTest::ChildOptions options;
        options.arguments = {QStringLiteral("system-ui-language")};
        // LC_ALL and LANG carry the same value so either source yields the case's locale. LANGUAGE
        // is set empty so a value inherited from the test's own environment does not reach the
        // child.
        options.extraEnvironment.insert(QStringLiteral("LC_ALL"), QString::fromLatin1(entry.locale));
        options.extraEnvironment.insert(QStringLiteral("LANG"), QString::fromLatin1(entry.locale));
        options.extraEnvironment.insert(QStringLiteral("LANGUAGE"), QString());
        const auto result = D7XTest::RunChild(D7XTest::TestProgramDir() + QStringLiteral("/D7XUtilsHelper"), options);
        // The helper exits with 2 on an unknown command; a nonzero exit fails the case and shows
        // the child's standard error.
        ASSERT_EQ(result.exitCode, 0) << result.standardError.toStdString();
        // trimmed removes the newline the helper prints after the code.
        EXPECT_EQ(result.standardOutput.trimmed(), QByteArray(entry.language));
    }
}

// Only "ja" and the two Chinese codes get their own font; every other listed code, and every
// unknown one, uses the same default family. Note "pt" maps to the pt_PT file.
TEST(D7XUtilsLocale, LanguageTableGivesTranslationAndFont)
{
    const struct
    {
        const char* code;
        const char* file;
        const char* font;
    } cases[] = {
        {"ar", "app_ar_AE.qm", "Pretendard JP"},   {"en", "app_en_US.qm", "Pretendard JP"},
        {"ja", "app_ja_JP.qm", "Noto Sans JP"},    {"ko", "app_ko_KR.qm", "Pretendard JP"},
        {"pt", "app_pt_PT.qm", "Pretendard JP"},   {"vi", "app_vi_VN.qm", "Pretendard JP"},
        {"zh-hans", "app_zh_CN.qm", "Noto Sans SC"}, {"zh-hant", "app_zh_TW.qm", "Noto Sans TC"},
        // Outside the table, compared exactly: English and the default font.
        {"ZH-HANS", "app_en_US.qm", "Pretendard JP"}, {"ja_JP", "app_en_US.qm", "Pretendard JP"},
        {"", "app_en_US.qm", "Pretendard JP"},
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.code);
        EXPECT_EQ(D7XUtils::TranslationFileForLanguage(QString::fromLatin1(entry.code)), QString::fromLatin1(entry.file));
        EXPECT_EQ(D7XUtils::FontFamilyForLanguage(QString::fromLatin1(entry.code)), QString::fromLatin1(entry.font));
    }
}

} // namespace

namespace {

// Locale names are looked up exactly: ar_SA and ar_DZ share the ar_AE file but ar_JO does not, and
// pt_BR falls back to English even though pt_PT has a file. A lowercase region ("ko_kr") or a bare
// language ("ko") also falls back.
TEST(UtilsLocale, TranslationFileForLocaleNameIsAnExactLookUp)
{
    const std::pair<const char*, const char*> cases[] = {
        {"ko_KR", "app_ko_KR.qm"}, {"en_US", "app_en_US.qm"}, {"zh_TW", "app_zh_TW.qm"},
        {"pt_PT", "app_pt_PT.qm"}, {"ar_SA", "app_ar_AE.qm"},  {"ar_DZ", "app_ar_AE.qm"},
        {"ar_JO", "app_en_US.qm"}, {"pt_BR", "app_en_US.qm"},  {"ko_kr", "app_en_US.qm"},
        {"ko", "app_en_US.qm"},    {"", "app_en_US.qm"},
    };
    for (const auto& [name, file] : cases)
        EXPECT_EQ(D7XUtils::TranslationFileForLocaleName(QString::fromLatin1(name)).toStdString(), file) << name;
}

} // namespace
