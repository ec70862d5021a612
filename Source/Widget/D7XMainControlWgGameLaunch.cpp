// Launch requests from the command line, deep links and second instances, and
// games started from the launcher page.
#include "Source/Widget/D7XMainControlWg.h"

#include "Source/D7XFileLog.h"
#include "Source/D7XGameCommandLine.h"
#include "Source/D7XUtils.h"
#include "Source/Manager/D7XLauncherCacheMgr.h"
#include "Source/Manager/D7XLibraryMgr.h"
#include "Source/Manager/D7XProcessTracker.h"
#include "Source/Widget/D7XWrapperLauncherWg.h"

#include <algorithm>

namespace {

using GameInstallInfo = D7XLibraryMgr::GameInstallInfo;

// The installed game an id names; a page or a link may spell the id in
// another letter case than the library.
std::vector<GameInstallInfo>::const_iterator FindGame(const std::vector<GameInstallInfo>& installed,
                                                      const QString& appId)
{
    return std::find_if(installed.begin(), installed.end(), [&](const GameInstallInfo& record) {
        return QString::fromStdString(record.uniqueID).compare(appId, Qt::CaseInsensitive) == 0;
    });
}

// What stands in the way of a Play request the page is given for `gameId`, as
// far as the launcher knows at this moment; empty when nothing does. The page
// decides what to do with it: it starts only an installed game it sees
// stopped, and sees a run that ended as StopPending until its installed-game
// query has reported it stopped once.
QString WhatTheLauncherKnowsOfPlaying(const QString& gameId)
{
    const auto installed = D7XLibraryMgr::GetInstance()->GetInstalledGames();
    const auto game = FindGame(installed, gameId);
    if (game == installed.end())
        return QStringLiteral("the game is not installed");
    D7XL::D7XProcessTracker* tracker = D7XL::D7XProcessTracker::GetInstance();
    if (tracker->IsRunning(game->uniqueID, false))
        return QStringLiteral("the game is still running");
    for (const auto& record : tracker->TrackInfos(game->uniqueID)) {
        if (record->RunStatus() == D7XL::ProcessRunStatus::StopPending)
            return QStringLiteral("its last run is still being seen out (StopPending)");
    }
    return {};
}

} // namespace

bool D7XMainControlWg::HandleLaunchRequest(QString mode, QString cmd, QString gameId, QString sessionToken,
                                           bool gpgBypass)
{
    D7XLauncherCacheMgr* store = D7XLauncherCacheMgr::GetInstance();
    sl_SystemTrayOpenMain();
    store->SetLauncherMode(mode);
    store->m_sessionToken = sessionToken;
    // A second request for the same game keeps the command that came first.
    const QString pendingCommand = store->m_schemeCommand;
    const bool keptEarlierCommand = store->m_schemeAppId == gameId;
    if (!keptEarlierCommand) {
        store->m_schemeAppId = gameId;
        store->m_schemeCommand = cmd;
    }
    store->m_isGpgBypass = gpgBypass;
    const bool forwarded = store->IsLoggedIn() && m_launcherWindow;
    if (forwarded)
        m_launcherWindow->ForwardSchemeCommand(cmd, gameId);

    // A Play that may start nothing must say why: the player clicked a link
    // and sees no game. What the page makes of a forwarded request is the
    // page's to decide, so only what the launcher knows is told of it; only a
    // request the launcher drops itself is "not carried out".
    if (cmd.compare(QLatin1String("Play"), Qt::CaseInsensitive) != 0)
        return true;
    if (forwarded) {
        const QString known = WhatTheLauncherKnowsOfPlaying(gameId);
        if (!known.isEmpty())
            D7XLOG("[PlayGame] Play request for %s forwarded to the page: %s", qUtf8Printable(gameId),
                   qUtf8Printable(known));
        return true;
    }
    QString why;
    if (store->IsLoggedIn()) {
        why = QStringLiteral("there is no launcher window");
    } else if (keptEarlierCommand && pendingCommand.compare(cmd, Qt::CaseInsensitive) != 0) {
        why = QStringLiteral("an earlier %1 request for the same game is still pending").arg(pendingCommand);
    } else {
        D7XLOG("[PlayGame] Play request for %s waits until a player signs in", qUtf8Printable(gameId));
        return true;
    }
    D7XLOG("[PlayGame] Play request for %s not carried out: %s", qUtf8Printable(gameId), qUtf8Printable(why));
    return true;
}

void D7XMainControlWg::sl_WebMsgPlayGame(QString _gameAppID, QString _webIdpToken)
{
    D7XLOG("[PlayGame] Web Message Recevied : %s (Token:%d)", qUtf8Printable(_gameAppID),
           _webIdpToken.isEmpty() ? 0 : 1);
    const auto installed = D7XLibraryMgr::GetInstance()->GetInstalledGames();
    if (installed.empty()) {
        D7XLOG("[PlayGame] No installed games found.");
        return;
    }
    const auto game = FindGame(installed, _gameAppID);
    if (game == installed.end()) {
        D7XLOG("[PlayGame] AppID not found in installed games: %s", qUtf8Printable(_gameAppID));
        return;
    }

    const QString executable = D7XL::D7XProcessTracker::Utils::BuildRunFilePath(*game, nullptr);
    if (!executable.isEmpty() && D7XUtils::IsProcessRunningByPath(executable))
        D7XLOG("[PlayGame] Game already running: %s", qUtf8Printable(executable));

    const D7XLauncherCacheMgr* store = D7XLauncherCacheMgr::GetInstance();
    const QString playerId = store->GetAutoLoginInformation().PlayerID;
    const bool bypass = store->m_isGpgBypass;
    D7XLOG("[PlayGame] GPG Bypass: %s", bypass ? "Yes" : "No");

    const QStringList arguments =
        D7XGameCommandLine::BuildArguments(_gameAppID, _webIdpToken, playerId, store->m_sessionToken, bypass);
    D7XLOG("[PlayGame] Command: %s", qUtf8Printable(D7XGameCommandLine::ForLog(executable, arguments)));

    if (D7XL::D7XProcessTracker::GetInstance()->Launch(QString::fromStdString(game->uniqueID), arguments))
        D7XLOG("[PlayGame] Game launched successfully from: %s", game->installPath.c_str());
    else
        D7XLOG("[PlayGame] Failed to launch game: %s", qUtf8Printable(executable));
}
