#pragma once

#include <QString>
#include <QStringList>

// The arguments a game is started with from the launcher page: the launcher
// link carrying the page's identity-provider token and the signed-in player,
// the session token of the launch request, and the Play Games bypass switch.
// They travel as a list, one element per argument: no shell and no joined
// command line ever splits them again.
namespace D7XGameCommandLine {

// "zarnlauncher:?app_id=<app id>&web_idp_token=<token>&launcher_player_id=<player>",
// "--g_session_token=<session token>" (also when empty), and "--gpg_bypass"
// when the bypass is set. The three query values are percent-encoded, so a
// value holding "&" or "=" stays one value and cannot add keys of its own.
QStringList BuildArguments(const QString& appId, const QString& webIdpToken, const QString& playerId,
                           const QString& sessionToken, bool gpgBypass);

// The arguments as one line for the event log, with every token masked.
QString ForLog(const QString& executablePath, const QStringList& arguments);

} // namespace D7XGameCommandLine
