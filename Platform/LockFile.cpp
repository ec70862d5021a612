/*
 * Takes a flock on a lock file and holds it for the lifetime of a LockFile, recording errno when
 * opening or locking fails.
 */
#include "Platform/LockFile.h"

#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace D7XPlatform {

LockFile::LockFile(const QString& path, Wait wait, bool exclusive)
{
    const QByteArray native = QFile::encodeName(path);
    // O_CLOEXEC keeps launched programs from inheriting the descriptor, and with it the lock.
    m_fd = ::open(native.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (m_fd < 0) {
        m_error = errno;
        return;
    }
    const int operation = (exclusive ? LOCK_EX : LOCK_SH) | (wait == Wait::Try ? LOCK_NB : 0);
    int result;
    do {
        result = ::flock(m_fd, operation);
    } while (result != 0 && errno == EINTR);
    if (result != 0) {
        m_error = errno;
        ::close(m_fd);
        m_fd = -1;
    }
}

LockFile::~LockFile()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

int LockFile::Release()
{
    const int fd = m_fd;
    m_fd = -1;
    return fd;
}

} // namespace D7XPlatform
