/*
 * Uninstalls launcher games one at a time on a worker thread. requestUninstall queues a game's
 * uninstall-registry key and starts the thread when none runs; the thread pops keys and serves
 * each one. Serving accepts an entry only when its paths resolve to this game's own library folder
 * and, if named, its Play Games stub, and skips a game whose executable runs. It then deletes the
 * download state file, download folder, install folder and stub, and on success removes shortcuts
 * and the registry entry. Results go out as sig_UninstallEvent from the worker; m_mutex guards the
 * queue, current key and stop flag.
 */
#include "Source/Manager/D7XUninstallMgr.h"

#include "Platform/DirectoryRemover.h"
#include "Platform/ProcessSnapshot.h"
#include "Platform/RegistrySettings.h"
#include "Platform/VolumeModel.h"
#include "Source/Constants/LibraryConstants.h"
#include "Source/Constants/RegistryConstants.h"
#include "Source/Constants/UninstallRegConstants.h"
#include "Source/D7XFileLog.h"
#include "Source/D7XIdValidation.h"
#include "Source/D7XLibraryFolderCheck.h"
#include "Source/D7XQtText.h"
#include "Source/D7XUtilsFolders.h"
#include "Source/D7XUtilsShell.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>

#include <initializer_list>

namespace {

// Guard the process-wide manager that GetInstance makes and DestroyInstance deletes.
std::mutex g_instanceMutex;
D7XUninstallMgr* g_instance = nullptr;

// The file name of a path written the Windows way.
QString FileNamePart(const QString& path)
{
    // Gives the executable's name; an empty result makes ReadGameEntry refuse the entry.
    return QFileInfo(D7XPlatform::NativePath(path)).fileName();
}

bool AnySymLink(std::initializer_list<QString> paths)
{
    for (const QString& path : paths) {
        if (QFileInfo(path).isSymLink())
            return true;
    }
    return false;
}

bool IsGoneOrEmpty(const QString& folder)
{
    // exists() follows links, so a dangling link reports missing; the isSymLink test keeps such a
    // link from counting as gone.
    if (!QFileInfo::exists(folder) && !QFileInfo(folder).isSymLink())
        return true;
    // Hidden and system entries count, so a folder holding only such files is not empty.
    return QDir(folder).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
}

} // namespace

D7XUninstallMgr::Services D7XUninstallMgr::Services::Defaults()
{
    Services services;
    services.uninstallAntiCheat = [](const QString& gameFolder) { return D7XUtils::UninstallAntiCheatExpert(gameFolder); };
    services.removeDesktopShortcuts = [](const QString& gameKey) {
        D7XUtils::RemoveGameDesktopShortcuts(gameKey.toStdWString());
    };
    return services;
}

D7XUninstallMgr* D7XUninstallMgr::GetInstance()
{
    std::lock_guard<std::mutex> lock(g_instanceMutex);
    // Made on the first call from any thread; the mutex keeps two first calls from making two
    // managers.
    if (!g_instance)
        g_instance = new D7XUninstallMgr();
    return g_instance;
}

void D7XUninstallMgr::DestroyInstance()
{
    std::lock_guard<std::mutex> lock(g_instanceMutex);
    // The destructor stops and joins the worker before the pointer is cleared.
    delete g_instance;
    g_instance = nullptr;
}

D7XUninstallMgr::D7XUninstallMgr(Services services, QObject* parent)
    : QObject(parent), m_services(std::move(services))
{
    // Registered by name so the event type can be carried by queued connections across threads.
    qRegisterMetaType<nsTagD7XUninstallMgr::UninstallEvent>("nsTagD7XUninstallMgr::UninstallEvent");
}

D7XUninstallMgr::~D7XUninstallMgr()
{
    stopWorkerThread();
}

void D7XUninstallMgr::requestUninstall(const QString& gameKey)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // A key already waiting is not queued twice; the key in service has left the queue, so it
        // can be queued again.
        for (const QString& queued : m_queue) {
            if (queued == gameKey)
                return;
        }
        m_queue.push_back(gameKey);
        // A thread is made on the first request and again after stopWorkerThread moved the old one
        // out; m_stop is reset so the new thread does not exit at once.
        if (!m_worker.joinable()) {
            m_stop = false;
            m_worker = std::thread(&D7XUninstallMgr::workerThread, this);
        }
    }
    // Notified after the lock is released, so the woken worker can take the mutex straight away.
    m_wake.notify_all();
}

