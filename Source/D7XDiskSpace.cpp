#include "Source/D7XDiskSpace.h"

#include <QDir>
#include <QFileInfo>

#include <cerrno>
#include <sys/statvfs.h>

namespace D7XDiskSpace {

bool IsNoSpaceError(int error)
{
    // EFBIG: the file may grow no further (a file-size limit), which for a
    // download is the same as a full disk.
    return error == ENOSPC || error == EDQUOT || error == EFBIG;
}

std::optional<qint64> BytesAvailable(const QString& path)
{
    if (path.isEmpty())
        return std::nullopt;
    QString existing = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    while (!QFileInfo::exists(existing)) {
        const QString parent = QFileInfo(existing).path();
        if (parent == existing)
            return std::nullopt;
        existing = parent;
    }
    struct statvfs info {};
    if (::statvfs(QFile::encodeName(existing).constData(), &info) != 0)
        return std::nullopt;
    return static_cast<qint64>(info.f_bavail) * static_cast<qint64>(info.f_frsize);
}

} // namespace D7XDiskSpace
