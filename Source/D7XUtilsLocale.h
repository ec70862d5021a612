#pragma once

#include <QString>
#include <QStringList>

class QTranslator;

// Which of the supported languages the machine speaks, and the translation file
// and font family that go with a language code.
namespace D7XUtils {

// The language code for the system locale (the AppLanguage setting's default):
// one of ar, de, en, es, fr, id, it, ja, ko, pt, ru, th, tr, vi, zh-hans,
// zh-hant; "en" for any other language. Chinese is zh-hant for Taiwan, Hong Kong
// and Macao and zh-hans elsewhere.
QString GetSystemUiLanguage();

// True for the 16 language codes above, compared exactly.
bool IsKnownLanguage(const QString& code);

// The .qm file name (no folder) for a language code, compared exactly;
// "app_en_US.qm" for a code outside the table.
QString TranslationFileForLanguage(const QString& code);

// The translation file of the updater, the hand-off program and the game
// uninstaller for a locale name (language and territory joined by "_", as
// QLocale::name() gives it), looked up exactly: the 20 names of the table give
// their file (the five Arabic ones "app_ar_AE.qm"), any other "app_en_US.qm".
QString TranslationFileForLocaleName(const QString& localeName);

// Installs English (`englishPath`) beneath the locale's file (`localePath`), so
// a key the locale's file lacks still shows English, never the key. English is
// loaded only when the two paths differ. The caller keeps both translators
// alive while they are installed. True when the locale's file was loaded;
// `notLoaded` (when given) receives each file that could not be loaded.
bool InstallTranslators(QTranslator& english, QTranslator& translator, const QString& englishPath,
                        const QString& localePath, QStringList* notLoaded = nullptr);

// The font family for a language code; "Pretendard JP" outside the table.
QString FontFamilyForLanguage(const QString& code);

} // namespace D7XUtils
