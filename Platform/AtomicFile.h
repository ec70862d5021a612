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

} // namespace AtomicFile
} // namespace D7XPlatform
