#include "Platform/ProgramFileMode.h"

#include <QByteArray>
#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace D7XPlatform::ProgramFileMode {

namespace {

// The process's umask without changing it: umask() can only be read by
// setting it, which would race with files other threads create meanwhile.
// The kernel reports it in /proc/self/status; the usual 022 when it does not.
mode_t CurrentUmask()
{
    static mode_t mask = 022;
    static std::once_flag once;
    std::call_once(once, [] {
        QFile status(QStringLiteral("/proc/self/status"));
        if (!status.open(QIODevice::ReadOnly))
            return;
        for (const QByteArray& line : status.readAll().split('\n')) {
            if (!line.startsWith("Umask:"))
                continue;
            bool ok = false;
            const uint value = line.mid(6).trimmed().toUInt(&ok, 8);
            if (ok)
                mask = static_cast<mode_t>(value & 0777);
            return;
        }
    });
    return mask;
}

QString SystemError(const QString& path)
{
    return QStringLiteral("%1: %2").arg(path, QString::fromLocal8Bit(std::strerror(errno)));
}

} // namespace

bool IsProgramContent(const QByteArray& head)
{
    return head.startsWith("\x7f" "ELF") || head.startsWith("#!");
}

bool Apply(const QString& path, QString* error)
{
    QString ignored;
    QString& why = error ? *error : ignored;
    const QByteArray native = QFile::encodeName(path);
    // O_NOFOLLOW: a link in a package is moved as a link, never made a way
    // to change the mode of the file it points to.
    const int fd = ::open(native.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        if (errno == ELOOP)
            return true;
        why = SystemError(path);
        return false;
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        why = SystemError(path);
        ::close(fd);
        return false;
    }
    if (!S_ISREG(info.st_mode)) {
        ::close(fd);
        return true;
    }
    char head[4] = {};
    ssize_t got = 0;
    while (got < static_cast<ssize_t>(sizeof head)) {
        const ssize_t n = ::read(fd, head + got, sizeof head - static_cast<size_t>(got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            why = SystemError(path);
            ::close(fd);
            return false;
        }
        if (n == 0)
            break;
        got += n;
    }
    const mode_t current = info.st_mode & 07777;
    const mode_t wanted = IsProgramContent(QByteArray(head, static_cast<int>(got)))
        ? static_cast<mode_t>(0755 & ~CurrentUmask())
        : static_cast<mode_t>(current & ~0111);
    bool ok = true;
    if (wanted != current && ::fchmod(fd, wanted) != 0) {
        why = SystemError(path);
        ok = false;
    }
    ::close(fd);
    return ok;
}

} // namespace D7XPlatform::ProgramFileMode
