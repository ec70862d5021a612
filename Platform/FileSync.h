#pragma once

#include <QString>

namespace D7XPlatform {

// Makes what was written reach the disk before the next step relies on it: a
// file's bytes before the record that names it, a folder's entries (a rename,
// a new or deleted name) before the record that says the change is made. On
// failure `error` (when given) says why.
namespace FileSync {

// A file's content. A symbolic link has no content of its own and is taken as synced.
bool SyncFile(const QString& path, QString* error = nullptr);
// The names a folder holds.
bool SyncFolder(const QString& path, QString* error = nullptr);

} // namespace FileSync
} // namespace D7XPlatform