std::vector<QString> D7XUninstallMgr::getPendingQueue() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // A copy taken under the lock; the key in service is not in it.
    return m_queue;
}

bool D7XUninstallMgr::isRunning() const
{
    // Written only by the worker: true from taking a key until the queue is empty again.
    return m_busy.load();
}

std::string D7XUninstallMgr::getCurrentAppId() const
{
    std::string id;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        id = m_currentKey;
    }
    // The registry key's braces are stripped, so "{abc}" reads "abc".
    std::erase(id, '{');
    std::erase(id, '}');
    return id;
}

void D7XUninstallMgr::stopWorkerThread()
{
    // The thread is moved out under the lock and joined outside it, since the worker needs m_mutex
    // to see m_stop and leave its wait.
    std::thread worker;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stop = true;
        worker = std::move(m_worker);
    }
    m_wake.notify_all();
    // The join waits for a game in service to finish, or for the deletion to notice stopRequested
    // and end early.
    if (worker.joinable())
        worker.join();
}

bool D7XUninstallMgr::stopRequested() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_stop;
}

void D7XUninstallMgr::setCurrentKey(const std::string& key)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_currentKey = key;
}

void D7XUninstallMgr::workerThread()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
        // The loop guards against spurious wake-ups; m_busy goes false each time the worker waits.
        while (m_queue.empty() && !m_stop) {
            m_busy.exchange(false);
            m_wake.wait(lock);
        }
        // A stop wins over queued keys, which stay in m_queue.
        if (m_stop)
            break;
        const QString key = m_queue.front();
        m_queue.erase(m_queue.begin());
        m_busy.exchange(true);
        m_currentKey = key.toStdString();
        // The lock is dropped while serving, so requests and queue reads are not held up by a long
        // deletion.
        lock.unlock();
        serveRequest(key);
        lock.lock();
    }
    lock.unlock();
    m_busy.exchange(false);
}

void D7XUninstallMgr::emitEvent(const QString& key, const QString& displayName, int kind, qint64 total,
                                qint64 processed, qint64 remaining, double percent, const QString& message,
                                bool success)
{
    UninstallEvent event;
    event.gameKey = key;
    event.displayName = displayName;
    event.event = kind;
    event.totalBytes = total;
    event.processedBytes = processed;
    event.remainingBytes = remaining;
    event.percent = percent;
    event.message = message;
    event.success = success;
    emit sig_UninstallEvent(event);
}

QString D7XUninstallMgr::ResolveInstallFolder(const QString& location, const QString& appId)
{
    // An invalid id is refused before it becomes part of any path.
    if (!D7XIdValidation::IsValidId(appId))
        return {};
    // One volume snapshot converts both the location and every library path, so they compare
    // alike.
    const D7XPlatform::VolumeModel volumes = D7XPlatform::VolumeModel::FromSystem();
    const QString native = D7XPlatform::NativePath(location, volumes);
    if (native.isEmpty())
        return {};
    // cleanPath folds ".", ".." and doubled separators, so only the exact library/common/id folder
    // of one installable volume can match.
    const QString wanted = QDir::cleanPath(native);
    for (const D7XPlatform::Volume& volume : volumes.InstallableVolumes()) {
        const QString library = QDir::cleanPath(D7XPlatform::NativePath(
            QString(volume.letter) + QStringLiteral(":/") + QString::fromStdString(LibraryConstants::LibraryFolder),
            volumes));
        // A volume whose library path cannot be converted is skipped.
        if (library.isEmpty())
            continue;
        const QString common = library + QLatin1Char('/') + QString::fromStdString(LibraryConstants::CommonFolder);
        const QString folder = common + QLatin1Char('/') + appId;
        if (wanted != folder)
            continue;
        // A link anywhere on the way could lead the deletion out of the library,
        // and a library others may write to is nobody's to trust.
        if (AnySymLink({library, common, folder}) || !D7XLibraryFolderCheck::IsUsable(library))
            return {};
        return folder;
    }
    return {};
}

