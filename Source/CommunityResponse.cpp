/*
 * Accepts a community host answer only after checking, in this order, non-empty text, a JSON
 * object, a result object with code 100 and message "success", and a recv value of the expected
 * payload type.
 */
#include "Source/CommunityResponse.h"

std::optional<CommunityResponse> CommunityResponse::Accept(const QString& answer, EnvelopePayload payload)
{
    if (answer.isEmpty())
        return std::nullopt;
    QJsonObject root;
    if (!ServerResponse::ParseObject(answer, root))
        return std::nullopt;

    const QJsonValue result = root.value(QStringLiteral("result"));
    if (!result.isObject())
        return std::nullopt;
    const QJsonObject outcome = result.toObject();
    // A missing or non-numeric code reads as 0 here and so refuses the answer.
    if (outcome.value(QStringLiteral("code")).toInt() != kSuccessCode)
        return std::nullopt;
    if (outcome.value(QStringLiteral("msg")).toString() != kSuccessMessage)
        return std::nullopt;
    if (!ServerResponse::PayloadMatches(root.value(QStringLiteral("recv")), payload))
        return std::nullopt;
    return CommunityResponse(std::move(root));
}
