/*
 * Deletes a folder tree only through directory handles. The constructor opens each path part below
 * the anchor with openat without following links, keeping handles to the target and its parent,
 * then refuses folders owned by another user or that are mount points, and records the target's
 * device, inode and mount id. Survey and RemoveAll walk the tree depth-first by handle, entering
 * each subfolder through openSubfolder, which rejects anything whose device, inode or mount id
 * does not match. RemoveAll unlinks the folder's own name last, only while it still names the
 * recorded inode. Each failure overwrites m_error, so the last one is reported.
 */
#include "Platform/DirectoryRemover.h"

#include <QDir>
#include <QFileInfo>
#include <QFile>
#include <QStringList>

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace D7XPlatform {

namespace {

// Deeper trees than this are not a game's: the walk keeps one handle per level.
constexpr int kMaxDepth = 200;

// O_NOFOLLOW makes openat fail with ELOOP on a symbolic link and O_DIRECTORY with ENOTDIR on
// anything not a folder; the constructor reports both as "a link or not a folder".
constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

QString ErrnoText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// Resetting to -1 lets the destructor close handles that were never opened or were already handed
// on.
void CloseFd(int& fd)
{
    if (fd >= 0)
        ::close(fd);
    fd = -1;
}

// The mount an open file lies on. A bind mount of a folder of the same file
// system has that file system's device, so only the mount id tells it apart.
std::optional<quint64> MountIdOf(int fd)
{
    // AT_EMPTY_PATH with an empty name makes statx describe fd itself; no value is returned unless
    // the kernel fills in STATX_MNT_ID.
    struct statx st {};
    if (::statx(fd, "", AT_EMPTY_PATH | AT_SYMLINK_NOFOLLOW, STATX_MNT_ID, &st) != 0 || !(st.stx_mask & STATX_MNT_ID))
        return std::nullopt;
    return st.stx_mnt_id;
}

// The names in a folder, read in full before anything in it changes.
bool ReadNames(int folderFd, std::vector<QByteArray>* names)
{
    // closedir closes the descriptor it wraps, so the listing reads a duplicate and folderFd stays
    // open for the fstatat, openat and unlinkat calls that follow. The duplicate shares the file
    // offset, hence the rewinddir.
    const int listFd = ::dup(folderFd);
    if (listFd < 0)
        return false;
    DIR* dir = ::fdopendir(listFd);
    if (!dir) {
        ::close(listFd);
        return false;
    }
    ::rewinddir(dir);
    while (const dirent* entry = ::readdir(dir)) {
        if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0)
            continue;
        names->emplace_back(entry->d_name);
    }
    ::closedir(dir);
    return true;
}

} // namespace

