#pragma once

#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace D7XL {

enum class ProcessEventType : int {
    Created = 0,
    Deleted = 1,
};

// A process id as the kernel gives it (a DWORD in the Windows interface).
using ProcessId = std::uint32_t;
// An error code as errno gives it; 0 is no error.
using ErrorCode = std::uint32_t;
// An open handle: a pidfd for a process, a locked file for a named mutex. A pidfd
// keeps naming the process it was opened for, so a reused pid is never taken for
// the process that ended. kNoHandle stands for both of Windows' "no handle" values.
using Handle = int;
inline constexpr Handle kNoHandle = -1;
// Windows of other processes cannot be reached on Linux; the type only keeps the
// slots' shape for their callers.
using WindowHandle = quintptr;
using ModuleHandle = void*;

// The launcher's interface to the operating system's process services. Every
// operation has a body that does nothing and reports failure, so a fake for tests
// overrides only what it needs. One process-wide implementation exists, made by
// the first GetInstance and destroyed once at shut-down.
class IPlatformUtils
{
public:
    // Paths are UTF-8 throughout: in events, in process entries and in the game
    // records they are compared with.
    using ProcessEventCallback =
        std::function<void(ProcessEventType type, const std::string& executablePath, ProcessId processId)>;

    struct ProcessEntry
    {
        ProcessId processId = 0;
        std::string exeFile;        // file name without folder; never empty
        std::string executablePath; // the full path, so callers match whole paths
    };

    virtual ~IPlatformUtils();

    virtual bool IsAvailable() { return true; }

    // Creation and deletion events of every process this user can see, each
    // delivered on the thread of the Qt application object. While monitoring runs
    // a further start keeps the first callback; after a stop a new start takes the
    // new one. Events already on their way when the monitor stops are dropped.
    virtual void StartProcessMonitor(ProcessEventCallback callback);
    virtual void StopProcessMonitor() {}

    // The command line as one text, arguments separated by blanks.
    virtual bool GetProcessCommandLine(ProcessId processId, std::string& commandLine);
    // Starts a program detached with an argument list (never through a shell).
    virtual bool LaunchProcess(const QString& program, const QStringList& arguments,
                               const QString& workingDirectory, qint64* processId);
    virtual std::vector<ProcessEntry> GetProcessList() { return {}; }

    virtual bool IsProcessHandleAlive(Handle process, ErrorCode* lastError);
    virtual bool IsProcessAlive(ProcessId processId);
    // A handle only for a running process; kNoHandle otherwise.
    virtual Handle OpenProcessHandle(ProcessId processId, ErrorCode* lastError);
    virtual bool CloseProcessHandle(Handle process, ErrorCode* lastError);
    // 0 = running, 1 = ended, 2 = the handle could not be waited on.
    virtual int PollProcessHandle(Handle process, ErrorCode* lastError);

    virtual std::vector<WindowHandle> GetProcessWindows(ProcessId processId);
    virtual bool SetWindowsProp(ProcessId processId, std::vector<WindowHandle>& windows, const char* name,
                                quintptr value);
    virtual bool EnumWindowsProps(ProcessId processId, std::vector<WindowHandle>& windows,
                                  std::function<bool(const char* name, quintptr value)> visitor);

    // False, with the output at kNoHandle, when the name is already taken.
    virtual bool CreateNamedMutex(const char* name, Handle* mutex);
    // Closes any handle and sets it to kNoHandle.
    virtual void CloseNamedMutex(Handle* handle);

    virtual ModuleHandle GetModuleHandle() { return nullptr; }
    virtual bool IsValidHandle(Handle handle);
    virtual bool IsNetworkConnected() { return false; }
    virtual std::string GetLastErrorText() { return {}; }
    // The errno value of the last failed call on this thread (0 after a success).
    virtual int GetLastErrorCode() { return 0; }

    // The process-wide instance; null once DestroyInstance has run, for the rest
    // of the process.
    static IPlatformUtils* GetInstance();
    static void DestroyInstance();

protected:
    IPlatformUtils() = default;
    IPlatformUtils(const IPlatformUtils&) = delete;
    IPlatformUtils& operator=(const IPlatformUtils&) = delete;
};

} // namespace D7XL
