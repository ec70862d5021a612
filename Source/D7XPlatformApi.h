#pragma once

#include "Source/ServerMode.h"

#include <QByteArray>
#include <QJsonObject>
#include <QMap>
#include <QString>
#include <QStringList>

#include <cstddef>
#include <cstdint>
#include <functional>

// The platform client: every request to the publisher's platform hosts and the
// launcher API is an operation of this one process-wide object. It holds the two
// environments the launcher talks to; the host names themselves are deployment
// configuration (D7XServerEndpoints).
class D7XPlatformApi
{
public:
    // Request headers in, answer headers out. Ordered by name, so request lines
    // go out in that order.
    using HeaderMap = QMap<QString, QString>;

    // HEAD asks for the status and headers only (a page's reachability).
    enum Method : std::int32_t { GET = 0, POST = 1, HEAD = 2 };

    struct RequestResult
    {
        QByteArray body;
        QString error; // empty exactly when the request succeeded
        long status = 0; // the answer's HTTP status; 0 when none arrived
        bool Failed() const { return !error.isEmpty(); }
    };

    using ContinuePredicate = std::function<bool()>;
    using ProgressCallback = std::function<void(std::int64_t received, std::int64_t total)>;
    // Takes the answer's body piece by piece in place of RequestResult::body, so
    // a large answer never sits in memory; false ends the transfer as failed.
    using BodySink = std::function<bool(const char* data, std::size_t size)>;

    // The process-wide client, created on first use and never deleted.
    static D7XPlatformApi* GetInstance();

    // Modes from their stored names: the platform never runs in DEV, so an
    // unknown platform mode name falls back to SANDBOX, an unknown launcher
    // mode name to DEV. Names compare whole and case-sensitively.
    D7XPlatformApi(const QString& zarnModeName = QString(), const QString& launcherModeName = QString());
    static ServerMode ZarnModeFromName(const QString& name);
    static ServerMode LauncherModeFromName(const QString& name);

    // The launcher API host, with its port outside REAL.
    const QString& LauncherApiHost() const;
    // prefix[zarnMode] + host + path, for PROVISION, AUTH, PROMOTION, COMMUNITY.
    QString PlatformUrl(PlatformHost host, const QString& pathAndQuery) const;
    // prefix[launcherMode] + LauncherApiHost() + path.
    QString LauncherApiUrl(const QString& pathAndQuery) const;

    // One synchronous HTTP(S) request through the project's HTTP policy. The
    // status code is not judged: a 500 with a body is a success here. A body
    // kept in memory (no sink) larger than D7XCappedBody::kApiAnswerLimitBytes
    // fails the request.
    // `answerHeaders`, when given, receives every answer header line (later
    // lines of the same name replace earlier ones). Progress is reported only
    // when both callables are given; `canContinue` returning false aborts.
    RequestResult SendRequest(std::int32_t method, const QString& url, const HeaderMap& headers,
                              const QString& body, HeaderMap* answerHeaders = nullptr,
                              const ContinuePredicate& canContinue = {},
                              const ProgressCallback& onProgress = {}, const BodySink& bodySink = {}) const;

    // The encrypted exchange of the provisioning and authentication hosts:
    // seals `object`, posts it with `extraHeaders`, and opens the answer into
    // `plainAnswer`. False when no answer was obtained (transport failure, an
    // empty answer, an answer whose signature does not match). An answer that
    // does not decrypt is obtained with an empty plain text, which every
    // parser refuses. `unreachable`, when given, tells a transfer that failed
    // (no network, no connection, a broken transfer) from a server that answered.
    bool PostEncrypted(const QString& url, const QJsonObject& object, const HeaderMap& extraHeaders,
                       HeaderMap* answerHeaders, QString& plainAnswer, bool* unreachable = nullptr) const;

    // The process-wide client with the modes the settings store holds.
    static D7XPlatformApi FromSettings();

    // --- Provisioning (D7XPlatformApiProvision.cpp) ---------------------------
    // Start-up: register the installation and fetch its platform settings into
    // the settings store. The results land in the store; failures leave it as it was.
    void RequestMetadataInitInteraction() const;
    void RequestProvisionIntegration() const;
    // Sign-in: the terms the player has to see, and the player's answer to them.
    bool RequestAgreementDetermineBasePlayer(const QString& playerId) const;
    bool RequestProvisionAddSetInfo(const QString& schemeUrl) const;
    // The agreement type the login page put into its address ("unknown" when it
    // carries none).
    static QString AgreementTypeFromScheme(const QString& schemeUrl);

    bool ParseMetadataInitInteraction(const QString& answer) const;
    bool ParseProvisionIntegration(const QString& answer) const;
    bool ParseAgreementDetermineBasePlayer(const QString& answer) const;
    bool ParseProvisionAddSetInfo(const QString& answer) const;

