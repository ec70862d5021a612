#pragma once

#include <QString>
#include <QStringList>

// Making the language fonts of the language table available to Qt.
namespace D7XUtils {

// Adds every font file in the folder (by default GetFontsPath()) to the
// application's fonts, and maps each family the language table names onto the
// families that stand in for it when it is not installed: "Noto Sans JP", "SC"
// and "TC" onto Noto Sans CJK, "Pretendard JP" onto Noto Sans with Noto Sans CJK
// for Hangul and kana. Families that are present are used as they are. Returns
// the families the folder added. Needs a QGuiApplication.
QStringList RegisterBundledFonts(const QString& fontsFolder = QString());

// The stand-ins for one family of the language table (empty for other names).
QStringList FontSubstitutesFor(const QString& family);

} // namespace D7XUtils
