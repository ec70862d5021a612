/*
 * Registers each font file in a folder with Qt and installs fallback families for four family
 * names, so text that asks for one of those names can use the listed substitutes.
 */
#include "Source/Widget/D7XUtilsFonts.h"

#include "Source/D7XUtilsFolders.h"

#include <QDir>
#include <QFont>
#include <QFontDatabase>

namespace D7XUtils {

QStringList FontSubstitutesFor(const QString& family)
{
    // Names are matched exactly and case-sensitively; any other family gets an empty list, which
    // adds no substitution.
    if (family == QLatin1String("Noto Sans JP"))
        return {QStringLiteral("Noto Sans CJK JP")};
    if (family == QLatin1String("Noto Sans SC"))
        return {QStringLiteral("Noto Sans CJK SC")};
    if (family == QLatin1String("Noto Sans TC"))
        return {QStringLiteral("Noto Sans CJK TC")};
    if (family == QLatin1String("Pretendard JP"))
        return {QStringLiteral("Noto Sans"), QStringLiteral("Noto Sans CJK KR"), QStringLiteral("Noto Sans CJK JP")};
    return {};
}

QStringList RegisterBundledFonts(const QString& fontsFolder)
{
    // An empty argument falls back to the folder that GetFontsPath returns.
    const QDir folder(fontsFolder.isEmpty() ? GetFontsPath() : fontsFolder);
    QStringList added;
    const QStringList files = folder.entryList({QStringLiteral("*.ttf"), QStringLiteral("*.otf"), QStringLiteral("*.ttc")},
                                               QDir::Files, QDir::Name);
    for (const QString& file : files) {
        const int id = QFontDatabase::addApplicationFont(folder.filePath(file));
        // A file that Qt cannot load is skipped, and the others still register.
        if (id < 0)
            continue;
        for (const QString& family : QFontDatabase::applicationFontFamilies(id)) {
            // One .ttc file can hold several families, and two files can share one; each name is
            // listed once, in the order it was first seen.
            if (!added.contains(family))
                added.append(family);
        }
    }
    // This runs even when no file registered.
    for (const char* family : {"Noto Sans JP", "Noto Sans SC", "Noto Sans TC", "Pretendard JP"}) {
        const QString name = QString::fromLatin1(family);
        QFont::insertSubstitutions(name, FontSubstitutesFor(name));
    }
    return added;
}

} // namespace D7XUtils
