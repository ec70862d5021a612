#pragma once

#include <QByteArray>
#include <QFileDevice>
#include <QString>

namespace D7XPlatform {

// The one place where a file is replaced. The new content goes to a temporary
// file beside the target and is renamed over it only after every byte reached the
// disk, so a crash, a full disk or a file-size limit leaves the old file whole.
namespace AtomicFile {

struct Options
{
    // Permissions of the new file; empty keeps QSaveFile's default (0666 & ~umask,
    // or the old file's permissions when it is replaced).
    QFileDevice::Permissions permissions = {};
    // Creates the parent folder when it is missing.
    bool createParentFolder = false;
};

// Replaces `path` with `data`. On failure the old file (if any) is untouched,
// no temporary file is left behind and `error` (when given) says why.
bool WriteAll(const QString& path, const QByteArray& data, const Options& options, QString* error = nullptr);
bool WriteAll(const QString& path, const QByteArray& data, QString* error = nullptr);

// Replaces `target` with a copy of `source`, streamed, with the source's
// permissions (a program stays executable). The copy is renamed into place only
// when whole, so a failure leaves the old target as it was; and a running
// program's file is replaced by rename, never overwritten in place.
bool CopyFile(const QString& source, const QString& target, QString* error = nullptr);

} // namespace AtomicFile
} // namespace D7XPlatform
