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

bool D7XMainControlWg::HandleLaunchRequest(QString mode, QString cmd, QString gameId, QString sessionToken,
                                           bool gpgBypass)
{
    D7XLauncherCacheMgr* store = D7XLauncherCacheMgr::GetInstance();
    sl_SystemTrayOpenMain();
    store->SetLauncherMode(mode);
    store->m_sessionToken = sessionToken;
    // A second request for the same game keeps the command that came first.
    if (store->m_schemeAppId != gameId) {
        store->m_schemeAppId = gameId;
        store->m_schemeCommand = cmd;
    }
    store->m_isGpgBypass = gpgBypass;
    if (store->IsLoggedIn() && m_launcherWindow)
        m_launcherWindow->ForwardSchemeCommand(cmd, gameId);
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
    const auto game = std::find_if(installed.begin(), installed.end(), [&](const auto& record) {
        return QString::fromStdString(record.uniqueID).compare(_gameAppID, Qt::CaseInsensitive) == 0;
    });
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
