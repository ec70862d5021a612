/*
 * Fills a stamp from stat; a path that cannot be stat'ed gives the default stamp, with exists
 * false.
 */
#include "Platform/FileStamp.h"

#include <QFile>

#include <sys/stat.h>

namespace D7XPlatform {

FileStamp FileStamp::Of(const QString& path)
{
    FileStamp stamp;
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return stamp;
    stamp.exists = true;
    stamp.device = info.st_dev;
    stamp.inode = info.st_ino;
    stamp.size = info.st_size;
    // Seconds times 10^9 plus nanoseconds: 2 s and 5 ns give 2000000005.
    stamp.changedNs = static_cast<qint64>(info.st_ctim.tv_sec) * 1000000000 + info.st_ctim.tv_nsec;
    return stamp;
}

} // namespace D7XPlatform
