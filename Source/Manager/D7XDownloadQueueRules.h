#pragma once

#include "Source/D7XUtilsMachine.h"
#include "Source/Manager/D7XGameInstallInfo.h"

#include <QString>

#include <optional>
#include <string>
#include <vector>

// The two decisions the page's download requests leave to the launcher: whether
// the chosen drive has room for the game, and where a stopped download goes in
// the queue.
namespace D7XDownloadQueueRules {

// True when the installable drive whose root starts with `installDrive` (one
// upper-case letter, compared exactly) has at least `gameSize` (decimal bytes,
// blanks around allowed) free. A size that is not a number names no room.
bool HasRoomOnDrive(const D7XUtils::DriveSpaceMap& drives, const QString& installDrive, const QString& gameSize);

// The queue after a stop: the stopped game (by unique id, exact) goes behind the
// others, who keep their order; without a stopped id the first game goes last.
// Fewer than two records, or an id no record has, leave the order as it is.
std::vector<nsTagD7XDownloadMgr::stTag_GameInstallInfo>
RequeueBehindOthers(std::vector<nsTagD7XDownloadMgr::stTag_GameInstallInfo> queue,
                    const std::optional<std::string>& stoppedId);

} // namespace D7XDownloadQueueRules
