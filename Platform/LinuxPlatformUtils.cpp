/*
 * Implements the platform interface for Linux. A process handle is a pidfd that is polled without
 * waiting. The process list comes from a snapshot and command lines come from /proc. A named mutex
 * is a lock file in the runtime folder, and its open descriptor is the handle. The process monitor
 * is made under a mutex and stopped on destruction. Errors are kept in a thread-local value, as
 * GetLastError keeps them, and GetLastErrorCode and GetLastErrorText read it.
 */
#include "Platform/LinuxPlatformUtils.h"

#include "Platform/DetachedProcess.h"
#include "Platform/KnownFolders.h"
#include "Platform/LockFile.h"
#include "Platform/NetworkState.h"
#include "Platform/ProcessEventMonitor.h"
#include "Platform/ProcessSnapshot.h"

#include <QFile>
#include <QRegularExpression>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace D7XL::Linux {

namespace {

// The error of the last operation of this thread, as GetLastError would keep it.
thread_local int t_lastError = 0;

// Callers pass 0 on success, so a stale error from an earlier call is cleared.
void StoreError(int error, ErrorCode* lastError)
{
    t_lastError = error;
    if (lastError)
        *lastError = static_cast<ErrorCode>(error);
}

int OpenPidfd(ProcessId processId)
{
    // Refuses 0 and ids above INT32_MAX, which would turn negative as pid_t. When the syscall
    // fails its result is -1, the same value as kNoHandle.
    if (processId == 0 || processId > static_cast<ProcessId>(INT32_MAX))
        return kNoHandle;
    return static_cast<int>(::syscall(SYS_pidfd_open, static_cast<pid_t>(processId), 0));
}

// 0 = running, 1 = ended, 2 = not a handle that can be waited on (errno set).
int PollPidfd(Handle process)
{
    if (process < 0) {
        errno = EBADF;
        return 2;
    }
    // A pidfd becomes readable when its process ends, and a timeout of 0 keeps the check from
    // blocking.
    pollfd entry{process, POLLIN, 0};
    const int ready = ::poll(&entry, 1, 0);
    if (ready < 0)
        return 2;
    if (ready == 0)
        return 0;
    // poll reports a closed or invalid descriptor through POLLNVAL instead of failing, so that
    // case is mapped to EBADF here.
    if (entry.revents & POLLNVAL) {
        errno = EBADF;
        return 2;
    }
    return 1;
}

} // namespace

PlatformUtils::PlatformUtils(int scanIntervalMs)
    : m_scanIntervalMs(scanIntervalMs > 0 ? scanIntervalMs : ProcessMonitor::kDefaultScanIntervalMs)
{
}

PlatformUtils::~PlatformUtils()
{
    StopProcessMonitor();
}

void PlatformUtils::StartProcessMonitor(ProcessEventCallback callback)
{
    std::lock_guard<std::mutex> lock(m_monitorMutex);
    // The monitor is made on the first start and kept after a stop, so a later start reuses it.
    if (!m_monitor)
        m_monitor = std::make_unique<ProcessMonitor>(m_scanIntervalMs);
    m_monitor->Start(std::move(callback));
}

void PlatformUtils::StopProcessMonitor()
{
    std::lock_guard<std::mutex> lock(m_monitorMutex);
    if (m_monitor)
        m_monitor->Stop();
}

bool PlatformUtils::GetProcessCommandLine(ProcessId processId, std::string& commandLine)
{
    commandLine.clear();
    if (processId == 0)
        return false;
    QFile file(QStringLiteral("/proc/%1/cmdline").arg(processId));
    if (!file.open(QIODevice::ReadOnly)) {
        t_lastError = ENOENT;
        return false;
    }
    QByteArray text = file.readAll();
    // cmdline ends each argument with a NUL byte. The trailing NULs are dropped before the rest
    // become blanks, so "a\0b\0" gives "a b".
    while (text.endsWith('\0'))
        text.chop(1);
    // The arguments as one line, the way a Windows command line reads.
    text.replace('\0', ' ');
    commandLine = text.toStdString();
    // An empty cmdline gives false even though the file opened.
    return !commandLine.empty();
}

bool PlatformUtils::LaunchProcess(const QString& program, const QStringList& arguments,
                                  const QString& workingDirectory, qint64* processId)
{
    // A game outlives the launcher: it must not hold the launcher's streams, or
    // a shell that reads the launcher's output waits until the game ends.
    return D7XPlatform::StartDetachedProcess(program, arguments, workingDirectory, D7XPlatform::ChildStreams::Null,
                                             processId);
}

