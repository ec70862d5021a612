/*
 * Implements a sentry-style C interface that writes every event to disk and, when the DSN is
 * usable, posts it. sentry_init builds a Session with its store, optional sender and scope values.
 * It then turns crash records of earlier runs into envelopes, installs the signal handler and only
 * then publishes the session. sentry_close takes the session back and stops the sender within the
 * shutdown timeout. Callers reach the session through a shared_ptr, so a capture or scope change
 * running during a close keeps it alive until done. Each scope change rebuilds the JSON snapshot
 * the signal handler puts into a crash record.
 */
#include "Platform/CrashReport.h"

#include "Platform/CrashEnvelopeSender.h"
#include "Platform/CrashEnvelopeStore.h"
#include "Platform/CrashModuleList.h"
#include "Platform/CrashReportDsn.h"
#include "Platform/CrashReportValue.h"
#include "Platform/CrashSignalHandler.h"
#include "Platform/DebugOutput.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <sys/utsname.h>

#include <atomic>
#include <csignal>

#include <cstdio>
#include <ctime>
#include <memory>
#include <mutex>
#include <random>

using namespace D7XPlatform;

// Filled by the setter functions and moved into the Session by sentry_init; a fresh instance has a
// 1500 ms shutdown budget.
struct sentry_options_t
{
    std::string dsn;
    std::string release;
    std::string environment;
    std::string handlerPath;
    std::string databasePath;
    bool debug = false;
    std::uint64_t shutdownTimeoutMs = 1500;
    sentry_http_setup_function_t httpSetup;
};

namespace {

const char kSdkName[] = "drevix.crash-report";
const char kSdkVersion[] = "1.0.0";

// Sessions not yet fully closed; a close may still run on another thread.
std::atomic<int> g_liveSessions{0};

// One running reporting session, from sentry_init to the end of sentry_close.
struct Session
{
    // Counted from construction to destruction, so CrashReportClosing can see a session that is no
    // longer published but still alive.
    Session() { ++g_liveSessions; }

    sentry_options_t options;
    CrashReportDsn dsn;
    CrashEnvelopeStore store;
    std::unique_ptr<CrashEnvelopeSender> sender; // none when events stay local

    std::mutex scopeMutex;
    // A null user is what ApplyScope treats as no user; tags and contexts start as empty objects
    // that are merged into events.
    sentry_value_t user = sentry_value_new_null();
    sentry_value_t tags = sentry_value_new_object();
    sentry_value_t contexts = sentry_value_new_object();

