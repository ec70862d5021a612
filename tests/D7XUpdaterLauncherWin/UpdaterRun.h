#pragma once

#include <QString>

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
// already be that folder). No launcher is ended. Waits for both threads.
UpdaterRunResult RunLauncherUpdate(const QString& launcherFolder, const QString& cdnRoot, const QString& manifestUrl,
                                   const QString& manifestHash, int number, int timeoutMs = 60000);

} // namespace D7XTest
