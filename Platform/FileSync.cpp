#include "Platform/FileSync.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace D7XPlatform::FileSync {

namespace {

bool Sync(const QString& path, int flags, QString* error)
{
    // Non-blocking: a named pipe among the files must not hold the caller up.
    const int fd = ::open(QFile::encodeName(path).constData(), flags | O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) {
        const int code = errno;
        struct stat info {};
        // O_NOFOLLOW refuses a link: it has no bytes of its own to flush.
        if (code == ELOOP && ::lstat(QFile::encodeName(path).constData(), &info) == 0 && S_ISLNK(info.st_mode))
            return true;
        if (error)
            *error = QStringLiteral("cannot open %1: %2").arg(path, QString::fromLocal8Bit(std::strerror(code)));
        return false;
    }
    // EINVAL: a file system that keeps nothing it could flush (POSIX's words).
    const bool synced = ::fsync(fd) == 0 || errno == EINVAL;
    const int code = errno;
    ::close(fd);
    if (!synced && error)
        *error = QStringLiteral("cannot sync %1: %2").arg(path, QString::fromLocal8Bit(std::strerror(code)));
    return synced;
}

} // namespace

bool SyncFile(const QString& path, QString* error)
{
    return Sync(path, 0, error);
}

bool SyncFolder(const QString& path, QString* error)
{
    return Sync(path, O_DIRECTORY, error);
}

} // namespace D7XPlatform::FileSync
