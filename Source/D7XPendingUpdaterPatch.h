#pragma once

#include <QString>

// The launcher's side of the self-updater's hand-off: the updater cannot
// replace the files of the folder it runs from, so it leaves them in
// "AppData/DownloadTemp/Downloads/<package>/Updater" and the launcher moves
// them over its own Updater folder at its next start, once the updater has
// ended and only when the updater's apply of that package stands: the apply
// marks them along with the new launcher build, and a rolled-back apply takes
// the mark back with the rest. The move is an install transaction: every file
// is replaced or none, and a folder that was not applied stays and is applied
// again at the next start.
namespace D7XPendingUpdaterPatch {

inline constexpr int kUpdaterExitWaitMs = 10000;

// The whole step, run once at start-up before any window exists.
void ApplyPendingUpdaterPatch();

// Waits, in 100 ms steps, until no process runs the updater program, at most
// `timeoutMs`.
void WaitForUpdaterExit(int timeoutMs = kUpdaterExitWaitMs);

// Moves every regular file below `source` to the same place below `target`,
// all or nothing; links are dropped, not taken. False when nothing was moved.
bool ApplyPendingUpdaterFolder(const QString& source, const QString& target);

} // namespace D7XPendingUpdaterPatch
