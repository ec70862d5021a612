#pragma once

#include "Platform/IPlatformUtils.h"

#include <memory>
#include <mutex>

namespace D7XL::Linux {

class ProcessMonitor;

// The platform interface on Linux: processes from /proc, pidfds as process
// handles, lock files in the runtime folder as named mutexes, the network
// state from Qt's network information. Windows of other processes and the
// module handle have no portable counterpart and keep the interface's failing
// answers.
class PlatformUtils : public IPlatformUtils
{
public:
    explicit PlatformUtils(int scanIntervalMs = 0);
    ~PlatformUtils() override;

    void StartProcessMonitor(ProcessEventCallback callback) override;
    void StopProcessMonitor() override;

    bool GetProcessCommandLine(ProcessId processId, std::string& commandLine) override;
    bool LaunchProcess(const QString& program, const QStringList& arguments, const QString& workingDirectory,
                       qint64* processId) override;
    std::vector<ProcessEntry> GetProcessList() override;

    bool IsProcessHandleAlive(Handle process, ErrorCode* lastError) override;
    bool IsProcessAlive(ProcessId processId) override;
    Handle OpenProcessHandle(ProcessId processId, ErrorCode* lastError) override;
    bool CloseProcessHandle(Handle process, ErrorCode* lastError) override;
    int PollProcessHandle(Handle process, ErrorCode* lastError) override;

    // A lock file "<name>.lock" in the runtime folder, held with flock: the kernel
    // releases it when the process dies, unlike a System V semaphore. Names may
    // hold only letters, digits, ".", "_" and "-".
    bool CreateNamedMutex(const char* name, Handle* mutex) override;
    void CloseNamedMutex(Handle* handle) override;

    bool IsValidHandle(Handle handle) override;
    bool IsNetworkConnected() override;
    std::string GetLastErrorText() override;
    int GetLastErrorCode() override;

    // Where a named mutex's lock file lives; empty for a name that is refused or
    // when there is no runtime folder.
    static QString NamedMutexPath(const char* name);

private:
    const int m_scanIntervalMs;
    std::mutex m_monitorMutex;
    std::unique_ptr<ProcessMonitor> m_monitor;
};

} // namespace D7XL::Linux
