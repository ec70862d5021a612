/*
 * Implements the reference-counted value tree behind sentry_value_t handles, with JSON output,
 * deep copies, import from Qt JSON and stack capture. The null value is a handle with no node;
 * every other constructor returns a node holding one reference that its caller owns. Containers
 * take over the references passed to set_by_key and append, decref frees a node when its last
 * reference goes and releases its children recursively, and getters hand out borrowed handles
 * without touching counts. The CrashReportValue helpers work on the same nodes, so scope values
 * can be copied into events and stored records rebuilt from disk.
 */
#include "Platform/CrashReportValue.h"

#include <QJsonArray>
#include <QJsonObject>

#include <execinfo.h>

#include <cmath>
#include <cstdio>
#include <cstring>

using D7XPlatform::CrashValueNode;

namespace {

sentry_value_t MakeNode(sentry_value_type_t type)
{
    // The node starts with the single reference from CrashValueNode's initializer.
    auto* node = new CrashValueNode;
    node->type = type;
    return sentry_value_t{node};
}

sentry_value_t Null()
{
    // With no node, incref and decref ignore this value, so it never needs releasing.
    return sentry_value_t{nullptr};
}

CrashValueNode* AsObject(sentry_value_t value)
{
    // Returns nullptr for both a null handle and a node of another type, so callers reject both
    // with one check.
    return value.node && value.node->type == SENTRY_VALUE_TYPE_OBJECT ? value.node : nullptr;
}

CrashValueNode* AsList(sentry_value_t value)
{
    return value.node && value.node->type == SENTRY_VALUE_TYPE_LIST ? value.node : nullptr;
}

std::string HexAddress(const void* address)
{
    // Room for "0x", up to 16 hex digits of a 64-bit address and the NUL.
    char text[2 + 16 + 1];
    std::snprintf(text, sizeof(text), "0x%llx",
                  static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(address)));
    return text;
}

} // namespace

sentry_value_t sentry_value_new_null()
{
    return Null();
}

sentry_value_t sentry_value_new_bool(int value)
{
    sentry_value_t result = MakeNode(SENTRY_VALUE_TYPE_BOOL);
    // Any nonzero argument is stored as true.
    result.node->boolean = value != 0;
    return result;
}

sentry_value_t sentry_value_new_int32(std::int32_t value)
{
    sentry_value_t result = MakeNode(SENTRY_VALUE_TYPE_INT32);
    result.node->int32 = value;
    return result;
}

sentry_value_t sentry_value_new_double(double value)
{
    sentry_value_t result = MakeNode(SENTRY_VALUE_TYPE_DOUBLE);
    result.node->number = value;
    return result;
}

sentry_value_t sentry_value_new_string(const char* value)
{
    // A null pointer gives the null value, not an empty string, so it is written as JSON null.
    if (!value)
        return Null();
    sentry_value_t result = MakeNode(SENTRY_VALUE_TYPE_STRING);
    result.node->text = value;
    return result;
}

sentry_value_t sentry_value_new_list()
{
    return MakeNode(SENTRY_VALUE_TYPE_LIST);
}

sentry_value_t sentry_value_new_object()
{
    return MakeNode(SENTRY_VALUE_TYPE_OBJECT);
}

void sentry_value_incref(sentry_value_t value)
{
    // Relaxed order is enough here because the caller already holds a reference that keeps the
    // node alive.
    if (value.node)
        value.node->references.fetch_add(1, std::memory_order_relaxed);
}

void sentry_value_decref(sentry_value_t value)
{
    CrashValueNode* node = value.node;
    // Only the caller whose decrement sees 1 frees the node; acq_rel makes writes by earlier
    // holders visible before the delete.
    if (!node || node->references.fetch_sub(1, std::memory_order_acq_rel) != 1)
        return;
    // Releases the references the container took over, which may free whole subtrees.
    for (sentry_value_t item : node->items)
        sentry_value_decref(item);
    for (auto& member : node->members)
        sentry_value_decref(member.second);
    delete node;
}

std::size_t sentry_value_refcount(sentry_value_t value)
{
    return value.node ? value.node->references.load() : 1;
}

