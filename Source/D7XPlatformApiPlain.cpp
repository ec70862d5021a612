// The plain requests: maintenance state, the promotion banner, the community
// lists and the launcher API's latest launcher. No envelope; the launcher page
// reads most of these answers itself.
#include "Source/D7XPlatformApi.h"

#include "Source/CommunityResponse.h"
#include "Source/Constants/ApiConstants.h"
#include "Source/Manager/D7XLauncherCacheMgr.h"
#include "Source/ServerResponse.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace {

// Serialises an object as indented UTF-8 JSON text. Every POST body in this file goes through it,
// as does the banner result handed back to the caller, so the server receives multi-line JSON
// rather than compact text.
QString IndentedText(const QJsonObject& object)
{
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Indented));
}

// Collapses a request result into one string: the error text when the request failed, otherwise
// the body decoded as UTF-8. A failed request therefore reaches the parse step as its error text,
// and only that parse decides whether the call reports success.
QString AnswerText(const D7XPlatformApi::RequestResult& result)
{
    return result.Failed() ? result.error : QString::fromUtf8(result.body);
}

// Built once on first use as a function-local static and shared by the three community requests,
// which send the community content type instead of plain JSON.
const D7XPlatformApi::HeaderMap& CommunityHeaders()
{
    static const D7XPlatformApi::HeaderMap headers{{ApiConstants::HeaderContentType, ApiConstants::ContentTypeCommunity}};
    return headers;
}

} // namespace

// Sends a GET with the game index in the query string and asks for an unencrypted answer through
// the is-crypt header. It hands back the raw text only when that text parses as a JSON object; the
// parsed object is discarded, and answer is left untouched on failure.
bool D7XPlatformApi::RequestMaintenance(std::int32_t gameIndex, QString& answer) const
{
    // The path constant is joined directly to "game_index=" and the number, so index 12 gives
    // PathMaintenance followed by "game_index=12". Any "?" or "&" separator the query needs must
    // therefore already end the constant.
    const QString url = PlatformUrl(PlatformHost::PROVISION,
                                    ApiConstants::PathMaintenance + QStringLiteral("game_index=") + QString::number(gameIndex));
    const HeaderMap headers{{ApiConstants::HeaderContentType, ApiConstants::ContentTypeJson},
                            {ApiConstants::HeaderIsCrypt, ApiConstants::IsCryptOffValue}};
    const QString text = AnswerText(SendRequest(GET, url, headers, QString()));
    QJsonObject object;
    if (text.isEmpty() || !ServerResponse::ParseObject(text, object))
        return false;
    answer = text;
    return true;
}

// Builds the promotion request from the cached launcher information and general setup, then posts
// it to the promotion host. On success it wraps the server's object together with the game app id.
bool D7XPlatformApi::RequestPromotionBanner(const QString& gameAppId, QString& bannerJson) const
{
    D7XLauncherCacheMgr* store = D7XLauncherCacheMgr::GetInstance();
    const auto info = store->GetLauncherInformation();
    // The user block holds the device id, an empty world, the app language from general setup, the
    // country code and an under-13 age gate fixed to false.
    const QJsonObject user{{QStringLiteral("did"), info.DeviceID},
                           {QStringLiteral("world"), QString()},
                           {QStringLiteral("language"), store->GetGeneralSetup().AppLanguage},
                           {QStringLiteral("zarn_country"), info.CountryCode},
                           {QStringLiteral("age_gate_u13"), false}};
    const QJsonObject body{
        {QStringLiteral("user"), user},
        {QStringLiteral("game"), QJsonObject{{QStringLiteral("appid"), gameAppId}, {QStringLiteral("app_version"), info.AppVersion}}},
        {QStringLiteral("promotion"),
         QJsonObject{{QStringLiteral("type_camp"), QStringLiteral("all")}, {QStringLiteral("type_banner"), QStringLiteral("great")}}}};
    const QString text = AnswerText(SendRequest(POST, PlatformUrl(PlatformHost::PROMOTION, ApiConstants::PathBanner),
                                                {{ApiConstants::HeaderContentType, ApiConstants::ContentTypeJson}},
                                                IndentedText(body)));
    QJsonObject object;
    if (text.isEmpty() || !ServerResponse::ParseObject(text, object))
        return false;
    // Output shape: app id "g1" and an answer of {"a":1} give {"GameAppID": "g1", "GreatType":
    // {"a": 1}} as indented text. bannerJson is written only on success.
    bannerJson = IndentedText(QJsonObject{{QStringLiteral("GameAppID"), gameAppId}, {QStringLiteral("GreatType"), object}});
    return true;
}

// Posts the game index to the community host and leaves the envelope checks and field extraction
// to ParseCommunityUrlList.
bool D7XPlatformApi::RequestCommunityUrlList(std::int32_t gameIndex, QString& communityUrl, QString& shopUrl) const
{
    const QJsonObject body{{QStringLiteral("game_index"), gameIndex}};
    const QString text = AnswerText(SendRequest(POST, PlatformUrl(PlatformHost::COMMUNITY, ApiConstants::PathGetUrlList),
                                                CommunityHeaders(), IndentedText(body)));
    return ParseCommunityUrlList(text, communityUrl, shopUrl);
}

