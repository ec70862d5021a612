/*
 * Names the font family the launcher's buttons are drawn with.
 */
#pragma once

#include <QString>

namespace FontConstants {
const QString ButtonFontFamily = QStringLiteral("Pretendard JP");
} // namespace FontConstants