    ~Session()
    {
        --g_liveSessions;
        sentry_value_decref(user);
        sentry_value_decref(tags);
        sentry_value_decref(contexts);
    }
};

// Never destroyed: a thread still closing at process exit must find it intact.
struct Globals
{
    std::mutex mutex;
    std::shared_ptr<Session> session;
    CrashReportCounterSet counters;
};

Globals& TheGlobals()
{
    // A function-local static is set once even with concurrent first calls; the object is never
    // deleted, so it outlives static destructors.
    static auto* globals = new Globals;
    return *globals;
}

std::shared_ptr<Session> CurrentSession()
{
    // Returns a copy of the shared_ptr, so the caller keeps the session alive after the lock is
    // released.
    std::lock_guard lock(TheGlobals().mutex);
    return TheGlobals().session;
}

void Debug(const sentry_options_t& options, const std::string& line)
{
    if (options.debug)
        DebugOutput::Write("[crash-report] " + line + "\n");
}

sentry_uuid_t NewUuid()
{
    // One generator per thread, seeded once, so concurrent captures never share generator state.
    thread_local std::mt19937_64 generator{std::random_device{}()};
    sentry_uuid_t uuid;
    // Two 64-bit draws fill the 16 bytes, each spread low byte first.
    for (int i = 0; i < 16; i += 8) {
        const std::uint64_t bits = generator();
        for (int j = 0; j < 8; ++j)
            uuid.bytes[i + j] = static_cast<unsigned char>(bits >> (8 * j));
    }
    uuid.bytes[6] = static_cast<unsigned char>((uuid.bytes[6] & 0x0f) | 0x40); // version 4
    uuid.bytes[8] = static_cast<unsigned char>((uuid.bytes[8] & 0x3f) | 0x80); // RFC 4122 variant
    return uuid;
}

std::string UuidText(const sentry_uuid_t& uuid)
{
    // 32 hex digits plus the NUL; the text carries no dashes.
    char text[33];
    sentry_uuid_as_string(&uuid, text);
    return text;
}

std::string Timestamp(std::time_t seconds, int milliseconds)
{
    std::tm parts{};
    gmtime_r(&seconds, &parts);
    char text[64];
    // UTC with milliseconds: 0 seconds and 5 ms give "1970-01-01T00:00:00.005Z".
    std::snprintf(text, sizeof(text), "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", parts.tm_year + 1900, parts.tm_mon + 1,
                  parts.tm_mday, parts.tm_hour, parts.tm_min, parts.tm_sec, milliseconds);
    return text;
}

std::string TimestampNow()
{
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    // Nanoseconds become whole milliseconds by truncation, so 999999999 ns gives 999.
    return Timestamp(now.tv_sec, static_cast<int>(now.tv_nsec / 1000000));
}

sentry_value_t SdkValue()
{
    sentry_value_t sdk = sentry_value_new_object();
    sentry_value_set_by_key(sdk, "name", sentry_value_new_string(kSdkName));
    sentry_value_set_by_key(sdk, "version", sentry_value_new_string(kSdkVersion));
    return sdk;
}

sentry_value_t OsContext()
{
    sentry_value_t os = sentry_value_new_object();
    utsname system{};
    // When uname fails, the os context stays an empty object.
    if (uname(&system) == 0) {
        sentry_value_set_by_key(os, "name", sentry_value_new_string(system.sysname));
        sentry_value_set_by_key(os, "kernel_version", sentry_value_new_string(system.release));
        sentry_value_set_by_key(os, "machine", sentry_value_new_string(system.machine));
    }
    return os;
}

void SetIfMissing(sentry_value_t event, const char* key, sentry_value_t value)
{
    // Takes ownership of `value`: it is either stored or released. A member the event already has
    // always wins.
    if (sentry_value_is_null(sentry_value_get_by_key(event, key)))
        sentry_value_set_by_key(event, key, value);
    else
        sentry_value_decref(value);
}

void SetIfMissing(sentry_value_t event, const char* key, const std::string& text)
{
    // An empty text sets nothing, so an empty release leaves the event without a release.
    if (!text.empty())
        SetIfMissing(event, key, sentry_value_new_string(text.c_str()));
}

// Adds the session's scope to members the event does not set itself. The scope
// mutex must be held.
void ApplyScope(const Session& session, sentry_value_t event)
{
    SetIfMissing(event, "release", session.options.release);
    SetIfMissing(event, "environment", session.options.environment);
    if (!sentry_value_is_null(session.user))
        SetIfMissing(event, "user", CrashReportValue::DeepCopy(session.user));
    for (const char* key : {"tags", "contexts"}) {
        sentry_value_t own = sentry_value_get_by_key(event, key);
        // A tags or contexts member that is missing or not an object is replaced by a new object
        // before the merge.
        if (sentry_value_get_type(own) != SENTRY_VALUE_TYPE_OBJECT) {
            own = sentry_value_new_object();
            sentry_value_set_by_key(event, key, own);
        }
        // Only keys the event lacks come from the scope: an event tag "mode":"a" survives a scope
        // tag "mode":"b".
        CrashReportValue::MergeMissingMembers(own, std::string(key) == "tags" ? session.tags : session.contexts);
    }
}

// What a crash record carries: the scope as it stands. The scope mutex must be held.
void RefreshCrashScope(const Session& session)
{
    sentry_value_t snapshot = sentry_value_new_object();
    ApplyScope(session, snapshot);
    sentry_value_set_by_key(snapshot, "sdk", SdkValue());
    // The module list is taken at each refresh, so a crash record describes the modules as of the
    // last scope change.
    sentry_value_set_by_key(snapshot, "debug_meta", CrashModuleList());
    // The handler is given finished JSON text, so recording a crash needs no value building.
    CrashSignalHandler::SetScopeSnapshot(sentry_value_to_json(snapshot));
    sentry_value_decref(snapshot);
}

std::string Envelope(const std::string& eventId, const CrashReportDsn& dsn, const std::string& eventJson)
{
    // Builds three newline-ended lines. The first is the header with the event id and, for a valid
    // DSN, the DSN. The second is the item header with the payload length in bytes, so a 120-byte
    // event gives "length":120. The third is the event JSON itself.
    std::string envelope = "{\"event_id\":";
    CrashReportValue::AppendJsonString(envelope, eventId);
    if (dsn.valid) {
        envelope += ",\"dsn\":";
        CrashReportValue::AppendJsonString(envelope, dsn.text);
    }
    envelope += "}\n{\"type\":\"event\",\"content_type\":\"application/json\",\"length\":";
    envelope += std::to_string(eventJson.size());
    envelope += "}\n";
    envelope += eventJson;
    envelope += "\n";
    return envelope;
}

std::string HexText(std::uint64_t value)
{
    char text[2 + 16 + 1];
    std::snprintf(text, sizeof(text), "0x%llx", static_cast<unsigned long long>(value));
    return text;
}

sentry_value_t CrashEvent(const CrashSignalHandler::Record& record, const std::string& eventId)
{
    sentry_value_t event = sentry_value_new_event();
    // These members are set before the merge below, so the recorded scope cannot override them.
    sentry_value_set_by_key(event, "event_id", sentry_value_new_string(eventId.c_str()));
    sentry_value_set_by_key(event, "timestamp",
                            sentry_value_new_string(
                                Timestamp(static_cast<std::time_t>(record.timeSeconds), record.timeMilliseconds).c_str()));
    sentry_value_set_by_key(event, "level", sentry_value_new_string("fatal"));
    sentry_value_set_by_key(event, "platform", sentry_value_new_string("native"));

    // The scope of the run that crashed, not of this one.
    const QJsonDocument scope = QJsonDocument::fromJson(QByteArray::fromStdString(record.scopeJson));
    // A record whose scope JSON is empty or unreadable yields an event without scope members.
    if (scope.isObject())
        CrashReportValue::MergeMissingMembers(event, CrashReportValue::FromJson(scope.object()));

    std::string value = CrashSignalHandler::SignalDescription(record.signal);
    // SIGSEGV and SIGBUS always show an address, so a null access reads "... at 0x0"; other
    // signals show one only when it is non-zero.
    if (record.address != 0 || record.signal == SIGSEGV || record.signal == SIGBUS)
        value += " at " + HexText(record.address);
    sentry_value_t exception = sentry_value_new_exception(CrashSignalHandler::SignalName(record.signal), value.c_str());

    sentry_value_t signal = sentry_value_new_object();
    sentry_value_set_by_key(signal, "number", sentry_value_new_int32(record.signal));
    sentry_value_set_by_key(signal, "code", sentry_value_new_int32(record.code));
    sentry_value_set_by_key(signal, "name", sentry_value_new_string(CrashSignalHandler::SignalName(record.signal)));
    sentry_value_t meta = sentry_value_new_object();
    sentry_value_set_by_key(meta, "signal", signal);
    sentry_value_t mechanism = sentry_value_new_object();
    sentry_value_set_by_key(mechanism, "type", sentry_value_new_string("signalhandler"));
    sentry_value_set_by_key(mechanism, "handled", sentry_value_new_bool(false));
    sentry_value_set_by_key(mechanism, "meta", meta);
    sentry_value_set_by_key(exception, "mechanism", mechanism);

    // The handler's own frames come first; the interrupted code starts at the
    // program counter of the signal context.
    std::vector<void*> frames;
    for (std::uint64_t frame : record.frames)
        frames.push_back(reinterpret_cast<void*>(static_cast<std::uintptr_t>(frame)));
    for (std::size_t i = 0; i < frames.size(); ++i) {
        // Drops the frames before the program counter: [h1, h2, pc, f1] becomes [pc, f1]. With no
        // match, all frames stay.
        if (record.programCounter != 0 && reinterpret_cast<std::uintptr_t>(frames[i]) == record.programCounter) {
            frames.erase(frames.begin(), frames.begin() + static_cast<std::ptrdiff_t>(i));
            break;
        }
    }
    if (!frames.empty())
        sentry_value_set_stacktrace(exception, frames.data(), frames.size());
    sentry_event_add_exception(event, exception);
    return event;
}

// Turns the records of crashed runs into envelopes; a record is removed once its
// envelope is written.
void CollectCrashes(Session& session)
{
    // Each record gets a fresh event id here rather than one from the crashed run.
    for (const auto& [path, record] : CrashSignalHandler::CollectCrashed(session.store.CrashFolder())) {
        const std::string eventId = UuidText(NewUuid());
        sentry_value_t event = CrashEvent(record, eventId);
        const std::string json = sentry_value_to_json(event);
        sentry_value_decref(event);
        // `always` lets a crash in even when 100 envelopes wait. If the write fails, the record is
        // kept and tried again at the next start.
        if (session.store.Write(eventId, Envelope(eventId, session.dsn, json), true).empty())
            continue;
        CrashEnvelopeStore::Remove(path);
        Debug(session.options, "crash of an earlier run kept for sending: " + eventId);
    }
}

template <typename Change>
void ChangeScope(Change change)
{
    // Without a session the change still runs, with nullptr, so it can release values it owns.
    const std::shared_ptr<Session> session = CurrentSession();
    if (!session) {
        change(nullptr);
        return;
    }
    // The lock spans both the change and the refresh, so a snapshot never reflects half of two
    // concurrent changes.
    std::lock_guard lock(session->scopeMutex);
    change(session.get());
    RefreshCrashScope(*session);
}

} // namespace

