/*
 * Parses, lists and matches the faults that tests switch on. Add, Clear and All manage one vector
 * under a mutex. Take walks it in the order faults were added and returns the first applicable
 * fault that changes the answer, so an earlier fault shadows later ones for the same request.
 * IgnoresRange reports whether any applicable fault asks for whole files. Both rely on Applies,
 * which matches on host, on path (exact, or by prefix for a trailing "*") and on the fault not
 * being used up.
 */
#include "Sandbox/FaultSwitches.h"

namespace D7XSandbox {

// The path is checked first, so a missing "path" is reported even when "status" is also wrong.
// Fields of the wrong JSON type read as empty, zero or false.
std::optional<Fault> Fault::FromJson(const QJsonObject& object, QString* error)
{
    Fault fault;
    fault.path = object.value(QStringLiteral("path")).toString().toStdString();
    if (fault.path.empty() || fault.path.front() != '/') {
        if (error)
            *error = QStringLiteral("a fault needs a \"path\" starting with /");
        return std::nullopt;
    }
    fault.hostKind = object.value(QStringLiteral("host")).toString();
    fault.status = object.value(QStringLiteral("status")).toInt();
    fault.body = object.value(QStringLiteral("body")).toString().toUtf8();
    // The delay is clamped rather than refused: "delay_ms": 900000 becomes 600000 (ten minutes),
    // and a negative value becomes 0.
    fault.delayMs = qBound(0, object.value(QStringLiteral("delay_ms")).toInt(), 600000);
    fault.drop = object.value(QStringLiteral("drop")).toBool();
    fault.ignoreRange = object.value(QStringLiteral("ignore_range")).toBool();
    // An absent "times" gives -1, which never counts down. A non-numeric "times" reads as 0, which
    // makes the fault never apply.
    fault.times = object.contains(QStringLiteral("times")) ? object.value(QStringLiteral("times")).toInt() : -1;
    // Status 0 is allowed and lets the route answer itself. Any other value must lie in 100..599,
    // so 42 or 600 is refused.
    if (fault.status != 0 && (fault.status < 100 || fault.status > 599)) {
        if (error)
            *error = QStringLiteral("\"status\" must be an HTTP status code");
        return std::nullopt;
    }
    return fault;
}

QJsonObject Fault::ToJson() const
{
    return {{QStringLiteral("host"), hostKind},
            {QStringLiteral("path"), QString::fromStdString(path)},
            {QStringLiteral("status"), status},
            {QStringLiteral("body"), QString::fromUtf8(body)},
            {QStringLiteral("delay_ms"), delayMs},
            {QStringLiteral("drop"), drop},
            {QStringLiteral("ignore_range"), ignoreRange},
            {QStringLiteral("times"), times}};
}

void FaultSwitches::Add(const Fault& fault)
{
    std::lock_guard lock(m_mutex);
    m_faults.push_back(fault);
}

void FaultSwitches::Clear()
{
    std::lock_guard lock(m_mutex);
    m_faults.clear();
}

QJsonArray FaultSwitches::All() const
{
    std::lock_guard lock(m_mutex);
    QJsonArray all;
    for (const Fault& fault : m_faults)
        all.append(fault.ToJson());
    return all;
}

bool FaultSwitches::Applies(const Fault& fault, const QString& hostKind, const std::string& path)
{
    // "/game/7/*" switches a fault on for a whole folder of a build.
    const bool wildcard = fault.path.size() > 1 && fault.path.back() == '*';
    // rfind(prefix, 0) == 0 tests whether the path starts with the prefix.
    const bool matches = wildcard ? path.rfind(fault.path.substr(0, fault.path.size() - 1), 0) == 0 : fault.path == path;
    return fault.times != 0 && matches && (fault.hostKind.isEmpty() || fault.hostKind == hostKind);
}

std::optional<Fault> FaultSwitches::Take(const QString& hostKind, const std::string& path)
{
    std::lock_guard lock(m_mutex);
    for (Fault& fault : m_faults) {
        // A fault that only sets ignore_range is passed over here, so it uses up no "times" and
        // does not hide a later fault that changes the answer.
        if (!Applies(fault, hostKind, path) || (fault.status == 0 && fault.delayMs == 0 && !fault.drop))
            continue;
        // The count is lowered on the stored fault, and the caller gets the lowered copy. With
        // "times": 1 the first request gets the fault, times drops to 0, and the fault stays
        // listed by All but no longer applies.
        if (fault.times > 0)
            --fault.times;
        return fault;
    }
    return std::nullopt;
}

// This check does not count down "times", so an ignore_range fault stays on until Clear.
bool FaultSwitches::IgnoresRange(const QString& hostKind, const std::string& path) const
{
    std::lock_guard lock(m_mutex);
    for (const Fault& fault : m_faults) {
        if (Applies(fault, hostKind, path) && fault.ignoreRange)
            return true;
    }
    return false;
}

} // namespace D7XSandbox
