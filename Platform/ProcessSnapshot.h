#pragma once

#include <QList>
#include <QString>

#include <cstdint>
#include <optional>
#include <sys/types.h>

namespace D7XPlatform {

// One process as /proc shows it. The pid alone does not name a process (pids are
// reused); the pair (pid, start time) does.
struct ProcessInfo
{
    pid_t pid = 0;
    // Field 22 of /proc/PID/stat: clock ticks after boot at which it started.
    std::uint64_t startTime = 0;
    // Absolute path of the running executable (readlink of /proc/PID/exe), with
    // the kernel's " (deleted)" suffix removed; UTF-8 decoded.
    QString executablePath;
    // Base name of executablePath: never the 15-character comm.
    QString name;

    bool operator==(const ProcessInfo&) const = default;
};

// What Toolhelp snapshots and module-name queries give on Windows, read from
// /proc. Processes whose executable cannot be read (other users' processes,
// kernel threads, processes that ended meanwhile) are left out, as a process that
// cannot be opened is on Windows.
namespace ProcessSnapshot {

QList<ProcessInfo> TakeSnapshot();

// The process with this pid, if it exists and its executable can be read.
std::optional<ProcessInfo> ReadProcess(pid_t pid);

// The start time of a pid (field 22 of /proc/PID/stat); empty when gone.
std::optional<std::uint64_t> ReadStartTime(pid_t pid);

// The form in which a path is compared with ProcessInfo::executablePath: the
// canonical path when the file exists, otherwise the cleaned absolute path.
QString ComparablePath(const QString& path);

// True when some process runs the executable at `path`.
bool IsRunningExecutable(const QString& path);

} // namespace ProcessSnapshot
} // namespace D7XPlatform
