#pragma once

#include <string>

// Deep-link prefixes; one program-wide copy each.
namespace LinkConstants {
inline const std::wstring OpenLinkPrefix = L"drevixlauncher://Open/";
inline const std::wstring PlayLinkPrefix = L"drevixlauncher://Play/";
inline const std::wstring GooglePlayGamesLaunchPrefix = L"googleplaygames://launch/?pid=2&id=";
} // namespace LinkConstants