sentry_options_t* sentry_options_new()
{
    return new sentry_options_t;
}

void sentry_options_free(sentry_options_t* options)
{
    delete options;
}

void sentry_options_set_dsn(sentry_options_t* options, const char* dsn)
{
    // A null options is ignored and a null string stores empty text, as in each setter below.
    if (options)
        options->dsn = dsn ? dsn : "";
}

void sentry_options_set_release(sentry_options_t* options, const char* release)
{
    if (options)
        options->release = release ? release : "";
}

void sentry_options_set_environment(sentry_options_t* options, const char* environment)
{
    if (options)
        options->environment = environment ? environment : "";
}

void sentry_options_set_debug(sentry_options_t* options, int debug)
{
    if (options)
        options->debug = debug != 0;
}

void sentry_options_set_handler_path(sentry_options_t* options, const char* path)
{
    if (options)
        options->handlerPath = path ? path : "";
}

void sentry_options_set_database_path(sentry_options_t* options, const char* path)
{
    if (options)
        options->databasePath = path ? path : "";
}

void sentry_options_set_shutdown_timeout(sentry_options_t* options, std::uint64_t milliseconds)
{
    if (options)
        options->shutdownTimeoutMs = milliseconds;
}

void sentry_options_set_http_setup(sentry_options_t* options, sentry_http_setup_function_t setup)
{
    if (options)
        options->httpSetup = std::move(setup);
}