DirectoryRemover::DirectoryRemover(const QString& folder, const QString& confinedUnder)
{
    m_path = QDir::cleanPath(folder);
    // Without confinedUnder, "/games/a/b" is anchored at "/games/a", so only "b" is opened without
    // following links.
    const QString anchor = confinedUnder.isEmpty() ? QFileInfo(m_path).path() : QDir::cleanPath(confinedUnder);
    // The appended "/" keeps "/games/ab" from passing as under "/games/a"; a root anchor already
    // ends in "/".
    if (folder.isEmpty() || !QDir::isAbsolutePath(m_path) || m_path == anchor ||
        !m_path.startsWith(anchor == QLatin1String("/") ? anchor : anchor + QLatin1Char('/'))) {
        m_error = QStringLiteral("%1 is not a folder under %2").arg(folder, anchor);
        return;
    }
    // Example: anchor "/data" and path "/data/lib/game" give the parts "lib" and "game".
    const QStringList parts = m_path.mid(anchor.size()).split(QLatin1Char('/'), Qt::SkipEmptyParts);

    // The anchor is the one folder opened following links, as the caller trusts it.
    int fd = ::open(QFile::encodeName(anchor).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        // NotFound lets RemoveDirectoryTree count a missing folder as removed; every other failure
        // is Refused.
        m_opening = errno == ENOENT ? Opening::NotFound : Opening::Refused;
        m_error = QStringLiteral("cannot open %1: %2").arg(anchor, ErrnoText(errno));
        return;
    }
    QString reached = anchor;
    for (const QString& part : parts) {
        if (part == QLatin1String("..") || part == QLatin1String(".")) {
            ::close(fd);
            m_error = QStringLiteral("%1 climbs out of %2").arg(folder, anchor);
            return;
        }
        const QByteArray name = QFile::encodeName(part);
        reached += QLatin1Char('/') + part;
        const int next = ::openat(fd, name.constData(), kFolderFlags);
        if (next < 0) {
            const int error = errno;
            m_opening = error == ENOENT ? Opening::NotFound : Opening::Refused;
            m_error = error == ELOOP || error == ENOTDIR
                          ? QStringLiteral("%1 is a link or not a folder").arg(reached)
                          : QStringLiteral("cannot open %1: %2").arg(reached, ErrnoText(error));
            ::close(fd);
            return;
        }
        // After each step fd is the folder just reached and m_parentFd the one above it, so at the
        // end m_parentFd and m_name locate the target for the final unlink.
        CloseFd(m_parentFd);
        m_parentFd = fd;
        fd = next;
        m_name = name;
    }
    // Any refusal below leaves m_opening at Refused, so Survey and RemoveAll do nothing; both
    // handles stay open until the destructor.
    m_fd = fd;

    struct stat st {};
    if (::fstat(m_fd, &st) != 0 || !S_ISDIR(st.st_mode)) {
        m_error = QStringLiteral("%1 is not a folder").arg(m_path);
        return;
    }
    if (st.st_uid != ::geteuid()) {
        m_error = QStringLiteral("%1 belongs to another user (uid %2)").arg(m_path).arg(st.st_uid);
        return;
    }
    // Whatever is mounted on the folder belongs elsewhere.
    struct stat parent {};
    m_mountId = MountIdOf(m_fd);
    const std::optional<quint64> parentMount = MountIdOf(m_parentFd);
    // A device different from the parent's, or a different mount id when both are known, marks a
    // mount point.
    if (::fstat(m_parentFd, &parent) != 0 || parent.st_dev != st.st_dev ||
        (m_mountId && parentMount && *m_mountId != *parentMount)) {
        m_error = QStringLiteral("%1 is a mount point").arg(m_path);
        return;
    }
    // Device and inode identify the folder for RemoveAll's final check, and the device bounds
    // openSubfolder.
    m_device = st.st_dev;
    m_inode = st.st_ino;
    m_opening = Opening::Opened;
}

DirectoryRemover::~DirectoryRemover()
{
    CloseFd(m_fd);
    CloseFd(m_parentFd);
}

