#include "Source/D7XFileLog.h"

#include "Platform/DebugOutput.h"
#include "Platform/ProgramLocation.h"


#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <deque>
#include <filesystem>
#include <fstream>

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::atomic<D7XFileLog::Profile> g_profile{D7XFileLog::Profile::Launcher};

// One record per column (file, line, function); shared by every line of the
// process and changed only under the logger's mutex.
struct ColumnState
{
    int width = 0;
    float average = 0.0f;
    int count = 0;
};
ColumnState g_columns[3];

void UpdateWidth(ColumnState& column, int n)
{
    if (n > column.width) {
        column.width = n;
        column.average = static_cast<float>(n);
        column.count = 0;
    } else if (n < column.width) {
        if (column.count >= 30) {
            column.width = n;
            column.average = static_cast<float>(n);
            column.count = 0;
        } else {
            column.average = (column.average + static_cast<float>(n)) * 0.5f;
            const int rounded = static_cast<int>(std::roundf(column.average));
            if (rounded < column.width && column.count >= 10) {
                column.width = rounded;
                column.average = static_cast<float>(rounded);
                column.count = 0;
            }
        }
    }
    ++column.count;
}

std::string PadLeft(const std::string& text, int width)
{
    const int missing = width - static_cast<int>(text.size());
    return missing > 0 ? std::string(static_cast<size_t>(missing), ' ') + text : text;
}

std::string PadRight(const std::string& text, int width)
{
    const int missing = width - static_cast<int>(text.size());
    return missing > 0 ? text + std::string(static_cast<size_t>(missing), ' ') : text;
}

bool EchoesEveryLineAsIs()
{
    return g_profile.load() != D7XFileLog::Profile::Launcher;
}

// Appends the bytes in one write; returns the file's size afterwards, or -1
// when the file could not be opened (the line is lost, as the log promises).
// The log tells what a player did and where their games are: the owner's
// alone, whatever the umask.
std::int64_t AppendToFile(const std::string& path, const std::string& bytes)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        return -1;
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t wrote = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (wrote < 0 && errno == EINTR)
            continue;
        if (wrote <= 0)
            break;
        done += static_cast<std::size_t>(wrote);
    }
    struct stat status {};
    const std::int64_t size = ::fstat(fd, &status) == 0 ? static_cast<std::int64_t>(status.st_size) : -1;
    ::close(fd);
    return size;
}

// "[hh:mm:ss.zzz]: " in local time, the layout every line starts with; the C
// library's conversion, which reads the time zone once, not at every line.
std::string LineTime()
{
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    std::tm local{};
    localtime_r(&now.tv_sec, &local);
    char text[32] = {};
    std::snprintf(text, sizeof text, "[%02d:%02d:%02d.%03ld]: ", local.tm_hour, local.tm_min, local.tm_sec,
                  static_cast<long>(now.tv_nsec / 1000000));
    return text;
}

} // namespace

void D7XFileLog::SetProfile(Profile profile)
{
    g_profile.store(profile);
}

D7XFileLog::Profile D7XFileLog::CurrentProfile()
{
    return g_profile.load();
}

const char* D7XFileLog::LogFileName(Profile profile)
{
    switch (profile) {
    case Profile::Updater:
        return "DrevixUpdaterEventLog.txt";
    case Profile::GameUninstall:
        return "DrevixGameUninstallEventLog.txt";
    case Profile::Launcher:
        break;
    }
    return "DrevixLauncherEventLog.txt";
}

D7XFileLog* D7XFileLog::GetInstance()
{
    // A function-local static is created once even when threads race, and a
    // constructor that throws leaves it unset so the next call tries again.
    static D7XFileLog instance;
    return &instance;
}

D7XFileLog::D7XFileLog()
{
    InitLogFilePath();
}

void D7XFileLog::InitLogFilePath()
{
    const std::filesystem::path folder(D7XPlatform::ExecutableDirectory());
    m_logFilePath = (folder / LogFileName(g_profile.load())).string();
}