int sentry_value_set_by_key(sentry_value_t object, const char* key, sentry_value_t value)
{
    CrashValueNode* node = AsObject(object);
    if (!node || !key) {
        // The value is released even on failure, so the caller loses it either way and nothing
        // leaks.
        sentry_value_decref(value);
        return 1;
    }
    for (auto& member : node->members) {
        // A duplicate key replaces the old value in place, releasing it, so the member keeps its
        // first position in the JSON order.
        if (member.first == key) {
            sentry_value_decref(member.second);
            member.second = value;
            return 0;
        }
    }
    node->members.emplace_back(key, value);
    return 0;
}

int sentry_value_remove_by_key(sentry_value_t object, const char* key)
{
    CrashValueNode* node = AsObject(object);
    // Returns 1 both for a bad target and for a key that is not present.
    if (!node || !key)
        return 1;
    for (auto it = node->members.begin(); it != node->members.end(); ++it) {
        if (it->first == key) {
            sentry_value_decref(it->second);
            node->members.erase(it);
            return 0;
        }
    }
    return 1;
}

int sentry_value_append(sentry_value_t list, sentry_value_t value)
{
    CrashValueNode* node = AsList(list);
    if (!node) {
        // As with set_by_key, a rejected value is released rather than left with the caller.
        sentry_value_decref(value);
        return 1;
    }
    node->items.push_back(value);
    return 0;
}

sentry_value_t sentry_value_get_by_key(sentry_value_t object, const char* key)
{
    const CrashValueNode* node = AsObject(object);
    if (!node || !key)
        return Null();
    for (const auto& member : node->members) {
        if (member.first == key)
            return member.second;
    }
    return Null();
}

sentry_value_t sentry_value_get_by_index(sentry_value_t list, std::size_t index)
{
    const CrashValueNode* node = AsList(list);
    if (!node || index >= node->items.size())
        return Null();
    return node->items[index];
}

std::size_t sentry_value_get_length(sentry_value_t value)
{
    if (!value.node)
        return 0;
    switch (value.node->type) {
    case SENTRY_VALUE_TYPE_LIST:
        return value.node->items.size();
    case SENTRY_VALUE_TYPE_OBJECT:
        return value.node->members.size();
    case SENTRY_VALUE_TYPE_STRING:
        // Counts bytes of the stored text, not characters.
        return value.node->text.size();
    default:
        return 0;
    }
}

sentry_value_type_t sentry_value_get_type(sentry_value_t value)
{
    return value.node ? value.node->type : SENTRY_VALUE_TYPE_NULL;
}

int sentry_value_is_null(sentry_value_t value)
{
    return value.node == nullptr;
}

int sentry_value_is_true(sentry_value_t value)
{
    if (!value.node)
        return 0;
    switch (value.node->type) {
    case SENTRY_VALUE_TYPE_BOOL:
        return value.node->boolean;
    case SENTRY_VALUE_TYPE_INT32:
        return value.node->int32 != 0;
    case SENTRY_VALUE_TYPE_DOUBLE:
        return value.node->number != 0.0;
    default:
        // Strings, lists and objects count as true only when they are non-empty.
        return sentry_value_get_length(value) != 0;
    }
}

std::int32_t sentry_value_as_int32(sentry_value_t value)
{
    // No conversion: a double 3.0 or a string "3" gives 0.
    if (value.node && value.node->type == SENTRY_VALUE_TYPE_INT32)
        return value.node->int32;
    return 0;
}

double sentry_value_as_double(sentry_value_t value)
{
    if (!value.node)
        return NAN;
    if (value.node->type == SENTRY_VALUE_TYPE_DOUBLE)
        return value.node->number;
    // An int32 widens to a double; any other type, or null, gives NaN.
    if (value.node->type == SENTRY_VALUE_TYPE_INT32)
        return value.node->int32;
    return NAN;
}

const char* sentry_value_as_string(sentry_value_t value)
{
    if (value.node && value.node->type == SENTRY_VALUE_TYPE_STRING)
        return value.node->text.c_str();
    return "";
}

std::string sentry_value_to_json(sentry_value_t value)
{
    std::string out;
    D7XPlatform::CrashReportValue::AppendJson(out, value);
    return out;
}

sentry_value_t sentry_value_new_event()
{
    return sentry_value_new_object();
}