int DirectoryRemover::openSubfolder(int parentFd, const QByteArray& name, const struct stat& seen) const
{
    // Another file system mounted inside is not part of the folder.
    if (seen.st_dev != m_device)
        return -1;
    const int fd = ::openat(parentFd, name.constData(), kFolderFlags);
    if (fd < 0)
        return -1;
    // Whatever was swapped in between the look and the opening is left alone,
    // and so is a folder mounted here from elsewhere.
    struct stat opened {};
    // The same device and inode as the fstatat look show the same folder; a missing or different
    // mount id, when the root's is known, marks a bind mount.
    if (::fstat(fd, &opened) != 0 || opened.st_dev != seen.st_dev || opened.st_ino != seen.st_ino ||
        (m_mountId && MountIdOf(fd) != m_mountId)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

DirectoryRemover::Totals DirectoryRemover::Survey() const
{
    Totals totals;
    if (m_opening == Opening::Opened)
        surveyEntries(m_fd, 0, &totals);
    return totals;
}

void DirectoryRemover::surveyEntries(int folderFd, int depth, Totals* totals) const
{
    std::vector<QByteArray> names;
    // The survey silently skips what it cannot list or what lies deeper than kMaxDepth, so the
    // totals cover only what was reached.
    if (depth > kMaxDepth || !ReadNames(folderFd, &names))
        return;
    for (const QByteArray& name : names) {
        struct stat st {};
        if (::fstatat(folderFd, name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        if (S_ISDIR(st.st_mode)) {
            const int sub = openSubfolder(folderFd, name, st);
            if (sub >= 0) {
                surveyEntries(sub, depth + 1, totals);
                ::close(sub);
            }
        } else if (S_ISREG(st.st_mode) && !name.startsWith('.')) {
            ++totals->files;
            totals->bytes += st.st_size;
        }
    }
}

bool DirectoryRemover::RemoveAll(const std::function<void(const FileResult&)>& onFile,
                                 const std::function<bool()>& stop)
{
    if (m_opening != Opening::Opened)
        return false;
    if (!removeEntries(m_fd, m_path, 0, onFile, stop))
        return false;

    // The folder is empty now; remove its name only while the name is still
    // this folder: a folder renamed away and replaced meanwhile is reported.
    struct stat st {};
    if (::fstatat(m_parentFd, m_name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0 || st.st_dev != m_device ||
        st.st_ino != m_inode) {
        m_error = QStringLiteral("%1 was replaced while it was removed").arg(m_path);
        return false;
    }
    if (::unlinkat(m_parentFd, m_name.constData(), AT_REMOVEDIR) != 0) {
        m_error = QStringLiteral("cannot remove %1: %2").arg(m_path, ErrnoText(errno));
        return false;
    }
    return true;
}

bool DirectoryRemover::removeEntries(int folderFd, const QString& folderPath, int depth,
                                     const std::function<void(const FileResult&)>& onFile,
                                     const std::function<bool()>& stop)
{
    std::vector<QByteArray> names;
    // Depth 0 is the folder itself, so depths 0 to 200 are entered.
    if (depth > kMaxDepth) {
        m_error = QStringLiteral("%1 is nested too deep").arg(folderPath);
        return false;
    }
    if (!ReadNames(folderFd, &names)) {
        m_error = QStringLiteral("cannot list %1: %2").arg(folderPath, ErrnoText(errno));
        return false;
    }
    bool allGone = true;
    for (const QByteArray& name : names) {
        if (stop && stop()) {
            m_error = QStringLiteral("stopped while removing %1").arg(m_path);
            return false;
        }
        const QString path = folderPath + QLatin1Char('/') + QFile::decodeName(name);
        struct stat st {};
        if (::fstatat(folderFd, name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            // An entry that vanished between listing and fstatat counts as gone.
            if (errno != ENOENT)
                allGone = false;
            continue;
        }
        if (S_ISDIR(st.st_mode)) {
            const int sub = openSubfolder(folderFd, name, st);
            if (sub < 0) {
                m_error = QStringLiteral("left %1: a mount point, or replaced meanwhile").arg(path);
                allGone = false;
                continue;
            }
            // Children go before their folder; when a subfolder is not emptied it stays, the
            // result turns false, and its siblings are still tried.
            const bool emptied = removeEntries(sub, path, depth + 1, onFile, stop);
            ::close(sub);
            if (!emptied) {
                allGone = false;
                // A stop answered inside a subfolder ends every level at once.
                if (stop && stop())
                    return false;
                continue;
            }
            // ENOENT means the subfolder is already gone, which counts as success.
            if (::unlinkat(folderFd, name.constData(), AT_REMOVEDIR) != 0 && errno != ENOENT) {
                m_error = QStringLiteral("cannot remove %1: %2").arg(path, ErrnoText(errno));
                allGone = false;
            }
            continue;
        }
        FileResult result;
        result.path = path;
        result.size = S_ISREG(st.st_mode) ? st.st_size : 0;
        result.regular = S_ISREG(st.st_mode);
        result.hidden = name.startsWith('.');
        // unlinkat never follows a link: the link goes, its target stays.
        result.deleted = ::unlinkat(folderFd, name.constData(), 0) == 0 || errno == ENOENT;
        if (!result.deleted) {
            m_error = QStringLiteral("cannot delete %1: %2").arg(path, ErrnoText(errno));
            allGone = false;
        }
        // onFile hears of failed deletions as well as done ones.
        if (onFile)
            onFile(result);
    }
    return allGone;
}

bool RemoveDirectoryTree(const QString& folder, const QString& confinedUnder, QString* error)
{
    DirectoryRemover remover(folder, confinedUnder);
    if (remover.opening() == DirectoryRemover::Opening::NotFound)
        return true;
    if (remover.RemoveAll())
        return true;
    if (error)
        *error = remover.errorText();
    return false;
}

// Example: AncestorFolder("/a/b/c/", 2) cleans the path to "/a/b/c" and returns "/a".
QString AncestorFolder(const QString& path, int levels)
{
    QString folder = QDir::cleanPath(path);
    for (int i = 0; i < levels; ++i)
        folder = QFileInfo(folder).path();
    return folder;
}

} // namespace D7XPlatform