QString D7XUninstallMgr::AppIdOfGameKey(const QString& key)
{
    // Example: "{ab}" has four characters and both braces, giving "ab" if that is a valid id; "{}"
    // is too short.
    if (key.size() < 3 || !key.startsWith(QLatin1Char('{')) || !key.endsWith(QLatin1Char('}')))
        return {};
    const QString id = key.mid(1, key.size() - 2);
    return D7XIdValidation::IsValidId(id) ? id : QString();
}

QString D7XUninstallMgr::DeletionConfinement(const QString& folder)
{
    return D7XPlatform::AncestorFolder(folder, 3);
}

QString D7XUninstallMgr::ResolvePlayGamesStub(const QString& location, const QString& appId)
{
    if (!D7XIdValidation::IsValidId(appId))
        return {};
    // The entry may name the stub the Windows way (under %ProgramData%) or as the
    // native folder; either way only the launcher's own stub of this game is
    // removed, never the place the text names.
    const QString named = D7XPlatform::NativePath(location);
    // The stub path is built from the id alone; the named location only decides whether it is
    // removed.
    const QString stub = QDir::cleanPath(D7XUtils::GetPlayGamesStubPath(appId));
    const QString games = QFileInfo(stub).path();
    const QString launcher = QFileInfo(games).path();
    // tail is the stub's last three components: launcher folder, games folder and id.
    const QString tail = QFileInfo(launcher).fileName() + QLatin1Char('/') + QFileInfo(games).fileName() +
                         QLatin1Char('/') + appId;
    // Anything else, including a location that does not convert, is refused.
    if (named.isEmpty() || (named != stub && !named.endsWith(QLatin1Char('/') + tail)))
        return {};
    // A link at any of the three levels refuses the stub outright.
    return AnySymLink({launcher, games, stub}) ? QString() : stub;
}

D7XUninstallMgr::EntryCheck D7XUninstallMgr::ReadGameEntry(const QString& key)
{
    EntryCheck check;
    // Each refusal returns the check without an entry, so callers test check.entry.
    auto refuse = [&check](Refusal refusal, const QString& reason) {
        check.refusal = refusal;
        check.reason = reason;
        return check;
    };
    const QString notOurs = QStringLiteral("[Uninstall] Not a launcher game: %1").arg(key);
    GameEntry entry;
    entry.key = key;
    entry.appId = AppIdOfGameKey(key);
    const D7XPlatform::RegistrySettings settings(RegistryConstants::UninstallRoot + key);
    // No entry is made unless the key carries a valid braced id and opens as an existing uninstall
    // subkey.
    if (entry.appId.isEmpty() || !settings.IsValid())
        return refuse(Refusal::NotOurs, notOurs);
    entry.displayName = settings.value(Qs(UninstallRegConstants::ValueDisplayName)).toString();
    entry.executablePath = settings.value(Qs(UninstallRegConstants::ValueDisplayIcon)).toString();
    entry.executableName = FileNamePart(entry.executablePath);
    entry.gpgId = settings.value(Qs(UninstallRegConstants::ValueGpgId)).toString();
    QString primary = settings.value(Qs(UninstallRegConstants::ValueInstallLocation)).toString();
    QString secondary;
    const QString gpgLocation = settings.value(Qs(UninstallRegConstants::ValueGpgInstallLocation)).toString();
    // A Play Games location takes the primary place; the plain install location then names the
    // stub.
    if (!gpgLocation.isEmpty()) {
        secondary = primary;
        primary = gpgLocation;
    }
    // A location of "0" counts as missing.
    if (entry.executablePath.isEmpty() || entry.executableName.isEmpty() || primary.isEmpty() ||
        primary == QLatin1String("0"))
        return refuse(Refusal::MissingValues, QStringLiteral("[Uninstall] Param is NULL"));
    // Only entries carrying the pre-created marker value are taken as the launcher's own.
    if (!settings.contains(Qs(UninstallRegConstants::ValuePreCreatedMarker)))
        return refuse(Refusal::NotOurs, notOurs);
    // Accepted only when the location resolves to the library folder of this entry's own id.
    entry.primaryFolder = ResolveInstallFolder(primary, entry.appId);
    if (entry.primaryFolder.isEmpty())
        return refuse(Refusal::NotOurs, QStringLiteral("[Uninstall] Not the game's folder in the library: %1").arg(primary));
    // A stub location is optional, but one that is present must resolve to this game's stub or the
    // whole entry is refused.
    if (!secondary.isEmpty() && secondary != QLatin1String("0")) {
        entry.secondaryFolder = ResolvePlayGamesStub(secondary, entry.appId);
        if (entry.secondaryFolder.isEmpty())
            return refuse(Refusal::NotOurs,
                          QStringLiteral("[Uninstall] Not the game's Play Games folder: %1").arg(secondary));
    }
    // <library>/Downloads/<id> beside <library>/Common/<id>, built from the
    // checked install folder so that nothing else can be named.
    const QFileInfo install(entry.primaryFolder);
    entry.downloadFolder = QFileInfo(install.path()).path() + QLatin1Char('/') + Qs(LibraryConstants::DownloadsFolder) +
                           QLatin1Char('/') + install.fileName();
    // The state file's path is the download folder's path with the suffix appended.
    entry.downloadStateFile = entry.downloadFolder + Qs(LibraryConstants::DownloadStateSuffix);
    check.entry = entry;
    return check;
}

