// The provisioning host: start-up registration and settings, and the terms a
// player agrees to during sign-in.
#include "Source/D7XPlatformApi.h"

#include "Source/Constants/ApiConstants.h"
#include "Source/Manager/D7XLauncherCacheMgr.h"
#include "Source/ServerResponse.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QUrl>
#include <QUrlQuery>

namespace {

// Returned when the scheme URL has no agreement parameter, or when that parameter does not decode
// to a JSON object.
const QString kUnknownAgreementType = QStringLiteral("unknown");

} // namespace

// Posts the start-up metadata encrypted to the provisioning host. On success,
// ParseMetadataInitInteraction folds the client and timezone data into the cached launcher
// information. Nothing is returned, so a failure here is silent. sdk_version reuses the app
// version.
void D7XPlatformApi::RequestMetadataInitInteraction() const
{
    const auto info = Store()->GetLauncherInformation();
    const QJsonObject body{{QStringLiteral("appid"), info.AppID},
                           {QStringLiteral("app_version"), info.AppVersion},
                           {QStringLiteral("sdk_version"), info.AppVersion},
                           {QStringLiteral("os"), info.OSMode},
                           {QStringLiteral("game_language"), info.GameLanguage}};
    QString answer;
    if (PostEncrypted(PlatformUrl(PlatformHost::PROVISION, ApiConstants::PathMetadataInitInteraction), body, {},
                      nullptr, answer))
        ParseMetadataInitInteraction(answer);
}

// Registers the installation and lets ParseProvisionIntegration store any device id the answer
// carries. The body reads the cached CountryCode, which ParseMetadataInitInteraction overwrites
// from its timezone block. Running the metadata call first therefore sends the country taken from
// that answer.
void D7XPlatformApi::RequestProvisionIntegration() const
{
    const auto info = Store()->GetLauncherInformation();
    QJsonObject body{{QStringLiteral("appid"), info.AppID},
                     {QStringLiteral("app_version"), info.AppVersion},
                     {QStringLiteral("sdk_version"), info.AppVersion},
                     {QStringLiteral("os"), info.OSMode},
                     {QStringLiteral("country"), info.CountryCode},
                     {QStringLiteral("game_language"), info.GameLanguage}};
    // A new installation has no device id yet: the answer assigns it.
    if (!info.DeviceID.isEmpty())
        body.insert(QStringLiteral("did"), info.DeviceID);
    QString answer;
    if (PostEncrypted(PlatformUrl(PlatformHost::PROVISION, ApiConstants::PathIntegration), body, {}, nullptr, answer))
        ParseProvisionIntegration(answer);
}

// Asks which terms the player must see. It returns false when the post fails; otherwise it returns
// the result of parsing the answer into the cached agreement list.
bool D7XPlatformApi::RequestAgreementDetermineBasePlayer(const QString& playerId) const
{
    const auto info = Store()->GetLauncherInformation();
    const QJsonObject body{{QStringLiteral("appid"), info.AppID},
                           {QStringLiteral("player_id"), playerId},
                           {QStringLiteral("did"), info.DeviceID},
                           {QStringLiteral("zarn_country"), info.CountryCode},
                           {QStringLiteral("sdk_version"), info.AppVersion},
                           {QStringLiteral("analytics_id"), info.AnalyticsId},
                           {QStringLiteral("game_language"), info.GameLanguage}};
    QString answer;
    if (!PostEncrypted(PlatformUrl(PlatformHost::PROVISION, ApiConstants::PathAgreementDetermineBasePlayer), body, {},
                       nullptr, answer))
        return false;
    return ParseAgreementDetermineBasePlayer(answer);
}

// Reads the scheme URL's agreement parameter, which carries Base64 JSON, and returns that object's
// "type" member. The value is percent-decoded before Base64 decoding, so "%2B" is back to "+" when
// Base64 sees it. An object without a string "type" yields an empty string, not "unknown".
QString D7XPlatformApi::AgreementTypeFromScheme(const QString& schemeUrl)
{
    const QUrlQuery query(QUrl(schemeUrl, QUrl::TolerantMode));
    // Taken still encoded and decoded once here: Base64's "+" must not turn
    // into anything else on the way.
    const QString encoded = query.queryItemValue(QStringLiteral("agreement"), QUrl::FullyEncoded);
    if (encoded.isEmpty())
        return kUnknownAgreementType;
    // In its default mode fromBase64 skips characters it cannot use instead of failing, so
    // malformed input usually shows up as non-JSON in the check below.
    const QByteArray json = QByteArray::fromBase64(QByteArray::fromPercentEncoding(encoded.toUtf8()));
    const QJsonDocument document = QJsonDocument::fromJson(json);
    if (!document.isObject())
        return kUnknownAgreementType;
    return document.object().value(QStringLiteral("type")).toString();
}

