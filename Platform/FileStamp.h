#pragma once

#include <QString>

#include <sys/types.h>

namespace D7XPlatform {

// What a file was when it was last read or written: its inode (a file replaced
// atomically is a new inode), size and change time. A differing stamp means
// another process wrote the file since.
struct FileStamp
{
    bool exists = false;
    dev_t device = 0;
    ino_t inode = 0;
    qint64 size = 0;
    qint64 changedNs = 0;

    static FileStamp Of(const QString& path);
    bool operator==(const FileStamp&) const = default;
};

} // namespace D7XPlatform
