/*
 * Drives the updater's download-manager singleton through one launcher update the way its progress
 * window would, and turns the manager's asynchronous callbacks into one UpdaterRunResult. The
 * manifest thread runs first, and the package thread is started only when the manifest thread's
 * first non-progress report is SUCCESS. That package thread gets a record built partly from the
 * manifest cache path the manifest callback captured. Both callbacks append to vectors under one
 * mutex and notify one condition variable, which a waiter checks for MANAGER_THREAD_FINISH as the
 * last report.
 */
#include "tests/D7XUpdaterLauncherWin/UpdaterRun.h"

#include "D7XUpdaterLauncherWin/Source/Manager/D7XDownloadMgr.h"
#include "D7XUpdaterLauncherWin/Source/UpdaterUtils.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

namespace D7XTest {

UpdaterRunResult RunLauncherUpdate(const QString& launcherFolder, const QString& cdnRoot, const QString& manifestUrl,
                                   const QString& manifestHash, int number, const UpdateOptions& options)
{
    using Info = nsTagD7XDownloadMgr::stTag_DownloadCallbackInfo;
    D7XUpdater::D7XDownloadMgr* manager = D7XUpdater::D7XDownloadMgr::GetInstance();
    // The hook that would end the running launcher is replaced: it runs the caller's beforeApply,
    // if one was given, and returns false.
    manager->m_endRunningLauncher = [beforeApply = options.beforeApply](const std::string&) {
        if (beforeApply)
            beforeApply();
        return false;
    };
    const int timeoutMs = options.timeoutMs;
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<int> manifestResults;
    std::vector<int> packageResults;
    std::string cachePath;
    manager->m_manifestCallback = [&](void* pointer) {
        const auto* info = static_cast<Info*>(pointer);
        std::lock_guard<std::mutex> lock(mutex);
        // NONE reports are progress and are not kept, so the first entry kept is the thread's
        // result and the last one is its end marker.
        if (info->result != NONE)
            manifestResults.push_back(info->result);
        if (info->result == SUCCESS)
            cachePath = info->installDrive;
        changed.notify_all();
    };
    manager->m_packageCallback = [&](void* pointer) {
        const auto* info = static_cast<Info*>(pointer);
        std::lock_guard<std::mutex> lock(mutex);
        if (info->result != NONE)
            packageResults.push_back(info->result);
        changed.notify_all();
    };
    // Returns false on timeout. The predicate reads the vector under the lock, so the callbacks on
    // the manager's threads never race the check.
    auto waitForEnd = [&](const std::vector<int>& results) {
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                [&] { return !results.empty() && results.back() == MANAGER_THREAD_FINISH; });
    };

    UpdaterRunResult run;
    manager->startManifestThread(cdnRoot.toStdString(), "launcher", manifestUrl.toStdString(), number,
                                 manifestHash.toStdString());
    // On a timeout, finished stays false and the unreached results stay at -1.
    if (!waitForEnd(manifestResults))
        return run;
    run.manifestResult = manifestResults.front();
    if (run.manifestResult != SUCCESS) {
        run.finished = true;
        return run;
    }

    nsTagD7XDownloadMgr::stTag_PackageInstallInfo record;
    record.cdnUrlRoot = cdnRoot.toStdString();
    record.uniqueID = "launcher";
    record.installPath = launcherFolder.toStdString();
    record.downloadPath = (UpdaterDownloadsPath() + "/launcher").toStdString();
    record.stateFilePath = record.downloadPath + ".patch.cache";
    record.manifestNumber = std::to_string(number);
    record.manifestHash = manifestHash.toStdString();
    record.version = options.version;
    {
        // cachePath was written by the manifest callback on another thread, so it is read under
        // the same mutex.
        std::lock_guard<std::mutex> lock(mutex);
        record.manifestPath = cachePath;
    }
    record.isInstalled = record.isDownloadPending = true;
    manager->startGameThread({record});
    if (!waitForEnd(packageResults))
        return run;
    run.packageResult = packageResults.front();
    // Counts every non-NONE report, the end marker included: one result followed by
    // MANAGER_THREAD_FINISH gives 2.
    run.packageReports = static_cast<int>(packageResults.size());
    run.finished = true;
    return run;
}

} // namespace D7XTest