int sentry_init(sentry_options_t* options)
{
    if (!options)
        return 1;
    // Ownership is taken at once, so `options` is freed on every return, failures included.
    std::unique_ptr<sentry_options_t> owned(options);
    // Any running session is closed first, so at most one is published at a time.
    sentry_close();

    auto session = std::make_shared<Session>();
    session->options = std::move(*owned);
    sentry_options_t& settings = session->options;
    if (settings.databasePath.empty())
        settings.databasePath = ".sentry-native";
    Debug(settings, "starting: release \"" + settings.release + "\", environment \"" + settings.environment
                        + "\", database \"" + settings.databasePath + "\", handler \"" + settings.handlerPath
                        + "\" (recorded only: crashes are caught in this process)");

    // A failed open returns 1; the unpublished session is destroyed and reporting stays off.
    if (!session->store.Open(settings.databasePath)) {
        Debug(settings, "the database folder cannot be made or written: " + settings.databasePath);
        return 1;
    }
    session->dsn = CrashReportDsn::Parse(settings.dsn);
    if (settings.dsn.empty())
        Debug(settings, "no DSN: events stay in the database folder");
    else if (!session->dsn.valid)
        Debug(settings, "the DSN is not a usable https address; events stay in the database folder");

    // Records of earlier runs are turned into envelopes before this run's handler is installed on
    // the same folder.
    CollectCrashes(*session);
    if (!CrashSignalHandler::Install(session->store.CrashFolder())) {
        Debug(settings, "the crash record cannot be made in " + session->store.CrashFolder());
        return 1;
    }
    {
        std::lock_guard lock(session->scopeMutex);
        // Set before the first refresh so even the first crash snapshot carries the os context.
        sentry_value_set_by_key(session->contexts, "os", OsContext());
        RefreshCrashScope(*session);
    }

    if (session->dsn.valid) {
        // A sender exists only for a valid DSN; without one, envelopes pile up in pending/ up to
        // kMaxPendingEnvelopes.
        CrashEnvelopeSender::Settings senderSettings{session->dsn, settings.httpSetup,
                                                     std::string(kSdkName) + "/" + kSdkVersion, settings.debug};
        session->sender = std::make_unique<CrashEnvelopeSender>(std::move(senderSettings), TheGlobals().counters);
        // Oldest first; beyond the sender's 32 slots the rest are held back on disk until a later
        // start.
        for (const std::string& path : session->store.Pending())
            session->sender->Enqueue(path);
    }

    // Published last, so other threads never see a half-built session.
    std::lock_guard lock(TheGlobals().mutex);
    TheGlobals().session = std::move(session);
    return 0;
}

