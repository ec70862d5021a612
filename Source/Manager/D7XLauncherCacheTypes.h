#pragma once

#include <QList>
#include <QMap>
#include <QString>

// The records of the settings store. Plain values: every getter hands out a copy.
namespace nsTagD7XLauncherCacheMgr {

// The launcher's identity and what the platform told it about itself.
struct stTag_LauncherInformation
{
    QString LauncherProductMode; // server mode of the launcher API and web pages
    QString ZarnProductMode;     // server mode of the platform hosts
    QString AppID;
    QString AppVersion;
    QString OSMode;
    QString AuthType;
    QString DeviceKey;
    QString GameLanguage;
    QString ClientID;
    QString GameIndex;
    QString DeviceID;
    QString IP;
    QString CountryCode;
    QString TimeZoneName;
    QString CountryName;
    QString GmtOffset;
    QString Dst;
    QString LocalIpv4;
    bool OpenGL = false;
    QString AnalyticsId;

    bool operator==(const stTag_LauncherInformation&) const = default;
};

// The last signed-in player, remembered for automatic sign-in. The platform
// tokens and the provider's own access token are never written to the file.
struct stTag_AutoLoginInformation
{
    QString ExclusiveAccessToken;
    QString AuthServerAuthorizationCode;
    QString IdpID;
    QString IdpUserID;
    QString PlayerID;
    QString AccessToken;
    QString RefreshToken;
    QString UtcMS;
    bool AutoLogin = false;

    bool operator==(const stTag_AutoLoginInformation&) const = default;
};

struct stTag_LauncherGeneralSetup
{
    QString AppLanguage;
    QString DefaultDrive;
    bool RunOnStartup = false;
    bool InstallCompleteNotification = false;
    bool UpdateCompleteNotification = false;
    bool MaintenanceCompleteNotification = false;

    bool operator==(const stTag_LauncherGeneralSetup&) const = default;
};

// One remembered player. AccessToken and RefreshToken live in memory only.
struct stTag_PlayerToken
{
    QString ExclusiveAccessToken;
    QString IdpId;
    QString IdpUserID;
    QString AccessToken;
    QString RefreshToken;
    QString AuthServerAuthorizationCode;
    QString UtcMS;
    bool isInitialized = false;
    bool isSaved = false;

    bool operator==(const stTag_PlayerToken&) const = default;
};

// One set of terms the platform asks the player to see.
struct stTag_Agreement
{
    QString type;
    QString version;
    QString url;
    QString review_url;
    bool show = false;
    QString view_mode;
    QString terms_id;

    bool operator==(const stTag_Agreement&) const = default;
};

} // namespace nsTagD7XLauncherCacheMgr

// Remembered players by platform player id (text order: "100" before "99").
using PlayerTokenMap = QMap<QString, nsTagD7XLauncherCacheMgr::stTag_PlayerToken>;

// The platform's identity providers: idp_index -> idp_id.
using IdpMap = QMap<QString, QString>;
