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

const QString ContentTypeJson = QStringLiteral("application/json");
const QString ContentTypeCommunity = QStringLiteral("text/html;charset-utf-8");
const QString IsCryptValue = QStringLiteral("1");
const QString GrantTypeAuthorizationCode = QStringLiteral("authorization_code");
} // namespace ApiConstants
