#pragma once

#include "Platform/IPlatformUtils.h"

#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

namespace D7XL::Linux {

// Process creation and deletion events from /proc, in place of a system event
// subscription: a scanner thread compares snapshots and hands each change to the
// GUI thread. A process is named by its pid and start time, so a reused pid shows
// as the old process deleted and a new one created, and so does a process that
// starts another program (exec).
//
// The first snapshot is taken by Start itself and reports nothing: a process that
// starts after Start returns is reported, one already running is not. Within one
// scan deletions come before creations. Events posted before Stop but run after it
// are dropped, so no callback runs once Stop has returned on the GUI thread.
class ProcessMonitor
{
public:
    static constexpr int kDefaultScanIntervalMs = 1000;

    explicit ProcessMonitor(int scanIntervalMs = kDefaultScanIntervalMs);
    ~ProcessMonitor();
    ProcessMonitor(const ProcessMonitor&) = delete;
    ProcessMonitor& operator=(const ProcessMonitor&) = delete;

    // False, dropping the callback, while monitoring already runs.
    bool Start(IPlatformUtils::ProcessEventCallback callback);
    void Stop();
    bool IsRunning() const;

private:
    struct Session;
    void Scan(std::shared_ptr<Session> session);

    const int m_scanIntervalMs;
    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    std::thread m_thread;
    std::shared_ptr<Session> m_session;
};

} // namespace D7XL::Linux