std::string D7XFileLog::LogFilePath() const
{
    std::lock_guard lock(m_mutex);
    return m_logFilePath;
}

void D7XFileLog::SetLogFilePath(const std::string& path)
{
    std::lock_guard lock(m_mutex);
    m_logFilePath = path;
}

void D7XFileLog::SetTrimThreshold(std::int64_t bytes)
{
    std::lock_guard lock(m_mutex);
    m_trimThreshold = bytes;
}

void D7XFileLog::ResetColumns()
{
    std::lock_guard lock(m_mutex);
    for (auto& column : g_columns)
        column = ColumnState{};
}

void D7XFileLog::Log(const std::string& function, const std::string& sourcePath, int line,
                     bool fileOnly, const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    LogV(function, sourcePath, line, fileOnly, format, arguments);
    va_end(arguments);
}

void D7XFileLog::Log(const std::string& function, const std::string& sourcePath, int line,
                     const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    LogV(function, sourcePath, line, false, format, arguments);
    va_end(arguments);
}

void D7XFileLog::LogV(const std::string& function, const std::string& sourcePath, int line,
                      bool fileOnly, const char* format, va_list arguments)
{
    std::string path;
    // The download engine writes two lines per file from several threads, all
    // under this one lock: each line is one open, one write and one close.
    bool mayNeedTrim = true;
    {
        std::lock_guard lock(m_mutex);
        const std::string message = Utils::FormatV(format, arguments);
        const std::string time = LineTime();

        const std::string fileText = std::filesystem::path(sourcePath).filename().string();
        const std::string lineText = "(" + std::to_string(line) + ")";
        const std::string functionText = "<" + function + ">";
        UpdateWidth(g_columns[0], static_cast<int>(fileText.size()));
        UpdateWidth(g_columns[1], static_cast<int>(lineText.size()));
        UpdateWidth(g_columns[2], static_cast<int>(functionText.size()));

        std::string text;
        text.reserve(time.size() + fileText.size() + functionText.size() + message.size() + 16);
        text += time;
        text += PadLeft(fileText, g_columns[0].width);
        text += '|';
        text += PadLeft(lineText, g_columns[1].width);
        text += '|';
        text += PadRight(functionText, g_columns[2].width);
        text += "| ";
        text += message;

        text += '\n';
        const std::int64_t size = AppendToFile(m_logFilePath, text);
        text.pop_back();
        // The size the file has after this line: below the threshold there is
        // nothing to trim, and no second look at the file is needed.
        mayNeedTrim = size < 0 || size >= m_trimThreshold;

        if (EchoesEveryLineAsIs())
            D7XPlatform::DebugOutput::Write(text);
        else if (!fileOnly)
            D7XPlatform::DebugOutput::Write(text + "\r\n");
        path = m_logFilePath;
    }
    if (mayNeedTrim)
        TrimLogFile(path);
}

void D7XFileLog::WriteEvent(const std::string& message)
{
    std::string path;
    {
        std::lock_guard lock(m_mutex);
        path = m_logFilePath;
        const std::string time = Utils::CurrentTimeString();
        const std::string text = "[ " + time + " ] : " + message + "\n";
        if (AppendToFile(path, text) < 0)
            return;
        D7XPlatform::DebugOutput::Write("DrevixPlatform [ " + time + " ] " + message + "\n");
    }
    TrimLogFile(path);
}

void D7XFileLog::WriteConsole(const std::string& message)
{
    std::lock_guard lock(m_mutex);
    D7XPlatform::DebugOutput::Write("Drevix Launcher Event Log [ " + Utils::CurrentTimeString() +
                                    " ] " + message + "\n");
}