int sentry_close()
{
    std::shared_ptr<Session> session;
    {
        std::lock_guard lock(TheGlobals().mutex);
        // Moved out under the lock, so captures started during this close already see no session.
        session = std::move(TheGlobals().session);
    }
    if (!session)
        return 0;
    if (session->sender)
        session->sender->Stop(std::chrono::milliseconds(session->options.shutdownTimeoutMs));
    CrashSignalHandler::Uninstall();
    Debug(session->options, "closed");
    // The Session itself is freed with its last shared_ptr, which may be held by a capture on
    // another thread.
    return 0;
}

sentry_uuid_t sentry_capture_event(sentry_value_t event)
{
    const std::shared_ptr<Session> session = CurrentSession();
    // The event is consumed on every path; with no session or a non-object event, the nil uuid is
    // returned.
    if (!session || sentry_value_get_type(event) != SENTRY_VALUE_TYPE_OBJECT) {
        sentry_value_decref(event);
        return sentry_uuid_nil();
    }
    const sentry_uuid_t uuid = NewUuid();
    const std::string eventId = UuidText(uuid);
    // Any event_id the caller set is replaced, so the returned uuid always matches the stored
    // envelope.
    sentry_value_set_by_key(event, "event_id", sentry_value_new_string(eventId.c_str()));
    SetIfMissing(event, "timestamp", TimestampNow());
    SetIfMissing(event, "platform", std::string("native"));
    SetIfMissing(event, "level", std::string("error"));
    SetIfMissing(event, "sdk", SdkValue());
    // CrashModuleList runs even when the event brings its own debug_meta; SetIfMissing then
    // releases the new list.
    SetIfMissing(event, "debug_meta", CrashModuleList());
    {
        std::lock_guard lock(session->scopeMutex);
        ApplyScope(*session, event);
    }
    const std::string json = sentry_value_to_json(event);
    sentry_value_decref(event);

    // `always` is false here: with 100 envelopes waiting the event is dropped and counted, and its
    // uuid is still returned.
    const std::string path = session->store.Write(eventId, Envelope(eventId, session->dsn, json), false);
    if (path.empty()) {
        TheGlobals().counters.droppedEvents++;
        Debug(session->options, "event dropped: the database folder is full or cannot be written");
        return uuid;
    }
    TheGlobals().counters.captured++;
    if (session->sender)
        session->sender->Enqueue(path);
    return uuid;
}

