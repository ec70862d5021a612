#pragma once

#include <QString>

#include <functional>
#include <string>

namespace D7XTest {

// What one update run reported: the manifest thread's result, then the package
// thread's result and how many of its reports were not progress.
struct UpdaterRunResult
{
    int manifestResult = -1;
    int packageResult = -1;
    int packageReports = 0;
    bool finished = false; // both threads reported their end in time
};

// Runs the updater's download manager as its progress window does: the
// manifest thread, then on its success the package thread with one record for
// the package "launcher" into `launcherFolder` (the updater's root folder must
// already be that folder). No launcher is ended: `beforeApply` runs in its
// place, once the package is downloaded and its apply is about to start.
// `version` is the launcher version the update is for. Waits for both threads.
struct UpdateOptions
{
    std::string version;
    std::function<void()> beforeApply;
    int timeoutMs = 60000;
};
UpdaterRunResult RunLauncherUpdate(const QString& launcherFolder, const QString& cdnRoot, const QString& manifestUrl,
                                   const QString& manifestHash, int number, const UpdateOptions& options = {});

} // namespace D7XTest
