/*
 * Converts the map of player tokens to and from the JSON text of the token file, and recognises
 * that file's empty form. The key constants below are shared by the writer and the reader, so
 * renaming one changes both sides together. Writing emits one object per map entry in the map's
 * iteration order. Reading fills one token per object, gives absent fields a default, and reports
 * success by whether the map grew.
 */
#include "Source/Manager/D7XPlayerTokens.h"

#include <QDebug>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

const QString kPlayerId = QStringLiteral("PlayerID");
const QString kIsInitialized = QStringLiteral("isInitialized");
const QString kIsSaved = QStringLiteral("isSaved");
const QString kExclusiveAccessToken = QStringLiteral("ExclusiveAccessToken");
const QString kIdpId = QStringLiteral("IdpId");
const QString kIdpUserId = QStringLiteral("IdpUserID");
const QString kAuthServerAuthorizationCode = QStringLiteral("AuthServerAuthorizationCode");
const QString kUtcMs = QStringLiteral("UtcMS");

} // namespace

QByteArray PlayerTokenMapToJson(const PlayerTokenMap& map)
{
    // Every entry becomes an object, uninitialised ones included, and the map key is written as
    // PlayerID beside the token's fields.
    QJsonArray array;
    for (auto it = map.cbegin(); it != map.cend(); ++it) {
        const nsTagD7XLauncherCacheMgr::stTag_PlayerToken& token = it.value();
        QJsonObject object;
        object.insert(kPlayerId, it.key());
        object.insert(kIsInitialized, token.isInitialized);
        object.insert(kIsSaved, token.isSaved);
        object.insert(kExclusiveAccessToken, token.ExclusiveAccessToken);
        object.insert(kIdpId, token.IdpId);
        object.insert(kIdpUserId, token.IdpUserID);
        object.insert(kAuthServerAuthorizationCode, token.AuthServerAuthorizationCode);
        object.insert(kUtcMs, token.UtcMS);
        array.append(object);
    }
    return QJsonDocument(array).toJson(QJsonDocument::Indented);
}

bool PlayerTokenMapFromJson(PlayerTokenMap* map, const QByteArray& text)
{
    // A null map is refused before any parsing, so nothing is logged for it.
    if (!map)
        return false;
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(text, &error);
    // A well-formed document whose top level is an object is rejected just like malformed text.
    if (error.error != QJsonParseError::NoError || !document.isArray()) {
        qCritical().nospace() << "[D7XLauncherCacheMgr] Failed to parse JSON:" << error.errorString();
        return false;
    }
    // The size before is the baseline. With 2 entries already held and a text naming only one of
    // those players, the size stays 2 and the call returns false even though that entry was
    // replaced.
    const qsizetype before = map->size();
    const QJsonArray array = document.array();
    for (const QJsonValue& element : array) {
        // Elements that are not objects, such as numbers, are skipped without failing the call.
        if (!element.isObject())
            continue;
        const QJsonObject object = element.toObject();
        nsTagD7XLauncherCacheMgr::stTag_PlayerToken token;
        // Absent or wrongly typed fields fall back to false or an empty string.
        token.isSaved = object.value(kIsSaved).toBool(false);
        token.isInitialized = object.value(kIsInitialized).toBool(false);
        token.IdpId = object.value(kIdpId).toString();
        token.IdpUserID = object.value(kIdpUserId).toString();
        token.AuthServerAuthorizationCode = object.value(kAuthServerAuthorizationCode).toString();
        token.UtcMS = object.value(kUtcMs).toString();
        token.ExclusiveAccessToken = object.value(kExclusiveAccessToken).toString();
        // An object without PlayerID is stored under the empty string, and a later object with the
        // same id replaces an earlier one.
        map->insert(object.value(kPlayerId).toString(), token);
    }
    return map->size() > before;
}

bool IsEmptyPlayerTokenArray(const QByteArray& text)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(text, &error);
    // "[]" gives true, while "[{}]", "{}" and malformed text give false.
    return error.error == QJsonParseError::NoError && document.isArray() && document.array().isEmpty();
}