sentry_uuid_t sentry_uuid_nil()
{
    return sentry_uuid_t{};
}

int sentry_uuid_is_nil(const sentry_uuid_t* uuid)
{
    // A null pointer counts as nil.
    if (!uuid)
        return 1;
    for (unsigned char byte : uuid->bytes) {
        if (byte != 0)
            return 0;
    }
    return 1;
}

void sentry_uuid_as_string(const sentry_uuid_t* uuid, char text[33])
{
    static const char kDigits[] = "0123456789abcdef";
    for (int i = 0; i < 16; ++i) {
        // A null uuid writes 32 zeros; `text` must hold 33 chars.
        const unsigned char byte = uuid ? uuid->bytes[i] : 0;
        text[2 * i] = kDigits[byte >> 4];
        text[2 * i + 1] = kDigits[byte & 0xf];
    }
    text[32] = '\0';
}

void sentry_set_user(sentry_value_t user)
{
    // Takes ownership of `user` and releases the previous one; without a session `user` is
    // released at once.
    ChangeScope([user](Session* session) {
        if (!session) {
            sentry_value_decref(user);
            return;
        }
        sentry_value_decref(session->user);
        session->user = user;
    });
}

void sentry_remove_user()
{
    // Storing null makes ApplyScope add no user to later events.
    sentry_set_user(sentry_value_new_null());
}

void sentry_set_tag(const char* key, const char* value)
{
    // A null key or value leaves the tags unchanged.
    if (!key || !value)
        return;
    ChangeScope([key, value](Session* session) {
        if (session)
            sentry_value_set_by_key(session->tags, key, sentry_value_new_string(value));
    });
}

void sentry_remove_tag(const char* key)
{
    ChangeScope([key](Session* session) {
        if (session)
            sentry_value_remove_by_key(session->tags, key);
    });
}

void sentry_set_context(const char* key, sentry_value_t value)
{
    ChangeScope([key, value](Session* session) {
        // `value` is consumed either way: stored under the key, or released when there is no
        // session or key.
        if (session && key)
            sentry_value_set_by_key(session->contexts, key, value);
        else
            sentry_value_decref(value);
    });
}

void sentry_remove_context(const char* key)
{
    ChangeScope([key](Session* session) {
        if (session)
            sentry_value_remove_by_key(session->contexts, key);
    });
}

namespace D7XPlatform {

CrashReportCounters CrashReportCountersNow()
{
    const CrashReportCounterSet& set = TheGlobals().counters;
    CrashReportCounters counters;
    // Each counter is loaded on its own, so a send finishing meanwhile can leave the copied set
    // slightly out of step.
    counters.captured = set.captured;
    counters.sent = set.sent;
    counters.rejected = set.rejected;
    counters.failedSends = set.failedSends;
    counters.heldBack = set.heldBack;
    counters.droppedEvents = set.droppedEvents;
    return counters;
}

bool CrashReportRunning()
{
    return CurrentSession() != nullptr;
}

bool CrashReportClosing()
{
    // Also true while sentry_init is still building a session it has not yet published.
    return !CrashReportRunning() && g_liveSessions.load() > 0;
}

} // namespace D7XPlatform