void D7XFileLog::TrimLogFile(const std::string& path)
{
    std::error_code error;
    const auto size = std::filesystem::file_size(path, error);
    if (error)
        return;

    std::lock_guard lock(m_mutex);
    if (static_cast<std::int64_t>(size) < m_trimThreshold)
        return;

    std::ifstream in(path, std::ios::binary);
    if (!in)
        return;

    // Keep the newest lines, at most kKeptLines of them and at most half the
    // threshold in bytes: a file of a few enormous lines must shrink too, or it
    // would be re-read after every line from now on.
    const std::int64_t byteBudget = m_trimThreshold / 2;
    std::deque<std::string> kept;
    std::int64_t keptBytes = 0;
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        keptBytes += static_cast<std::int64_t>(line.size()) + 1;
        kept.push_back(std::move(line));
        while (!kept.empty() &&
               (static_cast<int>(kept.size()) > kKeptLines || keptBytes > byteBudget)) {
            keptBytes -= static_cast<std::int64_t>(kept.front().size()) + 1;
            kept.pop_front();
        }
    }
    in.close();

    // The tail goes to a temporary file that replaces the log in one rename, so
    // a crash mid-trim never leaves a half-written log.
    const std::string temporary = path + ".trim";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        if (!out)
            return;
        for (const auto& keptLine : kept)
            out << keptLine << '\n';
        out.flush();
        std::filesystem::permissions(temporary, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write,
                                     error);
        if (!out) {
            out.close();
            std::filesystem::remove(temporary, error);
            return;
        }
    }
    std::filesystem::rename(temporary, path, error);
    if (error)
        std::filesystem::remove(temporary, error);
}

std::string D7XFileLog::Utils::CurrentTimeString()
{
    const auto now = std::chrono::system_clock::now();
    const auto sinceEpoch = now.time_since_epoch();
    const std::time_t seconds = std::chrono::duration_cast<std::chrono::seconds>(sinceEpoch).count();
    const long milliseconds = static_cast<long>(
        std::chrono::duration_cast<std::chrono::milliseconds>(sinceEpoch).count() % 1000);

    std::tm local{};
    localtime_r(&seconds, &local);
    char head[64] = {};
    // %a and %b are the C locale's names: LC_TIME is never set by the programs.
    std::strftime(head, sizeof head, "%a %b %d %H:%M:%S", &local);
    char text[96] = {};
    std::snprintf(text, sizeof text, "%s.%ld %d", head, milliseconds, local.tm_year + 1900);
    return text;
}

std::string D7XFileLog::Utils::QualifiedFunctionName(const char* prettyFunction)
{
    std::string text(prettyFunction ? prettyFunction : "");
    // Cut the parameter list at the first "(" that is not part of a name such
    // as "operator()"; then cut the return type at the last blank before it.
    size_t open = text.find('(');
    if (open != std::string::npos && text.compare(open, 2, "()") == 0 && open >= 8 &&
        text.compare(open - 8, 8, "operator") == 0)
        open = text.find('(', open + 2);
    if (open != std::string::npos)
        text.resize(open);
    int depth = 0;
    for (size_t i = text.size(); i-- > 0;) {
        const char c = text[i];
        if (c == '>')
            ++depth;
        else if (c == '<')
            --depth;
        else if (c == ' ' && depth == 0)
            return text.substr(i + 1);
    }
    return text;
}

std::string D7XFileLog::Utils::NumberToStringWithComma(long long value)
{
    // The magnitude as unsigned, so the smallest value has one too.
    unsigned long long magnitude =
        value < 0 ? 0ULL - static_cast<unsigned long long>(value) : static_cast<unsigned long long>(value);
    std::string digits;
    int inGroup = 0;
    do {
        if (inGroup == 3) {
            digits.push_back(',');
            inGroup = 0;
        }
        digits.push_back(static_cast<char>('0' + magnitude % 10));
        magnitude /= 10;
        ++inGroup;
    } while (magnitude != 0);
    if (value < 0)
        digits.push_back('-');
    return std::string(digits.rbegin(), digits.rend());
}