void D7XUninstallMgr::serveRequest(const QString& key)
{
    const EntryCheck check = ReadGameEntry(key);
    if (!check.entry) {
        // The entry was refused before its display name was read, so the name is read again for
        // the event.
        const QString displayName =
            D7XPlatform::RegistrySettings(RegistryConstants::UninstallRoot + key)
                .value(Qs(UninstallRegConstants::ValueDisplayName))
                .toString();
        D7XLOG("%s", qUtf8Printable(check.reason));
        // The current key is cleared before each final event, so getCurrentAppId no longer names
        // this game.
        setCurrentKey({});
        emitEvent(key, displayName, UninstallEvent::NotPossible, 0, 0, 0, 0.0, check.reason, false);
        return;
    }
    const GameEntry& entry = *check.entry;
    // Nothing is deleted while a process snapshot shows the entry's executable running.
    if (IsGameRunning(entry)) {
        setCurrentKey({});
        emitEvent(key, entry.displayName, UninstallEvent::SkippedRunning, 0, 0, 0, 0.0,
                  QStringLiteral("[Uninstall] Running, skip: %1").arg(entry.executableName), false);
        return;
    }

    emitEvent(key, entry.displayName, UninstallEvent::Started, 0, 0, 0, 0.0, QStringLiteral("[Uninstall] Start"),
              true);
    // Run on the install folder before any folder is deleted.
    if (m_services.uninstallAntiCheat && m_services.uninstallAntiCheat(entry.primaryFolder))
        D7XLOG("[Uninstall] AntiCheatExpert uninstalled: %s", qUtf8Printable(key));

    // Progress events of the install folder: at most one per percent or per
    // interval, and always the first, the last and the first failure.
    double reportedPercent = -100.0;
    bool failureReported = false;
    QElapsedTimer sinceReport;
    sinceReport.start();
    // reportedPercent starts at -100, so the first file's percent is always at least one point
    // above it.
    auto onFile = [&](const FileProgress& progress) {
        const D7XPlatform::DirectoryRemover::FileResult& file = progress.file;
        // Only the install folder reports; within it a deleted hidden or non-regular file is
        // passed over, while any failure still reports.
        if (progress.folder != entry.primaryFolder || (!(file.regular && !file.hidden) && file.deleted))
            return;
        const qint64 total = progress.totals.bytes;
        // Example: 250 of 1000 bytes processed gives 25.0; with a zero byte total a deleted file
        // gives 100 and a failure 0.
        const double percent = total > 0 ? static_cast<double>(progress.processed) / static_cast<double>(total) * 100.0
                                         : (file.deleted ? 100.0 : 0.0);
        // Example: last reported at 25.0, now 25.6 with the interval not passed, no event; at 26.0
        // one is sent.
        const bool report = progress.counted == 1 || progress.counted >= progress.totals.files ||
                            percent - reportedPercent >= 1.0 || sinceReport.elapsed() >= kEventIntervalMs ||
                            (!file.deleted && !failureReported);
        if (!report)
            return;
        emitEvent(key, entry.displayName, UninstallEvent::FileDeleted, total, progress.processed,
                  total - progress.processed, percent,
                  (file.deleted ? QStringLiteral("[Uninstall] Deleted: %1") : QStringLiteral("[Uninstall] Failed to delete: %1"))
                      .arg(file.path),
                  file.deleted);
        reportedPercent = percent;
        // After the first failure, later failures are reported only when another condition holds.
        failureReported = failureReported || !file.deleted;
        sinceReport.restart();
    };
    auto onFolder = [&](const QString& folder, const FolderRemoval& removal) {
        // The install folder's outcome becomes a Finished event; other folders only log a failure.
        if (folder == entry.primaryFolder)
            return reportFolderRemoved(entry, folder, removal);
        if (!removal.succeeded())
            D7XLOG("[Uninstall] Failed to remove directory: %s", qUtf8Printable(folder));
        return removal.succeeded();
    };
    // A stop at shut-down leaves the rest; the entry stays for another try.
    const bool removed = RemoveGameFolders(entry, onFile, onFolder, [this] { return stopRequested(); });
    // Shortcuts and the registry entry go only when every folder went, so a failed uninstall can
    // be requested again from the same entry.
    if (removed) {
        if (m_services.removeDesktopShortcuts)
            m_services.removeDesktopShortcuts(key);
        UnregisterGame(key);
    }
    setCurrentKey({});
    // The Finished event is sent either way; its success flag carries the result.
    emitEvent(key, entry.displayName, UninstallEvent::Finished, 0, 0, 0, 100.0,
              removed ? QStringLiteral("[Uninstall] Completed") : QStringLiteral("[Uninstall] Failed"), removed);
    // sig_UninstallSuccess follows the final event and comes only after unregistering.
    if (removed)
        emit sig_UninstallSuccess(key);
}