sentry_value_t sentry_value_new_exception(const char* type, const char* value)
{
    sentry_value_t exception = sentry_value_new_object();
    sentry_value_set_by_key(exception, "type", sentry_value_new_string(type));
    sentry_value_set_by_key(exception, "value", sentry_value_new_string(value));
    return exception;
}

sentry_value_t sentry_value_new_user(const char* id, const char* username, const char* email,
                                     const char* ipAddress)
{
    sentry_value_t user = sentry_value_new_object();
    if (id)
        sentry_value_set_by_key(user, "id", sentry_value_new_string(id));
    if (username)
        sentry_value_set_by_key(user, "username", sentry_value_new_string(username));
    if (email)
        sentry_value_set_by_key(user, "email", sentry_value_new_string(email));
    if (ipAddress)
        sentry_value_set_by_key(user, "ip_address", sentry_value_new_string(ipAddress));
    return user;
}

sentry_value_t sentry_value_new_stacktrace(void** instructionAddresses, std::size_t count)
{
    std::vector<void*> addresses;
    if (instructionAddresses && count > 0)
        addresses.assign(instructionAddresses, instructionAddresses + count);
    else
        addresses = D7XPlatform::CrashReportValue::CurrentStack(2);

    // The service wants the outermost frame first.
    sentry_value_t frames = sentry_value_new_list();
    // Reverse walk: addresses [a, b, c] captured innermost first become frames c, b, a.
    for (auto it = addresses.rbegin(); it != addresses.rend(); ++it) {
        sentry_value_t frame = sentry_value_new_object();
        sentry_value_set_by_key(frame, "instruction_addr", sentry_value_new_string(HexAddress(*it).c_str()));
        sentry_value_append(frames, frame);
    }
    sentry_value_t stacktrace = sentry_value_new_object();
    sentry_value_set_by_key(stacktrace, "frames", frames);
    return stacktrace;
}

void sentry_value_set_stacktrace(sentry_value_t exception, void** instructionAddresses, std::size_t count)
{
    // Any existing "stacktrace" member is replaced and its old value released.
    sentry_value_set_by_key(exception, "stacktrace", sentry_value_new_stacktrace(instructionAddresses, count));
}

void sentry_event_add_exception(sentry_value_t event, sentry_value_t exception)
{
    if (!AsObject(event)) {
        // Released so the takeover promise holds even when the event is not an object.
        sentry_value_decref(exception);
        return;
    }
    sentry_value_t container = sentry_value_get_by_key(event, "exception");
    // A missing or non-object "exception" member is replaced by a fresh object; the borrowed
    // handle stays valid because the event now holds it.
    if (!AsObject(container)) {
        container = sentry_value_new_object();
        sentry_value_set_by_key(event, "exception", container);
    }
    sentry_value_t values = sentry_value_get_by_key(container, "values");
    if (!AsList(values)) {
        values = sentry_value_new_list();
        sentry_value_set_by_key(container, "values", values);
    }
    // The list takes over the exception's reference.
    sentry_value_append(values, exception);
}

namespace D7XPlatform::CrashReportValue {

void AppendJsonString(std::string& out, const std::string& text)
{
    out += '"';
    // Bytes of 0x80 and above pass through unchanged, so UTF-8 text is copied as it is.
    for (unsigned char c : text) {
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        case '\b':
            out += "\\b";
            break;
        case '\f':
            out += "\\f";
            break;
        default:
            if (c < 0x20 || c == 0x7f) {
                char escaped[8];
                std::snprintf(escaped, sizeof(escaped), "\\u%04x", c);
                out += escaped;
            } else {
                out += static_cast<char>(c);
            }
        }
    }
    out += '"';
}

