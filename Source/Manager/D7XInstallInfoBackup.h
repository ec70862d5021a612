#pragma once

#include <QString>

// The backup of an install folder's InstallAppInformation.cache while a new
// build is put in place (backup.InstallAppInformation.cache beside it). The
// backup is a copy, so the install information never goes missing; and an
// existing backup is never deleted while it is the only copy left of the
// information it backs up.
namespace D7XInstallInfoBackup {

// Fills both paths for `folder` (a place on disk) and makes the backup. When
// the information is missing but a backup of it is there, the backup goes back
// first. False, with the log line "Backup rename failed: %s", when the backup
// could not be made or put back; nothing was then lost.
bool Make(const QString& folder, QString* infoPath, QString* backupPath);

// Success drops the backup; failure puts it back over the information file.
// Nothing happens without a backup path.
void Finish(const QString& infoPath, const QString& backupPath, bool success);

} // namespace D7XInstallInfoBackup
