#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace D7XPlatform {

// Catches the fatal signals (SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGILL) and writes
// what is known about the crash into a record file that was opened and locked
// at start-up, then hands the signal on so the process still dies of it. The
// handler only calls async-signal-safe functions and writes text it formats on
// its own stack; the scope is serialised beforehand. The lock tells a later
// start whether a record belongs to a process that is still running.
class CrashSignalHandler
{
public:
    struct Record
    {
        int signal = 0;
        int code = 0;
        std::uint64_t address = 0;
        std::uint64_t programCounter = 0;
        std::int64_t timeSeconds = 0;
        int timeMilliseconds = 0;
        std::vector<std::uint64_t> frames; // innermost first
        std::string scopeJson;             // empty when none was set
    };

    // Opens this process's record file in `crashFolder` and installs the
    // handler. False when the file cannot be made.
    static bool Install(const std::string& crashFolder);
    // Restores the handlers found at Install and removes the unused record file.
    static void Uninstall();

    // What a crash record carries as the scope: a JSON object text.
    static void SetScopeSnapshot(const std::string& json);

    // Records left by processes that crashed: (path, record). Records of running
    // processes are skipped; empty or unreadable ones are removed.
    static std::vector<std::pair<std::string, Record>> CollectCrashed(const std::string& crashFolder);

    static std::optional<Record> Parse(const std::string& text);
    static const char* SignalName(int signal);
    static const char* SignalDescription(int signal);
};

} // namespace D7XPlatform
