#pragma once

#include <string>

// Path and value names of a game's Uninstall entry.
namespace UninstallRegConstants {
const std::wstring UninstallPath = L"SOFTWARE\\WOW6432Node\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\";
const std::wstring PublisherName = L"Drevix Coporation";
const std::wstring ValueDisplayIcon = L"DisplayIcon";
const std::wstring ValueDisplayName = L"DisplayName";
const std::wstring ValuePublisher = L"Publisher";
const std::wstring ValueUninstallString = L"UninstallString";
const std::wstring ValueInstallLocation = L"InstallLocation";
const std::wstring ValueGpgInstallLocation = L"GPGInstallLocation";
const std::wstring ValueGpgId = L"GpgID";
// Set when the launcher first creates a game's key: marks entries it owns.
const std::wstring ValuePreCreatedMarker = L"D7XPreCreated_C291AA5B-140C-4F37-8A74-A0145C8D2C81";
} // namespace UninstallRegConstants
