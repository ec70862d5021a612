/*
 * Reads the process list from /proc. Each numeric directory name becomes a pid, its exe link gives
 * the executable path and its stat file gives the start time. A process is kept only when both
 * reads succeed. One that ends between the listing and the reads fails them and is dropped.
 * IsRunningExecutable brings a path to comparable form and checks it against the executable paths
 * of a fresh snapshot.
 */
#include "Platform/ProcessSnapshot.h"

#include <QDir>
#include <QFileInfo>

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

namespace D7XPlatform::ProcessSnapshot {

namespace {

const QString kDeletedSuffix = QStringLiteral(" (deleted)");

std::optional<QString> ReadExecutablePath(pid_t pid)
{
    const std::string link = "/proc/" + std::to_string(pid) + "/exe";
    char buffer[PATH_MAX];
    // readlink does not end the text with a NUL and does not report truncation, so a result that
    // fills the whole buffer may have been cut; it is refused along with errors.
    const ssize_t length = ::readlink(link.c_str(), buffer, sizeof buffer);
    if (length <= 0 || length == static_cast<ssize_t>(sizeof buffer))
        return std::nullopt;
    QString path = QString::fromUtf8(buffer, length);
    // The kernel adds this suffix when the file was removed or replaced after the process started:
    // "/opt/app/bin (deleted)" gives "/opt/app/bin".
    if (path.endsWith(kDeletedSuffix))
        path.chop(kDeletedSuffix.size());
    return path;
}

bool ParsePid(const char* text, pid_t* pid)
{
    if (!text || !*text)
        return false;
    long value = 0;
    for (const char* c = text; *c; ++c) {
        if (*c < '0' || *c > '9')
            return false;
        value = value * 10 + (*c - '0');
        // Checked at each digit so a long name cannot overflow. "0" parses but is refused by the
        // final test, and names such as "self" fail on their first character.
        if (value > INT_MAX)
            return false;
    }
    *pid = static_cast<pid_t>(value);
    return value > 0;
}

} // namespace

std::optional<std::uint64_t> ReadStartTime(pid_t pid)
{
    // Read for every process of the machine on each scan of the process
    // monitor: plain system calls and a parse in place keep that cheap.
    const std::string path = "/proc/" + std::to_string(pid) + "/stat";
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    char line[1024];
    ssize_t length = 0;
    for (;;) {
        // One byte is kept for the terminating NUL. Reads repeat until end of file or a full
        // buffer, so text past 1023 bytes is cut.
        const ssize_t got = ::read(fd, line + length, sizeof line - 1 - static_cast<size_t>(length));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        length += got;
        if (static_cast<size_t>(length) == sizeof line - 1)
            break;
    }
    ::close(fd);
    line[length] = '\0';
    // The command name (field 2) may hold blanks and parentheses: fields after it
    // are counted from its last closing parenthesis.
    const char* close = std::strrchr(line, ')');
    if (!close)
        return std::nullopt;
    // Field 3 (state) follows the parenthesis; the start time is field 22.
    const char* field = close + 1;
    // Each pass skips blanks to the start of field `index` and, except on the last pass, skips
    // that field. For "42 (a) b) S 1 ...", counting starts after the last ')', and `field` points
    // at field 22 when the loop ends.
    for (int index = 3; index <= 22; ++index) {
        while (*field == ' ')
            ++field;
        if (!*field)
            return std::nullopt;
        if (index == 22)
            break;
        while (*field && *field != ' ')
            ++field;
    }
    if (*field < '0' || *field > '9')
        return std::nullopt;
    char* end = nullptr;
    errno = 0;
    const unsigned long long startTime = std::strtoull(field, &end, 10);
    // The number must end at a blank, a newline or the end of the text, so a field such as "12x"
    // is refused.
    if (errno != 0 || (*end != ' ' && *end != '\n' && *end != '\0'))
        return std::nullopt;
    return static_cast<std::uint64_t>(startTime);
}

std::optional<ProcessInfo> ReadProcess(pid_t pid)
{
    if (pid <= 0)
        return std::nullopt;
    const std::optional<QString> path = ReadExecutablePath(pid);
    if (!path)
        return std::nullopt;
    const std::optional<std::uint64_t> startTime = ReadStartTime(pid);
    if (!startTime)
        return std::nullopt;
    ProcessInfo info;
    info.pid = pid;
    info.startTime = *startTime;
    info.executablePath = *path;
    info.name = QFileInfo(*path).fileName();
    if (info.name.isEmpty())
        info.name = *path;
    return info;
}

QList<ProcessInfo> TakeSnapshot()
{
    QList<ProcessInfo> processes;
    DIR* proc = ::opendir("/proc");
    if (!proc)
        return processes;
    while (const dirent* entry = ::readdir(proc)) {
        pid_t pid = 0;
        if (!ParsePid(entry->d_name, &pid))
            continue;
        if (std::optional<ProcessInfo> info = ReadProcess(pid))
            processes.append(*info);
    }
    ::closedir(proc);
    return processes;
}

QString ComparablePath(const QString& path)
{
    if (path.isEmpty())
        return {};
    const QFileInfo info(path);
    const QString canonical = info.canonicalFilePath();
    if (!canonical.isEmpty())
        return canonical;
    return QDir::cleanPath(info.absoluteFilePath());
}

bool IsRunningExecutable(const QString& path)
{
    const QString wanted = ComparablePath(path);
    if (wanted.isEmpty())
        return false;
    for (const ProcessInfo& process : TakeSnapshot()) {
        if (process.executablePath == wanted)
            return true;
    }
    return false;
}

} // namespace D7XPlatform::ProcessSnapshot
