#pragma once

#include "Platform/IPlatformUtils.h"

#include <QString>

#include <functional>
#include <memory>
#include <string>

namespace D7XL {

class D7XProcessTracker;

// The run status of a followed process. StopPending is final: such a record is
// only removed.
enum class ProcessRunStatus : int {
    Stop = 0,
    Starting = 1,
    Running = 2,
    StopPending = 3,
};

const char* ProcessRunStatusName(ProcessRunStatus status);

// One game process the tracker follows. Records live on the GUI thread and are
// shared between the tracker's lists and its pending tasks; the last owner to let
// go stops the record.
class ProcessTrackInfo : public std::enable_shared_from_this<ProcessTrackInfo>
{
public:
    using StateCallback = std::function<void(ProcessTrackInfo* record, bool running, ErrorCode lastError)>;

    // The process id of the placeholder that stands for a start in progress.
    static constexpr ProcessId kStartingPlaceholderId = 0xFFFFFFFFu;

    ProcessTrackInfo(D7XProcessTracker* tracker, std::string appId, ProcessId processId, QString playerId);
    ~ProcessTrackInfo();
    ProcessTrackInfo(const ProcessTrackInfo&) = delete;
    ProcessTrackInfo& operator=(const ProcessTrackInfo&) = delete;

    const std::string& AppId() const { return m_appId; }
    ProcessId GetProcessId() const { return m_processId; }
    const QString& PlayerId() const { return m_playerId; }
    Handle ProcessHandle() const { return m_handle; }
    bool HasHandle() const { return m_handle != kNoHandle; }
    ProcessRunStatus RunStatus() const { return m_runStatus; }
    bool HasStateCallback() const { return static_cast<bool>(m_stateCallback); }
    void CallStateCallback(bool running, ErrorCode lastError);

    // Opens a handle on the process and makes sure the tracker polls it. False
    // when the record has no process, already holds a handle, or the process
    // cannot be opened (it has ended).
    bool Open(StateCallback callback);
    // Ends the following: StopPending unless the record never ran, the handle
    // closed, the state callback told.
    void Stop(ErrorCode lastError);
    // Logs every change; refuses any change once StopPending.
    void SetRunStatus(ProcessRunStatus status);
    // Sets the status without a log line: the placeholder of a start.
    void SetRunStatusDirectly(ProcessRunStatus status) { m_runStatus = status; }
    // The page's install-information poll: ages a stopped record out.
    void OnPolledInstallGameInfo();
    QString GetCurrentPlayerId() const;

private:
    D7XProcessTracker* m_tracker;
    std::string m_appId;
    ProcessId m_processId;
    QString m_playerId;
    StateCallback m_stateCallback;
    Handle m_handle = kNoHandle;
    ProcessRunStatus m_runStatus = ProcessRunStatus::Stop;
};

} // namespace D7XL
