#pragma once

#include <QFile>
#include <QString>

#include <cstdint>

#include <sys/stat.h>

namespace D7XL {

// The size of what is at `path`, or -1 when nothing is there: one stat call,
// where QFileInfo asks twice (exists, then size). The engine asks this for
// every file of a build several times per cycle.
inline std::int64_t FileSizeOrAbsent(const QString& path)
{
    struct stat status {};
    if (::stat(QFile::encodeName(path).constData(), &status) != 0)
        return -1;
    return static_cast<std::int64_t>(status.st_size);
}

} // namespace D7XL
