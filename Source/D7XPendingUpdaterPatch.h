#pragma once

#include <QString>

// The launcher's side of the self-updater's hand-off: the updater cannot
// replace the files of the folder it runs from, so it leaves them in
// "AppData/DownloadTemp/Downloads/<package>/Updater" and the launcher copies
// them over its own Updater folder at its next start, once the updater has ended
// and only when the updater marked that download as checked whole.
// Every file is replaced whole or not at all; a folder that was not applied
// completely stays and is applied again at the next start.
namespace D7XPendingUpdaterPatch {

inline constexpr int kUpdaterExitWaitMs = 10000;

// The whole step, run once at start-up before any window exists.
void ApplyPendingUpdaterPatch();

// Waits, in 100 ms steps, until no process runs the updater program, at most
// `timeoutMs`.
void WaitForUpdaterExit(int timeoutMs = kUpdaterExitWaitMs);

// Copies every regular file below `source` to the same place below `target`;
// false at the first file that could not be copied.
bool ApplyPendingUpdaterFolder(const QString& source, const QString& target);

} // namespace D7XPendingUpdaterPatch
