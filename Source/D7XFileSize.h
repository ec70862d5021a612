#pragma once

#include "Platform/FileStamp.h"

#include <QString>

#include <cstdint>

namespace D7XL {

// The size of what is at `path`, or -1 when nothing is there: one stat call,
// where QFileInfo asks twice (exists, then size). The engine asks this for
// every file of a build several times per cycle.
inline std::int64_t FileSizeOrAbsent(const QString& path)
{
    const D7XPlatform::FileStamp stamp = D7XPlatform::FileStamp::Of(path);
    return stamp.exists ? static_cast<std::int64_t>(stamp.size) : -1;
}

} // namespace D7XL
