/*
 * Maps a system locale name to the translation file the program loads: exact matches against fixed
 * lists, with each listed Arabic territory sharing one file and English for everything else.
 */
#include "Source/LocaleTranslationTable.h"

#include <QStringList>

namespace LocaleTranslationTable {

QString FileForLocale(const QString& localeName)
{
    static const QStringList arabic{QStringLiteral("ar_AE"), QStringLiteral("ar_SA"), QStringLiteral("ar_EG"),
                                    QStringLiteral("ar_MA"), QStringLiteral("ar_DZ")};
    static const QStringList own{QStringLiteral("de_DE"), QStringLiteral("en_US"), QStringLiteral("es_ES"),
                                 QStringLiteral("fr_FR"), QStringLiteral("id_ID"), QStringLiteral("it_IT"),
                                 QStringLiteral("ja_JP"), QStringLiteral("ko_KR"), QStringLiteral("pt_PT"),
                                 QStringLiteral("ru_RU"), QStringLiteral("th_TH"), QStringLiteral("tr_TR"),
                                 QStringLiteral("vi_VN"), QStringLiteral("zh_CN"), QStringLiteral("zh_TW")};
    // Example: "ar_EG" gives app_ar_AE.qm, "ko_KR" gives app_ko_KR.qm, and "ko_kr" or "en_GB" fall
    // through to app_en_US.qm.
    if (arabic.contains(localeName))
        return QStringLiteral("app_ar_AE.qm");
    if (own.contains(localeName))
        return QStringLiteral("app_%1.qm").arg(localeName);
    return QStringLiteral("app_en_US.qm");
}

} // namespace LocaleTranslationTable
