#pragma once

#include "Source/D7XLaunchRequest.h"

#include <QStringList>

// The launcher's command line: deep links ("drevixlauncher://Open/<id>"), the
// switches --mode=, --cmd=, --gameid=, --g_session_token= and --gpg_bypass, the
// arguments saved before a self-update and replayed once at the next start, and
// the test that tells the launcher from the browser engine's helper processes.
namespace D7XLaunchParams {

inline constexpr char kDeepLinkPrefix[] = "drevixlauncher://";
// Where the arguments saved before a self-update wait for the next start.
inline constexpr char kLauncherRegistryKey[] = "SOFTWARE\\Drevix\\D7XLauncher\\";
inline constexpr char kLastLauncherArgumentValue[] = "LastLauncherArgument";

// Parses the arguments (after the program name) into the request. An empty list
// leaves the request as the caller set it. A command other than Open or Play
// (any letter case) clears the whole request: empty mode, command, game id and
// token, bypass off. The session token never reaches the log in clear.
// A game id that is not a valid id (D7XIdValidation) refuses the whole request:
// false, logged, and the request is left as the caller set it.
bool HandleLaunchParams(const QStringList& arguments, QString& mode, QString& command, QString& gameId,
                        QString& sessionToken, bool& gpgBypass);
bool HandleLaunchParams(const QStringList& arguments, D7XLaunchRequest& request);

// False when the arguments mark a browser-engine helper process ("--type" or
// "--type=..."); argv[0] is the program and is not looked at.
bool IsMainBrowserProcess(int argc, char** argv);

// Replaces `arguments` with the value saved before a self-update (split at
// every single blank, empty parts kept) and deletes the value. An absent or
// empty value changes nothing. True when a value was replayed.
bool ReplayLastLauncherArgument(QStringList& arguments);

// Saves the arguments, joined by single blanks, for the next start. False when
// the registry store could not take it.
bool StoreLastLauncherArgument(const QStringList& arguments);

} // namespace D7XLaunchParams