    // --- Identity providers (D7XPlatformApiIdentity.cpp) ----------------------
    // Whether the platform could be asked at all: an empty list from a platform
    // that answered means maintenance, no answer means the player is offline.
    enum class IdpListResult { Answered, Unreachable };
    IdpListResult RequestIdpList() const;
    bool RequestIdpToken(const QString& idpId, const QString& idpCode, const QString& redirectUri,
                         QString& idpUserId, QString& idpToken) const;
    // Only for the countries whose players need a gamer id; elsewhere false
    // without a request.
    bool RequestIsGamerId(const QString& idpId, const QString& idpUserId, QString& signature) const;
    static bool IsGamerIdCountry(const QString& countryCode);
    // Opens a PKCE exchange: `codeVerifier` is fresh on every call, also a failed one.
    bool RequestAuthIdp(const QString& idpId, const QString& idpUserId, const QString& idpToken,
                        const QString& player, QString& playerId, QString& authorizationCode,
                        QString& authorization, QString& codeVerifier) const;
    // The signed-in user's id at X and at LINE, from their profile endpoints.
    static bool RequestXUserId(const QString& accessToken, QString& userId);
    static bool RequestLineUserId(const QString& accessToken, QString& userId);
    static bool ParseXUserId(const QString& answer, QString& userId);
    static bool ParseLineUserId(const QString& answer, QString& userId);

    bool ParseIdpList(const QString& answer) const;
    bool ParseIdpToken(const QString& answer, QString& idpUserId, QString& idpToken) const;
    bool ParseAuthIdp(const QString& answer, QString& playerId, QString& authorizationCode) const;
    bool ParseIsGamerId(const QString& answer, QString& signature) const;

    // --- Tokens, sign-in and sign-out (D7XPlatformApiTokens.cpp) -------------
    // `unreachable`, when given, is set when the platform could not be reached.
    bool RequestOAuthToken(const QString& idpId, const QString& idpUserId, const QString& playerId,
                           const QString& authorizationCode, const QString& authorization,
                           const QString& codeVerifier, bool* unreachable = nullptr) const;
    bool RefreshOAuthToken(const QString& idpId, const QString& idpUserId, const QString& playerId,
                           const QString& refreshToken, const QString& authorization) const;
    // `unreachable`, when given, is set when the platform could not be reached.
    bool RequestSignInPlayer(const QString& playerId, const QString& authorization, QString& codeVerifier,
                             QString& authorizationCode, QString& idpId, QString& idpUserId,
                             bool* unreachable = nullptr) const;
    bool RequestSetDevice(const QString& playerId, const QString& accessToken, const QString& authorization) const;
    // The first id's tokens authorize the call; the further players are signed
    // out with their refresh tokens.
    bool RequestSignOut(const QStringList& playerIds) const;
    // True when the token's expiry has come, and for a token that cannot be
    // read (renewed rather than trusted); false for a readable token without
    // an expiry.
    static bool IsJwtExpired(const QString& token);

    bool ParseSignInPlayer(const QString& answer, QString& idpId, QString& idpUserId,
                           QString& authorizationCode) const;
    // Answers that carry nothing but the envelope.
    bool ParseResultOnly(const QString& answer) const;
    // Records the signed-in player: token map entry, current player, crash-report user.
    bool ParseOAuthToken(const QString& answer, QString idpId, QString idpUserId, QString playerId,
                         QString authorization) const;

    // --- Plain requests: maintenance, banner, community, launcher API
    //     (D7XPlatformApiPlain.cpp) ---------------------------------------------
    bool RequestMaintenance(std::int32_t gameIndex, QString& answer) const;
    bool RequestPromotionBanner(const QString& gameAppId, QString& bannerJson) const;
    bool RequestCommunityUrlList(std::int32_t gameIndex, QString& communityUrl, QString& shopUrl) const;
    bool RequestCommunityBoardList(std::int32_t gameIndex, std::int32_t boardIdx, const QString& lang,
                                   std::int32_t page, std::int32_t count, const QString& type, QString& list) const;
    bool RequestCommunitySnsList(std::int32_t gameIndex, const QString& lang, QString& list) const;
    bool RequestLatestLauncher(const QString& privateIp, bool& isInReviewIp, QString& version, QString& totalSize,
                               QString& manifestHash, QString& manifestUri, QString& cdnUrlRoot) const;

    bool ParseCommunityUrlList(const QString& answer, QString& communityUrl, QString& shopUrl) const;
    bool ParseCommunityList(const QString& answer, QString& recvJson) const;
    bool ParseLatestLauncherResponse(const QString& answer, bool& isInReviewIp, QString& version,
                                     QString& totalSize, QString& manifestHash, QString& manifestUri,
                                     QString& cdnUrlRoot) const;

    // An answer header by name, without regard to case: HTTP/2 sends every
    // name in lower case.
    static QString HeaderValue(const HeaderMap& headers, const QString& name);

    // libcurl callbacks, plain functions so libcurl can call them.
    static std::size_t OnCurlSinkWrite(char* data, std::size_t size, std::size_t count, void* sink);
    static std::size_t OnCurlHeader(char* data, std::size_t size, std::size_t count, void* map);
    static int OnCurlProgress(void* record, std::int64_t dlTotal, std::int64_t dlNow, std::int64_t ulTotal,
                              std::int64_t ulNow);

    ServerMode zarnMode = ServerMode::SANDBOX;
    ServerMode launcherMode = ServerMode::DEV;
};
