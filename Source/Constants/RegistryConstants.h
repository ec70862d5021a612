#pragma once

#include <QString>

#include <string>

namespace RegistryConstants {
// Root under which a game's Uninstall key ("{" + app id + "}") is appended.
const QString UninstallRoot =
    QStringLiteral("HKEY_LOCAL_MACHINE\\SOFTWARE\\WOW6432Node\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\");
const std::wstring UninstallPath = L"SOFTWARE\\WOW6432Node\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\";
// The launcher's message window; on Linux the name of its local channel.
const std::wstring MessageWindowClass = L"DrevixLauncherMsgWnd";
} // namespace RegistryConstants
