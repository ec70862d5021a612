/*
 * Keeps the one process-wide instance in an atomic pointer. GetInstance makes a
 * Linux::PlatformUtils on first use. DestroyInstance, the instance's own destructor or a static
 * holder at exit takes the instance out and sets a flag, and from then on GetInstance returns
 * null. The base bodies do nothing and report failure, and the window calls also log a warning.
 */
#include "Platform/IPlatformUtils.h"

#include "Platform/LinuxPlatformUtils.h"

#include <QDebug>

#include <atomic>
#include <memory>

namespace D7XL {

namespace {

std::atomic<IPlatformUtils*> g_instance{nullptr};
std::atomic<bool> g_destroyed{false};

// Destroys an instance still registered when the process exits.
struct InstanceHolder
{
    ~InstanceHolder() { IPlatformUtils::DestroyInstance(); }
};
InstanceHolder g_holder;

void WarnNoWindows(const char* operation)
{
    qWarning("<D7XL::IPlatformUtils::%s> Windows of other processes cannot be reached on this system.", operation);
}

} // namespace

IPlatformUtils::~IPlatformUtils()
{
    // Whichever path destroys the registered instance, it is destroyed once and
    // never made again.
    IPlatformUtils* self = this;
    // The slot is cleared only when it still holds this object, so destroying another instance,
    // such as a test fake, leaves the registered one in place.
    if (g_instance.compare_exchange_strong(self, nullptr))
        g_destroyed = true;
}

IPlatformUtils* IPlatformUtils::GetInstance()
{
    if (g_destroyed)
        return nullptr;
    IPlatformUtils* instance = g_instance.load();
    if (instance)
        return instance;
    // The first call comes from the process tracker's creation under its own lock;
    // a lost race only costs a second object, which is dropped at once.
    auto created = std::make_unique<Linux::PlatformUtils>();
    IPlatformUtils* expected = nullptr;
    // If another thread registered first, expected now holds that thread's pointer, and the
    // unique_ptr deletes ours on return.
    if (g_instance.compare_exchange_strong(expected, created.get()))
        return created.release();
    return expected;
}

void IPlatformUtils::DestroyInstance()
{
    // exchange takes the pointer out before delete, so the destructor's compare-exchange finds
    // null and a second DestroyInstance returns at once.
    IPlatformUtils* instance = g_instance.exchange(nullptr);
    if (!instance)
        return;
    g_destroyed = true;
    delete instance;
}

void IPlatformUtils::StartProcessMonitor(ProcessEventCallback) {}

bool IPlatformUtils::GetProcessCommandLine(ProcessId, std::string& commandLine)
{
    commandLine.clear();
    return false;
}

bool IPlatformUtils::LaunchProcess(const QString&, const QStringList&, const QString&, qint64* processId)
{
    if (processId)
        *processId = 0;
    return false;
}

bool IPlatformUtils::IsProcessHandleAlive(Handle, ErrorCode*)
{
    return false;
}

bool IPlatformUtils::IsProcessAlive(ProcessId)
{
    return false;
}

Handle IPlatformUtils::OpenProcessHandle(ProcessId, ErrorCode*)
{
    return kNoHandle;
}

bool IPlatformUtils::CloseProcessHandle(Handle, ErrorCode*)
{
    return false;
}

int IPlatformUtils::PollProcessHandle(Handle, ErrorCode*)
{
    // Reports ended (1), not running, for any handle.
    return 1;
}

std::vector<WindowHandle> IPlatformUtils::GetProcessWindows(ProcessId)
{
    WarnNoWindows("GetProcessWindows");
    return {};
}

bool IPlatformUtils::SetWindowsProp(ProcessId, std::vector<WindowHandle>&, const char*, quintptr)
{
    WarnNoWindows("SetWindowsProp");
    return false;
}

bool IPlatformUtils::EnumWindowsProps(ProcessId, std::vector<WindowHandle>&, std::function<bool(const char*, quintptr)>)
{
    WarnNoWindows("EnumWindowsProps");
    return false;
}

bool IPlatformUtils::CreateNamedMutex(const char*, Handle* mutex)
{
    if (mutex)
        *mutex = kNoHandle;
    // Reports success with kNoHandle, so the name is never reported as taken.
    return true;
}

void IPlatformUtils::CloseNamedMutex(Handle* handle)
{
    if (handle)
        *handle = kNoHandle;
}

bool IPlatformUtils::IsValidHandle(Handle)
{
    return false;
}

} // namespace D7XL
