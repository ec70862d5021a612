#pragma once

#include <QByteArray>
#include <QFileDevice>
#include <QSaveFile>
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
    // For a record that later steps rely on after a power cut: the bytes are
    // synced before the rename and the folder's new entry after it. A folder
    // that cannot be synced, even at a second try, does not fail the write:
    // the new file stands and the change it records has happened (Writer's
    // FolderSyncError says so, for the caller to sync again before it relies
    // on the name).
    bool durable = false;
};

// Streams new content into a temporary file beside `path` and renames it over
// `path` only at a Commit that saw every byte reach the disk. Bool results with
// an error text; the first failure wins and every later call fails too. A writer
// that is destroyed without a successful Commit leaves the old file untouched
// and no temporary file behind.
class Writer
{
public:
    explicit Writer(const QString& path, const Options& options = {});
    ~Writer();
    Writer(const Writer&) = delete;
    Writer& operator=(const Writer&) = delete;

    bool Open();
    bool Write(const char* data, qint64 size);
    bool Write(const QByteArray& data) { return Write(data.constData(), data.size()); }
    // Flushes (Qt 6.4's QSaveFile::commit() does not look at the final flush),
    // sets the permissions asked for and renames into place. True once the
    // new file stands under its name.
    bool Commit();
    void Cancel();
    QString ErrorString() const { return m_error; }
    // After a durable Commit: why the folder's new entry may not be on disk
    // yet; empty when it is.
    QString FolderSyncError() const { return m_folderSyncError; }

private:
    bool Fail(const QString& text);
    bool FailWithSystemError();

    QString m_path;
    Options m_options;
    QSaveFile m_file;
    QString m_error;
    QString m_folderSyncError;
    bool m_open = false;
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