std::vector<IPlatformUtils::ProcessEntry> PlatformUtils::GetProcessList()
{
    std::vector<ProcessEntry> entries;
    for (const D7XPlatform::ProcessInfo& process : D7XPlatform::ProcessSnapshot::TakeSnapshot()) {
        ProcessEntry entry;
        entry.processId = static_cast<ProcessId>(process.pid);
        entry.exeFile = process.name.toStdString();
        entry.executablePath = process.executablePath.toStdString();
        entries.push_back(std::move(entry));
    }
    return entries;
}

bool PlatformUtils::IsProcessHandleAlive(Handle process, ErrorCode* lastError)
{
    const int state = PollPidfd(process);
    // errno is read only when PollPidfd reported 2, the one state in which it is set.
    StoreError(state == 2 ? errno : 0, lastError);
    return state == 0;
}

bool PlatformUtils::IsProcessAlive(ProcessId processId)
{
    const int pidfd = OpenPidfd(processId);
    if (pidfd < 0)
        return false;
    const bool alive = PollPidfd(pidfd) == 0;
    ::close(pidfd);
    return alive;
}

Handle PlatformUtils::OpenProcessHandle(ProcessId processId, ErrorCode* lastError)
{
    errno = 0;
    const int pidfd = OpenPidfd(processId);
    // errno is cleared first because OpenPidfd refuses an out-of-range id without touching errno.
    // That case is then reported as ESRCH.
    StoreError(pidfd < 0 ? (errno ? errno : ESRCH) : 0, lastError);
    if (pidfd < 0)
        return kNoHandle;
    // An id whose process has already ended still opens. Polling here turns that into kNoHandle,
    // and its recorded error stays 0.
    if (PollPidfd(pidfd) != 0) {
        ::close(pidfd);
        return kNoHandle;
    }
    return pidfd;
}

bool PlatformUtils::CloseProcessHandle(Handle process, ErrorCode* lastError)
{
    // A negative handle returns false and leaves the recorded error untouched.
    if (process < 0)
        return false;
    const int result = ::close(process);
    StoreError(result == 0 ? 0 : errno, lastError);
    return result == 0;
}

int PlatformUtils::PollProcessHandle(Handle process, ErrorCode* lastError)
{
    const int state = PollPidfd(process);
    StoreError(state == 2 ? errno : 0, lastError);
    return state;
}

QString PlatformUtils::NamedMutexPath(const char* name)
{
    // Parentheses too: the uninstaller's single-instance key has them.
    static const QRegularExpression kAllowed(QStringLiteral("^[A-Za-z0-9._()-]+$"));
    const QString text = QString::fromUtf8(name ? name : "");
    if (!kAllowed.match(text).hasMatch() || text == QLatin1String(".") || text == QLatin1String(".."))
        return {};
    const QString folder = D7XPlatform::KnownFolders::RuntimeFolder();
    if (folder.isEmpty())
        return {};
    return folder + QLatin1Char('/') + text + QStringLiteral(".lock");
}

bool PlatformUtils::CreateNamedMutex(const char* name, Handle* mutex)
{
    if (mutex)
        *mutex = kNoHandle;
    const QString path = NamedMutexPath(name);
    if (path.isEmpty()) {
        t_lastError = EINVAL;
        return false;
    }
    // A lock is held per open file: a second holder, in this process or another,
    // is refused as an existing mutex name is on Windows.
    D7XPlatform::LockFile lock(path, D7XPlatform::LockFile::Wait::Try);
    if (!lock.IsHeld()) {
        t_lastError = lock.Error();
        return false;
    }
    // The descriptor taken from the LockFile becomes the mutex handle, and it is given back later
    // through CloseNamedMutex.
    const int fd = lock.Release();
    t_lastError = 0;
    if (mutex)
        *mutex = fd;
    else
        ::close(fd);
    // Without an output pointer the lock is closed at once and the call reports false, even though
    // the name was free.
    return mutex != nullptr;
}

void PlatformUtils::CloseNamedMutex(Handle* handle)
{
    // A null or already-closed handle is ignored, so a second close does nothing.
    if (!handle || *handle < 0)
        return;
    ::close(*handle);
    *handle = kNoHandle;
}

bool PlatformUtils::IsValidHandle(Handle handle)
{
    return handle >= 0;
}

bool PlatformUtils::IsNetworkConnected()
{
    return D7XPlatform::IsNetworkConnected();
}

int PlatformUtils::GetLastErrorCode()
{
    return t_lastError;
}

std::string PlatformUtils::GetLastErrorText()
{
    if (t_lastError == 0)
        return {};
    return std::strerror(t_lastError);
}

} // namespace D7XL::Linux
