#pragma once

#include <string>

// Deep-link prefixes; one program-wide copy each.
namespace LinkConstants {
inline const std::wstring OpenLinkPrefix = L"drevixlauncher://Open/";
inline const std::wstring PlayLinkPrefix = L"drevixlauncher://Play/";
inline const std::wstring GooglePlayGamesLaunchPrefix = L"googleplaygames://launch/?pid=2&id=";
} // namespace LinkConstants

namespace LinkConstants {
// Target of a Google Play Games title's desktop shortcut: %1 = its Play Games id,
// %2 = the game's app id.
inline const std::wstring GpgGuardShortcutLinkFormat = L"d7xgpgguard://open/?gpg_appid=%1&zarn_appid=%2";
} // namespace LinkConstants
