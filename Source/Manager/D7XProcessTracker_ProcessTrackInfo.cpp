/*
 * Carries one followed game process through its run statuses. Open takes a process handle and
 * stores the state callback, then has the tracker start polling. Stop closes the handle and tells
 * the callback. Each install-information poll schedules a StopPending record's removal two ticks
 * later and removes a record already at Stop at once. The destructor calls Stop, so letting go of
 * the last shared owner also closes any handle still held. The record reaches the platform
 * interface, the player id, polling and record removal only through its tracker.
 */
#include "Source/Manager/D7XProcessTracker_ProcessTrackInfo.h"

#include "Source/D7XFileLog.h"
#include "Source/Manager/D7XProcessTracker.h"

#include <QTimer>

namespace D7XL {

// Every value other than the three named ones, Stop included, is logged as "Stop".
const char* ProcessRunStatusName(ProcessRunStatus status)
{
    switch (status) {
    case ProcessRunStatus::Starting:
        return "Starting";
    case ProcessRunStatus::Running:
        return "Running";
    case ProcessRunStatus::StopPending:
        return "StopPending";
    default:
        return "Stop";
    }
}

ProcessTrackInfo::ProcessTrackInfo(D7XProcessTracker* tracker, std::string appId, ProcessId processId,
                                   QString playerId)
    : m_tracker(tracker), m_appId(std::move(appId)), m_processId(processId), m_playerId(std::move(playerId))
{
}

ProcessTrackInfo::~ProcessTrackInfo()
{
    // Stop returns at once for a record without a process id, so only records bound to a process
    // close a handle or call their callback here.
    Stop(0);
}

void ProcessTrackInfo::CallStateCallback(bool running, ErrorCode lastError)
{
    if (m_stateCallback)
        m_stateCallback(this, running, lastError);
}

bool ProcessTrackInfo::Open(StateCallback callback)
{
    // A zero pid has nothing to open, and a held handle must not be replaced; both refuse before
    // the callback is stored, so the old callback stays.
    if (m_processId == 0 || m_handle != kNoHandle)
        return false;
    m_stateCallback = std::move(callback);
    IPlatformUtils* platform = m_tracker->Platform();
    if (!platform)
        return false;
    // A handle the platform calls invalid is reset to kNoHandle, so HasHandle stays false and Stop
    // never closes it.
    m_handle = platform->OpenProcessHandle(m_processId, nullptr);
    if (!platform->IsValidHandle(m_handle)) {
        m_handle = kNoHandle;
        return false;
    }
    m_tracker->EnsurePolling();
    return true;
}

void ProcessTrackInfo::Stop(ErrorCode lastError)
{
    if (m_processId == 0)
        return;
    // A record still at Stop never ran and keeps that status; any other status becomes
    // StopPending.
    if (m_runStatus != ProcessRunStatus::Stop)
        SetRunStatus(ProcessRunStatus::StopPending);
    if (m_handle != kNoHandle) {
        // After the platform interface is gone (process exit) the handle is left
        // to the kernel.
        if (IPlatformUtils* platform = m_tracker->Platform())
            platform->CloseProcessHandle(m_handle, nullptr);
        m_handle = kNoHandle;
    }
    // The callback is told even when no handle was open, for example on a second Stop.
    CallStateCallback(false, lastError);
}

void ProcessTrackInfo::SetRunStatus(ProcessRunStatus status)
{
    if (m_runStatus == ProcessRunStatus::StopPending) {
        D7XLOG("Already StopPending.");
        return;
    }
    D7XLOG("Change ProcessRunStatus from [%s] to [%s]", ProcessRunStatusName(m_runStatus),
           ProcessRunStatusName(status));
    m_runStatus = status;
}

void ProcessTrackInfo::OnPolledInstallGameInfo()
{
    switch (m_runStatus) {
    case ProcessRunStatus::StopPending: {
        SetRunStatus(ProcessRunStatus::Stop);
        // Removed two polls later, so the page sees the game stopped at least once.
        // The task removes exactly this record, never a newer one with the same pid.
        D7XProcessTracker* tracker = m_tracker;
        // The weak reference keeps the task from extending the record's life: if every owner has
        // let go before the due tick, lock() yields null and nothing is removed.
        std::weak_ptr<ProcessTrackInfo> self = weak_from_this();
        // Example: polled at tick 7, the removal is due at tick 9.
        tracker->AddDeferredTask(tracker->Tick() + 2, [tracker, self] {
            if (const std::shared_ptr<ProcessTrackInfo> record = self.lock())
                tracker->RemoveRecord(record.get());
        });
        break;
    }
    case ProcessRunStatus::Stop:
        D7XLOG("Already Stopped! Delete Immediately...");
        // A record polled while already at Stop skips the two-tick delay.
        m_tracker->RemoveRecord(this);
        break;
    default:
        break;
    }
}

QString ProcessTrackInfo::GetCurrentPlayerId() const
{
    return m_tracker->CurrentPlayerId();
}

} // namespace D7XL