bool D7XUninstallMgr::reportFolderRemoved(const GameEntry& entry, const QString& folder, const FolderRemoval& removal)
{
    // Each outcome ends in one Finished event for the install folder, with the folder's path put
    // into the message.
    auto finished = [&](qint64 remaining, const QString& message, bool success) {
        emitEvent(entry.key, entry.displayName, UninstallEvent::Finished, removal.totals.bytes, removal.processed,
                  remaining, 100.0, message.arg(folder), success);
        return success;
    };
    switch (removal.outcome) {
    case FolderRemoval::Outcome::NotFound:
        // A folder already gone counts as success.
        return finished(0, QStringLiteral("[Uninstall] Directory not found: %1"), true);
    case FolderRemoval::Outcome::Refused:
        D7XLOG("[Uninstall] Refused: %s", qUtf8Printable(removal.error));
        return finished(0, QStringLiteral("[Uninstall] Failed to remove directory (refused): %1"), false);
    case FolderRemoval::Outcome::Removed:
        // A removal with no counted files is reported as an empty directory.
        if (removal.totals.files == 0)
            return finished(0, QStringLiteral("[Uninstall] Empty directory removed: %1"), true);
        return finished(0, QStringLiteral("[Uninstall] Directory removed: %1"), true);
    case FolderRemoval::Outcome::EmptyNotRemoved:
        D7XLOG("[Uninstall] %s", qUtf8Printable(removal.error));
        // An emptied folder that stays still counts as success.
        return finished(0, QStringLiteral("[Uninstall] Directory is empty but not removed (ignored): %1"), true);
    case FolderRemoval::Outcome::FilesRemain:
        D7XLOG("[Uninstall] %s", qUtf8Printable(removal.error));
        // Remaining bytes: a total of 1000 with 600 processed reports 400.
        return finished(removal.totals.bytes - removal.processed,
                        QStringLiteral("[Uninstall] Failed to remove directory (files remain): %1"), false);
    }
    // Reached only for an outcome value outside the named ones.
    return false;
}

