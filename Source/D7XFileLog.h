#pragma once

#include <cstdarg>
#include <cstdint>
#include <mutex>
#include <string>

// The process-wide event log: one plain-text file beside the executable, one line
// per event with the time, the caller's source file, line and function in columns
// whose widths follow recent lines. The launcher, the updater and the game
// uninstaller share this one implementation; each picks its profile at start-up.
class D7XFileLog
{
public:
    // What differs between the programs that carry the log.
    enum class Profile {
        Launcher,      // "DrevixLauncherEventLog.txt"; debugger echo unless file-only, with CR LF
        Updater,       // "DrevixUpdaterEventLog.txt"; every line echoed as it is
        GameUninstall, // "DrevixGameUninstallEventLog.txt"; as the updater
    };

    static constexpr std::int64_t kTrimThresholdBytes = 104857600; // 100 MiB
    static constexpr int kKeptLines = 10000;

    // Chooses the program's profile. Call once in main before the first line is
    // logged; later calls only change the profile, the chosen path stays.
    static void SetProfile(Profile profile);
    static Profile CurrentProfile();
    static const char* LogFileName(Profile profile);

    static D7XFileLog* GetInstance();

    // Appends one line. Text from outside must be passed as a "%s" argument,
    // never as the format: the attribute lets the compiler check every call.
    void Log(const std::string& function, const std::string& sourcePath, int line, bool fileOnly,
             const char* format, ...) __attribute__((format(printf, 6, 7)));
    // The updater's and uninstaller's form: no file-only flag.
    void Log(const std::string& function, const std::string& sourcePath, int line,
             const char* format, ...) __attribute__((format(printf, 5, 6)));

    void WriteEvent(const std::string& message);
    void WriteConsole(const std::string& message);
    void TrimLogFile(const std::string& path);

    std::string LogFilePath() const;

    // Points the log at another file; for tests and tools that keep logs elsewhere.
    void SetLogFilePath(const std::string& path);
    // Lowers the trim threshold so tests need not write 100 MiB.
    void SetTrimThreshold(std::int64_t bytes);
    // Forgets the column widths, as at process start.
    void ResetColumns();

    struct Utils
    {
        static std::string CurrentTimeString();
        static std::string FormatV(const char* format, va_list arguments)
            __attribute__((format(printf, 1, 0)));
        // "void Foo::Bar(int) const" -> "Foo::Bar", for the logging macros.
        static std::string QualifiedFunctionName(const char* prettyFunction);
        // 1234567 -> "1,234,567"; a minus sign stays in front of the first group.
        static std::string NumberToStringWithComma(long long value);
    };

private:
    D7XFileLog();
    void InitLogFilePath();
    void LogV(const std::string& function, const std::string& sourcePath, int line, bool fileOnly,
              const char* format, va_list arguments) __attribute__((format(printf, 6, 0)));

    mutable std::mutex m_mutex;
    std::string m_logFilePath;
    std::int64_t m_trimThreshold = kTrimThresholdBytes;
};

// Logging shorthands that pass the caller's function, file and line.
#define D7XLOG(...)                                                                               \
    D7XFileLog::GetInstance()->Log(D7XFileLog::Utils::QualifiedFunctionName(__PRETTY_FUNCTION__), \
                                   __FILE__, __LINE__, false, __VA_ARGS__)
#define D7XLOG_FILE_ONLY(...)                                                                     \
    D7XFileLog::GetInstance()->Log(D7XFileLog::Utils::QualifiedFunctionName(__PRETTY_FUNCTION__), \
                                   __FILE__, __LINE__, true, __VA_ARGS__)
