#pragma once

#include "Platform/CrashReport.h"
#include "Platform/CrashReportDsn.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

namespace D7XPlatform {

// Counters shared by the parts of the reporting layer.
struct CrashReportCounterSet
{
    std::atomic<std::uint64_t> captured{0};
    std::atomic<std::uint64_t> sent{0};
    std::atomic<std::uint64_t> rejected{0};
    std::atomic<std::uint64_t> failedSends{0};
    std::atomic<std::uint64_t> heldBack{0};
    std::atomic<std::uint64_t> droppedEvents{0};
};

// One thread that posts envelope files to the service, oldest first. A sent or
// refused envelope is removed; one that failed stays for a later start, and
// after a failure the sender leaves the service alone for a while so an outage
// does not turn every event into a request. The queue is bounded: what does not
// fit stays on disk.
class CrashEnvelopeSender
{
public:
    using Clock = std::chrono::steady_clock;

    static constexpr std::size_t kMaxQueued = 32;
    static constexpr std::chrono::milliseconds kRequestTimeout{5000};
    static constexpr std::chrono::seconds kPauseAfterFailure{60};

    struct Settings
    {
        CrashReportDsn dsn;
        sentry_http_setup_function_t httpSetup;
        std::string clientName;
        bool debug = false;
    };

    CrashEnvelopeSender(Settings settings, CrashReportCounterSet& counters);
    ~CrashEnvelopeSender();

    // False when the envelope was not queued (full or stopping); it stays on disk.
    bool Enqueue(const std::string& path);

    // Sends what is queued until `budget` has passed, abandons the rest (it stays
    // on disk) and ends the thread.
    void Stop(std::chrono::milliseconds budget);

private:
    void Run();
    void SendOne(const std::string& path);
    bool PastDeadline(Clock::time_point requestDeadline) const;
    void Debug(const std::string& line) const;

    Settings m_settings;
    CrashReportCounterSet& m_counters;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<std::string> m_queue;
    bool m_stopping = false;
    std::atomic<bool> m_closing{false};
    std::atomic<Clock::rep> m_closeDeadline{0};
    Clock::time_point m_pausedUntil{};
    std::thread m_thread;
};

} // namespace D7XPlatform