// Sends the paging and filter arguments exactly as given, with no range checks on page or count.
// ParseCommunityList then returns the received array as compact JSON.
bool D7XPlatformApi::RequestCommunityBoardList(std::int32_t gameIndex, std::int32_t boardIdx, const QString& lang,
                                               std::int32_t page, std::int32_t count, const QString& type,
                                               QString& list) const
{
    const QJsonObject body{{QStringLiteral("game_index"), gameIndex}, {QStringLiteral("board_idx"), boardIdx},
                           {QStringLiteral("lang"), lang},            {QStringLiteral("page"), page},
                           {QStringLiteral("count"), count},          {QStringLiteral("type"), type}};
    const QString text = AnswerText(SendRequest(POST, PlatformUrl(PlatformHost::COMMUNITY, ApiConstants::PathGetBoardList),
                                                CommunityHeaders(), IndentedText(body)));
    return ParseCommunityList(text, list);
}

// Follows the same path as the board list, with only the game index and the language in the body.
bool D7XPlatformApi::RequestCommunitySnsList(std::int32_t gameIndex, const QString& lang, QString& list) const
{
    const QJsonObject body{{QStringLiteral("game_index"), gameIndex}, {QStringLiteral("lang"), lang}};
    const QString text = AnswerText(SendRequest(POST, PlatformUrl(PlatformHost::COMMUNITY, ApiConstants::PathGetSnsList),
                                                CommunityHeaders(), IndentedText(body)));
    return ParseCommunityList(text, list);
}

// Posts the private IP to the launcher API rather than to a platform host.
// ParseLatestLauncherResponse then unpacks the latest launcher's version, size, manifest and CDN
// root.
bool D7XPlatformApi::RequestLatestLauncher(const QString& privateIp, bool& isInReviewIp, QString& version,
                                           QString& totalSize, QString& manifestHash, QString& manifestUri,
                                           QString& cdnUrlRoot) const
{
    const QJsonObject body{{QStringLiteral("private_ip"), privateIp}};
    const QString text = AnswerText(SendRequest(POST, LauncherApiUrl(ApiConstants::PathLauncherLatest),
                                                {{ApiConstants::HeaderContentType, ApiConstants::ContentTypeJson}},
                                                IndentedText(body)));
    return ParseLatestLauncherResponse(text, isInReviewIp, version, totalSize, manifestHash, manifestUri, cdnUrlRoot);
}

// Accepts a community envelope whose payload must be an object, then reads both URLs; missing or
// non-string members become empty strings. Success needs at least one non-empty URL:
// {"community_url":"x"} succeeds with shopUrl empty, while an object holding neither fails. Once
// the envelope is accepted, both outputs are overwritten whatever the result.
bool D7XPlatformApi::ParseCommunityUrlList(const QString& answer, QString& communityUrl, QString& shopUrl) const
{
    const auto response = CommunityResponse::Accept(answer, EnvelopePayload::Object);
    if (!response)
        return false;
    const QJsonObject recv = response->Recv().toObject();
    communityUrl = recv.value(QStringLiteral("community_url")).toString();
    shopUrl = recv.value(QStringLiteral("shop_url")).toString();
    return !communityUrl.isEmpty() || !shopUrl.isEmpty();
}

// Re-serialises only the envelope's array payload in compact form, so recvJson holds text such as
// "[{...},{...}]" without the surrounding envelope. The call returns true whenever Accept yields a
// response.
bool D7XPlatformApi::ParseCommunityList(const QString& answer, QString& recvJson) const
{
    const auto response = CommunityResponse::Accept(answer, EnvelopePayload::Array);
    if (!response)
        return false;
    recvJson = QString::fromUtf8(QJsonDocument(response->Recv().toArray()).toJson(QJsonDocument::Compact));
    return true;
}

// Validation is left to the LatestLauncher rules. After that, each field falls back to an empty
// string, or false for the review flag, when missing or of another type, and the call still
// returns true. For example, total_size sent as the number 1024 is read as an empty string,
// because only JSON strings convert.
bool D7XPlatformApi::ParseLatestLauncherResponse(const QString& answer, bool& isInReviewIp, QString& version,
                                                 QString& totalSize, QString& manifestHash, QString& manifestUri,
                                                 QString& cdnUrlRoot) const
{
    const auto response = ServerResponse::Accept(answer, ServerResponse::Rules::LatestLauncher);
    if (!response)
        return false;
    const QJsonObject data = response->DataObject();
    isInReviewIp = data.value(QStringLiteral("is_in_review_ip")).toBool(false);
    version = data.value(QStringLiteral("version")).toString();
    totalSize = data.value(QStringLiteral("total_size")).toString();
    manifestHash = data.value(QStringLiteral("manifest_hash")).toString();
    manifestUri = data.value(QStringLiteral("manifest_uri")).toString();
    cdnUrlRoot = data.value(QStringLiteral("cdn_url_root")).toString();
    return true;
}
