#pragma once

#include "Source/D7XHttpPolicy.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <optional>

// One file from the CDN onto disk, checked before anyone uses it: a HEAD for
// the announced length, then a GET into the target (continued from what is on
// disk when asked), then the size and XXH3-64 check. Every handle is set up by
// the HTTP policy. Redirects are followed, up to the policy's limit, only to the
// same https host and port: a CDN may move a file within itself, but an address
// that sends the launcher to another host (or to plain http) is refused before
// anything is sent there.
//
// The launcher's manifest download and the updater's package download both
// fetch through here; each keeps its own log lines and states, built from the
// Result.
class D7XVerifiedFetch
{
public:
    // Asked before any transfer (review builds come another way): no value,
    // the CDN transfer runs; a value, the hook brought the file itself and the
    // value says whether it succeeded. Its file is checked like any other.
    using Hook = std::function<std::optional<bool>(const QString& path)>;
    // libcurl's counts of the running transfer (only once the total is known),
    // and the bytes that were already on disk when it was continued.
    using Progress = std::function<void(std::int64_t total, std::int64_t received, std::int64_t resumedFrom)>;
    // Asked during every transfer; false ends it at once.
    using Continue = std::function<bool()>;

    struct Request
    {
        QString address;         // the request address, already encoded
        QString path;            // the target file on disk
        std::int64_t size = -1;  // expected bytes; negative: not checked. An answer
                                 // longer than this is refused as it passes it.
        // For a file with no declared size, the most its answer may put on disk
        // (counted after decoding, so a compressed answer is held to it too);
        // negative: no bound. An answer that passes it is refused there.
        std::int64_t maxBytes = -1;
        QString checksum;        // expected XXH3-64 text; empty: not checked
        // Continue a shorter file at `path` from its end (a run cut short);
        // otherwise whatever lies there is replaced. The range is asked of
        // every hop of a redirect and judged on the final answer only.
        bool resume = false;
        // A failed HEAD fails the fetch; otherwise the GET goes ahead without
        // an announced length.
        bool headRequired = false;
        Hook hook;
        Progress onProgress;
        Continue canContinue;
        D7XHttpPolicy::Transfer limits; // its redirect switch is not used: the fetch follows itself
    };

    // What was found at the target before the transfer.
    enum class Local { Absent, AlreadyWhole, Continued, Replaced };
    // Where a fetch ended.
    enum class Stage { Done, Hook, SetUp, Head, Open, Get, Check };

    struct Result
    {
        bool ok = false;          // the file arrived and passed the check
        bool transferOk = false;  // the transfer (or the hook) succeeded, before the check
        bool hookHandled = false; // the hook decided; no CDN request was made
        Stage stage = Stage::Done;
        Local local = Local::Absent;
        std::int64_t resumedFrom = 0;
        CURLcode curlCode = CURLE_OK; // of the failing request
        long status = 0;          // its HTTP status; 0 when none arrived
        bool wrongAnswer = false; // an error status, or not the asked range for a continued file
        bool tooLong = false;     // the answer went past the file's declared size (or its limit)
        bool diskFull = false;    // the disk took no more bytes: no retry will help
        QString refusedRedirect;  // where a refused redirect pointed
        QString checksum;         // the file's XXH3-64 as checked; empty when not checked or unreadable
        std::int64_t size = -1;   // the declared size the fetch was held to
        std::int64_t maxBytes = -1; // the limit it was held to when no size was declared
        QString Reason() const;   // why the fetch failed, for log lines
    };

    D7XVerifiedFetch();
    ~D7XVerifiedFetch();
    D7XVerifiedFetch(const D7XVerifiedFetch&) = delete;
    D7XVerifiedFetch& operator=(const D7XVerifiedFetch&) = delete;

    // Blocks until the file is there or the fetch failed. One fetch at a time
    // per object; its connection is kept for the next one.
    Result Fetch(const Request& request);

    // Whether a redirect from `from` to `to` is followed: https, the same host
    // (any case) and the same port.
    static bool IsRedirectAllowed(const QString& from, const QString& to);

private:
    struct Transfer;
    CURLcode Perform(Transfer& transfer, const QByteArray& address, QString* refusedRedirect);

    CURL* m_easy = nullptr;
};
