/*
 * Names the settings store works with: its cache files, the server-mode texts, default identity
 * values, and the keys of the launcher-information, general-setup and automatic sign-in groups. A
 * second block names where the server mode is mirrored in the registry, plus the launch-mode texts
 * and the default drive.
 */
#pragma once

#include <QString>

// File, group and key names of the settings store, server-mode names and
// setting defaults.
namespace CacheConstants {
const QString LauncherCacheFile = QStringLiteral("LauncherCache");
const QString UsersCacheFile = QStringLiteral("UsersCache");
const QString AutoUpdateAppIdCacheFile = QStringLiteral("AutoUpdateAppIdCache");
const QString PreRegistrationAppIdCacheFile = QStringLiteral("PreRegistrationAppIdCache");

// Listed in a different order from ServerMode (DEV, TEST, SANDBOX, REAL), so these texts cannot be
// picked by a mode's index in that order.
const QString ModeTest = QStringLiteral("TEST");
const QString ModeSandbox = QStringLiteral("SANDBOX");
const QString ModeReal = QStringLiteral("REAL");
const QString ModeDev = QStringLiteral("DEV");

// Values the store falls back on for the app id, the OS mode and the authentication type.
const QString DefaultAppId = QStringLiteral("com.drevix.launcher.windows.direct");
const QString DefaultOsMode = QStringLiteral("W");
const QString DefaultAuthType = QStringLiteral("PC");

// KeyLauncherProductMode holds the launcher's server mode, the value the registry entry below
// mirrors.
const QString GroupLauncherInformation = QStringLiteral("LauncherInformation");
const QString KeyLauncherProductMode = QStringLiteral("LauncherProductMode");
const QString KeyZarnProductMode = QStringLiteral("ZarnProductMode");
const QString KeyAppId = QStringLiteral("AppID");
const QString KeyAppVersion = QStringLiteral("AppVersion");
const QString KeyOsMode = QStringLiteral("OSMode");
const QString KeyAuthType = QStringLiteral("AuthType");
const QString KeyDeviceKey = QStringLiteral("DeviceKey");
const QString KeyGameLanguage = QStringLiteral("GameLanguage");
const QString KeyClientId = QStringLiteral("ClientID");
const QString KeyGameIndex = QStringLiteral("GameIndex");
const QString KeyDeviceId = QStringLiteral("DeviceID");
const QString KeyIp = QStringLiteral("IP");
const QString KeyCountryCode = QStringLiteral("CountryCode");
const QString KeyTimeZoneName = QStringLiteral("TimeZoneName");
const QString KeyCountryName = QStringLiteral("CountryName");
const QString KeyGmtOffset = QStringLiteral("GmtOffset");
const QString KeyDst = QStringLiteral("Dst");
const QString KeyLocalIpv4 = QStringLiteral("LocalIpv4");
const QString KeyOpenGl = QStringLiteral("OpenGL");
const QString KeyAnalyticsId = QStringLiteral("AnalyticsId");

// DefaultDrive pairs with DefaultDriveLetter further down.
const QString GroupLauncherGeneralSetup = QStringLiteral("LauncherGeneralSetup");
const QString KeyAppLanguage = QStringLiteral("AppLanguage");
const QString KeyDefaultDrive = QStringLiteral("DefaultDrive");
const QString KeyRunOnStartup = QStringLiteral("RunOnStartup");
const QString KeyInstallCompleteNotification = QStringLiteral("InstallCompleteNotification");
const QString KeyUpdateCompleteNotification = QStringLiteral("UpdateCompleteNotification");
const QString KeyMaintenanceCompleteNotification = QStringLiteral("MaintenanceCompleteNotification");

// Keys of the automatic sign-in record.
const QString GroupAutoLoginInformation = QStringLiteral("AutoLoginInformation");
const QString KeyAuthServerAuthorizationCode = QStringLiteral("AuthServerAuthorizationCode");
const QString KeyIdpId = QStringLiteral("IdpID");
const QString KeyIdpUserId = QStringLiteral("IdpUserID");
const QString KeyPlayerId = QStringLiteral("PlayerID");
const QString KeyUtcMs = QStringLiteral("UtcMS");
const QString KeyAutoLogin = QStringLiteral("AutoLogin");
} // namespace CacheConstants

// Where the store mirrors the launcher's server mode for the Play Games hand-off:
// the settings of organisation "Drevix", application "D7XLauncher", that is
// HKEY_CURRENT_USER "Software\\Drevix\\D7XLauncher".
namespace CacheConstants {
const QString RegistryOrganization = QStringLiteral("Drevix");
const QString RegistryApplication = QStringLiteral("D7XLauncher");
// The registry value's name carries its own dotted prefix, so it is not the bare
// KeyLauncherProductMode text.
const QString RegistryLauncherProductModeValue = QStringLiteral("D7XLauncher.Cache.LauncherProductMode");

// Texts naming how a game is launched: a normal start, or through the Play Games hand-off.
const QString LaunchModeNormal = QStringLiteral("normal");
const QString LaunchModeGpg = QStringLiteral("gpg");
// A bare drive letter, with no colon or path separator.
const QString DefaultDriveLetter = QStringLiteral("C");
} // namespace CacheConstants
