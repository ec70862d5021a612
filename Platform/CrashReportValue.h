#pragma once

#include "Platform/CrashReport.h"

#include <QJsonValue>

#include <atomic>
#include <string>
#include <utility>
#include <vector>

namespace D7XPlatform {

// One reference-counted node of the value tree behind sentry_value_t; the null
// value has no node. Children are owned through their own references.
struct CrashValueNode
{
    std::atomic<std::size_t> references{1};
    sentry_value_type_t type = SENTRY_VALUE_TYPE_NULL;
    bool boolean = false;
    std::int32_t int32 = 0;
    double number = 0.0;
    std::string text;
    std::vector<sentry_value_t> items;                           // list
    std::vector<std::pair<std::string, sentry_value_t>> members; // object, in insertion order
};

// Helpers of the reporting layer built on the value tree.
namespace CrashReportValue {

// JSON text with every string escaped; non-finite numbers become null.
void AppendJson(std::string& out, sentry_value_t value);
void AppendJsonString(std::string& out, const std::string& text);

// A deep copy, so a scope value can be merged into one event without sharing.
sentry_value_t DeepCopy(sentry_value_t value);

// From and to Qt's JSON values, for stored records read back from disk.
sentry_value_t FromJson(const QJsonValue& json);

// Adds each member of `source` that `target` does not have yet (objects only).
void MergeMissingMembers(sentry_value_t target, sentry_value_t source);

// The calling thread's return addresses, innermost first, without the frames
// of the layer itself (`skip`).
std::vector<void*> CurrentStack(int skip);

} // namespace CrashReportValue
} // namespace D7XPlatform