void AppendJson(std::string& out, sentry_value_t value)
{
    const CrashValueNode* node = value.node;
    if (!node) {
        out += "null";
        return;
    }
    switch (node->type) {
    case SENTRY_VALUE_TYPE_NULL:
        out += "null";
        break;
    case SENTRY_VALUE_TYPE_BOOL:
        out += node->boolean ? "true" : "false";
        break;
    case SENTRY_VALUE_TYPE_INT32:
        out += std::to_string(node->int32);
        break;
    case SENTRY_VALUE_TYPE_DOUBLE: {
        // NaN and infinities have no JSON form, so they are written as null.
        if (!std::isfinite(node->number)) {
            out += "null";
            break;
        }
        char text[32];
        // Seventeen significant digits let the number read back exactly; 0.1 prints as
        // 0.10000000000000001, which fits the 32-byte buffer easily.
        std::snprintf(text, sizeof(text), "%.17g", node->number);
        out += text;
        break;
    }
    case SENTRY_VALUE_TYPE_STRING:
        AppendJsonString(out, node->text);
        break;
    case SENTRY_VALUE_TYPE_LIST: {
        out += '[';
        bool first = true;
        for (sentry_value_t item : node->items) {
            if (!first)
                out += ',';
            first = false;
            AppendJson(out, item);
        }
        out += ']';
        break;
    }
    case SENTRY_VALUE_TYPE_OBJECT: {
        out += '{';
        bool first = true;
        for (const auto& member : node->members) {
            if (!first)
                out += ',';
            first = false;
            AppendJsonString(out, member.first);
            out += ':';
            AppendJson(out, member.second);
        }
        out += '}';
        break;
    }
    }
}

sentry_value_t DeepCopy(sentry_value_t value)
{
    const CrashValueNode* node = value.node;
    if (!node)
        return Null();
    // Every scalar field is copied whatever the type, and each child is copied recursively, so the
    // copy shares no node and starts with one reference.
    sentry_value_t copy = MakeNode(node->type);
    copy.node->boolean = node->boolean;
    copy.node->int32 = node->int32;
    copy.node->number = node->number;
    copy.node->text = node->text;
    for (sentry_value_t item : node->items)
        copy.node->items.push_back(DeepCopy(item));
    for (const auto& member : node->members)
        copy.node->members.emplace_back(member.first, DeepCopy(member.second));
    return copy;
}

sentry_value_t FromJson(const QJsonValue& json)
{
    switch (json.type()) {
    case QJsonValue::Bool:
        return sentry_value_new_bool(json.toBool());
    case QJsonValue::Double: {
        const double number = json.toDouble();
        // Whole numbers in int32 range come back as int32, so a stored 42.0 returns as int32 42
        // while 42.5 stays a double.
        if (std::trunc(number) == number && number >= INT32_MIN && number <= INT32_MAX)
            return sentry_value_new_int32(static_cast<std::int32_t>(number));
        return sentry_value_new_double(number);
    }
    case QJsonValue::String:
        // The UTF-8 bytes are copied into the node's string before the temporary QByteArray goes
        // away.
        return sentry_value_new_string(json.toString().toUtf8().constData());
    case QJsonValue::Array: {
        sentry_value_t list = sentry_value_new_list();
        for (const QJsonValue& item : json.toArray())
            sentry_value_append(list, FromJson(item));
        return list;
    }
    case QJsonValue::Object: {
        sentry_value_t object = sentry_value_new_object();
        const QJsonObject source = json.toObject();
        for (auto it = source.begin(); it != source.end(); ++it)
            sentry_value_set_by_key(object, it.key().toUtf8().constData(), FromJson(it.value()));
        return object;
    }
    default:
        // JSON null and undefined become the null handle.
        return Null();
    }
}

void MergeMissingMembers(sentry_value_t target, sentry_value_t source)
{
    const CrashValueNode* from = AsObject(source);
    if (!from || !AsObject(target))
        return;
    for (const auto& member : from->members) {
        // An absent member and one holding null both count as missing, so a null in the target is
        // replaced by the source's value.
        if (sentry_value_is_null(sentry_value_get_by_key(target, member.first.c_str())))
            sentry_value_set_by_key(target, member.first.c_str(), DeepCopy(member.second));
    }
}

std::vector<void*> CurrentStack(int skip)
{
    void* frames[128];
    // At most 128 frames are taken, innermost first; deeper stacks lose their outermost frames,
    // and a skip at or above the count gives an empty result.
    const int count = backtrace(frames, 128);
    std::vector<void*> result;
    for (int i = skip; i < count; ++i)
        result.push_back(frames[i]);
    return result;
}

} // namespace D7XPlatform::CrashReportValue
