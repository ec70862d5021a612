/*
 * Decides whether a drive has room for a game and how the queue is reordered after a stop; both
 * work only on the values passed in and change nothing else.
 */
#include "Source/Manager/D7XDownloadQueueRules.h"

#include <algorithm>

namespace D7XDownloadQueueRules {

bool HasRoomOnDrive(const D7XUtils::DriveSpaceMap& drives, const QString& installDrive, const QString& gameSize)
{
    for (const auto& [root, space] : drives) {
        // The whole of installDrive is compared with one character, so "C" matches a root "C:/"
        // while "C:" matches none and gives false.
        if (root.left(1) != installDrive)
            continue;
        bool parsed = false;
        const qint64 size = gameSize.trimmed().toLongLong(&parsed);
        if (!parsed)
            continue;
        return space.bytesAvailable >= size;
    }
    return false;
}

std::vector<nsTagD7XDownloadMgr::stTag_GameInstallInfo>
RequeueBehindOthers(std::vector<nsTagD7XDownloadMgr::stTag_GameInstallInfo> queue,
                    const std::optional<std::string>& stoppedId)
{
    if (queue.size() < 2)
        return queue;
    auto moved = queue.begin();
    if (stoppedId) {
        moved = std::find_if(queue.begin(), queue.end(),
                             [&](const auto& record) { return record.uniqueID == *stoppedId; });
        if (moved == queue.end())
            return queue;
    }
    // The record goes to the end and the rest close up: with B stopped, A,B,C becomes A,C,B; with
    // no id, it becomes B,C,A.
    std::rotate(moved, moved + 1, queue.end());
    return queue;
}

} // namespace D7XDownloadQueueRules
