/*
 * Reads the kit style sheet from the program folder and puts that folder in place of every literal
 * "%1" in the text.
 */
#include "Source/Widget/D7XStyleSheet.h"

#include <QFile>

namespace D7XUtils {

QString KitStyleSheet(const QString& programFolder)
{
    QFile file(programFolder + QStringLiteral("Resource/Qss/DrevixStyleSheet.qss"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll()).replace(QStringLiteral("%1"), programFolder);
}

} // namespace D7XUtils
