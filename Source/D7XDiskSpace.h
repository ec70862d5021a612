#pragma once

#include <QString>

#include <optional>

// Disk-space questions every download asks in the same way.
namespace D7XDiskSpace {

// A write error that no retry can cure: the disk (or the user's quota, or the
// file-size limit) takes no more bytes.
bool IsNoSpaceError(int error);

// Bytes free to this user on the volume that holds `path` (or would hold it:
// the nearest existing parent folder is asked). Nothing when no folder of the
// path exists or the volume cannot be asked.
std::optional<qint64> BytesAvailable(const QString& path);

} // namespace D7XDiskSpace
