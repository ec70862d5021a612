#pragma once

#include "Platform/IPlatformUtils.h"
#include "Source/Manager/D7XGameInstallInfo.h"
#include "Source/Manager/D7XProcessTracker_ProcessTrackInfo.h"

#include <QList>
#include <QMetaObject>
#include <QObject>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

class QTimer;

namespace D7XL {

// Knows which installed games run and for which player. It starts a game from
// its library record and follows every process whose executable is an installed
// game's run file: by the platform's process events, by polling the open process
// handles every 2000 ms, and by the page's install-information poll, which ages
// stopped records out. Everything but IsRunning runs on the GUI thread.
class D7XProcessTracker : public QObject
{
    Q_OBJECT

public:
    using GameInstallInfo = nsTagD7XDownloadMgr::stTag_GameInstallInfo;
    using StateCallback = ProcessTrackInfo::StateCallback;
    using TrackInfoPtr = std::shared_ptr<ProcessTrackInfo>;

    static constexpr int kPollIntervalMs = 2000;
    static constexpr int kLaunchCheckDelayMs = 1000;
    // A player id read from a game's command line.
    static constexpr char kPlayerIdArgument[] = "launcher_player_id=";

    // What the tracker reads from the rest of the launcher. The defaults are the
    // process-wide platform interface, the library and the settings store; tests
    // give their own.
    struct Services
    {
        std::function<IPlatformUtils*()> platform;
        // Every record of the library (pending downloads included), drive by drive.
        std::function<std::vector<GameInstallInfo>()> games;
        // The signed-in player's id.
        std::function<QString()> currentPlayerId;

        static Services Defaults();
    };

    struct DeferredTask
    {
        std::uint64_t dueTick = 0;
        std::function<void()> task;
    };

    // The process-wide tracker, made on first use from any thread; it belongs to
    // the GUI thread and starts process monitoring when it is made.
    static D7XProcessTracker* GetInstance();
    // Deletes the process-wide tracker (teardown, on the GUI thread).
    static void DestroyInstance();

    explicit D7XProcessTracker(Services services, QObject* parent = nullptr);
    ~D7XProcessTracker() override;

    // Starts the game with `arguments` followed by the words of the optional
    // "<run file's base name>.cfg" beside it, and follows the process. Each
    // argument reaches the game as it is: nothing but the .cfg text is split.
    bool Launch(const QString& appId, const QStringList& arguments);
    // May be called from any thread.
    bool IsRunning(const std::string& appId, bool anyPlayer) const;
    // Adopts running processes of installed games.
    void TrackRunningApps(StateCallback callback);
    void OnPolledInstallGameInfo();
    void StopAllTracking();

    // For the page host and tests: the records as they stand (GUI thread).
    std::vector<TrackInfoPtr> TrackInfos(const std::string& appId) const;
    std::uint64_t Tick() const { return m_tick; }
    bool IsPolling() const;

    struct Utils
    {
        static bool RunOnMainThread(std::function<void()> task);
        // The record's executable as a native path; empty when the record names
        // no place on an installable drive or its run file leaves the install
        // folder. `folder` receives the executable's folder.
        static QString BuildRunFilePath(const GameInstallInfo& record, QString* folder);
        static std::string GetLauncherPlayerId(const std::string& commandLine);
        // The words of a .cfg file's text.
        static QStringList SplitCustomArguments(const QString& text);
    };

    // Platform event handlers (GUI thread).
    void OnCreateProcess(const std::string& path, ProcessId processId);
    void OnDeleteProcess(const std::string& path, ProcessId processId);
    // The poll timer's work.
    void PollProcessHandles();

private:
    friend class ProcessTrackInfo;
    class ViewUpdate;

    IPlatformUtils* Platform() const;
    QString CurrentPlayerId() const;

    std::optional<GameInstallInfo> FindInstalledApp(const QString& appId, QString* program,
                                                    QString* workingDirectory) const;
    std::optional<GameInstallInfo> FindInstalledAppByRunFilePath(const std::string& path) const;

    bool StartTracking(const std::string& appId, ProcessId processId, const QString& playerId, bool useCurrentPlayer,
                       StateCallback callback);
    TrackInfoPtr FindOrCreateTrackInfo(const QString& appId, ProcessId processId, const QString& playerId,
                                       bool useCurrentPlayer);
    bool RemoveTrackInfo(const QString& appId, ProcessId processId);
    bool Untrack(const TrackInfoPtr& record);
    bool RemoveRecord(const ProcessTrackInfo* record);
    void DropEndedRecord(const std::string& appId, ProcessId processId);

    void EnsurePolling();
    bool StopPollTimer();
    void AddDeferredTask(std::uint64_t dueTick, std::function<void()> task);

    void WatchLaunchedProcess(const QString& appId, ProcessId processId);
    void ForgetLaunchedProcess(ProcessId processId);
    bool CheckLaunchedProcessAlive(ProcessId processId);
    void DropPlaceholder(const TrackInfoPtr& placeholder);

    void PublishRunningView();

    Services m_services;
    QList<DeferredTask> m_deferredTasks;
    std::map<std::string, std::list<TrackInfoPtr>> m_records;
    std::uint64_t m_tick = 0;
    QTimer* m_pollTimer = nullptr;
    QMetaObject::Connection m_pollConnection;
    std::list<ProcessId> m_launchedProcessIds;

    // What IsRunning answers from: per app, the player of each record that counts
    // as running. Rebuilt on the GUI thread after every change.
    mutable std::mutex m_viewMutex;
    std::map<std::string, std::vector<QString>> m_runningView;
};

} // namespace D7XL
