#pragma once

#include <QString>

// The translation file of the updater, the hand-off program and the game
// uninstaller for a system locale name ("ko_KR"): an exact, case-sensitive
// look-up; the Arabic territories share app_ar_AE.qm; anything else is English.
namespace LocaleTranslationTable {

QString FileForLocale(const QString& localeName);

} // namespace LocaleTranslationTable
