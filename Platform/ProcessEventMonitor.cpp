#include "Platform/ProcessEventMonitor.h"

#include "Platform/MainThreadTask.h"
#include "Platform/ProcessSnapshot.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <utility>

namespace D7XL::Linux {

namespace {

using ProcessKey = std::pair<pid_t, std::uint64_t>; // pid and start time
using ProcessTable = std::map<ProcessKey, std::string>;

ProcessTable TakeTable()
{
    ProcessTable table;
    for (const D7XPlatform::ProcessInfo& process : D7XPlatform::ProcessSnapshot::TakeSnapshot())
        table.emplace(ProcessKey(process.pid, process.startTime), process.executablePath.toStdString());
    return table;
}

} // namespace

// What the scanner thread and the events on their way share. Events check
// `active` on the GUI thread just before they call back.
struct ProcessMonitor::Session
{
    IPlatformUtils::ProcessEventCallback callback;
    std::atomic<bool> active{true};
    bool stopRequested = false; // under the monitor's mutex
    ProcessTable previous;
};

ProcessMonitor::ProcessMonitor(int scanIntervalMs)
    : m_scanIntervalMs(scanIntervalMs > 0 ? scanIntervalMs : kDefaultScanIntervalMs)
{
}

ProcessMonitor::~ProcessMonitor()
{
    Stop();
}

bool ProcessMonitor::Start(IPlatformUtils::ProcessEventCallback callback)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_session)
        return false;
    auto session = std::make_shared<Session>();
    session->callback = std::move(callback);
    session->previous = TakeTable();
    m_session = session;
    m_thread = std::thread(&ProcessMonitor::Scan, this, session);
    return true;
}

void ProcessMonitor::Stop()
{
    std::thread thread;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_session)
            return;
        m_session->active = false;
        m_session->stopRequested = true;
        m_session.reset();
        thread = std::move(m_thread);
    }
    m_wake.notify_all();
    if (thread.joinable())
        thread.join();
}

bool ProcessMonitor::IsRunning() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_session != nullptr;
}

void ProcessMonitor::Scan(std::shared_ptr<Session> session)
{
    const auto interval = std::chrono::milliseconds(m_scanIntervalMs);
    for (;;) {
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            if (m_wake.wait_for(lock, interval, [&] { return session->stopRequested; }))
                return;
        }
        ProcessTable current = TakeTable();
        auto post = [&session](ProcessEventType type, const ProcessKey& key, const std::string& path) {
            const auto processId = static_cast<ProcessId>(key.first);
            D7XPlatform::RunOnMainThread([session, type, path, processId] {
                if (session->active && session->callback)
                    session->callback(type, path, processId);
            });
        };
        // A process that ran another program since the last scan (exec) is the
        // old program ended and the new one started: a scan may have caught it
        // between fork and exec, still showing its parent's executable.
        for (const auto& [key, path] : session->previous) {
            const auto now = current.find(key);
            if (now == current.end() || now->second != path)
                post(ProcessEventType::Deleted, key, path);
        }
        for (const auto& [key, path] : current) {
            const auto before = session->previous.find(key);
            if (before == session->previous.end() || before->second != path)
                post(ProcessEventType::Created, key, path);
        }
        session->previous = std::move(current);
    }
}

} // namespace D7XL::Linux
