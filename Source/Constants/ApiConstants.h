#pragma once

#include <QString>
#include <QStringList>

// Address pieces, endpoint paths and header values of the platform servers.
namespace ApiConstants {
// Indexed by ServerMode (DEV, TEST, SANDBOX, REAL): the prefix stands directly
// in front of the host name.
const QStringList SchemePrefixes = {QStringLiteral("https://dev-"), QStringLiteral("https://test-"),
                                    QStringLiteral("https://sandbox-"), QStringLiteral("https://")};
// Default host names, indexed by PlatformHost (PROVISION, AUTH, PROMOTION,
// COMMUNITY, LAUNCHER_API). They live under .localhost, which resolves to
// loopback without DNS; deployments override them in configuration.
const QStringList HostNames = {QStringLiteral("provision.drevix.localhost"),
                               QStringLiteral("auth.drevix.localhost"),
                               QStringLiteral("promotion.drevix.localhost"),
                               QStringLiteral("community.drevix.localhost"),
                               QStringLiteral("launcher-api.drevix.localhost")};
// The launcher web page's default host; each mode's prefix goes in front of it
// as for the platform hosts ("https://dev-launcher.drevix.localhost/").
const QString LauncherWebHost = QStringLiteral("launcher.drevix.localhost");
// The CDN's default host; the sandbox serves it (and its mode-prefixed names).
const QString DefaultCdnHost = QStringLiteral("cdn.drevix.localhost");

const QString PathMetadataInitInteraction = QStringLiteral("/provision/metadata-init-interaction");
const QString PathIntegration = QStringLiteral("/provision/integration");
const QString PathAgreementDetermineBasePlayer = QStringLiteral("/provision/agreement-determine-base-player");
const QString PathAddsetInfo = QStringLiteral("/provision/addset-info");
const QString PathBanner = QStringLiteral("/api/banner");
const QString PathMaintenance = QStringLiteral("/api/maintenance?");
const QString PathGetUrlList = QStringLiteral("/api/common/getUrlList");
const QString PathGetBoardList = QStringLiteral("/api/common/getBoardList");
const QString PathGetSnsList = QStringLiteral("/api/common/getSnSList");
const QString PathIdp = QStringLiteral("/idp");
const QString PathAuthIdpToken = QStringLiteral("/auth/idp-token");
const QString PathAuthIdp = QStringLiteral("/auth/idp");
const QString PathOAuthToken = QStringLiteral("/oauth/token");
const QString PathAuthSignOut = QStringLiteral("/auth/signout");
const QString PathAuthSetDevice = QStringLiteral("/auth/set-device");
const QString PathAuthSignInPlayer = QStringLiteral("/auth/signinplayer");
const QString PathPlayerIsGamerId = QStringLiteral("/player/is-gamerid");
const QString PathLauncherLatest = QStringLiteral("/api/launcher/latest");
const QString PathLauncherDownload = QStringLiteral("/api/launcher/download");
const QString PathGameDownload = QStringLiteral("/api/game/download");
const QString PathGamePrivateToken = QStringLiteral("/api/game/private-token?");
const QString PathGameLatest = QStringLiteral("/api/game/latest");

// The identity providers' own APIs: the launcher's OAuth exchange with X and
// LINE, and their profile endpoints. Default hosts live under .localhost too.
const QString DefaultXApiHost = QStringLiteral("x-api.drevix.localhost");
const QString DefaultLineApiHost = QStringLiteral("line-api.drevix.localhost");
const QString PathXOAuth2Token = QStringLiteral("/2/oauth2/token");
const QString PathXUsersMe = QStringLiteral("/2/users/me");
const QString PathLineOAuth2Token = QStringLiteral("/oauth2/v2.1/token");
const QString PathLineProfile = QStringLiteral("/v2/profile");

const QString ContentTypeJson = QStringLiteral("application/json");
const QString ContentTypeCommunity = QStringLiteral("text/html;charset-utf-8");
const QString IsCryptValue = QStringLiteral("1");
const QString GrantTypeAuthorizationCode = QStringLiteral("authorization_code");
const QString GrantTypeRefreshToken = QStringLiteral("refresh_token");
const QString CodeChallengeMethodS256 = QStringLiteral("S256");
const QString IsCryptOffValue = QStringLiteral("0");
// The operating-system version the automatic sign-in reports: a fixed text
// the platform expects, not the machine's.
const QString SignInOsVersion = QStringLiteral("10.0.19045.6093");
const QString HeaderAccessToken = QStringLiteral("X-Access-Token");
const QString HeaderAuthorization = QStringLiteral("Authorization");
const QString HeaderContentType = QStringLiteral("Content-Type");
const QString HeaderIsCrypt = QStringLiteral("ISCRYPT");
} // namespace ApiConstants
