#pragma once

#include <QString>

namespace D7XUtils {

// The widget kit's style sheet, `Resource/Qss/DrevixStyleSheet.qss` in
// `programFolder` (ending in "/"), with "%1" filled in with that folder so the
// images it names are found; empty when the file is missing. Every program
// styles its windows and boxes with it.
QString KitStyleSheet(const QString& programFolder);

} // namespace D7XUtils
