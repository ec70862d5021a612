#pragma once

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

// How the page protocol reads the members of a request's "data" and writes its
// texts. A member of the wrong type reads as its empty value, never as an error:
// the page decides what it sends, and a request must not fail half-done.
namespace D7XLauncherWgJson {

inline QString String(const QJsonObject& data, const char* key)
{
    const QJsonValue value = data.value(QLatin1String(key));
    return value.isString() ? value.toString() : QString();
}

// A JSON number with no fraction that fits 32 bits; anything else is 0.
inline int Integer(const QJsonObject& data, const char* key)
{
    const QJsonValue value = data.value(QLatin1String(key));
    if (!value.isDouble())
        return 0;
    const double number = value.toDouble();
    if (!std::isfinite(number) || std::trunc(number) != number ||
        number < static_cast<double>(std::numeric_limits<std::int32_t>::min()) ||
        number > static_cast<double>(std::numeric_limits<std::int32_t>::max()))
        return 0;
    return static_cast<int>(number);
}

inline bool Boolean(const QJsonObject& data, const char* key)
{
    const QJsonValue value = data.value(QLatin1String(key));
    return value.isBool() && value.toBool();
}

// Figures travel as texts in fixed-point form: 12.34567 with 3 decimals is
// "12.346", 1048576.6 with 0 decimals is "1048577".
inline QString Fixed(double value, int decimals)
{
    return QString::number(value, 'f', decimals);
}

// Compact UTF-8 JSON; QJsonObject keeps its members in ascending key order.
inline std::string Compact(const QJsonObject& object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact).toStdString();
}

} // namespace D7XLauncherWgJson
