#pragma once

// Crash and event reporting in the shape of the sentry client interface that the
// launcher, the updater and the game uninstaller call. Each captured event, with
// the scope (user, tags, contexts) attached, is written as an envelope into the
// database folder and then posted from one sender thread to the DSN's envelope
// endpoint. An empty DSN keeps every envelope local. A signal handler writes a
// crash record into a file opened at start-up; the next start turns it into an
// envelope and sends it. There is no separate handler process: the handler path
// is only recorded.
//
// Values follow the reference rules the callers rely on: a new value holds one
// reference; set_by_key, append, add_exception, capture_event and the scope
// setters take over the reference they are given.

#include <curl/curl.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace D7XPlatform {
struct CrashValueNode;
}

struct sentry_value_t
{
    D7XPlatform::CrashValueNode* node;
};

enum sentry_value_type_t {
    SENTRY_VALUE_TYPE_NULL,
    SENTRY_VALUE_TYPE_BOOL,
    SENTRY_VALUE_TYPE_INT32,
    SENTRY_VALUE_TYPE_DOUBLE,
    SENTRY_VALUE_TYPE_STRING,
    SENTRY_VALUE_TYPE_LIST,
    SENTRY_VALUE_TYPE_OBJECT,
};

struct sentry_uuid_t
{
    unsigned char bytes[16];
};

struct sentry_options_t;

// Values.
sentry_value_t sentry_value_new_null();
sentry_value_t sentry_value_new_bool(int value);
sentry_value_t sentry_value_new_int32(std::int32_t value);
sentry_value_t sentry_value_new_double(double value);
sentry_value_t sentry_value_new_string(const char* value); // null gives a null value
sentry_value_t sentry_value_new_list();
sentry_value_t sentry_value_new_object();

void sentry_value_incref(sentry_value_t value);
void sentry_value_decref(sentry_value_t value);
std::size_t sentry_value_refcount(sentry_value_t value);

// 0 on success; on failure the given value is released all the same.
int sentry_value_set_by_key(sentry_value_t object, const char* key, sentry_value_t value);
int sentry_value_remove_by_key(sentry_value_t object, const char* key);
int sentry_value_append(sentry_value_t list, sentry_value_t value);

// Borrowed: the result stays valid while its parent holds it.
sentry_value_t sentry_value_get_by_key(sentry_value_t object, const char* key);
sentry_value_t sentry_value_get_by_index(sentry_value_t list, std::size_t index);
std::size_t sentry_value_get_length(sentry_value_t value);
sentry_value_type_t sentry_value_get_type(sentry_value_t value);
int sentry_value_is_null(sentry_value_t value);
int sentry_value_is_true(sentry_value_t value);
std::int32_t sentry_value_as_int32(sentry_value_t value);
double sentry_value_as_double(sentry_value_t value);
const char* sentry_value_as_string(sentry_value_t value); // "" for anything but a string

// The JSON text of a value (compact, members in insertion order).
std::string sentry_value_to_json(sentry_value_t value);

// Event building blocks.
sentry_value_t sentry_value_new_event();
sentry_value_t sentry_value_new_exception(const char* type, const char* value);
// Null arguments leave their member out.
sentry_value_t sentry_value_new_user(const char* id, const char* username, const char* email,
                                     const char* ipAddress);
// With no addresses (null, 0) the calling thread's own stack is taken.
sentry_value_t sentry_value_new_stacktrace(void** instructionAddresses, std::size_t count);
void sentry_value_set_stacktrace(sentry_value_t exception, void** instructionAddresses, std::size_t count);
void sentry_event_add_exception(sentry_value_t event, sentry_value_t exception);

// Options. sentry_init takes them over.
using sentry_http_setup_function_t = std::function<bool(CURL*)>;

sentry_options_t* sentry_options_new();
void sentry_options_free(sentry_options_t* options);
void sentry_options_set_dsn(sentry_options_t* options, const char* dsn);
void sentry_options_set_release(sentry_options_t* options, const char* release);
void sentry_options_set_environment(sentry_options_t* options, const char* environment);
void sentry_options_set_debug(sentry_options_t* options, int debug);
void sentry_options_set_handler_path(sentry_options_t* options, const char* path);
void sentry_options_set_database_path(sentry_options_t* options, const char* path);
// How long sentry_close may spend sending what is still queued (default 2000 ms);
// what is not sent by then stays in the database for the next start.
void sentry_options_set_shutdown_timeout(sentry_options_t* options, std::uint64_t milliseconds);
// Sets up each libcurl handle of the sender (trust, routing, time-outs) before
// the request's own address, body and headers. Returning false skips the send.
void sentry_options_set_http_setup(sentry_options_t* options, sentry_http_setup_function_t setup);

// 0 on success. Fails only when the database folder cannot be made or written;
// an empty or unusable DSN keeps events local.
int sentry_init(sentry_options_t* options);
// Sends what it can within the shutdown time-out, removes the crash handler and
// forgets the scope. 0 on success, also when reporting was not running.
int sentry_close();

// Takes over the event. Returns its id, or the nil id when reporting is not running.
sentry_uuid_t sentry_capture_event(sentry_value_t event);
sentry_uuid_t sentry_uuid_nil();
int sentry_uuid_is_nil(const sentry_uuid_t* uuid);
// 32 lower-case hex digits and a terminating NUL, the form events carry.
void sentry_uuid_as_string(const sentry_uuid_t* uuid, char text[33]);

// Scope attached to every later event (and to a crash).
void sentry_set_user(sentry_value_t user);
void sentry_remove_user();
void sentry_set_tag(const char* key, const char* value);
void sentry_remove_tag(const char* key);
void sentry_set_context(const char* key, sentry_value_t value);
void sentry_remove_context(const char* key);

namespace D7XPlatform {

// What the reporting layer did since start-up; envelopes held back stay in the
// database folder and go out at a later start.
struct CrashReportCounters
{
    std::uint64_t captured = 0;     // events written as envelopes
    std::uint64_t sent = 0;         // envelopes the service accepted
    std::uint64_t rejected = 0;     // envelopes the service refused for good (removed)
    std::uint64_t failedSends = 0;  // sends that failed (kept for later)
    std::uint64_t heldBack = 0;     // envelopes left on disk because the queue was full or the service was down
    std::uint64_t droppedEvents = 0; // events not written because the database held too many
};

CrashReportCounters CrashReportCountersNow();

// True between a successful sentry_init and sentry_close.
bool CrashReportRunning();
// True while a sentry_close is still at work (for example on a thread that its
// caller stopped waiting for).
bool CrashReportClosing();

} // namespace D7XPlatform
