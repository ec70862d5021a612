#pragma once

#include "Source/ServerResponse.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <optional>

// The community host's own envelope:
// {"result": {"code": 100, "msg": "success"}, "recv": ...}.
class CommunityResponse
{
public:
    static constexpr int kSuccessCode = 100;
    static inline const QString kSuccessMessage = QStringLiteral("success");

    // Empty text, broken JSON, a non-object, a failed result or a payload of
    // the wrong type all refuse the answer.
    static std::optional<CommunityResponse> Accept(const QString& answer, EnvelopePayload payload);

    QJsonValue Recv() const { return m_root.value(QStringLiteral("recv")); }
    const QJsonObject& Root() const { return m_root; }

private:
    explicit CommunityResponse(QJsonObject root)
        : m_root(std::move(root))
    {
    }
    QJsonObject m_root;
};
