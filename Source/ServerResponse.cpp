/*
 * Parses platform and launcher answers as one JSON object and applies a parser's Rule to decide
 * whether to accept it. Accept parses once, wraps the root in a ServerResponse, and tests code,
 * message and payload in the order the rule gives. The accessors read fields from the kept root
 * and yield 0, an empty string or an empty container when a field is missing or has another type.
 */
#include "Source/ServerResponse.h"

#include <QDebug>
#include <QJsonDocument>
#include <QJsonParseError>

ServerResponse::ServerResponse(QJsonObject root)
    : m_root(std::move(root))
{
}

bool ServerResponse::ParseObject(const QString& answer, QJsonObject& object, QString* parseError)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(answer.toUtf8(), &error);
    // Only a syntax error fills parseError; valid JSON whose top level is not an object returns
    // false with no text, so Accept logs nothing for it.
    if (error.error != QJsonParseError::NoError) {
        if (parseError)
            *parseError = error.errorString();
        return false;
    }
    if (!document.isObject())
        return false;
    object = document.object();
    return true;
}

bool ServerResponse::PayloadMatches(const QJsonValue& payload, EnvelopePayload wanted)
{
    switch (wanted) {
    case EnvelopePayload::Object:
        return payload.isObject();
    case EnvelopePayload::Array:
        return payload.isArray();
    // None accepts any payload, including a missing "data" field.
    case EnvelopePayload::None:
        break;
    }
    return true;
}

std::optional<ServerResponse> ServerResponse::Accept(const QString& answer, const Rule& rule)
{
    if (rule.refuseEmptyText && answer.isEmpty())
        return std::nullopt;

    QJsonObject root;
    QString parseError;
    if (!ParseObject(answer, root, &parseError)) {
        if (rule.warnOnParseError && !parseError.isEmpty())
            qWarning().noquote() << QStringLiteral("[%1] JSON parse error:").arg(QLatin1String(rule.parserTag))
                                 << parseError;
        return std::nullopt;
    }

    ServerResponse response(std::move(root));
    // Under NotRead the code is never looked at, so {"result_code":500,"result_msg":"SUCCESS"} is
    // accepted; under ZeroBeforeMessage a missing code reads as 0 and passes.
    if (rule.code == CodeTest::ZeroBeforeMessage && response.ResultCode() != 0)
        return std::nullopt;
    // The message must equal "SUCCESS" exactly; any difference in case or spacing refuses the
    // answer.
    if (response.ResultMessage() != kSuccessMessage)
        return std::nullopt;
    if (rule.code == CodeTest::TwoHundredAfterMessage && response.ResultCode() != 200)
        return std::nullopt;
    if (!PayloadMatches(response.Data(), rule.payload))
        return std::nullopt;
    return response;
}

int ServerResponse::ResultCode() const
{
    return m_root.value(QStringLiteral("result_code")).toInt();
}

QString ServerResponse::ResultMessage() const
{
    return m_root.value(QStringLiteral("result_msg")).toString();
}

QJsonValue ServerResponse::Data() const
{
    return m_root.value(QStringLiteral("data"));
}

QJsonObject ServerResponse::DataObject() const
{
    return Data().toObject();
}

QJsonArray ServerResponse::DataArray() const
{
    return Data().toArray();
}

QString ServerResponse::AuthorizationCode() const
{
    return m_root.value(QStringLiteral("authorization_code")).toString();
}
