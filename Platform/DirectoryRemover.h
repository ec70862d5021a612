#pragma once

#include <QByteArray>
#include <QString>

#include <functional>
#include <optional>
#include <sys/stat.h>
#include <sys/types.h>

namespace D7XPlatform {

// Deletes one folder with everything in it through directory handles, so that
// nobody can redirect the deletion by swapping a folder for a symbolic link
// while it runs: the folder is opened once (every part below `confinedUnder`
// without following links, the folder itself a directory the user owns), and
// every entry is then examined, opened and unlinked relative to the handle of
// the folder that holds it (fstatat/openat/unlinkat, links never followed).
// Links inside are removed themselves, never what they point at, and the walk
// never enters anything mounted inside the folder: another file system, or a
// bind mount of a folder from elsewhere on the same one (told apart by its
// mount id). A folder that is itself a mount point is refused.
//
// The one deletion routine of the launcher's library: the uninstall manager,
// the download manager's removals, the game uninstaller and the install
// transaction's set-aside folders use it.
class DirectoryRemover
{
public:
    enum class Opening {
        Opened,
        NotFound, // the folder (or a folder above it) does not exist
        Refused,  // a link, not a folder, another user's folder, outside `confinedUnder`
    };

    // One entry that is not a folder, as it was deleted or not.
    struct FileResult
    {
        QString path;
        qint64 size = 0;
        bool regular = false; // a plain file (not a link, socket, ...)
        bool hidden = false;  // its name starts with "."
        bool deleted = false;
    };

    // Regular files that are not hidden: what a player would count as the
    // folder's files.
    struct Totals
    {
        qint64 files = 0;
        qint64 bytes = 0;
    };

    // `confinedUnder`: a folder the caller trusts (a volume's root, the user's
    // data folder) that holds `folder`; it is the only part of the path whose
    // links are followed. Empty: the folder's parent.
    explicit DirectoryRemover(const QString& folder, const QString& confinedUnder = QString());
    ~DirectoryRemover();
    DirectoryRemover(const DirectoryRemover&) = delete;
    DirectoryRemover& operator=(const DirectoryRemover&) = delete;

    Opening opening() const { return m_opening; }
    // Why the folder was refused or could not be removed, for the log.
    const QString& errorText() const { return m_error; }

    Totals Survey() const;

    // Deletes every entry and then the folder. `onFile` hears of every entry
    // that is not a folder; `stop` is asked before each deletion and ends the
    // walk early when it answers true. True when the folder is gone.
    bool RemoveAll(const std::function<void(const FileResult&)>& onFile = {},
                   const std::function<bool()>& stop = {});

private:
    bool removeEntries(int folderFd, const QString& folderPath, int depth,
                       const std::function<void(const FileResult&)>& onFile, const std::function<bool()>& stop);
    void surveyEntries(int folderFd, int depth, Totals* totals) const;
    int openSubfolder(int parentFd, const QByteArray& name, const struct stat& seen) const;

    QString m_path;
    QByteArray m_name; // the folder's name in its parent
    int m_parentFd = -1;
    int m_fd = -1;
    dev_t m_device = 0;
    ino_t m_inode = 0;
    std::optional<quint64> m_mountId; // unknown on kernels that do not tell it

    Opening m_opening = Opening::Refused;
    QString m_error;
};

// Removes `folder` the way above, for callers that want no progress. True when
// it is gone or was never there; `error` says why not.
bool RemoveDirectoryTree(const QString& folder, const QString& confinedUnder = QString(), QString* error = nullptr);

// The folder `levels` above `path` (cleaned): what a caller that knows the
// layout under a trusted folder passes as `confinedUnder`.
QString AncestorFolder(const QString& path, int levels);

} // namespace D7XPlatform