// Reports the agreements accepted through the scheme URL. It sends one agreement entry, whose type
// comes from the scheme and which also carries the scheme itself, along with the player id
// remembered for auto-login. Success depends on both the post and ParseProvisionAddSetInfo.
bool D7XPlatformApi::RequestProvisionAddSetInfo(const QString& schemeUrl) const
{
    const auto info = Store()->GetLauncherInformation();
    const QString playerId = Store()->GetAutoLoginInformation().PlayerID;
    bool isNumber = false;
    // A device id that is not a whole number, including an empty one, leaves isNumber false, so
    // "did" is sent as 0 below. "12345" is sent as the number 12345.
    const qint64 deviceId = info.DeviceID.toLongLong(&isNumber);

    const QJsonObject agreement{{QStringLiteral("type"), AgreementTypeFromScheme(schemeUrl)},
                                {QStringLiteral("app_version"), info.AppVersion},
                                {QStringLiteral("country"), info.CountryCode},
                                {QStringLiteral("language"), info.GameLanguage},
                                {QStringLiteral("game_language"), info.GameLanguage},
                                {QStringLiteral("scheme"), schemeUrl}};
    const QJsonObject body{{QStringLiteral("appid"), info.AppID},
                           {QStringLiteral("player_id"), playerId},
                           // The one request that sends the device id as a number.
                           {QStringLiteral("did"), isNumber ? deviceId : qint64(0)},
                           {QStringLiteral("zarn_country"), info.CountryCode},
                           {QStringLiteral("sdk_version"), info.AppVersion},
                           {QStringLiteral("game_language"), info.GameLanguage},
                           {QStringLiteral("language"), info.GameLanguage},
                           {QStringLiteral("device"), QJsonObject()},
                           {QStringLiteral("download"), QJsonObject()},
                           {QStringLiteral("agreement"), QJsonArray{agreement}}};
    QString answer;
    if (!PostEncrypted(PlatformUrl(PlatformHost::PROVISION, ApiConstants::PathAddsetInfo), body, {}, nullptr, answer))
        return false;
    return ParseProvisionAddSetInfo(answer);
}

// Copies the cached launcher information before the answer is checked. The copy is modified and
// written back whole only when the answer is accepted, so a rejected answer leaves the cache as it
// was.
bool D7XPlatformApi::ParseMetadataInitInteraction(const QString& answer) const
{
    auto info = Store()->GetLauncherInformation();
    const auto response = ServerResponse::Accept(answer, ServerResponse::Rules::MetadataInitInteraction);
    if (!response)
        return false;
    const QJsonObject data = response->DataObject();

    const QJsonValue clients = data.value(QStringLiteral("oauth_clients_info"));
    if (clients.isArray()) {
        // Only the first client counts, even when its members are missing.
        for (const QJsonValue& element : clients.toArray()) {
            // Entries that are not objects are skipped, so the first object entry wins: [null,
            // {"client_id":"c"}] sets ClientID to "c".
            if (!element.isObject())
                continue;
            const QJsonObject client = element.toObject();
            info.ClientID = client.value(QStringLiteral("client_id")).toString();
            info.GameIndex = client.value(QStringLiteral("game_index")).toString();
            break;
        }
    }
    const QJsonValue zone = data.value(QStringLiteral("timezone"));
    // The timezone block overwrites six fields together, including the CountryCode that later
    // requests send as country and zarn_country. A missing string member stores an empty string.
    // When there is no timezone object, the previous values stay.
    if (zone.isObject()) {
        const QJsonObject timezone = zone.toObject();
        info.IP = timezone.value(QStringLiteral("ip")).toString();
        info.TimeZoneName = timezone.value(QStringLiteral("zone_name")).toString();
        info.CountryName = timezone.value(QStringLiteral("country_name")).toString();
        info.CountryCode = timezone.value(QStringLiteral("country_code")).toString();
        // Whole numbers only: 5.5 or "9" count as 0.
        info.GmtOffset = QString::number(timezone.value(QStringLiteral("gmt_offset")).toInteger(0));
        info.Dst = QString::number(timezone.value(QStringLiteral("dst")).toInteger(0));
    }
    Store()->SetLauncherInformation(info);
    return true;
}

// Updates the device id only when the answer's data has a "did" key. A present but non-string
// value clears the cached id, while an absent key keeps it.
bool D7XPlatformApi::ParseProvisionIntegration(const QString& answer) const
{
    auto info = Store()->GetLauncherInformation();
    const auto response = ServerResponse::Accept(answer, ServerResponse::Rules::ProvisionIntegration);
    if (!response)
        return false;
    const QJsonObject data = response->DataObject();
    if (data.contains(QStringLiteral("did")))
        info.DeviceID = data.value(QStringLiteral("did")).toString();
    Store()->SetLauncherInformation(info);
    return true;
}

// Replaces the whole cached agreement list with the answer's "agreement" array. Non-object entries
// are skipped, and missing members become empty strings, or false for show. When data holds no
// such array, the call fails and leaves the cache alone; an empty array stores an empty list.
bool D7XPlatformApi::ParseAgreementDetermineBasePlayer(const QString& answer) const
{
    const auto response = ServerResponse::Accept(answer, ServerResponse::Rules::AgreementDetermineBasePlayer);
    if (!response)
        return false;
    const QJsonValue list = response->DataObject().value(QStringLiteral("agreement"));
    if (!list.isArray())
        return false;

    QList<nsTagD7XLauncherCacheMgr::stTag_Agreement> agreements;
    for (const QJsonValue& element : list.toArray()) {
        if (!element.isObject())
            continue;
        const QJsonObject item = element.toObject();
        nsTagD7XLauncherCacheMgr::stTag_Agreement agreement;
        agreement.type = item.value(QStringLiteral("type")).toString();
        agreement.version = item.value(QStringLiteral("version")).toString();
        agreement.url = item.value(QStringLiteral("url")).toString();
        agreement.review_url = item.value(QStringLiteral("review_url")).toString();
        agreement.show = item.value(QStringLiteral("show")).toBool(false);
        agreement.view_mode = item.value(QStringLiteral("view_mode")).toString();
        agreement.terms_id = item.value(QStringLiteral("terms_id")).toString();
        agreements.append(agreement);
    }
    Store()->SetAgreements(agreements);
    return true;
}

// Success depends only on the answer meeting the ProvisionAddSetInfo rules; nothing from its data
// is kept.
bool D7XPlatformApi::ParseProvisionAddSetInfo(const QString& answer) const
{
    return ServerResponse::Accept(answer, ServerResponse::Rules::ProvisionAddSetInfo).has_value();
}
