#pragma once

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QString>

#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace D7XSandbox {

// Faults switched on per path for reliability tests, set through
// POST /_sandbox/faults with a JSON object:
//   {"path": "/api/banner", "host": "promotion",    (host optional: any;
//                                                    a path ending in "*" is a prefix)
//    "status": 503, "body": "...",                  (answer this instead)
//    "delay_ms": 2000,                              (wait before answering)
//    "drop": true,                                  (close mid-answer)
//    "ignore_range": true,                          (serve whole files)
//    "times": 1}                                    (how often; absent: always)
struct Fault
{
    QString hostKind; // empty: every host
    std::string path;
    int status = 0;   // 0: the route answers
    QByteArray body;
    int delayMs = 0;
    bool drop = false;
    bool ignoreRange = false;
    int times = -1; // -1: until cleared

    static std::optional<Fault> FromJson(const QJsonObject& object, QString* error);
    QJsonObject ToJson() const;
};

class FaultSwitches
{
public:
    void Add(const Fault& fault);
    void Clear();
    QJsonArray All() const;

    // The fault for this request, counted as used; nothing when none applies.
    std::optional<Fault> Take(const QString& hostKind, const std::string& path);
    // For routes that serve byte ranges.
    bool IgnoresRange(const QString& hostKind, const std::string& path) const;

private:
    static bool Applies(const Fault& fault, const QString& hostKind, const std::string& path);
    mutable std::mutex m_mutex;
    std::vector<Fault> m_faults;
};

} // namespace D7XSandbox
