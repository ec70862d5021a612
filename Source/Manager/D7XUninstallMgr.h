#pragma once

#include "Platform/DirectoryRemover.h"

#include <QMetaType>
#include <QObject>
#include <QString>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace nsTagD7XUninstallMgr {

// Progress of one uninstall, sent queued from the worker to the page host.
struct UninstallEvent
{
    enum Kind : int {
        Started = 0,
        FileDeleted = 1,  // one file deleted or not deleted (throttled)
        Finished = 2,     // the end of the folder deletion, and the end of the request
        SkippedRunning = 3,
        NotPossible = 4,  // values missing, or not an entry of a launcher game
    };

    QString gameKey; // "{" + app id + "}"
    QString displayName;
    int event = Started;
    qint64 totalBytes = 0;
    qint64 processedBytes = 0;
    qint64 remainingBytes = 0;
    double percent = 0.0;
    QString message;
    bool success = false;
};

} // namespace nsTagD7XUninstallMgr

Q_DECLARE_METATYPE(nsTagD7XUninstallMgr::UninstallEvent)

// Removes installed games inside the running launcher, one at a time on a worker
// thread. A request names a game by its Uninstall key ("{" + app id + "}"). Only
// an entry the launcher wrote for a game of its library is served, and only that
// game's own install folder (and its Play Games stub) is deleted: a key from the
// page can never make the worker delete anything else.
class D7XUninstallMgr : public QObject
{
    Q_OBJECT

public:
    using UninstallEvent = nsTagD7XUninstallMgr::UninstallEvent;

    // Progress events of one folder: at most one per percent or per interval,
    // and always the first and the last file.
    static constexpr int kEventIntervalMs = 100;

    // The work outside this class. The defaults are the launcher's own; tests
    // give their own to see the calls.
    struct Services
    {
        // Runs the AntiCheatExpert uninstaller of a game folder (time-bounded).
        std::function<bool(const QString& gameFolder)> uninstallAntiCheat;
        // Removes the desktop shortcuts of a game (given its key).
        std::function<void(const QString& gameKey)> removeDesktopShortcuts;

        static Services Defaults();
    };

    static D7XUninstallMgr* GetInstance();
    // Stops the worker and deletes the manager (teardown).
    static void DestroyInstance();

    explicit D7XUninstallMgr(Services services = Services::Defaults(), QObject* parent = nullptr);
    ~D7XUninstallMgr() override;

    void requestUninstall(const QString& gameKey);
    std::vector<QString> getPendingQueue() const;
    bool isRunning() const;
    std::string getCurrentAppId() const;
    void stopWorkerThread();

    // A game's Uninstall entry, read and checked: only an entry the launcher
    // wrote (it carries the launcher's marker) for a game of its library, and
    // only that game's own folders, as native paths.
    struct GameEntry
    {
        QString key; // "{" + app id + "}"
        QString appId;
        QString displayName;
        QString executablePath; // DisplayIcon, as written
        QString executableName;
        QString gpgId;             // empty for a game outside Play Games
        QString primaryFolder;     // the install folder in the library
        QString secondaryFolder;   // the Play Games stub; empty when none
        QString downloadFolder;    // <library>/Downloads/<id>: an unfinished download's staging
        QString downloadStateFile; // the state file of that download
    };
    enum class Refusal {
        None,
        MissingValues, // the entry lacks a needed value (or there is no entry)
        NotOurs,       // not a game key, not the launcher's entry, or naming other folders
    };
    struct EntryCheck
    {
        std::optional<GameEntry> entry;
        Refusal refusal = Refusal::None;
        QString reason; // the log line of a refusal
    };
    static EntryCheck ReadGameEntry(const QString& key);

    // One file of a folder being removed, and the progress so far.
    struct FileProgress
    {
        QString folder;
        D7XPlatform::DirectoryRemover::FileResult file;
        qint64 counted = 0;    // files met so far, of those the totals count
        qint64 processed = 0;  // bytes of the counted files deleted so far
        D7XPlatform::DirectoryRemover::Totals totals;
    };
    // How the removal of one folder ended.
    struct FolderRemoval
    {
        enum class Outcome {
            NotFound,        // never there
            Refused,         // a link, someone else's folder, out of its confinement
            Removed,         // gone
            EmptyNotRemoved, // empty, but the folder itself stays
            FilesRemain,     // files could not be deleted (or the removal was stopped)
        };
        Outcome outcome = Outcome::NotFound;
        D7XPlatform::DirectoryRemover::Totals totals;
        qint64 processed = 0;
        QString error;
        bool succeeded() const { return outcome != Outcome::Refused && outcome != Outcome::FilesRemain; }
    };
    using FileProgressHandler = std::function<void(const FileProgress&)>;
    // Says whether the removal goes on after this folder.
    using FolderHandler = std::function<bool(const QString& folder, const FolderRemoval&)>;

    // Removes all of a game's data, in order: the state file and staging folder
    // of an unfinished download, the install folder (each through the confined
    // deletion, every file to `onFile`, the end to `onFolder`), then the Play
    // Games stub; `stop` ends it early. True when all of it is gone; the entry
    // should stay otherwise, so the uninstall can be tried again.
    static bool RemoveGameFolders(const GameEntry& entry, const FileProgressHandler& onFile,
                                  const FolderHandler& onFolder, const std::function<bool()>& stop = {});
    // Removes the game's Uninstall entry; true when it existed and is gone.
    static bool UnregisterGame(const QString& gameKey);
    // Whether the game's executable runs (this user's processes).
    static bool IsGameRunning(const GameEntry& entry);

    // The game's own folders, as native paths, when `location` names them: the
    // install folder in the library of an installable drive, or the Play Games
    // stub (".../DrevixLauncher/GPG/<id>" in either the Windows or the native
    // form). Empty for anything else, and where a part of the path is a
    // symbolic link.
    static QString ResolveInstallFolder(const QString& location, const QString& appId);
    static QString ResolvePlayGamesStub(const QString& location, const QString& appId);
    // The app id of a key "{id}" whose id passes the id check; empty otherwise.
    static QString AppIdOfGameKey(const QString& key);
    // What the deletion of such a folder is confined under: the folder three
    // levels up (<base> of <base>/DrevixLibrary/Common/<id>, <ProgramData> of
    // <ProgramData>/DrevixLauncher/GPG/<id>); the three folders below it are
    // opened without following links.
    static QString DeletionConfinement(const QString& folder);

signals:
    void sig_UninstallEvent(nsTagD7XUninstallMgr::UninstallEvent _ev);
    void sig_UninstallSuccess(QString gameKey);

private:
    void workerThread();
    void serveRequest(const QString& key);
    // The Finished event of the install folder's removal; true when it counts as removed.
    bool reportFolderRemoved(const GameEntry& entry, const QString& folder, const FolderRemoval& removal);
    void setCurrentKey(const std::string& key);
    bool stopRequested() const;
    void emitEvent(const QString& key, const QString& displayName, int kind, qint64 total, qint64 processed,
                   qint64 remaining, double percent, const QString& message, bool success);

    Services m_services;
    std::thread m_worker;
    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    std::vector<QString> m_queue;
    bool m_stop = false;
    std::atomic<bool> m_busy{false};
    std::string m_currentKey; // under m_mutex: read from the page's thread
};
