/*
 * Maps language codes to translation files and font families through one fixed 16-entry table.
 * Lookups are exact, and anything unknown falls back to the English entry. The system language
 * comes from the system QLocale name, with Chinese split by region. A separate exact lookup serves
 * programs that work from a locale name. InstallTranslators layers English beneath the chosen
 * file, so missing keys still show English.
 */
#include "Source/D7XUtilsLocale.h"

#include <QCoreApplication>
#include <QLocale>
#include <QSet>
#include <QTranslator>

#include <array>

namespace D7XUtils {
namespace {

// Pointers to UTF-16 literals with static storage, so the table is constexpr and allocates
// nothing.
struct LanguageEntry
{
    const char16_t* code;
    const char16_t* translationFile;
    const char16_t* fontFamily;
};

constexpr char16_t kDefaultFont[] = u"Pretendard JP";

// The "en" entry must stay at index 2, because EntryFor falls back by that index.
constexpr std::array<LanguageEntry, 16> kLanguages {{
    {u"ar", u"app_ar_AE.qm", kDefaultFont},
    {u"de", u"app_de_DE.qm", kDefaultFont},
    {u"en", u"app_en_US.qm", kDefaultFont},
    {u"es", u"app_es_ES.qm", kDefaultFont},
    {u"fr", u"app_fr_FR.qm", kDefaultFont},
    {u"id", u"app_id_ID.qm", kDefaultFont},
    {u"it", u"app_it_IT.qm", kDefaultFont},
    {u"ja", u"app_ja_JP.qm", u"Noto Sans JP"},
    {u"ko", u"app_ko_KR.qm", kDefaultFont},
    {u"pt", u"app_pt_PT.qm", kDefaultFont},
    {u"ru", u"app_ru_RU.qm", kDefaultFont},
    {u"th", u"app_th_TH.qm", kDefaultFont},
    {u"tr", u"app_tr_TR.qm", kDefaultFont},
    {u"vi", u"app_vi_VN.qm", kDefaultFont},
    {u"zh-hans", u"app_zh_CN.qm", u"Noto Sans SC"},
    {u"zh-hant", u"app_zh_TW.qm", u"Noto Sans TC"},
}};

const LanguageEntry* FindEntry(const QString& code)
{
    for (const LanguageEntry& entry : kLanguages) {
        // Case-sensitive, whole-string comparison: "EN" or "zh-Hans" are not found.
        if (code == QStringView(entry.code))
            return &entry;
    }
    return nullptr;
}

const LanguageEntry& EntryFor(const QString& code)
{
    // Copied once from the table's index 2.
    static const LanguageEntry english = kLanguages[2];
    const LanguageEntry* entry = FindEntry(code);
    return entry ? *entry : english;
}

} // namespace

bool IsKnownLanguage(const QString& code)
{
    return FindEntry(code) != nullptr;
}

QString GetSystemUiLanguage()
{
    // Chinese is missing here because its code depends on the region.
    static const QSet<QString> plainCodes {
        QStringLiteral("ko"), QStringLiteral("en"), QStringLiteral("ja"), QStringLiteral("de"),
        QStringLiteral("fr"), QStringLiteral("ru"), QStringLiteral("es"), QStringLiteral("pt"),
        QStringLiteral("id"), QStringLiteral("th"), QStringLiteral("vi"), QStringLiteral("it"),
        QStringLiteral("tr"), QStringLiteral("ar")};

    // For example "zh_HK" splits into "zh" and "HK" and gives zh-hant. "pt_BR" gives "pt", and a
    // name without "_" such as "C" gives "c", which falls back to "en".
    const QString name = QLocale::system().name();
    const qsizetype separator = name.indexOf(QLatin1Char('_'));
    const QString language = (separator < 0 ? name : name.left(separator)).toLower();
    const QString region = separator < 0 ? QString() : name.mid(separator + 1).toUpper();

    if (language != QLatin1String("zh"))
        return plainCodes.contains(language) ? language : QStringLiteral("en");
    if (region == QLatin1String("TW") || region == QLatin1String("HK") || region == QLatin1String("MO"))
        return QStringLiteral("zh-hant");
    return QStringLiteral("zh-hans");
}

QString TranslationFileForLanguage(const QString& code)
{
    return QString::fromUtf16(EntryFor(code).translationFile);
}

QString FontFamilyForLanguage(const QString& code)
{
    return QString::fromUtf16(EntryFor(code).fontFamily);
}

QString TranslationFileForLocaleName(const QString& localeName)
{
    // Fifteen names map to a file of their own name; "ar_AE" is covered by the Arabic set, which
    // gives the same file.
    static const QSet<QString> ownFile {
        QStringLiteral("de_DE"), QStringLiteral("en_US"), QStringLiteral("es_ES"), QStringLiteral("fr_FR"),
        QStringLiteral("id_ID"), QStringLiteral("it_IT"), QStringLiteral("ja_JP"), QStringLiteral("ko_KR"),
        QStringLiteral("pt_PT"), QStringLiteral("ru_RU"), QStringLiteral("th_TH"), QStringLiteral("tr_TR"),
        QStringLiteral("vi_VN"), QStringLiteral("zh_CN"), QStringLiteral("zh_TW")};
    static const QSet<QString> arabic {QStringLiteral("ar_AE"), QStringLiteral("ar_SA"), QStringLiteral("ar_EG"),
                                       QStringLiteral("ar_MA"), QStringLiteral("ar_DZ")};
    if (ownFile.contains(localeName))
        return QStringLiteral("app_") + localeName + QStringLiteral(".qm");
    if (arabic.contains(localeName))
        return QStringLiteral("app_ar_AE.qm");
    return QStringLiteral("app_en_US.qm");
}

bool InstallTranslators(QTranslator& english, QTranslator& translator, const QString& englishPath,
                        const QString& localePath, QStringList* notLoaded)
{
    // When both paths are the same file, it is loaded only once, as the locale's translator.
    if (englishPath != localePath) {
        if (english.load(englishPath))
            QCoreApplication::installTranslator(&english);
        else if (notLoaded)
            notLoaded->append(englishPath);
    }
    // English may already be installed even when this returns false. Qt consults the most recently
    // installed translator first, so the locale's file is installed last to take precedence.
    if (!translator.load(localePath)) {
        if (notLoaded)
            notLoaded->append(localePath);
        return false;
    }
    QCoreApplication::installTranslator(&translator);
    return true;
}

} // namespace D7XUtils
