/*
 * Tracks the processes of installed games by matching process paths and ids against the library's
 * records. It keeps per-game lists of ProcessTrackInfo records and answers IsRunning from a
 * snapshot that is rebuilt after each change. Process-monitor events, a poll timer over open
 * process handles, a periodic tick that runs deferred tasks, and Launch all feed the same
 * m_records map, and each of them holds a ViewUpdate so the snapshot is republished on every way
 * out. Only the snapshot is guarded by a mutex, and IsRunning reads just that snapshot, never the
 * records. Launch puts a Starting placeholder in place during the launch call, then tracks the
 * real pid, marks it as launched so its creation event is credited to the launcher, and checks it
 * again after a delay.
 */
#include "Source/Manager/D7XProcessTracker.h"

#include "Platform/MainThreadTask.h"
#include "Platform/ProcessSnapshot.h"
#include "Platform/VolumeModel.h"
#include "Source/D7XFileLog.h"
#include "Source/D7XQtText.h"
#include "Source/D7XSecretMask.h"
#include "Source/Manager/D7XLauncherCacheMgr.h"
#include "Source/Manager/D7XLibraryMgr.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QRegularExpression>
#include <QThread>
#include <QTimer>

#include <atomic>

namespace D7XL {

namespace {

// The mutex serialises creation and destruction, and the pointer is atomic so the fast path of
// GetInstance can read it without the lock.
std::mutex g_creationMutex;
std::atomic<D7XProcessTracker*> g_instance{nullptr};

// The executable of a record in the form process paths are compared in.
QString ComparableRunFilePath(const D7XProcessTracker::GameInstallInfo& record,
                              const D7XPlatform::VolumeModel& volumes)
{
    // The result is empty when the record's path cannot be placed on any volume, and callers treat
    // an empty result as no match.
    const QString native = D7XPlatform::NativePath(Qs(record.runFilePath), volumes);
    return native.isEmpty() ? QString() : D7XPlatform::ProcessSnapshot::ComparablePath(native);
}

} // namespace

// Rebuilds what IsRunning answers from when an operation that may change the
// records ends.
class D7XProcessTracker::ViewUpdate
{
public:
    // Holds a raw pointer, so the tracker must outlive the guard; each guard is a local inside a
    // tracker method.
    explicit ViewUpdate(D7XProcessTracker* tracker) : m_tracker(tracker) {}
    // Because the publish runs in the destructor, early returns publish too, and always after
    // every record change in the scope.
    ~ViewUpdate() { m_tracker->PublishRunningView(); }
    ViewUpdate(const ViewUpdate&) = delete;
    ViewUpdate& operator=(const ViewUpdate&) = delete;

private:
    D7XProcessTracker* m_tracker;
};

D7XProcessTracker::Services D7XProcessTracker::Services::Defaults()
{
    Services services;
    // Each service is a callable run on every use, so the tracker reads the library's game list
    // and the auto-login player afresh each time instead of keeping copies.
    services.platform = [] { return IPlatformUtils::GetInstance(); };
    services.games = [] { return D7XLibraryMgr::GetInstance()->GetAllGames(); };
    services.currentPlayerId = [] { return D7XLauncherCacheMgr::GetInstance()->GetAutoLoginInformation().PlayerID; };
    return services;
}

D7XProcessTracker* D7XProcessTracker::GetInstance()
{
    // Double-checked creation: the unlocked load serves every call after creation, and the second
    // load under the lock stops two first callers from each building a tracker.
    if (D7XProcessTracker* instance = g_instance.load())
        return instance;
    std::lock_guard<std::mutex> lock(g_creationMutex);
    if (D7XProcessTracker* instance = g_instance.load())
        return instance;
    auto* tracker = new D7XProcessTracker(Services::Defaults());
    // Its timers run on the GUI thread, whichever thread asked first.
    if (QCoreApplication* application = QCoreApplication::instance())
        tracker->moveToThread(application->thread());
    // The pointer is published only after moveToThread, so no other caller sees the tracker before
    // its thread affinity is set.
    g_instance = tracker;
    return tracker;
}

void D7XProcessTracker::DestroyInstance()
{
    std::lock_guard<std::mutex> lock(g_creationMutex);
    // The pointer is cleared before the delete, so a GetInstance that runs meanwhile waits on the
    // lock and then builds a new tracker.
    delete g_instance.exchange(nullptr);
}

D7XProcessTracker::D7XProcessTracker(Services services, QObject* parent)
    : QObject(parent), m_services(std::move(services))
{
    // Without a platform the tracker gets no creation or deletion events and learns of processes
    // only through TrackRunningApps and Launch.
    if (IPlatformUtils* platform = Platform()) {
        // Events are delivered on the GUI thread, where the tracker is deleted, so
        // the guard below is enough to drop an event that outlives the tracker.
        QPointer<D7XProcessTracker> self(this);
        platform->StartProcessMonitor([self](ProcessEventType type, const std::string& path, ProcessId processId) {
            if (!self)
                return;
            if (type == ProcessEventType::Created)
                self->OnCreateProcess(path, processId);
            else if (type == ProcessEventType::Deleted)
                self->OnDeleteProcess(path, processId);
        });
    }
}

D7XProcessTracker::~D7XProcessTracker()
{
    // Monitoring stops first, so no event arrives while the records are being torn down.
    if (IPlatformUtils* platform = Platform())
        platform->StopProcessMonitor();
    StopAllTracking();
    // Pending deferred tasks are dropped without being run.
    m_deferredTasks.clear();
    delete m_pollTimer;
    D7XProcessTracker* self = this;
    // Clears the global only while it still points here; after DestroyInstance it is already null
    // and this does nothing.
    g_instance.compare_exchange_strong(self, nullptr);
}

IPlatformUtils* D7XProcessTracker::Platform() const
{
    // Null when no platform service is set, which is why callers check the result before each use.
    return m_services.platform ? m_services.platform() : nullptr;
}

QString D7XProcessTracker::CurrentPlayerId() const
{
    // Empty when no player service is set, so records created with useCurrentPlayer then carry an
    // empty player id.
    return m_services.currentPlayerId ? m_services.currentPlayerId() : QString();
}

// --- Helpers ---------------------------------------------------------------

bool D7XProcessTracker::Utils::RunOnMainThread(std::function<void()> task)
{
    return D7XPlatform::RunOnMainThread(std::move(task));
}

QString D7XProcessTracker::Utils::BuildRunFilePath(const GameInstallInfo& record, QString* folder)
{
    // Cleared first, so every failing return leaves the folder empty.
    if (folder)
        folder->clear();
    const D7XPlatform::VolumeModel volumes = D7XPlatform::VolumeModel::FromSystem();
    const QString installFolder = D7XPlatform::NativePath(Qs(record.installPath), volumes);
    // An install path that maps to no volume, or a record without a run file, gives an empty
    // program.
    if (installFolder.isEmpty() || record.runFile.empty())
        return {};
    // The run file is joined to the install path before conversion. The prefix test below adds a
    // slash after the folder, so with the install folder ".../Common/abc" a program under
    // ".../Common/abc2/" is refused.
    const QString program =
        D7XPlatform::NativePath(Qs(record.installPath) + QLatin1Char('/') + Qs(record.runFile), volumes);
    // The run file comes from the CDN's manifest: it may name the game's own
    // executable only, never a program elsewhere on the machine.
    if (!program.startsWith(QDir::cleanPath(installFolder) + QLatin1Char('/')))
        return {};
    // The working directory is the program's own folder, which is a subfolder of the install
    // folder whenever the run file names one.
    if (folder)
        *folder = QFileInfo(program).path();
    return program;
}

std::string D7XProcessTracker::Utils::GetLauncherPlayerId(const std::string& commandLine)
{
    static const std::string key = kPlayerIdArgument;
    // A command line of 18 characters or fewer gives an empty id without any search.
    if (commandLine.size() <= 18)
        return {};
    const size_t found = commandLine.find(key);
    if (found == std::string::npos)
        return {};
    const size_t start = found + key.size();
    // The id runs from just after the key to the next space or the end: a key followed by "42 -w"
    // gives "42".
    const size_t end = commandLine.find(' ', start);
    return commandLine.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

QStringList D7XProcessTracker::Utils::SplitCustomArguments(const QString& text)
{
    // Splits on runs of whitespace and drops empty parts, so "  -a   -b " gives "-a" and "-b";
    // quotes are not honoured, so a quoted value containing a space becomes two arguments.
    static const QRegularExpression kBlanks(QStringLiteral("\\s+"));
    return text.split(kBlanks, Qt::SkipEmptyParts);
}

// --- Library search ----------------------------------------------------------

std::optional<D7XProcessTracker::GameInstallInfo>
D7XProcessTracker::FindInstalledApp(const QString& appId, QString* program, QString* workingDirectory) const
{
    // Both out-parameters must be non-null; they are cleared first, so a failed search leaves them
    // empty.
    program->clear();
    workingDirectory->clear();
    if (!m_services.games)
        return std::nullopt;
    const std::string wanted = appId.toStdString();
    for (const GameInstallInfo& record : m_services.games()) {
        if (record.uniqueID != wanted)
            continue;
        *program = Utils::BuildRunFilePath(record, workingDirectory);
        // Only the first record with the id is considered: if its program cannot be built, the
        // search ends empty even when a later record with the same id could give one.
        if (program->isEmpty())
            return std::nullopt;
        return record;
    }
    return std::nullopt;
}

std::optional<D7XProcessTracker::GameInstallInfo>
D7XProcessTracker::FindInstalledAppByRunFilePath(const std::string& path) const
{
    if (path.empty() || !m_services.games)
        return std::nullopt;
    // Asked for every process that starts or ends on the machine: the volume
    // model and the paths are worked out only once there is a game to compare.
    std::optional<D7XPlatform::VolumeModel> volumes;
    QString wanted;
    for (const GameInstallInfo& record : m_services.games()) {
        if (record.runFile.empty())
            continue;
        if (!volumes) {
            volumes = D7XPlatform::VolumeModel::FromSystem();
            wanted = D7XPlatform::ProcessSnapshot::ComparablePath(Qs(path));
        }
        // The first record whose comparable run-file path equals the process's path wins.
        if (ComparableRunFilePath(record, *volumes) == wanted)
            return record;
    }
    return std::nullopt;
}

// --- Records ---------------------------------------------------------------

D7XProcessTracker::TrackInfoPtr D7XProcessTracker::FindOrCreateTrackInfo(const QString& appId, ProcessId processId,
                                                                         const QString& playerId,
                                                                         bool useCurrentPlayer)
{
    // operator[] leaves an empty list under the app id when there is none yet; the loop then finds
    // nothing and a new record is appended.
    std::list<TrackInfoPtr>& records = m_records[appId.toStdString()];
    for (const TrackInfoPtr& record : records) {
        if (record->GetProcessId() == processId)
            return record;
    }
    QString player = playerId;
    // The player is the given id when it is non-empty, otherwise the current player when
    // useCurrentPlayer is set, otherwise the literal "unknown", which is what OnCreateProcess
    // gives a process the launcher did not start.
    if (player.isEmpty())
        player = useCurrentPlayer ? CurrentPlayerId() : QStringLiteral("unknown");
    auto record = std::make_shared<ProcessTrackInfo>(this, appId.toStdString(), processId, player);
    records.push_back(record);
    return record;
}

bool D7XProcessTracker::RemoveTrackInfo(const QString& appId, ProcessId processId)
{
    const auto found = m_records.find(appId.toStdString());
    if (found == m_records.end())
        return false;
    // Matches go into a local list, so they are destroyed only after the loop, once the map's list
    // is consistent again.
    std::list<TrackInfoPtr> removed;
    std::list<TrackInfoPtr>& records = found->second;
    for (auto it = records.begin(); it != records.end();) {
        if ((*it)->GetProcessId() == processId) {
            removed.push_back(*it);
            it = records.erase(it);
        } else {
            ++it;
        }
    }
    // True only when exactly one record had the pid; with none or several it returns false,
    // although several are all still removed.
    return removed.size() == 1;
}

bool D7XProcessTracker::Untrack(const TrackInfoPtr& record)
{
    // A null record gives false without any lookup.
    return record && RemoveTrackInfo(Qs(record->AppId()), record->GetProcessId());
}

bool D7XProcessTracker::RemoveRecord(const ProcessTrackInfo* record)
{
    // Records are matched by identity rather than pid, so only that very record is removed even if
    // another record shares its pid.
    const auto found = m_records.find(record->AppId());
    if (found == m_records.end())
        return false;
    std::list<TrackInfoPtr>& records = found->second;
    for (auto it = records.begin(); it != records.end(); ++it) {
        if (it->get() == record) {
            const TrackInfoPtr keep = *it; // destroyed after the list let go of it
            records.erase(it);
            return true;
        }
    }
    return false;
}

// A pid is reused once its process has ended: a record whose process is known to
// have ended does not stand for the new process with the same pid.
void D7XProcessTracker::DropEndedRecord(const std::string& appId, ProcessId processId)
{
    const auto found = m_records.find(appId);
    if (found == m_records.end())
        return;
    IPlatformUtils* platform = Platform();
    // Iterates a copy because RemoveRecord below erases from the list being walked.
    for (const TrackInfoPtr& record : std::list<TrackInfoPtr>(found->second)) {
        if (record->GetProcessId() != processId)
            continue;
        // A record has ended when it is already StopPending or its open handle polls non-zero, the
        // same test PollProcessHandles uses.
        const bool ended = record->RunStatus() == ProcessRunStatus::StopPending ||
                           (record->HasHandle() && platform &&
                            platform->PollProcessHandle(record->ProcessHandle(), nullptr) != 0);
        if (ended) {
            record->Stop(0);
            RemoveRecord(record.get());
        }
    }
}

bool D7XProcessTracker::StartTracking(const std::string& appId, ProcessId processId, const QString& playerId,
                                      bool useCurrentPlayer, StateCallback callback)
{
    const TrackInfoPtr record = FindOrCreateTrackInfo(Qs(appId), processId, playerId, useCurrentPlayer);
    // A pid of 0 is never tracked.
    if (record->GetProcessId() == 0)
        return false;
    // An existing record with an open handle is reused and the callback is not attached. Otherwise
    // a failed open stops the record and returns false.
    if (!record->HasHandle() && !record->Open(std::move(callback))) {
        record->Stop(0);
        return false;
    }
    // A newly opened record and an already open one both end up Running.
    record->SetRunStatus(ProcessRunStatus::Running);
    return true;
}

std::vector<D7XProcessTracker::TrackInfoPtr> D7XProcessTracker::TrackInfos(const std::string& appId) const
{
    const auto found = m_records.find(appId);
    if (found == m_records.end())
        return {};
    // Returns copies of the shared pointers, so the records stay alive while the caller uses them
    // even if they are untracked in the meantime.
    return {found->second.begin(), found->second.end()};
}

// --- Polling ---------------------------------------------------------------

bool D7XProcessTracker::IsPolling() const
{
    return m_pollTimer && m_pollTimer->isActive();
}

void D7XProcessTracker::EnsurePolling()
{
    if (IsPolling())
        return;
    // The timer is created once per polling run, and the connection is kept so StopPollTimer can
    // break it before deleting the timer.
    if (!m_pollTimer) {
        m_pollTimer = new QTimer();
        m_pollConnection = connect(m_pollTimer, &QTimer::timeout, this, &D7XProcessTracker::PollProcessHandles);
    }
    m_pollTimer->start(kPollIntervalMs);
}

bool D7XProcessTracker::StopPollTimer()
{
    // Returns false when no timer was running.
    if (!m_pollTimer || !m_pollTimer->isActive())
        return false;
    disconnect(m_pollConnection);
    m_pollTimer->stop();
    delete m_pollTimer;
    m_pollTimer = nullptr;
    return true;
}

void D7XProcessTracker::PollProcessHandles()
{
    ViewUpdate update(this);
    IPlatformUtils* platform = Platform();
    std::vector<TrackInfoPtr> ended;
    for (auto& [appId, records] : m_records) {
        // Walks a copy, so changes that Stop or the state callback make to the list do not disturb
        // the loop.
        for (const TrackInfoPtr& record : std::list<TrackInfoPtr>(records)) {
            if (record->GetProcessId() == 0 || !record->HasHandle())
                continue;
            ErrorCode error = 0;
            // PollProcessHandle returns 0 while the process runs. Any other value counts as ended
            // and stops the record with the error code, and a missing platform is treated as 1.
            const int state = platform ? platform->PollProcessHandle(record->ProcessHandle(), &error) : 1;
            if (state != 0) {
                record->Stop(error);
                ended.push_back(record);
            } else {
                record->CallStateCallback(false, error);
            }
        }
    }
    for (const TrackInfoPtr& record : ended) {
        // Ended records left StopPending stay in the map; all other ended records are removed.
        if (record->RunStatus() != ProcessRunStatus::StopPending)
            Untrack(record);
    }
    size_t total = 0;
    for (const auto& [appId, records] : m_records)
        total += records.size();
    // Polling stops once no app's list holds a record; empty lists left in the map do not count.
    if (total == 0)
        StopPollTimer();
}

void D7XProcessTracker::AddDeferredTask(std::uint64_t dueTick, std::function<void()> task)
{
    m_deferredTasks.append(DeferredTask{dueTick, std::move(task)});
}

void D7XProcessTracker::OnPolledInstallGameInfo()
{
    ViewUpdate update(this);
    // The tick counts up and wraps: from 0xFFFFFFFFFFFFFFFE the next value is 0.
    m_tick = m_tick >= 0xFFFFFFFFFFFFFFFEull ? 0 : m_tick + 1;

    // Tasks added while these run wait for a later poll.
    const qsizetype due = m_deferredTasks.size();
    QList<qsizetype> finished;
    for (qsizetype i = 0; i < due; ++i) {
        // Both ticks are compared as signed 64-bit values, and a task runs when its due tick is
        // not after the current tick.
        if (static_cast<std::int64_t>(m_deferredTasks[i].dueTick) > static_cast<std::int64_t>(m_tick))
            continue;
        // The task is moved into a local and its slot emptied before it runs, so the callable
        // stays valid even if the task appends to the list.
        std::function<void()> task = std::move(m_deferredTasks[i].task);
        m_deferredTasks[i].task = nullptr;
        if (task)
            task();
        finished.append(i);
    }
    // Removal goes from the back so earlier indices stay valid. At tick 5, with tasks due at 3, 7
    // and 5, indices 0 and 2 run, index 2 is removed before index 0, and only the task due at 7
    // remains.
    for (qsizetype k = finished.size(); k-- > 0;)
        m_deferredTasks.removeAt(finished[k]);

    for (auto& [appId, records] : m_records) {
        // Each record with a pid also gets the tick, walked over a copy of its list.
        for (const TrackInfoPtr& record : std::list<TrackInfoPtr>(records)) {
            if (record->GetProcessId() != 0)
                record->OnPolledInstallGameInfo();
        }
    }
}

void D7XProcessTracker::StopAllTracking()
{
    ViewUpdate update(this);
    StopPollTimer();
    // Every record with a pid is stopped before the lists are cleared, whatever its state.
    for (auto& [appId, records] : m_records) {
        for (const TrackInfoPtr& record : records) {
            if (record->GetProcessId() != 0)
                record->Stop(0);
        }
        records.clear();
    }
    m_records.clear();
    m_launchedProcessIds.clear();
    // The tick restarts from 0; deferred tasks are kept and are then measured against the
    // restarted count.
    m_tick = 0;
}

// --- Events ----------------------------------------------------------------

void D7XProcessTracker::OnCreateProcess(const std::string& path, ProcessId processId)
{
    if (processId == 0 || path.empty())
        return;
    const std::optional<GameInstallInfo> record = FindInstalledAppByRunFilePath(path);
    if (!record)
        return;
    // The guard comes after the library lookup, so processes of other programs do not rebuild the
    // view.
    ViewUpdate update(this);
    bool byLauncher = false;
    // A pid the launcher recorded is consumed by its first creation event, so a later process
    // reusing that pid counts as not launched.
    for (auto it = m_launchedProcessIds.begin(); it != m_launchedProcessIds.end(); ++it) {
        if (*it == processId) {
            m_launchedProcessIds.erase(it);
            byLauncher = true;
            break;
        }
    }
    D7XLOG("Create Process: '%s', PID: %lu, By Launcher: %s", path.c_str(), static_cast<unsigned long>(processId),
           byLauncher ? "Yes" : "No");
    // A stale record for a reused pid is dropped first, so StartTracking opens a fresh record
    // rather than reusing the ended one.
    DropEndedRecord(record->uniqueID, processId);
    // Launched processes take the current player, and all others are recorded as "unknown".
    StartTracking(record->uniqueID, processId, QString(), byLauncher, StateCallback());
}

void D7XProcessTracker::OnDeleteProcess(const std::string& path, ProcessId processId)
{
    if (processId == 0 || path.empty())
        return;
    const std::optional<GameInstallInfo> record = FindInstalledAppByRunFilePath(path);
    if (!record)
        return;
    ViewUpdate update(this);
    // The launched-pid entry is cleared, so a later process with this pid is not taken as
    // launched.
    ForgetLaunchedProcess(processId);
    D7XLOG("Stop Tracking. Process: '%s', PID: %lu", path.c_str(), static_cast<unsigned long>(processId));
    // The stop is recorded on the record for this app and pid; when none is tracked, one is
    // created first and then stopped.
    const TrackInfoPtr info = FindOrCreateTrackInfo(Qs(record->uniqueID), processId, QString(), false);
    if (info->GetProcessId() != 0)
        info->Stop(0);
}

void D7XProcessTracker::TrackRunningApps(StateCallback callback)
{
    IPlatformUtils* platform = Platform();
    if (!platform || !m_services.games)
        return;
    ViewUpdate update(this);
    // One process list and one volume model serve every game in the scan.
    const std::vector<IPlatformUtils::ProcessEntry> processes = platform->GetProcessList();
    const D7XPlatform::VolumeModel volumes = D7XPlatform::VolumeModel::FromSystem();
    for (const GameInstallInfo& record : m_services.games()) {
        if (record.runFile.empty())
            continue;
        const QString runFilePath = ComparableRunFilePath(record, volumes);
        if (runFilePath.isEmpty())
            continue;
        for (const IPlatformUtils::ProcessEntry& process : processes) {
            // A whole path names one game; a bare or empty file name would match
            // any game with a similar run file.
            if (process.processId == 0 || process.executablePath.empty() ||
                D7XPlatform::ProcessSnapshot::ComparablePath(Qs(process.executablePath)) != runFilePath)
                continue;
            std::string commandLine;
            // The player id comes from the process's command line. When the command line cannot be
            // read or lacks the key, the id is empty and the record gets "unknown", since
            // useCurrentPlayer is false.
            const QString playerId = platform->GetProcessCommandLine(process.processId, commandLine)
                                         ? Qs(Utils::GetLauncherPlayerId(commandLine))
                                         : QString();
            // Every matching process is tracked, so two running copies of a game give two records.
            StartTracking(record.uniqueID, process.processId, playerId, false, callback);
        }
    }
}

// --- Launch ----------------------------------------------------------------

bool D7XProcessTracker::Launch(const QString& appId, const QStringList& arguments)
{
    ViewUpdate update(this);
    QString program;
    QString workingDirectory;
    if (!FindInstalledApp(appId, &program, &workingDirectory)) {
        D7XLOG("Can't find app. (%s)", qUtf8Printable(appId));
        return false;
    }
    D7XLOG("AppID: %s, Starting... (TMP)", qUtf8Printable(appId));

    QStringList allArguments = arguments;
    const QFileInfo programInfo(program);
    // The optional argument file sits beside the program and is named after the program's base
    // name up to its first dot: for ".../Game.v2.exe" it is ".../Game.cfg".
    QFile customFile(programInfo.absolutePath() + QLatin1Char('/') + programInfo.baseName() + QStringLiteral(".cfg"));
    if (customFile.open(QIODevice::ReadOnly | QIODevice::Text)) {
        const QString custom = QString::fromUtf8(customFile.readAll()).trimmed();
        D7XLOG(">>> [%s] Custom Commandline Arguments: %s", qUtf8Printable(appId),
               qUtf8Printable(D7XSecretMask::MaskSecrets(custom)));
        // The custom arguments follow the caller's arguments.
        allArguments += Utils::SplitCustomArguments(custom);
    }

    const TrackInfoPtr placeholder =
        FindOrCreateTrackInfo(appId, ProcessTrackInfo::kStartingPlaceholderId, QString(), true);
    placeholder->SetRunStatusDirectly(ProcessRunStatus::Starting);
    // The view is rebuilt now, not only when `update` ends, so it already takes in the placeholder
    // before the launch call starts.
    PublishRunningView();

    D7XLOG("[LaunchProcess] Commandline Arguments: %s",
           qUtf8Printable(D7XSecretMask::MaskSecrets(allArguments)));
    D7XLOG("[LaunchProcess] Working Dir: %s", qUtf8Printable(workingDirectory));
    qint64 started = 0;
    IPlatformUtils* platform = Platform();
    if (platform)
        platform->LaunchProcess(program, allArguments, workingDirectory, &started);
    // A non-positive or unset result means no process was started.
    const auto processId = static_cast<ProcessId>(started > 0 ? started : 0);
    if (processId == 0) {
        D7XLOG("Can't launch app. (%s)", qUtf8Printable(appId));
        DropPlaceholder(placeholder);
        return false;
    }

    D7XLOG("AppID: %s, Starting... (REAL)", qUtf8Printable(appId));
    // The real record takes the current player and starts as Starting; WatchLaunchedProcess
    // decides when it becomes Running.
    FindOrCreateTrackInfo(appId, processId, QString(), true)->SetRunStatus(ProcessRunStatus::Starting);
    WatchLaunchedProcess(appId, processId);
    // The placeholder goes only after the real record exists, so the app always holds a record
    // during the switch.
    DropPlaceholder(placeholder);
    return true;
}

void D7XProcessTracker::DropPlaceholder(const TrackInfoPtr& placeholder)
{
    // Only a record that still holds the placeholder pid is forced to Stop before it is untracked.
    if (placeholder->GetProcessId() == ProcessTrackInfo::kStartingPlaceholderId)
        placeholder->SetRunStatusDirectly(ProcessRunStatus::Stop);
    Untrack(placeholder);
}

void D7XProcessTracker::WatchLaunchedProcess(const QString& appId, ProcessId processId)
{
    // The pid is recorded before any check, so OnCreateProcess can credit the creation event to
    // the launcher.
    m_launchedProcessIds.push_back(processId);
    const TrackInfoPtr record = FindOrCreateTrackInfo(appId, processId, QString(), true);
    record->Open(StateCallback());
    // A process that is already dead, or a record that is already StopPending, is stopped at once
    // and no delayed check is scheduled.
    if (!CheckLaunchedProcessAlive(processId) || record->RunStatus() == ProcessRunStatus::StopPending) {
        record->Stop(0);
        return;
    }
    // The context object drops the check when the tracker is gone first.
    QTimer::singleShot(kLaunchCheckDelayMs, this, [this, appId, processId] {
        ViewUpdate update(this);
        const TrackInfoPtr checked = FindOrCreateTrackInfo(appId, processId, QString(), true);
        // After the delay the record is looked up again by app and pid; a live process moves it to
        // Running, and anything else stops it.
        if (CheckLaunchedProcessAlive(processId) && checked->RunStatus() != ProcessRunStatus::StopPending)
            checked->SetRunStatus(ProcessRunStatus::Running);
        else
            checked->Stop(0);
    });
}

void D7XProcessTracker::ForgetLaunchedProcess(ProcessId processId)
{
    m_launchedProcessIds.remove(processId);
}

bool D7XProcessTracker::CheckLaunchedProcessAlive(ProcessId processId)
{
    IPlatformUtils* platform = Platform();
    if (platform && platform->IsProcessAlive(processId))
        return true;
    // A pid found dead, or any pid when there is no platform, is also dropped from the launched
    // pids.
    ForgetLaunchedProcess(processId);
    return false;
}

// --- Running view ------------------------------------------------------------

void D7XProcessTracker::PublishRunningView()
{
    std::map<std::string, std::vector<QString>> view;
    for (const auto& [appId, records] : m_records) {
        for (const TrackInfoPtr& record : records) {
            const ProcessRunStatus status = record->RunStatus();
            // A record counts as running when it has a pid and either an open handle or the
            // Starting or Running state. Its player is added once per record, so the list can hold
            // the same player twice.
            if (record->GetProcessId() != 0 &&
                (record->HasHandle() || status == ProcessRunStatus::Starting || status == ProcessRunStatus::Running))
                view[appId].push_back(record->PlayerId());
        }
    }
    // The map is built without the lock and swapped in under it, which keeps the lock short.
    std::lock_guard<std::mutex> lock(m_viewMutex);
    m_runningView = std::move(view);
}

bool D7XProcessTracker::IsRunning(const std::string& appId, bool anyPlayer) const
{
    std::vector<QString> players;
    {
        std::lock_guard<std::mutex> lock(m_viewMutex);
        const auto found = m_runningView.find(appId);
        if (found == m_runningView.end())
            return false;
        // The player list is copied under the lock and compared only after the lock is released,
        // so CurrentPlayerId is never called while the lock is held.
        players = found->second;
    }
    if (anyPlayer)
        return !players.empty();
    const QString current = CurrentPlayerId();
    for (const QString& player : players) {
        // Without anyPlayer, only a record carrying the current player's id counts.
        if (player == current)
            return true;
    }
    return false;
}

} // namespace D7XL