namespace {

using FileProgress = D7XUninstallMgr::FileProgress;
using FolderRemoval = D7XUninstallMgr::FolderRemoval;

// Removes one folder of a game through the confined deletion, reporting every
// file; `stop` ends it early.
FolderRemoval RemoveFolderWithProgress(const QString& folder, const D7XUninstallMgr::FileProgressHandler& onFile,
                                       const std::function<bool()>& stop)
{
    FolderRemoval removal;
    // The folder is opened once and everything in it is deleted through that
    // handle: a folder swapped for a link after the entry was checked cannot
    // lead the deletion out of the library.
    D7XPlatform::DirectoryRemover remover(folder, D7XUninstallMgr::DeletionConfinement(folder));
    // A missing folder returns the removal untouched, with no survey and nothing processed.
    if (remover.opening() == D7XPlatform::DirectoryRemover::Opening::NotFound)
        return removal;
    if (remover.opening() == D7XPlatform::DirectoryRemover::Opening::Refused) {
        removal.outcome = FolderRemoval::Outcome::Refused;
        removal.error = remover.errorText();
        return removal;
    }

    FileProgress progress;
    progress.folder = folder;
    // The survey counts files and bytes before anything is deleted, so every percent shares one
    // denominator.
    progress.totals = removal.totals = remover.Survey();
    const bool gone = remover.RemoveAll(
        [&](const D7XPlatform::DirectoryRemover::FileResult& file) {
            // Only regular, visible files advance the counters, but every result reaches onFile.
            if (file.regular && !file.hidden) {
                ++progress.counted;
                if (file.deleted)
                    progress.processed += file.size;
            }
            progress.file = file;
            if (onFile)
                onFile(progress);
        },
        stop);
    removal.processed = progress.processed;
    if (gone) {
        removal.outcome = FolderRemoval::Outcome::Removed;
        return removal;
    }
    removal.error = remover.errorText();
    // A folder that stays but is empty or gone is told apart from one with files left; a link in
    // the folder's place always counts as files remaining.
    removal.outcome = !QFileInfo(folder).isSymLink() && IsGoneOrEmpty(folder) ? FolderRemoval::Outcome::EmptyNotRemoved
                                                                               : FolderRemoval::Outcome::FilesRemain;
    return removal;
}

} // namespace

bool D7XUninstallMgr::RemoveGameFolders(const GameEntry& entry, const FileProgressHandler& onFile,
                                        const FolderHandler& onFolder, const std::function<bool()>& stop)
{
    // unlink: a link in the state file's place goes, never what it points at.
    const QFileInfo stateFile(entry.downloadStateFile);
    // The state file goes first; a failure is only logged and does not stop the folders.
    if (!entry.downloadStateFile.isEmpty() && (stateFile.isSymLink() || stateFile.exists()) &&
        !QFile::remove(entry.downloadStateFile))
        D7XLOG("[Uninstall] Failed to delete: %s", qUtf8Printable(entry.downloadStateFile));
    // Download folder before install folder; the first folder that fails stops the rest, the stub
    // included.
    for (const QString& folder : {entry.downloadFolder, entry.primaryFolder}) {
        if (folder.isEmpty())
            continue;
        const FolderRemoval removal = RemoveFolderWithProgress(folder, onFile, stop);
        // Without onFolder, the folder's own success decides.
        if (!(onFolder ? onFolder(folder, removal) : removal.succeeded()))
            return false;
    }
    if (entry.secondaryFolder.isEmpty())
        return true;
    QString error;
    // The stub is removed without progress events, confined like the other folders.
    if (D7XPlatform::RemoveDirectoryTree(entry.secondaryFolder, DeletionConfinement(entry.secondaryFolder), &error))
        return true;
    D7XLOG("[Uninstall] %s", qUtf8Printable(error));
    return false;
}

bool D7XUninstallMgr::UnregisterGame(const QString& gameKey)
{
    const D7XPlatform::RegistrySettings root(RegistryConstants::UninstallRoot);
    // The key must be an exact, case-sensitive child of the uninstall root before its group is
    // removed.
    if (root.childGroups().contains(gameKey, Qt::CaseSensitive) &&
        D7XPlatform::RegistrySettings(RegistryConstants::UninstallRoot + gameKey).remove(QString())) {
        D7XLOG("[UninstallReg] Removed: %s", qUtf8Printable(gameKey));
        return true;
    }
    D7XLOG("[UninstallReg] Not found: %s", qUtf8Printable(gameKey));
    return false;
}

bool D7XUninstallMgr::IsGameRunning(const GameEntry& entry)
{
    // An executable path that cannot be converted counts as not running.
    const QString native = D7XPlatform::NativePath(entry.executablePath);
    return !native.isEmpty() && D7XPlatform::ProcessSnapshot::IsRunningExecutable(native);
}
